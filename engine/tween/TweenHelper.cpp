/*
 * Turns the tokens of a tween command into the parts of a TweenInfo: skip condition, duration,
 * easing curve, target objects, loop settings, and start and destination values. Trailing keywords
 * are looked for only at the end of the view, so the order in which the readers run decides which
 * of them are seen. Targets pass through two stages, a search by type, keyword or name and then a
 * filter on state and screen space. Loop settings live in CTweenMgr between commands and are
 * copied into each tween handed to ApplyLoopSettings. The value functions read an object's current
 * state and combine it with the given numbers, reporting mismatched lengths instead of indexing
 * past an end.
 */
#include "tween/TweenHelper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>

#include "runtime/CoreHelper.h"
#include "foundation/Log.h"
#include "scene/Colour.h"
#include "scene/Location.h"
#include "scene/NonDestroyable.h"
#include "scene/ObjHelper.h"
#include "scene/Playable.h"
#include "scene/Renderable.h"
#include "scene/State_Abstract.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "script/ParseHandler.h"
#include "state/ScreenVars.h"
#include "tween/ColourHSL.h"
#include "tween/TweenMgr.h"
#include "tween/TweenSync.h"
#include "vars/VarParserMgr.h"

namespace kmr::TweenHelper {

namespace {

// Null gives false, so callers may pass an unchecked pointer.
bool IsSceneCamera(const NObjPtr& obj) { return obj && obj->GetType() == NType::sysCamera; }

// Without a variable parser nothing can be expanded, and only the quotes are removed.
std::wstring ExpandedTarget(const std::wstring& token) {
    if (CVarParserMgr::Exists()) return CVarParserMgr::GetInstance().GetExpanded(token);
    return NHelper::StripQuotes(token);
}

// An empty name selects nothing and never reaches the pattern search. When several objects share
// the exact name, all of them are returned.
std::vector<NObjPtr> ObjectsNamedBy(const std::wstring& token) {
    if (token.empty()) return {};
    // A token that is an object's own name selects it even when the name reads as a pattern
    // ("a.b", "c+", "d(1)").
    std::vector<NObjPtr> exact = getObjsIf([&token](const NObjPtr& obj) { return obj->GetName() == token; });
    if (!exact.empty()) return exact;
    return getObjsWithNamePattern(token, nullptr, true);
}

// 0 when the system variables do not exist; TargetFilter then accepts only a screen-space index of
// -1 in same-level mode.
std::size_t ScreenSpaceCount() {
    if (!CoreHelper::SysVars_Exists()) return 0;
    return CoreHelper::ScreenVars().screenSpaceStack.getCurVal(true).Get().size();
}

} // namespace

// Run this before the readers that also test the last token: in a line ending in "oneFrameOnly
// skipNone", ParseDuration sees its keyword only after this one has been cut off.
std::int32_t ParseSkipCondition(NHelper::TokenView& tokens) {
    if (!TokenIsKeyword(tokens, tokens.count - 1, cmd_option::kSkipNone)) return 0;
    --tokens.count;
    return 2;
}

// The view is not shortened here, so "oneFrameOnly" is still its last token afterwards. That flag
// is set before the index is checked and therefore holds even when ok is false.
DurationResult ParseDuration(const NHelper::TokenView& tokens, std::int32_t index) {
    DurationResult result;
    result.one_frame_only = TokenIsKeyword(tokens, tokens.count - 1, cmd_option::kOneFrameOnly);
    if (index < 0 || index >= tokens.count) return result;
    const std::wstring& token = tokens[index];
    if (NHelper::CheckTokensAreNumbers(tokens, {index})) {
        // Whole milliseconds: "1.9" is 1 ms.
        result.value = std::trunc(std::stod(token));
        result.type = TweenInfo::DurationType::total_time_ms;
    } else {
        const std::size_t ups = token.find(L"ups");
        if (ups == std::wstring::npos) return result;
        const std::wstring number = token.substr(0, ups);
        if (!NHelper::IsNumberString(number)) return result;
        result.value = std::stod(number);
        result.type = TweenInfo::DurationType::unit_per_sec;
    }
    // Set before the sign is checked: "-50" is a readable duration, so it is logged and comes back
    // as ok with value 0.
    result.ok = true;
    if (result.value < 0) {
        KMR_LOG_ERROR(L"duration: {} < 0", result.value);
        result.value = 0;
    }
    return result;
}

EasingResult ParseEasingMethod(const std::wstring& token) {
    EasingResult result;
    // A lone "a" has no curve number and is refused along with tokens that start differently.
    if (token.size() < 2 || token[0] != L'a') return result;
    const std::wstring number = token.substr(1);
    if (!NHelper::IsNumberString(number)) return result;
    // The curve number is one byte: a300 is curve 44.
    const auto whole = static_cast<long long>(std::trunc(std::stod(number)));
    result.value = static_cast<std::uint8_t>(whole & 0xFF);
    result.ok = true;
    return result;
}

// An index outside the view gives a result that is not ok, so a caller can ask for an optional
// easing token without checking the length first.
EasingResult ParseEasingMethodAt(const NHelper::TokenView& tokens, std::int32_t index) {
    if (index < 0 || index >= tokens.count) return {};
    return ParseEasingMethod(tokens[index]);
}

TargetResult ResolveTargets(NHelper::TokenView& tokens, bool includeTerminated) {
    std::int32_t mode = kCurrentScreenSpace;
    // At most one of the two keywords is removed. For the tokens "cmd", "a,", "b",
    // "allScreenSpaces" the view shrinks from 4 to 3, and CollectTargets then reads 2 target
    // tokens.
    if (TokenIsKeyword(tokens, tokens.count - 1, cmd_option::kAllScreenSpaces)) {
        mode = kAllScreenSpaces;
        --tokens.count;
    } else if (TokenIsKeyword(tokens, tokens.count - 1, cmd_option::kSameLevelScreenSpaces)) {
        mode = kSameLevelScreenSpaces;
        --tokens.count;
    }
    TargetResult result;
    result.objects = CollectTargets(tokens, result.count, mode, includeTerminated);
    return result;
}

// Gathers the matches of every target token first, then removes duplicates and filters in one
// pass, so an object named twice is judged once and keeps its first place.
std::vector<std::shared_ptr<NObj>> CollectTargets(const NHelper::TokenView& tokens, std::int32_t& counter,
                                                  std::int32_t screenSpaceMode, bool includeTerminated) {
    counter = 0;
    std::vector<NObjPtr> found;
    for (std::int32_t index = 1; index < tokens.count; ++index) {
        // Counted before the lookup, so a token that matches no object counts too. After the loop,
        // 1 + counter is the index of the first token behind the targets.
        ++counter;
        std::wstring token = tokens[index];
        bool more = false;
        // The separator has to come off before expansion, or it would be taken as part of the
        // name. The empty test guards back().
        if (!token.empty() && (token.back() == L',' || token.back() == L'\u3001')) {
            token.pop_back();
            more = true;
        }
        const std::wstring expanded = ExpandedTarget(token);
        std::vector<NObjPtr> objects;
        // The scene camera is reached by its name or its type, never by a sweep over the scene:
        // moving every object must not move the view as well.
        if (const NType type = GetObjTypeFromExpandedName(expanded); type != NType::undefined) {
            objects = getObjsWithType(type);
            // Only the sweep over all types drops the camera; naming the camera's own type keeps
            // it.
            if (type == NType::all) std::erase_if(objects, IsSceneCamera);
        } else if (expanded.size() > 1 && expanded[0] == L'!' && IsKeyword(expanded.substr(1), cmd_option::kOnCamera)) {
            objects = getObjsIf([](const NObjPtr& obj) {
                if (IsSceneCamera(obj)) return false;
                const auto* renderable = obj->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CRenderable>();
                // An object with nothing to render has no camera relationship and counts as not
                // fixed to the screen.
                return !renderable || renderable->_camera_relationship != CRenderable::camera_on_camera;
            });
        } else {
            objects = ObjectsNamedBy(expanded);
        }
        found.insert(found.end(), objects.begin(), objects.end());
        if (!more) break;
    }

    // Each object once, where it was first found.
    std::unordered_set<const NObj*> seen;
    std::vector<NObjPtr> targets;
    const std::size_t screenSpaces = ScreenSpaceCount();
    for (NObjPtr& obj : found) {
        // The set holds bare addresses. Each object stays owned by found or targets during the
        // loop, so no address can be reused and mistaken for a duplicate.
        if (!seen.insert(obj.get()).second) continue;
        if (TargetFilter(screenSpaceMode, includeTerminated, screenSpaces, obj)) continue;
        targets.push_back(std::move(obj));
    }
    return targets;
}

// The order of the tests matters: null is ruled out before any access, and the camera must have a
// tween controller but is accepted before a location is demanded of it.
bool TargetFilter(std::int32_t screenSpaceMode, bool includeTerminated, std::size_t screenSpaceCount,
                  const std::shared_ptr<NObj>& obj) {
    if (!obj) return true;
    if (!includeTerminated && obj->IsTerminatedOrDestroying()) return true;
    NState_Abstract& state = obj->GetAbstractState(NStateGetMethod::CURRENT);
    if (!state.FindComponent<CTweenCtrl>()) return true;
    // The camera belongs to no screen space: it shows them all.
    if (IsSceneCamera(obj)) return false;
    const CLocation* location = state.FindComponent<CLocation>();
    if (!location) {
        ReportFailedCheck("state.HasComponent<CLocation>()", __FILE__, __LINE__, "operator()", std::string());
        return true;
    }
    switch (screenSpaceMode) {
    case kCurrentScreenSpace: return !location->IsCurrentScreenSpace();
    case kSameLevelScreenSpaces:
        // The index counts from 0, so with 3 entries only objects at index 2 pass (2 + 1 = 3),
        // those in the last entry.
        return static_cast<std::size_t>(location->screenspace_index + 1) != screenSpaceCount;
    default: return false;
    }
}

// Only the object list is thinned out; count still tells how many target tokens were read, so it
// can be 1 while the list is empty. The filter has already dropped null pointers, so each object
// can be dereferenced.
TargetResult ResolveDestroyableTargets(NHelper::TokenView& tokens) {
    TargetResult result = ResolveTargets(tokens, false);
    std::erase_if(result.objects, [](const NObjPtr& obj) {
        return obj->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNonDestroyable>() != nullptr;
    });
    return result;
}

void SetLoopSettings(std::int32_t playType, std::int32_t repetitions) {
    if (CTweenMgr::Exists()) CTweenMgr::GetInstance().SetLoopSettings(playType, repetitions);
}

// Without a manager the tween gets play type 0 and -1 repetitions, the endless count.
void ApplyLoopSettings(TweenInfo& tween) {
    std::int32_t playType = 0;
    std::int32_t repetitions = -1;
    if (CTweenMgr::Exists()) {
        const CTweenMgr& mgr = CTweenMgr::GetInstance();
        playType = mgr.GetLoopPlayType();
        repetitions = mgr.GetLoopRepetitions();
    }
    tween.tween_play_type = static_cast<TweenPlayType>(playType);
    tween.SetRepetitions(repetitions);
    // Copied now because the relative test runs when a loop ends, when the parser can be on
    // another line.
    tween.tween_loop_cmd = GetCurParseLine();
}

bool ParserWaitsForCommand() { return IsParserSyncPending(); }

} // namespace kmr::TweenHelper

