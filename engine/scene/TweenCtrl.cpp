#include "scene/TweenCtrl.h"

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include <pugixml.hpp>

#include "runtime/FrameRequest.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/TimeMgr.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "scene/ComponentContainer.h"
#include "scene/LineContext.h"
#include "scene/NonDestroyable.h"
#include "scene/Obj.h"
#include "scene/Playable.h"
#include "scene/SceneHooks.h"
#include "scene/SceneStateHooks.h"
#include "foundation/RunMode.h"

namespace kmr {

namespace {

TweenCtrlSteps g_steps;

// Colour and HSL tweens add up, so several of them may run on one object at once.
bool Accumulates(TweenType type) { return type == TweenType::Colour || type == TweenType::HSL; }

bool IsSync(const TweenInfo& tween) { return tween.isSyncCmd; }
bool IsDestroy(const TweenInfo& tween) { return tween.killEntityWhenDone; }

// A tween that never ends by itself. A duration type that is not a plain total time counts only
// when it really never ends by time (endless, or total time with an endless easing): a tween
// measured in units per second has a finite length, and a wait for it must last until it ends.
bool IsEndless(const TweenInfo& tween) {
    const auto playType = static_cast<std::int32_t>(tween.tween_play_type);
    if (playType == 3) return true;
    const bool repeats = tween.tween_play_type == TweenPlayType::Loop || tween.tween_play_type == TweenPlayType::PingPong;
    if (repeats && tween.tween_reps_dest < 0) return true;
    return tween.duration.type == TweenInfo::DurationType::endless ||
           tween.duration.type == TweenInfo::DurationType::total_time_ms_endless;
}

// The type number as scripts and saves give it: a signed byte.
int TypeNumber(TweenType type) { return static_cast<std::int8_t>(type); }

std::uint8_t ExecTween(TweenInfo& tween, double step_ms) { return g_steps.execTween ? g_steps.execTween(tween, step_ms) : 0; }

bool ReleaseParser(const TweenInfo& tween) {
    return IsSync(tween) && g_steps.release_parser_sync_cmd_state_if_needed &&
           g_steps.release_parser_sync_cmd_state_if_needed(tween);
}

bool IsEngineRunning() { return CoreHelper::CoreVars().engineState.load() == EngineState::normal; }

} // namespace

void SetTweenCtrlSteps(TweenCtrlSteps steps) { g_steps = std::move(steps); }
const TweenCtrlSteps& GetTweenCtrlSteps() { return g_steps; }

CTweenCtrl::~CTweenCtrl() { OnRelease(); }

std::unique_ptr<CComponent> CTweenCtrl::Clone() const {
    if (CoreHelper::CoreVars().runMode.load() == kStandaloneGame) {
        auto fresh = std::make_unique<CTweenCtrl>();
        fresh->_excluded_tween_types_forced = _excluded_tween_types_forced;
        return fresh;
    }
    return std::make_unique<CTweenCtrl>(*this);
}

// ---------------------------------------------------------------------------------------------
// Starting a tween

bool CTweenCtrl::PushTween(TweenInfo& tween) {
    const TweenType type = tween.tweenType;
    if (_excluded_tween_types_forced.count(type)) {
        KMR_LOG_ERROR(L"cannot apply tween type: {} to this object", TypeNumber(type));
        return false;
    }
    if (const auto requested = _excluded_tween_types_requested.find(type);
        requested != _excluded_tween_types_requested.end() && !requested->second.empty()) {
        if (!IsSync(tween)) return true;
        KMR_LOG_ERROR(L"cannot apply tween type: {} to this object. requested excluded right now.", TypeNumber(type));
        return false;
    }
    if (type == TweenType::Colour && IsDestroy(tween) &&
        std::any_of(_tweens.begin(), _tweens.end(),
                    [](const TweenInfo& t) { return t.tweenType == TweenType::Colour && IsDestroy(t); })) {
        return true;
    }
    // Checked before anything is replaced, so that a malformed tween leaves the running one be.
    if (tween.initVals.size() != tween.destVals.size()) {
        KMR_CHECK(tween.initVals.size() == tween.destVals.size());
        return false;
    }
    if (!Accumulates(type)) {
        // Sync and destroy tweens stay: a parser waits on the one, the other's end removes the
        // object. Those removed wait for no parser, so there is none to release.
        const std::size_t removed = _tweens.remove_if(
            [type](const TweenInfo& t) { return t.tweenType == type && !IsSync(t) && !IsDestroy(t); });
        // The replacement flag (also called the replacement of a running tween): the new tween
        // carries on the motion and takes its whole first step.
        if (removed > 0) tween._replaced_running = true;
    }
    if (!IsDestroy(tween) && type != TweenType::DelayedDestroy) {
        bool differs = false;
        for (std::size_t i = 0; i < tween.initVals.size() && !differs; ++i) {
            // NaN is unequal to itself, so a NaN pair counts as a change.
            differs = tween.initVals[i] != tween.destVals[i];
        }
        if (!differs) return true;
    }
    if (HasContainer()) {
        if (CPlayable* playable = GetContainer()->FindComponent<CPlayable>();
            playable && playable->GetPlayState() == PlayState::paused) {
            KMR_LOG_WARNING(L"push tween on a CPlayable::paused. re-running. name:'{}'", tween.GetTargetName());
            playable->SetPlayState(PlayState::playing);
        }
    }
    if (g_steps.BindSourceParser) g_steps.BindSourceParser(tween);

    switch (ExecTween(tween, 0)) {
    case 0:
        _tweens.push_back(tween);
        break;
    case 2:
        if (HasContainer()) {
            if (NObj* owner = GetContainer()->GetOwnerObj()) owner->Destroy();
        }
        break;
    default:
        break;
    }
    return true;
}

bool CTweenCtrl::AddToTweenStack(TweenStackEntry entry) {
    if (entry.wait_ms < 0) {
        KMR_LOG_ERROR(L"cannot add duration < 0 to tween stack.");
        return false;
    }
    _tween_stack.push_back(std::move(entry));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Stepping

bool CTweenCtrl::IsPaused() const {
    if (!HasContainer()) return false;
    const CPlayable* playable = GetContainer()->FindComponent<CPlayable>();
    return playable && playable->GetPlayState() == PlayState::paused;
}

void CTweenCtrl::StepTweens(bool fixedStep, double step_ms) {
    if (_tweens.empty() || IsPaused()) return;
    RequestFrame();
    NObj* owner = HasContainer() ? GetContainer()->GetOwnerObj() : nullptr;

    // Ended tweens are unlinked as the pass goes and freed only after it.
    std::list<TweenInfo> ended;
    bool destroy = false;
    for (auto it = _tweens.begin(); it != _tweens.end();) {
        TweenInfo& tween = *it;
        // A loaded tween names its target, and a copied object's tweens point at the original:
        // every tween here drives this controller's object.
        if (const auto* target = std::get_if<NObj*>(&tween.target); !target || *target != owner) tween.target = owner;
        const bool fixed = g_steps.IsFixedUpdateTween && g_steps.IsFixedUpdateTween(tween);
        if (fixed != fixedStep) {
            ++it;
            continue;
        }
        const std::uint8_t result = ExecTween(tween, step_ms);
        if (result == 0) {
            ++it;
            continue;
        }
        destroy = destroy || result == 2;
        const auto next = std::next(it);
        ended.splice(ended.end(), _tweens, it);
        it = next;
    }
    ended.clear();

    if (destroy && owner &&
        !owner->GetAbstractState(NStateGetMethod::CURRENT).HasComponent<CNonDestroyable>()) {
        owner->Destroy();
    }
}

void CTweenCtrl::Update() {
    const double delta = CTimeMgr::Exists() ? CTimeMgr::GetInstance().GetDeltaUpdateMs() : 0.0;
    StepTweens(false, delta);
    if (_tween_stack.empty()) return;

    _tween_stack_passed_ms = static_cast<float>(static_cast<double>(_tween_stack_passed_ms) + delta);
    if (_tween_stack_passed_ms < _tween_stack.front().wait_ms && !IsTweenStackImmediate()) return;
    // One entry per frame: the next one's wait counts from the following frame.
    _tween_stack_passed_ms = 0;
    NObj* owner = HasContainer() ? GetContainer()->GetOwnerObj() : nullptr;
    if (!owner) {
        KMR_CHECK(GetContainer() && GetContainer()->GetOwnerObj());
        return;
    }
    const std::wstring command = std::move(_tween_stack.front().command);
    _tween_stack.pop_front();
    if (const auto& send = GetSceneHooks().sendObjectLine) send(owner->GetName(), command);
}

void CTweenCtrl::Update_Fixed() {
    StepTweens(true, CTimeMgr::Exists() ? CTimeMgr::GetInstance().GetFixedUpdateLapseMs() : 0.0);
}

bool CTweenCtrl::IsTweenStackImmediate() {
    if (!LineContextPlayMode()) return true;
    const auto skipping = GetSceneStateHooks().skippingText;
    return skipping && skipping();
}

// ---------------------------------------------------------------------------------------------
// Ending tweens

void CTweenCtrl::DropTweens(bool release) {
    if (release) {
        for (const TweenInfo& tween : _tweens) ReleaseParser(tween);
    }
    _tweens.clear();
}

void CTweenCtrl::ClearTweens() { DropTweens(true); }

void CTweenCtrl::FinishTweens() {
    for (TweenInfo& tween : _tweens) tween._duration_ms = 0;
}

void CTweenCtrl::Release() {
    // Every sync tween dropped here would otherwise hold its parser for ever, not only the first.
    if (HasSyncTween() && LineContextPlayMode() && IsEngineRunning()) {
        for (const TweenInfo& tween : _tweens) {
            if (ReleaseParser(tween)) {
                KMR_LOG_INFO(L"[CTweenCtrl::Release] obj: '{}' releasing paser sync wait state due to destruction.",
                             tween.GetTargetName());
            }
        }
    }
    DropTweens(false);
}

void CTweenCtrl::OnRelease() { Release(); }
void CTweenCtrl::OnTerminate() { Release(); }

// ---------------------------------------------------------------------------------------------
// Exclusions

void CTweenCtrl::AddExclusionRequests(const TweenTypeSet& types, const std::wstring& requester) {
    for (TweenType type : types) _excluded_tween_types_requested[type].insert(requester);
    for (TweenInfo& tween : _tweens) {
        if (types.count(tween.tweenType)) tween._duration_ms = 0;
    }
}

void CTweenCtrl::RemoveExclusionRequests(const TweenTypeSet& types, const std::wstring& requester) {
    for (auto& [type, requesters] : _excluded_tween_types_requested) {
        if (types.count(type)) requesters.erase(requester);
    }
}

// ---------------------------------------------------------------------------------------------
// Questions

bool CTweenCtrl::HasSyncTween() const { return std::any_of(_tweens.begin(), _tweens.end(), IsSync); }

bool CTweenCtrl::HasDestroyTween() const { return std::any_of(_tweens.begin(), _tweens.end(), IsDestroy); }

bool CTweenCtrl::HasTweenOfTypes(const TweenTypeSet& types) const {
    return std::any_of(_tweens.begin(), _tweens.end(), [&types](const TweenInfo& t) { return types.count(t.tweenType) > 0; });
}

std::optional<TweenInfo> CTweenCtrl::GetSyncTween() const {
    const auto found = std::find_if(_tweens.begin(), _tweens.end(), IsSync);
    if (found == _tweens.end()) return std::nullopt;
    return *found;
}

std::optional<TweenInfo> CTweenCtrl::GetTweenOfType(TweenType type) const {
    const auto found = std::find_if(_tweens.begin(), _tweens.end(), [type](const TweenInfo& t) { return t.tweenType == type; });
    if (found == _tweens.end()) return std::nullopt;
    return *found;
}

bool CTweenCtrl::HasTweenInCurrentScreenSpace() const {
    if (_tweens.empty()) return false;
    const std::wstring current = CurrentScreenSpaceName();
    return std::any_of(_tweens.begin(), _tweens.end(),
                       [&current](const TweenInfo& t) { return t.screenspace_name == current; });
}

bool CTweenCtrl::HasOnlyEndlessTweens() const {
    return _tween_stack.empty() && std::all_of(_tweens.begin(), _tweens.end(), IsEndless);
}

// ---------------------------------------------------------------------------------------------
// Saved form

void CTweenCtrl::SaveToData(pugi::xml_node components) {
    pugi::xml_node element = components.append_child("CTweenCtrl");
    for (const TweenInfo& tween : _tweens) tween.SaveToData(element);
    // In type order: the set's own order changes with how it was filled, so a loaded walker
    // would write its exclusions in another order than the one it was saved from.
    pugi::xml_node forced = element.append_child("_excluded_tween_types_forced");
    std::vector<int> forcedTypes;
    for (TweenType type : _excluded_tween_types_forced) forcedTypes.push_back(TypeNumber(type));
    std::sort(forcedTypes.begin(), forcedTypes.end());
    for (const int type : forcedTypes) forced.append_child("val").append_attribute("val") = type;
    pugi::xml_node stack = element.append_child("_tween_stack");
    for (const TweenStackEntry& entry : _tween_stack) {
        pugi::xml_node val = stack.append_child("val");
        val.append_attribute("wait_ms") = entry.wait_ms;
        val.append_attribute("command") = NHelper::WStringToUtf8(entry.command).c_str();
    }
}

std::unique_ptr<CTweenCtrl> CTweenCtrl::CreateFromData(pugi::xml_node component_node) {
    if (!CheckComponentNodeName(component_node, "CTweenCtrl")) return nullptr;
    auto ctrl = std::make_unique<CTweenCtrl>();
    for (pugi::xml_node child : component_node.children()) {
        const std::string_view name = child.name();
        if (name == "TweenInfo") {
            std::unique_ptr<TweenInfo> tween = TweenInfo::CreateFromData(child);
            if (!tween) {
                KMR_CHECK(tween);
                return nullptr;
            }
            ctrl->_tweens.push_back(std::move(*tween));
        } else if (name == "_excluded_tween_types_forced") {
            ctrl->_excluded_tween_types_forced.clear();
            for (pugi::xml_node val : child.children()) {
                if (val.type() != pugi::node_element) continue;
                ctrl->_excluded_tween_types_forced.insert(static_cast<TweenType>(static_cast<std::uint8_t>(val.attribute("val").as_int())));
            }
        } else if (name == "_tween_stack") {
            ctrl->_tween_stack.clear();
            for (pugi::xml_node val : child.children()) {
                if (val.type() != pugi::node_element) continue;
                ctrl->_tween_stack.push_back(
                    {val.attribute("wait_ms").as_float(), NHelper::Utf8ToWString(val.attribute("command").as_string())});
            }
        }
    }
    return ctrl;
}

} // namespace kmr
