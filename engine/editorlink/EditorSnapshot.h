#pragma once
// The engine side of the editor's information panels: a copy of the engine state they show,
// taken on the engine thread between frames, and the rule that says when a copy is due.
//
//   KmrCoreConnector::SnapshotSchedule schedule;            // one per connector
//   if (schedule.Due(requested, vars.gameplaymode, vars.engineState, ClockNowNs())) {
//       std::unique_lock lock(mutex, std::try_to_lock);
//       if (!lock) schedule.LockBusy();
//       else { KmrCoreConnector::TakeEngineSnapshot(snapshot); schedule.Taken(ClockNowNs()); }
//   }
//
// The Qt thread reads a snapshot only while it holds the mutex the engine thread writes it
// under. The system-state tables (macros, screen spaces, user variables) are shared with the
// engine rather than copied: only the engine thread makes or drops references to them, and the
// engine copies a shared table before it writes it, so what a snapshot holds never changes.
// Everything else is copied.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "state/CopyOnWrite.h"
#include "state/InputVars.h"
#include "state/ScreenVars.h"
#include "state/ScriptVars.h"
#include "vars/VNVar.h"

namespace kmr {
enum class EngineState : std::uint8_t;
class CColliderMgr;
}

namespace KmrCoreConnector {

using VarTable = std::unordered_map<std::wstring, kmr::VNVar>;

struct ParserInfo {
    std::uint32_t index = 0;
    // The custom id, followed by " (starting point)" when the two differ.
    std::wstring name;
    std::int32_t readlineno = 0;
    std::wstring state;
    VarTable vars;
    // "unique id (from: source id)", the source "n/a" when there is none.
    std::wstring id_text;
    std::wstring created_at;
};

struct ObjInfo {
    struct Point {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
    };
    std::wstring name;
    std::wstring type_name;
    // The sort point; meaningful only when has_point (the object has a transform).
    Point point;
    bool has_point = false;
    std::wstring screenspace_name;
    std::int32_t screenspace_index = -1;
    std::wstring created_at;
    std::vector<ObjInfo> children;
};

struct CollisionCheckInfo {
    std::wstring group_a;
    std::wstring group_b;
    std::wstring type;
    std::wstring command;
    std::wstring trigger_condition;
};

// Key name -> key-state number -> trigger, as the system state keeps it per screen space.
using KeyTable = kmr::InputVars::KeyTriggerMap::mapped_type;

// The copied state. Between two snapshots every field keeps the value of the last one.
struct EngineSnapshot {
    std::vector<ParserInfo> parsers;
    // Only its children are filled: the alive objects under the root, then the camera and the
    // mouse cursor, childless.
    ObjInfo root_info;
    // Whether the scene had its root object at the last snapshot (the panels report it; they
    // must not look at the scene themselves).
    bool root_found = true;
    bool using_macros = true;
    kmr::CopyOnWrite<kmr::ScriptVars::MacroRes> macros;
    kmr::CopyOnWrite<kmr::ScriptVars::MacroRes> command_macros;
    kmr::CopyOnWrite<kmr::ScreenVars::ScreenSpaceStack> screen_spaces;
    kmr::CopyOnWrite<kmr::ScriptVars::UserVars> user_vars;
    // After a snapshot with a screen space on the stack: one entry, the top screen space's
    // name with its key table. Empty when the stack was empty.
    std::unordered_map<std::wstring, KeyTable> key_triggers;
    // Each key of that table to its state in the engine's current input frame.
    std::unordered_map<std::wstring, std::wstring> key_states;
    bool input_locked = false;
    VarTable parser_vars;
    bool run_physics = true;
    std::vector<CollisionCheckInfo> collision_checks;
    // Read by the window's status line on every update, without the mutex.
    std::atomic<std::uint32_t> render_count{0};
    std::atomic<std::uint32_t> memory_mb{0};
};

// Replacements for what the snapshot reads (tests install fakes). Without one the collision
// checks come from the collider manager (CollisionCheckRows), and stay empty while there is
// none. Reset with = {} between tests.
struct SnapshotHooks {
    std::function<std::vector<CollisionCheckInfo>()> collisionChecks;
};
SnapshotHooks& GetSnapshotHooks();

// The manager's current checks in declaration order: group A, group B, type name, command and
// condition.
std::vector<CollisionCheckInfo> CollisionCheckRows(kmr::CColliderMgr& colliders);

// Engine thread: rewrites every field of the snapshot from the current engine state. Reports
// "root" or "child" for a scene missing them and skips what is missing.
void TakeEngineSnapshot(EngineSnapshot& into);

// The wide text of an input key state: "down", "pressed_start", "pressed", "up", "none", or
// "unknown" for any other number.
std::wstring KeyStateToString(std::uint8_t state);

// When the idle pass copies a snapshot. Engine thread only.
class SnapshotSchedule {
public:
    // Running test play redraws the panels at most this often, so more copies are wasted.
    static constexpr std::int64_t kRunningPlayIntervalNs = 50'000'000;

    // Once per pass, after its frame: due on a request, on a change of the engine state since
    // the last pass (never on the first), after a busy lock, and during running test play
    // when the last copy is at least the interval old.
    bool Due(bool requested, bool gameplaymode, kmr::EngineState engineState, std::int64_t nowNs);
    // The lock was busy: the next pass takes the copy.
    void LockBusy() { _retry = true; }
    void Taken(std::int64_t nowNs);

private:
    std::optional<kmr::EngineState> _previousState;
    bool _retry = false;
    std::optional<std::int64_t> _lastTakenNs;
};

} // namespace KmrCoreConnector