namespace kmr {

namespace {

// The component of the vector that a kind of an x, y, z triple drives.
float AxisOf(const Vec3& values, TweenType kind, TweenType xKind) {
    // Relies on the X, Y and Z kinds being consecutive enumerators: RotateY - RotateX is 1 and
    // picks y. Reordering TweenType would silently pick the wrong axis.
    const int axis = static_cast<int>(kind) - static_cast<int>(xKind);
    return axis == 0 ? values.x() : (axis == 1 ? values.y() : values.z());
}

} // namespace

// An empty result means there is no start value. A missing component gives it quietly, while an
// unsupported kind is also reported.
std::vector<float> getInitVals(NObj& obj, TweenType kind) {
    NState_Abstract& state = obj.GetAbstractState(NStateGetMethod::CURRENT);
    const CTransform* transform = state.FindComponent<CTransform>();
    const CColour* colour = state.FindComponent<CColour>();
    switch (kind) {
    case TweenType::Colour:
        if (colour) {
            const CoreMath::Colour world = colour->GetColourWorld();
            return {world.r, world.g, world.b, world.a};
        }
        break;
    case TweenType::HSL:
        if (colour) {
            const ColourHSL hsl = ColourHSL::FromColour(colour->GetColourWorld());
            // The fourth slot keeps the length equal to that of a colour. Used as a current value
            // in setTweenInitDestVals, it replaces a marker with the same marker, so that slot
            // stays unresolved.
            return {static_cast<float>(hsl.h), static_cast<float>(hsl.s), static_cast<float>(hsl.l),
                    kTweenCurrentValueMarker};
        }
        break;
    case TweenType::MoveX:
        if (transform) return {transform->GetPositionXY().x()};
        break;
    case TweenType::MoveY:
        if (transform) return {transform->GetPositionXY().y()};
        break;
    case TweenType::MoveZ:
        // MoveZ and MoveLayer read the same depth in different units, so a value of one must not
        // be used as a start for the other.
        if (transform) return {transform->GetZ() * CTransform::kZScale};
        break;
    case TweenType::MoveLayer:
        if (transform) return {transform->GetZ()};
        break;
    case TweenType::RotateX:
    case TweenType::RotateY:
    case TweenType::RotateZ:
        if (transform) return {AxisOf(transform->GetRotation(), kind, TweenType::RotateX)};
        break;
    case TweenType::ZoomX:
    case TweenType::ZoomY:
    case TweenType::ZoomZ:
        if (transform) return {AxisOf(transform->GetScale(), kind, TweenType::ZoomX)};
        break;
    case TweenType::Volume:
        if (const CVolume* volume = state.FindComponent<CVolume>()) return {volume->val};
        break;
    default:
        ReportFailedCheck("false", __FILE__, __LINE__, "getInitVals", std::string());
        return {};
    }
    // The kind is known but the object lacks what it drives.
    return {};
}

// With start 10 and given value 5 the result is 15 when relative, otherwise 5. Markers get no
// special treatment here; values that may hold them belong in setTweenInitDestVals.
std::vector<float> setTweenDestVals(const std::vector<float>& initVals, const std::vector<float>& destvals_origin,
                                    bool relative) {
    if (initVals.size() != destvals_origin.size()) {
        ReportFailedCheck("initvals.size() == destvals_origin.size()", __FILE__, __LINE__, "setTweenDestVals",
                          std::string());
        return initVals;
    }
    std::vector<float> result = destvals_origin;
    if (relative) {
        for (std::size_t i = 0; i < result.size(); ++i) result[i] += initVals[i];
    }
    return result;
}

void setTweenInitDestVals(std::vector<float>& initVals, std::vector<float>& destVals, bool relative,
                          const std::vector<float>& curvals) {
    if (initVals.size() != destVals.size() || initVals.size() != curvals.size()) {
        ReportFailedCheck("initVals.size() == destVals.size() && initVals.size() == curvals.size()", __FILE__,
                          __LINE__, "setTweenInitDestVals", std::string());
        return;
    }
    // The markers are compared bit for bit: the keep marker is a value like any other to ==.
    const auto is = [](float value, float marker) { return std::memcmp(&value, &marker, sizeof(float)) == 0; };
    // Work on copies: the relative step below must still see which destinations were markers in
    // destVals.
    std::vector<float> start = initVals;
    std::vector<float> dest = destVals;
    for (std::size_t i = 0; i < start.size(); ++i) {
        if (is(start[i], kTweenCurrentValueMarker)) start[i] = curvals[i];
        if (is(dest[i], kTweenCurrentValueMarker)) dest[i] = curvals[i];
    }
    if (relative) {
        for (std::size_t i = 0; i < dest.size(); ++i) {
            // A destination taken from the current value is already absolute. With current value
            // 0.5 and a marker as start, a relative 0.2 ends at 0.7, while a marker as destination
            // stays 0.5. Adding to the keep marker could make it unrecognisable to
            // GetTweenedValue.
            if (!is(destVals[i], kTweenCurrentValueMarker) && !is(destVals[i], kTweenKeepMarker)) dest[i] += start[i];
        }
    }
    initVals = std::move(start);
    destVals = std::move(dest);
}

} // namespace kmr
