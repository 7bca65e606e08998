// The copy of engine state that the editor's panels show, and when the editor's idle pass takes
// it, on a core hosted as the editor hosts it.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "NovelWorld.h"
#include "runtime/CoreVars.h"
#include "editorlink/EditorSnapshot.h"
#include "input/InputMgr.h"
#include "physics/ColliderMgr.h"
#include "render/SortPoint.h"
#include "scene/Node.h"
#include "scene/ObjMgr.h"
#include "scene/Transform.h"
#include "script/CommandHelper.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"

namespace kmr {
namespace {

using KmrCoreConnector::EngineSnapshot;
using KmrCoreConnector::ObjInfo;
using KmrCoreConnector::SnapshotSchedule;
using KmrCoreConnector::TakeEngineSnapshot;

// --- when a snapshot is due ---------------------------------------------------------------

struct Pass {
    // Kept in milliseconds so fractions are possible; RunPasses multiplies it by 1'000'000 before
    // adding it to the clock, so 50 here becomes 50'000'000 there.
    double afterMs;      // time since the pass before
    bool requested;      // the editor's request flag at the pass
    bool play;           // gameplaymode
    EngineState state;
    bool lockBusy;       // the panels hold the record
    bool taken;          // expected: a snapshot was copied
};

// Runs the passes as the editor's idle pass does; returns the passes that copied.
std::vector<bool> RunPasses(const std::vector<Pass>& passes) {
    // One schedule lives through the whole sequence, because the rules under test depend on what
    // it remembers from earlier passes: the last copy, the last state and an unserved retry.
    SnapshotSchedule schedule;
    std::int64_t now = 1'000'000'000;
    std::vector<bool> taken;
    for (const Pass& pass : passes) {
        now += static_cast<std::int64_t>(pass.afterMs * 1'000'000.0);
        bool copied = false;
        // Due is asked exactly once in each pass. A true answer is followed by either LockBusy or
        // Taken, and a false answer by neither, so the schedule learns what became of each copy it
        // called for.
        if (schedule.Due(pass.requested, pass.play, pass.state, now)) {
            if (pass.lockBusy) {
                // The copy was due but did not happen. The schedule has to remember that: in the
                // busy-lock case the next pass, 1 ms later and without a request, is expected to
                // copy.
                schedule.LockBusy();
            } else {
                // Taken gets the same time as Due, so the spacing during running play counts from
                // the pass that copied. With passes 10, 20 and 20 ms later the sum is 50 and the
                // third one copies.
                schedule.Taken(now);
                copied = true;
            }
        }
        // One entry is pushed for every pass, copied or not, so the result lines up index by index
        // with the expected flags.
        taken.push_back(copied);
    }
    return taken;
}

// Each case runs on a new schedule, so no request, state or retry carries over from one case to
// the next.
TEST(SnapshotScheduleTest, PassSequences) {
    constexpr auto normal = EngineState::normal;
    constexpr auto paused = EngineState::paused;
    struct Case {
        const char* name;
        std::vector<Pass> passes;
    };
    // The limit during running play is inclusive and restarts at each copy: after the copy at 50
    // ms a pass 49 ms later is refused, and one more millisecond makes 50 again and is taken. A
    // request or a change of state gets past the limit, as the passes 1 and 5 ms after a copy
    // show.
    const Case cases[] = {
        {"first pass takes the initial request, then nothing without one",
         {{1, true, false, normal, false, true}, {1, false, false, normal, false, false}}},
        {"the first pass never counts a state change",
         {{1, false, false, paused, false, false}, {1, false, false, paused, false, false}}},
        {"a request is served at once",
         {{1, false, false, normal, false, false}, {1, true, false, normal, false, true}}},
        {"running play: at most one per 50 ms",
         {{1, true, true, normal, false, true},
          {10, false, true, normal, false, false},
          {20, false, true, normal, false, false},
          {20, false, true, normal, false, true},
          {49, false, true, normal, false, false},
          {1, false, true, normal, false, true},
          {100, false, true, normal, false, true}}},
        {"running play: requests stay immediate",
         {{1, true, true, normal, false, true}, {5, true, true, normal, false, true}}},
        {"a breakpoint pause: exactly one, then only on request",
         {{1, true, true, normal, false, true},
          {60, false, true, paused, false, true},
          {60, false, true, paused, false, false},
          {60, false, true, paused, false, false},
          {1, true, true, paused, false, true},
          {60, false, true, paused, false, false}}},
        {"a state change is immediate even during running play",
         {{1, true, true, normal, false, true}, {1, false, true, paused, false, true},
          {1, false, true, normal, false, true}}},
        {"a busy lock: the next pass takes it without a request",
         {{1, true, false, normal, true, false},
          {1, false, false, normal, false, true},
          {1, false, false, normal, false, false}}},
        {"a busy lock twice in a row keeps the retry",
         {{1, true, false, normal, true, false},
          {1, false, false, normal, true, false},
          {1, false, false, normal, false, true}}},
    };
    for (const Case& c : cases) {
        // The expected flags are gathered from the passes themselves, so a mismatch prints both
        // whole sequences and shows at which pass they part.
        std::vector<bool> expected;
        for (const Pass& pass : c.passes) expected.push_back(pass.taken);
        EXPECT_EQ(RunPasses(c.passes), expected) << c.name;
    }
}

// Values 0 to 4 have texts of their own. Numbers beyond them, tried with 7 and with 255, the
// largest a std::uint8_t holds, must give the fallback text and not read past a table.
TEST(SnapshotScheduleTest, KeyStateTexts) {
    const std::pair<int, const wchar_t*> cases[] = {{0, L"down"}, {1, L"pressed_start"}, {2, L"pressed"},
                                                    {3, L"up"},   {4, L"none"},          {7, L"unknown"},
                                                    {255, L"unknown"}};
    for (const auto& [state, text] : cases) {
        EXPECT_EQ(KmrCoreConnector::KeyStateToString(static_cast<std::uint8_t>(state)), text) << state;
    }
}

// --- the copy --------------------------------------------------------------------------------

struct sPlaced : NState_Abstract {
    // The transform is what gives an object a sort point in the snapshot. An object whose state
    // lacks the component is expected to report has_point as false.
    sPlaced() { AddComponent<CTransform>(); }
};
// Stands beside test::PlainObject as the second object type for AddTop and AddUnder, which
// construct either one from a type and a name.
class PlacedObject : public StateObj<sPlaced> {
public:
    PlacedObject(NType type, std::wstring name) : StateObj(type, std::move(name)) {}
};

// Hosts a core in editor mode and keeps one snapshot record for the whole test. The helpers build
// a small object tree and turn the copied tree back into text, so a test can compare its full
// shape in a single check.
class EditorSnapshotTest : public test::NovelWorld {
protected:
    void SetUp() override {
        NovelWorld::SetUp();
        ASSERT_TRUE(StartEngine(kEditor));
        // Set after the engine has started, so each test begins outside play mode whatever the
        // start left in the flag.
        CoreHelper::CoreVars().gameplaymode.store(false);
    }
    void TearDown() override {
        // The hooks sit behind a global accessor and outlive the fixture. Without this reset a
        // collision hook set by one test would still answer in the next one, even when the test
        // stopped early at a failed ASSERT.
        KmrCoreConnector::GetSnapshotHooks() = {};
        NovelWorld::TearDown();
    }

