/*
 * Copies the engine state that the editor's panels show into an EngineSnapshot and decides when a
 * pass should make such a copy. TakeEngineSnapshot stores the two atomic counters and the parser
 * rows first, since these need no system state, then walks the object tree and reads the
 * system-state tables, key triggers and collision checks. The parser picked during the parser pass
 * also supplies the macro switch and the parser variables further down. SnapshotSchedule keeps its
 * own state between passes: Due is asked first, then Taken follows a finished copy or LockBusy a
 * failed lock.
 */
#include "editorlink/EditorSnapshot.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "foundation/Log.h"
#include "input/InputMgr.h"
#include "physics/ColliderMgr.h"
#include "render/RenderMgr.h"
#include "render/ResourceRelease.h"
#include "render/SortPoint.h"
#include "scene/Location.h"
#include "scene/Node.h"
#include "scene/Obj.h"
#include "scene/Transform.h"
#include "script/CommandHelper.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/Entities.h"

namespace KmrCoreConnector {

namespace {

// The name the editor's reports have always carried for this pass.
constexpr const char* kReportFile = "Editor/20.CoreConnector/CoreConnector_fetch_info";

// Callers pass the line and function as literals, so a report reads the same however the code here
// moves; the numbers are not positions in this source.
void Report(const char* condition, int line, const char* function) {
    kmr::ReportFailedCheck(condition, kReportFile, line, function, std::string());
}

ParserInfo MakeParserInfo(kmr::Parser& parser, std::uint32_t index) {
    ParserInfo info;
    info.index = index;
    const std::wstring& customId = parser._custom_id.getCurVal(true);
    info.name = customId == parser.info.starting_point ? customId
                                                       : customId + L" (" + parser.info.starting_point + L")";
    info.readlineno = parser.info.readlineno;
    info.state = kmr::ParserStateToString(parser.getParserState());
    info.vars = parser.Variables.getCurVal(true).vars;
    // Only a negative source counts as none: unique id 7 with source 0 gives "7 (from: 0)", with
    // source -1 "7 (from: n/a)".
    const int source = parser.info.source_script_id;
    info.id_text = source < 0 ? fmt::format(L"{} (from: n/a)", parser.info.unique_id)
                              : fmt::format(L"{} (from: {})", parser.info.unique_id, source);
    info.created_at = parser.info.created_at;
    return info;
}

// Appends one childless row and checks neither run state nor type, so callers filter first. An
// object without a transform or location component keeps the defaults of ObjInfo, such as
// has_point false and screenspace_index -1.
void AddObjInfo(ObjInfo& parent, kmr::NObj& object) {
    ObjInfo& info = parent.children.emplace_back();
    info.name = object.GetName();
    info.type_name = kmr::GetObjTypeName(object.GetType());
    kmr::NState_Abstract& state = object.GetAbstractState(kmr::NStateGetMethod::CURRENT);
    if (state.HasComponent<kmr::CTransform>()) {
        const auto point = kmr::obj_sort_point_xyr(state);
        info.point = {point.x(), point.y(), point.z()};
        info.has_point = true;
    }
    if (const auto* location = state.FindComponent<kmr::CLocation>()) {
        info.screenspace_name = location->screenspace_name;
        info.screenspace_index = location->screenspace_index;
        info.created_at = location->created_at;
    }
}

// The object and its alive descendants, depth first; particles stay out with their subtree.
void FetchObjInfoDfs(ObjInfo& parent, kmr::NObj& object) {
    if (object.GetType() == kmr::NType::particle) return;
    AddObjInfo(parent, object);
    // Stays valid through the loop below, because the recursion grows added.children and deeper
    // lists but not parent.children, whose growth could move this row.
    ObjInfo& added = parent.children.back();
    const auto* node = object.GetAbstractState(kmr::NStateGetMethod::CURRENT).FindComponent<kmr::CNode>();
    if (!node) return;
    // An upper bound, as dead children and particles are skipped; it spares moving finished
    // subtrees while the list grows.
    added.children.reserve(node->GetChildren().size());
    for (const auto& child : node->GetChildren()) {
        if (!child) {
            Report("child", 73, "fetch_objinfo_dfs");
            continue;
        }
        // The run state is tested here, before descending, so a child that is not alive takes its
        // whole subtree out of the tree, alive descendants included.
        if (child->GetRunState() == kmr::ALIVE) FetchObjInfoDfs(added, *child);
    }
}

void FetchObjectTree(EngineSnapshot& into) {
    into.root_info.children.clear();
    // Held for the walk, so a slot replaced meanwhile cannot free what is being read.
    const kmr::Entities entities = kmr::CoreHelper::Entities();
    into.root_found = static_cast<bool>(entities.pRoot);
    // A missing root is reported but does not end the pass: the camera and the mouse cursor are
    // still added below.
    if (!entities.pRoot) {
        Report("root", 181, "operator ()");
    } else if (const auto* node =
                   entities.pRoot->GetAbstractState(kmr::NStateGetMethod::CURRENT).FindComponent<kmr::CNode>()) {
        // Two extra places for the camera and the mouse cursor.
        into.root_info.children.reserve(node->GetChildren().size() + 2);
        for (const auto& child : node->GetChildren()) {
            if (!child) {
                Report("child", 185, "operator ()");
                continue;
            }
            if (child->GetRunState() == kmr::ALIVE) FetchObjInfoDfs(into.root_info, *child);
        }
    }
    if (entities.pCamera) AddObjInfo(into.root_info, *entities.pCamera);
    if (entities.pMouseCursor) AddObjInfo(into.root_info, *entities.pMouseCursor);
}

// The triggers and key states of the top screen space, the input lock with them.
void FetchKeyTriggers(EngineSnapshot& into, kmr::SysVars& sys) {
    // Cleared before the early return, so an empty stack leaves no keys or lock from an earlier
    // screen space.
    into.key_triggers.clear();
    into.key_states.clear();
    into.input_locked = false;
    const auto& stack = sys.screens.screenSpaceStack.getCurVal(true).Get();
    if (stack.empty()) return;
    const std::wstring& top = stack.back().name;
    const auto& triggers = sys.input.KeyTriggers.getCurVal(true).Get();
    const auto found = triggers.find(top);
    // Both outcomes produce a temporary, so this is a copy of the table that lives until the
    // function ends. A screen space without triggers still gets an entry, with an empty table.
    const KeyTable& table = found == triggers.end() ? KeyTable{} : found->second;
    into.key_triggers.emplace(top, table);
    into.input_locked = sys.input.input_locked_screenspaces.getCurVal(true)->contains(top);
    // Without an input manager the triggers and the lock are already filled in, and only the key
    // states stay empty.
    if (!kmr::CInputMgr::Exists()) return;
    auto& input = kmr::CInputMgr::GetInstance();
    for (const auto& entry : table) {
        const auto state = static_cast<std::uint8_t>(input.GetKmrKeyStateInfo(entry.first).state);
        into.key_states.emplace(entry.first, KeyStateToString(state));
    }
}

} // namespace

std::vector<CollisionCheckInfo> CollisionCheckRows(kmr::CColliderMgr& colliders) {
    std::vector<CollisionCheckInfo> rows;
    for (const kmr::CollisionCheck& check : colliders.GetCollisionChecks()) {
        rows.push_back({colliders.GetColliderGroupName(check.obj_lhs_group_id),
                        colliders.GetColliderGroupName(check.obj_rhs_group_id),
                        kmr::CColliderMgr::GetCollisionTypeString(check.type), check.command, check.trigger_condition});
    }
    return rows;
}

SnapshotHooks& GetSnapshotHooks() {
    // One instance for the whole process, built on first use; the returned reference lets a caller
    // assign hooks that later snapshots use.
    static SnapshotHooks hooks;
    return hooks;
}

std::wstring KeyStateToString(std::uint8_t state) {
    // The position is the state number, so the order matters: 1 gives "pressed_start", and 5 is
    // past the end and gives "unknown".
    static const wchar_t* const kNames[] = {L"down", L"pressed_start", L"pressed", L"up", L"none"};
    return state < std::size(kNames) ? kNames[state] : L"unknown";
}

void TakeEngineSnapshot(EngineSnapshot& into) {
    into.render_count.store(
        kmr::CRenderMgr::Exists() ? static_cast<std::uint32_t>(kmr::CRenderMgr::GetInstance().GetRenderCount()) : 0);
    into.memory_mb.store(kmr::GetUsedResourceMemoryMB());

    into.parsers.clear();
    // Stays null without a parser manager or main parser; the macro switch then falls back to true
    // and the parser variables are emptied.
    std::shared_ptr<kmr::Parser> current;
    if (kmr::CParserMgr::Exists()) {
        auto& parsers = kmr::CParserMgr::GetInstance();
        for (std::size_t index = 0; index < parsers.ParserCount(); ++index) {
            // An empty slot is skipped but keeps its number: with slot 1 empty, the rows carry
            // indexes 0 and 2.
            if (auto parser = parsers.ParserAtIndex(static_cast<int>(index))) {
                into.parsers.push_back(MakeParserInfo(*parser, static_cast<std::uint32_t>(index)));
            }
        }
        if (parsers.HasMainParser()) current = parsers.CurParser();
    }

    // Without a novel state there is nothing more to read; the rest keeps the last snapshot.
    if (!kmr::CoreHelper::SysVars_Exists()) return;
    kmr::SysVars& sys = kmr::CoreHelper::SysVars();
    into.using_macros = current ? current->info.using_macros.getCurVal(true) : true;
    into.macros = sys.script.Macros.getCurVal(true);
    into.command_macros = sys.script.CommandMacros.getCurVal(true);

    FetchObjectTree(into);

    into.screen_spaces = sys.screens.screenSpaceStack.getCurVal(true);
    into.user_vars = sys.script.Variables.getCurVal(true);
    if (current) {
        into.parser_vars = current->Variables.getCurVal(true).vars;
    } else {
        into.parser_vars.clear();
    }
    FetchKeyTriggers(into, sys);

    into.run_physics = sys.physics.run_physics.getCurVal(true);
    into.collision_checks.clear();
    // An installed hook wins even when a collider manager exists.
    if (const auto& checks = GetSnapshotHooks().collisionChecks) {
        into.collision_checks = checks();
    } else if (kmr::CColliderMgr::Exists()) {
        into.collision_checks = CollisionCheckRows(kmr::CColliderMgr::GetInstance());
    }
}

bool SnapshotSchedule::Due(bool requested, bool gameplaymode, kmr::EngineState engineState, std::int64_t nowNs) {
    const bool changed = _previousState && *_previousState != engineState;
    // Recorded on every call, even if no copy follows, so a change is seen once. If the lock is
    // then busy, _retry is what keeps that change from being lost.
    _previousState = engineState;
    if (requested || changed || _retry) return true;
    // Without a request, change or retry, a copy falls due by time only while test play is in the
    // normal state.
    if (!gameplaymode || engineState != kmr::EngineState::normal) return false;
    // With a copy taken at 100,000,000 ns, 149,999,999 is too early and 150,000,000 is due; with
    // none taken yet it is due at once.
    return !_lastTakenNs || nowNs - *_lastTakenNs >= kRunningPlayIntervalNs;
}

// Copies made on request or on a state change restart the interval too. The time must come from
// the same clock as the one given to Due.
void SnapshotSchedule::Taken(std::int64_t nowNs) {
    _retry = false;
    _lastTakenNs = nowNs;
}

} // namespace KmrCoreConnector
