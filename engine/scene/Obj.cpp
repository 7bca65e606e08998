#include "scene/Obj.h"

#include <pugixml.hpp>

#include "foundation/Log.h"
#include "scene/NamePattern.h"
#include "scene/Node.h"
#include "scene/NonDestroyable.h"
#include "scene/PhaseTrail.h"
#include "scene/TweenCtrl.h"

namespace kmr {

namespace {

SceneHooks g_hooks;

// The system state's name patterns change rarely; each keeps its last compiled form.
NamePattern g_noSavePattern;
NamePattern g_noScreenshotPattern;

std::wstring ReadPattern(const std::function<std::wstring()>& reader) { return reader ? reader() : std::wstring(); }

} // namespace

SceneHooks& GetSceneHooks() { return g_hooks; }

std::wstring CurrentScreenSpaceName() {
    ScreenSpaceTop top;
    if (g_hooks.screenSpaceTop && g_hooks.screenSpaceTop(top)) return top.name;
    return {};
}

NObj::NObj(NType type, std::wstring name) : _runState(NOT_CREATED), _name(std::move(name)), _nType(type) {
    _runState.getCurValForWrite() = ALIVE;
    RefreshRunState();
}

NObj::NObj(const NObj& other) = default;

NObj::~NObj() = default;

void NObj::Update_First() {}

// Dropping never happens in play mode anyway: no need to ask for it first.
void NObj::Update() { EraseLaterRunStates(); }

void NObj::Update_Last() {}
void NObj::Update_Fixed() {}
void NObj::Draw() {}
void NObj::OnRevive() {}
void NObj::OnTerminate() {}

bool NObj::IsScreenshotTarget() {
    // The name patterns only: a type that is not saved may still be on the screenshot.
    if (!NObj::IsSaveTarget()) return false;
    const std::wstring pattern = ReadPattern(g_hooks.noSaveScreenshotRange);
    return pattern.empty() || !g_noScreenshotPattern.FullMatch(pattern, GetName());
}

void NObj::SaveToData(pugi::xml_node obj) { obj.append_child("obj_properties"); }

NState_Abstract& NObj::GetAbstractState(NStateGetMethod method) {
    // Shared by every object without a record of its own; lives until exit on purpose, since
    // objects may still ask for it while static destruction runs.
    static NState_Abstract* const default_state = new NState_Abstract();
    return *default_state;
}

const std::wstring& NObj::GetName() { return _name.getCurVal(true); }

void NObj::SetName(std::wstring name) { _name.getCurValForWrite() = std::move(name); }

bool NObj::EraseLaterRunStates() {
    if (!_runState.EraseFutureVersions()) return false;
    RefreshRunState();
    return true;
}

NRunState NObj::GetRunState() {
    EraseLaterRunStates();
    return _runStateNow;
}

void NObj::setRunState(NRunState state) {
    const NRunState cur = GetRunState();
    if (is_terminated_state(cur)) {
        KMR_CHECK(is_terminated_state(state));
        if (!is_terminated_state(state)) return;
        if (cur == TERMINATED_PLAY) return;
    }

    _runState.getCurValForWrite() = state;
    // Play mode may write a key before the latest version, which then stays current.
    RefreshRunState();
    BumpSceneChangeStamp();

    if (state != ALIVE) {
        if (cur == ALIVE) OnTerminate();
    } else if (cur != NOT_CREATED) {
        OnRevive();
    }
}

bool NObj::Destroy() {
    if (_runState.GetBase() == ALIVE || HoldsNonDestroyable()) {
        KMR_LOG_WARNING(L"attempting to destroy un-destroyable entity: '{}'. skipping.", GetName());
        return false;
    }
    if (is_terminated_state(_runState.GetBase())) return true;

    NState_Abstract& state = GetAbstractState(NStateGetMethod::PUSH);
    setRunState(LineContextPlayMode() ? TERMINATED_PLAY : TERMINATED);
    CNode* node = state.FindComponent<CNode>();
    return node ? node->DestroySubtree(*this) : true;
}

void NObj::Retire() {
    // No versions left: no line, earlier or later, reads it alive again.
    _runState.Reset(LineContextPlayMode() ? TERMINATED_PLAY : TERMINATED);
    RefreshRunState();
}

std::int32_t NObj::getCreatedLineNo() {
    KMR_CHECK(!_runState.empty());
    return _runState.GetFirstLine();
}

// After a rollback dropped run-state versions: the one now current takes effect again.
void NObj::ReapplyRunState() { setRunState(GetRunState()); }

void NObj::RunPhaseTree(ObjPhase phase) {
    const std::size_t visit = phase_trail::BeginVisit(*this);
    // Every object of the tree comes here four times a tick: unless a rollback re-applied the
    // run state (which runs component code), the line context is read once.
    if (EraseLaterRunStates()) {
        ReapplyRunState();
        if (GetRunState() != ALIVE) return;
    } else if (_runStateNow != ALIVE) {
        return;
    }
    switch (phase) {
    case ObjPhase::Update_First: Update_First(); break;
    case ObjPhase::Update: Update(); break;
    case ObjPhase::Update_Fixed: Update_Fixed(); break;
    case ObjPhase::Update_Last: Update_Last(); break;
    }
    const NState_Abstract& state = GetAbstractState(NStateGetMethod::CURRENT);
    CNode* node = state.FindComponent<CNode>();
    phase_trail::NoteRecord(visit, phase, state, node);
    if (node) node->RunPhaseOnChildren(phase);
}

void NObj::UpdateTree() { RunPhaseTree(ObjPhase::Update); }
void NObj::UpdateTree_First() { RunPhaseTree(ObjPhase::Update_First); }
void NObj::UpdateTree_Fixed() { RunPhaseTree(ObjPhase::Update_Fixed); }
void NObj::UpdateTree_Last() { RunPhaseTree(ObjPhase::Update_Last); }

void NObj::Render() {
    if (GetRunState() == ALIVE) Draw();
}

bool NObj::IsSaveTarget() {
    if (HoldsNonDestroyable()) return true;
    const std::wstring pattern = ReadPattern(g_hooks.noSaveRange);
    return pattern.empty() || !g_noSavePattern.FullMatch(pattern, GetName());
}

bool NObj::IsTerminatedOrDestroying() {
    if (is_terminated_state(GetRunState())) return true;
    const NState_Abstract& state = GetAbstractState(NStateGetMethod::CURRENT);
    if (state.HasComponent<CNonDestroyable>()) return false;
    const CTweenCtrl* tweens = state.FindComponent<CTweenCtrl>();
    return tweens && tweens->HasDestroyTween();
}

void NObj::CheckTweensBeforeDestruction(const NState_Abstract& state) {
    if (!LineContextPlayMode()) return;
    // A sync tween still held here means its parser was never let go by the object's end.
    const CTweenCtrl* tweens = state.FindComponent<CTweenCtrl>();
    if (tweens && tweens->HasSyncTween()) {
        ReportFailedCheck("!tweenctrl.HasSyncTween()", __FILE__, __LINE__, "~NObj", std::string());
        detail::BreakIfDebugging();
    }
}

void NObj::MakeAlwaysAlive() {
    _runState = LineTrackVar<NRunState>(ALIVE);
    RefreshRunState();
}

bool NObj::HoldsNonDestroyable() {
    return GetAbstractState(NStateGetMethod::CURRENT).HasComponent<CNonDestroyable>();
}

} // namespace kmr