    static SysVars& Sys() { return CoreHelper::SysVars(); }

    // Returns the object as a base pointer once the object manager has accepted it. The check is
    // an EXPECT because an ASSERT macro can only be used in a function that returns void.
    template <typename Object = test::PlainObject>
    static std::shared_ptr<NObj> AddTop(const std::wstring& name, NType type = NType::empty) {
        auto object = std::make_shared<Object>(type, name);
        EXPECT_TRUE(CObjMgr::GetInstance().AddToEntities(object));
        return object;
    }
    // The object is first registered like a top-level one and then attached to the parent's node
    // component. In the snapshot it must then appear below its parent only, and not a second time
    // at the top.
    template <typename Object = test::PlainObject>
    static std::shared_ptr<NObj> AddUnder(NObj& parent, const std::wstring& name, NType type = NType::empty) {
        auto object = AddTop<Object>(name, type);
        EXPECT_TRUE(parent.GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(object));
        return object;
    }

    // Names of a node's children, with their children in brackets.
    static std::wstring Tree(const ObjInfo& node) {
        // The name of the node passed in is not part of the text, so the unnamed root adds
        // nothing. A node a with the child a1, followed by a node b, reads "a[a1] b".
        std::wstring text;
        for (const ObjInfo& child : node.children) {
            if (!text.empty()) text += L" ";
            text += child.name;
            if (!child.children.empty()) text += L"[" + Tree(child) + L"]";
        }
        return text;
    }

    // Searches depth first, testing each child before what lies below it, and does not test the
    // node passed in. The result points into that tree, so it must not be used after the next
    // snapshot has rewritten the record.
    static const ObjInfo* Find(const ObjInfo& node, const std::wstring& name) {
        for (const ObjInfo& child : node.children) {
            if (child.name == name) return &child;
            if (const ObjInfo* found = Find(child, name)) return found;
        }
        return nullptr;
    }

    // Reused by all snapshots of a test, so anything a later snapshot fails to clear or overwrite
    // shows up as a leftover.
    EngineSnapshot snapshot;
};

// Two parsers cover both forms of each text. A custom id that differs from the starting point
// gives "custom (start)", while equal ones give the name once; a source script id of 0 is shown as
// a number, while -1 is shown as "n/a".
TEST_F(EditorSnapshotTest, ParsersWithNamesIdsAndVariables) {
    Parser& main = MainParser();
    main._custom_id.getCurValForWrite() = L"custom";
    main.info.starting_point = L"start";
    // Zero is a valid source id and must not be taken for a missing one, hence the expected
    // "(from: 0)".
    main.info.source_script_id = 0;
    main.Variables.getCurValForWrite().vars[L"local"] = VNVar(L"x", VNVarRange::TEMP_LOCAL);
    auto sub = Parser::CreateFromText(L"sub", NFilepath(L"sub.txt"), L"a\nb\n", 0);
    // The pushed parser comes second in the list, so the order of the snapshot follows the stack
    // from the bottom up.
    ASSERT_TRUE(CParserMgr::GetInstance().PushParser(sub));
    sub->_custom_id.getCurValForWrite() = L"sub";
    sub->info.starting_point = L"sub";
    sub->info.source_script_id = -1;
    sub->Variables.getCurValForWrite().vars[L"n"] = VNVar(2.0f, VNVarRange::TEMP_LOCAL);

    TakeEngineSnapshot(snapshot);
    ASSERT_EQ(snapshot.parsers.size(), 2u);
    const auto& first = snapshot.parsers[0];
    EXPECT_EQ(first.index, 0u);
    EXPECT_EQ(first.name, L"custom (start)");
    EXPECT_EQ(first.id_text, std::to_wstring(main.info.unique_id) + L" (from: 0)");
    EXPECT_EQ(first.state, ParserStateToString(main.getParserState()));
    EXPECT_EQ(first.readlineno, main.info.readlineno);
    // Asserted before the lookup below, because at() throws on a missing key and would end the
    // test with an exception in place of a clear message.
    ASSERT_TRUE(first.vars.contains(L"local"));
    EXPECT_EQ(first.vars.at(L"local").GetString(), L"x");
    const auto& second = snapshot.parsers[1];
    EXPECT_EQ(second.index, 1u);
    EXPECT_EQ(second.name, L"sub");
    EXPECT_EQ(second.id_text, std::to_wstring(sub->info.unique_id) + L" (from: n/a)");
    EXPECT_EQ(second.vars.size(), 1u);
    // The current parser's variables.
    const auto& current = CParserMgr::GetInstance().CurParser()->Variables.getCurVal(true).vars;
    EXPECT_EQ(snapshot.parser_vars.size(), current.size());

    // Fewer parsers the next time leave none behind.
    ASSERT_TRUE(CParserMgr::GetInstance().PopParser());
    // The same record held two parsers a moment ago, so a copy that only overwrote the first entry
    // would still report two.
    TakeEngineSnapshot(snapshot);
    ASSERT_EQ(snapshot.parsers.size(), 1u);
    EXPECT_EQ(snapshot.parsers[0].name, L"custom (start)");
}

// Builds a tree with a destroyed branch, particles at two depths and an emitter, then checks in
// one text what is kept, what is left out and in which order.
TEST_F(EditorSnapshotTest, ObjectTreeOfAliveObjectsWithCameraAndCursorLast) {
    auto cursor = std::make_shared<test::PlainObject>(NType::sysMouseCursor, L"vn_mousecursor");
    CoreHelper::Entities().pMouseCursor = cursor;
    // The camera's name is part of the expected text, so the test stops here if the engine start
    // has not provided one.
    ASSERT_TRUE(CoreHelper::Entities().pCamera);

    auto a = AddTop<PlacedObject>(L"a");
    auto a1 = AddUnder(*a, L"a1");
    AddUnder(*a1, L"a11");
    auto gone = AddUnder(*a, L"gone");
    AddUnder(*gone, L"gone_child");
    // The emitter itself must be listed while the particle below it is not; the filter goes by the
    // type of each object, and the two types differ.
    auto emitter = AddUnder(*a, L"emitter", NType::particle_maker);
    AddUnder(*emitter, L"spark", NType::particle);
    // A particle at the top level takes its subtree with it: the child below it has an ordinary
    // type and must be missing all the same.
    auto particle = AddTop(L"particle", NType::particle);
    AddUnder(*particle, L"under_particle");
    AddTop(L"b");
    // Destroyed after the tree is complete and before the copy, so both the object and its child
    // have to drop out while their sibling emitter stays.
    ASSERT_TRUE(gone->Destroy());
    // The camera and cursor come last, whatever their run state, and never with children.
    cursor->setRunState(TERMINATED);

    TakeEngineSnapshot(snapshot);
    EXPECT_TRUE(snapshot.root_found);
    EXPECT_EQ(Tree(snapshot.root_info), L"a[a1[a11] emitter] b " + CoreHelper::Entities().pCamera->GetName() +
                                            L" vn_mousecursor");
    EXPECT_TRUE(snapshot.root_info.name.empty());

    const ObjInfo* placed = Find(snapshot.root_info, L"a");
    ASSERT_NE(placed, nullptr);
    EXPECT_TRUE(placed->has_point);
    // The expected point comes from the engine's own sort function on the current state, so the
    // test does not repeat its formula.
    const auto point = obj_sort_point_xyr(a->GetAbstractState(NStateGetMethod::CURRENT));
    EXPECT_EQ(placed->point.z, point.z());
    EXPECT_EQ(placed->type_name, GetObjTypeName(NType::empty));
    const ObjInfo* bare = Find(snapshot.root_info, L"b");
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(bare->has_point);
    EXPECT_EQ(bare->screenspace_name, ScreenVars::kMainScreenSpace);
    EXPECT_EQ(bare->screenspace_index, 0);

    // A missing cursor is skipped.
    CoreHelper::Entities().pMouseCursor.reset();
    TakeEngineSnapshot(snapshot);
    // With the cursor gone the camera moves to the last place, which shows that no empty entry is
    // left for the cursor.
    EXPECT_EQ(snapshot.root_info.children.back().name, CoreHelper::Entities().pCamera->GetName());
}

// Goes through three stacks in turn: a top screen space with triggers, one without, and no screen
// space at all. The record is reused, so each step also checks that the values of the step before
// are gone.
TEST_F(EditorSnapshotTest, KeyTriggersAndStatesOfTheTopScreenSpaceOnly) {
    auto& stack = Sys().screens.screenSpaceStack.getCurValForWrite().Write();
    stack.push_back({L"menu", -1, true, L"start.txt:3"});
    auto& triggers = Sys().input.KeyTriggers.getCurValForWrite().Write();
    // This trigger lies in the screen space below the top one. Neither its table nor the state of
    // its key b may reach the snapshot.
    triggers[ScreenVars::kMainScreenSpace][L"b"][0] = {L"main_func", L"start.txt:1"};
    // The innermost key is the number of the key state; pressed is 2, which is why the check after
    // the snapshot reads the entry with at(2).
    triggers[L"menu"][L"a"][static_cast<std::uint8_t>(KeyState::pressed)] = {L"menu_func", L"start.txt:4"};
    Sys().input.input_locked_screenspaces.getCurValForWrite().Write().insert(L"menu");
    CInputMgr::GetInstance().GetKmrKeyStateInfo(L"a").state = KeyState::pressed;

    TakeEngineSnapshot(snapshot);
    ASSERT_EQ(snapshot.key_triggers.size(), 1u);
    ASSERT_TRUE(snapshot.key_triggers.contains(L"menu"));
    EXPECT_EQ(snapshot.key_triggers.at(L"menu").at(L"a").at(2).trigger_function, L"menu_func");
    EXPECT_EQ(snapshot.key_states, (std::unordered_map<std::wstring, std::wstring>{{L"a", L"pressed"}}));
    EXPECT_TRUE(snapshot.input_locked);
    EXPECT_EQ(snapshot.screen_spaces->size(), 2u);

    // A top screen space without triggers: an empty table, and the engine's map unchanged.
    Sys().screens.screenSpaceStack.getCurValForWrite().Write().push_back({L"quiet", -1, true, L""});
    // The plain auto makes a copy of the map, so the comparison after the snapshot is between two
    // separate maps. A lookup with operator[] inside the copy would have added an empty entry for
    // the new screen space and would be noticed here.
    const auto before = Sys().input.KeyTriggers.getCurVal(true).Get();
    TakeEngineSnapshot(snapshot);
    ASSERT_TRUE(snapshot.key_triggers.contains(L"quiet"));
    EXPECT_TRUE(snapshot.key_triggers.at(L"quiet").empty());
    EXPECT_TRUE(snapshot.key_states.empty());
    EXPECT_FALSE(snapshot.input_locked);
    EXPECT_EQ(Sys().input.KeyTriggers.getCurVal(true).Get(), before);

    // An empty stack leaves the key fields empty and false.
    snapshot.input_locked = true;
    // The flag was just set by hand, since it was already false; only a snapshot that really
    // writes it can turn it back to false with the stack empty.
    Sys().screens.screenSpaceStack.getCurValForWrite().Write().clear();
    TakeEngineSnapshot(snapshot);
    EXPECT_TRUE(snapshot.key_triggers.empty());
    EXPECT_TRUE(snapshot.key_states.empty());
    EXPECT_FALSE(snapshot.input_locked);
    EXPECT_TRUE(snapshot.screen_spaces->empty());
}

// Both flags are set to false and both macro tables get one entry, so the checks tell copied
// values apart from untouched ones.
TEST_F(EditorSnapshotTest, TablesFlagsAndHookedCollisionChecks) {
    Sys().script.CommandMacros.getCurValForWrite().Write()[L"say"] = ScriptVars::MacroInfo(L"text", L"start.txt:2");
    Sys().script.Macros.getCurValForWrite().Write()[L"^x"] = ScriptVars::MacroInfo(L"y", L"start.txt:3");
    Sys().physics.run_physics.getCurValForWrite() = false;
    CParserMgr::GetInstance().CurParser()->info.using_macros.getCurValForWrite() = false;
    // While the hook is set the list comes from it, so exactly its one entry is expected, though
    // no check has been declared with the collider manager.
    KmrCoreConnector::GetSnapshotHooks().collisionChecks = [] {
        return std::vector<KmrCoreConnector::CollisionCheckInfo>{{L"g1", L"g2", L"enter", L"cmd", L"cond"}};
    };
    TakeEngineSnapshot(snapshot);
    EXPECT_EQ(snapshot.command_macros->at(L"say").result, L"text");
    EXPECT_EQ(snapshot.macros->at(L"^x").created_at, L"start.txt:3");
    EXPECT_FALSE(snapshot.run_physics);
    EXPECT_FALSE(snapshot.using_macros);
    ASSERT_EQ(snapshot.collision_checks.size(), 1u);
    EXPECT_EQ(snapshot.collision_checks[0].trigger_condition, L"cond");

    // Without the hook the list is empty again.
    KmrCoreConnector::GetSnapshotHooks() = {};
    TakeEngineSnapshot(snapshot);
    EXPECT_TRUE(snapshot.collision_checks.empty());
}

// One ordinary and one face check are declared for different groups, so a swapped order or
// mixed-up fields would show in the comparison.
TEST_F(EditorSnapshotTest, CollisionChecksComeFromTheColliderManagerInDeclarationOrder) {
    ASSERT_TRUE(CColliderMgr::Exists());
    CColliderMgr& colliders = CColliderMgr::GetInstance();
    ASSERT_TRUE(colliders.AddCollisionCheck(L"hero", L"wall", CollisionType::colliision_exit, L"jump out", L"x > 1"));
    ASSERT_TRUE(colliders.AddFaceCollisionCheck(L"npc", L"hero", L"talk", L"", {1}));
    TakeEngineSnapshot(snapshot);
    ASSERT_EQ(snapshot.collision_checks.size(), 2u);
    const auto& exit = snapshot.collision_checks[0];
    // The five texts are compared as one vector to catch swapped fields. The type text repeats the
    // spelling of the enumerator, so the two have to change together.
    EXPECT_EQ(std::vector<std::wstring>({exit.group_a, exit.group_b, exit.type, exit.command, exit.trigger_condition}),
              (std::vector<std::wstring>{L"hero", L"wall", L"colliision_exit", L"jump out", L"x > 1"}));
    const auto& face = snapshot.collision_checks[1];
    EXPECT_EQ(std::vector<std::wstring>({face.group_a, face.group_b, face.type, face.command}),
              (std::vector<std::wstring>{L"npc", L"hero", L"face_collision", L"talk"}));

    // Without the manager the list is empty.
    CColliderMgr::DestroyInstance();
    TakeEngineSnapshot(snapshot);
    EXPECT_TRUE(snapshot.collision_checks.empty());
    // Puts an instance back before the fixture's teardown, which then finds the manager in place
    // as it was after the start.
    CColliderMgr::CreateInstance();
}

// The snapshot may share its tables with the engine, so a write must leave the shared table alone
// and work on a copy of its own. Existing values and added keys are both checked, for the script's
// table and for the parser's.
TEST_F(EditorSnapshotTest, AWriteAfterASnapshotLeavesTheSnapshotUnchanged) {
    Sys().script.Variables.getCurValForWrite().Write()[L"score"] = VNVar(1.0f, VNVarRange::TEMP_GLOBAL);
    MainParser().Variables.getCurValForWrite().vars[L"local"] = VNVar(1.0f, VNVarRange::TEMP_LOCAL);
    TakeEngineSnapshot(snapshot);
    // The engine's own write paths: in place when nothing else holds the table, else on a copy.
    ASSERT_TRUE(Sys().script.Variables.getCurValInPlace(true).Write()[L"score"].SetFromNum(5.0f));
    ASSERT_TRUE(Sys().script.Variables.getCurValForWrite().Write()[L"score"].SetFromNum(6.0f));
    Sys().script.Variables.getCurValForWrite().Write()[L"added"] = VNVar(L"new", VNVarRange::TEMP_GLOBAL);
    ASSERT_TRUE(MainParser().Variables.getCurValInPlace(true).vars[L"local"].SetFromNum(7.0f));
    // The record still shows 1 although the engine has written 5, then 6, to the same variable;
    // the last line confirms that these writes did arrive on the engine's side.
    EXPECT_EQ(snapshot.user_vars->at(L"score").GetNumber(), 1.0);
    EXPECT_FALSE(snapshot.user_vars->contains(L"added"));
    EXPECT_EQ(snapshot.parser_vars.at(L"local").GetNumber(), 1.0);
    // The parser's variables are in the record twice, once as those of the current parser and once
    // in the parser list. Both copies have to stay at 1 after the write of 7.
    EXPECT_EQ(snapshot.parsers[0].vars.at(L"local").GetNumber(), 1.0);
    EXPECT_EQ(Sys().script.Variables.getCurVal(true)->at(L"score").GetNumber(), 6.0);
}

// The engine thread changes the scene and snapshots it under a try-lock while this thread reads
// the record as the panels do. Run under ThreadSanitizer too.
TEST_F(EditorSnapshotTest, SnapshotsWhileTheOtherThreadReads) {
    // Gives the reader a tree to walk from the first snapshot on, before the engine thread adds
    // its own objects.
    for (int i = 0; i < 20; ++i) AddTop(L"obj" + std::to_wstring(i));
    std::mutex mutex;
    std::atomic<bool> stop{false};
    std::atomic<int> snapshots{0};
    std::thread engine([&] {
        int i = 0;
        while (!stop.load()) {
            ++i;
            // The remainder keeps the table at seven names: the first rounds insert, all later
            // ones overwrite. Both happen outside the lock, so a table shared with the record must
            // not change under the reader.
            Sys().script.Variables.getCurValForWrite().Write()[L"v" + std::to_wstring(i % 7)] =
                VNVar(static_cast<float>(i), VNVarRange::TEMP_GLOBAL);
            Sys().script.CommandMacros.getCurValForWrite().Write()[L"m" + std::to_wstring(i % 5)] =
                ScriptVars::MacroInfo(std::to_wstring(i), L"");
            // The loop runs for an unknown number of rounds, so the scene stops growing after 300
            // additions, of which every third, 100 in all, is destroyed again.
            if (i <= 300) {
                auto added = AddTop(L"t" + std::to_wstring(i));
                if (i % 3 == 0) added->Destroy();
            }
            MainParser().Variables.getCurValForWrite().vars[L"p"] =
                VNVar(static_cast<float>(i), VNVarRange::TEMP_LOCAL);
            // Only the record is guarded, not the engine's state. If the reader holds the lock,
            // the engine goes on with its next round and does not wait.
            std::unique_lock lock(mutex, std::try_to_lock);
            if (!lock.owns_lock()) continue;
            TakeEngineSnapshot(snapshot);
            ++snapshots;
            lock.unlock();
            // Yields after the unlock, since a thread that at once tries again could keep taking
            // the lock and starve the reader.
            std::this_thread::yield();
        }
    });
    int reads = 0;
    std::size_t seen = 0;
    // Both sides must get their turns: the reads go on until the engine has copied often too.
    while (reads < 10'000 || snapshots.load() < 200) {
        std::this_thread::yield();
        std::unique_lock lock(mutex, std::try_to_lock);
        if (!lock.owns_lock()) continue;
        ++reads;
        // Adding up the string lengths makes the reader touch the contents of the shared tables
        // and not just their handles, so a write into a shared table would show up as a data race.
        for (const auto& [name, variable] : snapshot.user_vars.Get()) seen += variable.GetString().size();
        for (const auto& [name, macro] : snapshot.command_macros.Get()) seen += macro.result.size();
        for (const auto& parser : snapshot.parsers) {
            for (const auto& [name, variable] : parser.vars) seen += variable.GetString().size();
        }
        seen += Tree(snapshot.root_info).size();
        (void)snapshot.render_count.load();
    }
    // The thread uses this function's locals by reference, so it must be stopped and joined before
    // they go out of scope. No ASSERT stands between its start and the join, since an early return
    // would destroy a running thread object and end the process.
    stop.store(true);
    engine.join();
    EXPECT_GT(snapshots.load(), 0);
    EXPECT_GT(seen, 0u);
}

} // namespace
} // namespace kmr
