// The parser manager: ids, push and pop, load permission, the per-tick pass, the sweep of
// finished parsers, the base parser and the stack text.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <vector>

#include "ParserTestSupport.h"
#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "scene/Node.h"
#include "scene/Root.h"
#include "scene/StateObj.h"
#include "scene/TweenCtrl.h"
#include "state/Entities.h"
#include "state/SysVars.h"
#include "state/VNState.h"
#include "script/ParserServices.h"
#include "vars/ScriptServices.h"
#include "vars/VariableSources.h"

namespace kmr::test {
namespace {

using PS = ParserState;

// Holds a manager whose reading step is replaced by a recorder: a pass notes the id of each parser
// it visits and reads no script text. Tests can thus check order and count alone, and advance a
// parser by hand where they need to.
class ParserMgrTest : public ::testing::Test {
protected:
    ParserMgrTest() : mgr(CParserMgr::CreateInstance()) {
        // The script layer's answers, as the core's start-up registers them.
        RegisterScriptSeams();
        mgr.SetParserContinue([this](Parser& p, double) { readOrder.push_back(p.info.unique_id); });
    }
    // The core is optional, since some tests never make one and others destroy it themselves,
    // hence the check. It is taken down while the script layer's answers are still registered.
    ~ParserMgrTest() override {
        if (CoreMgr::Exists()) CoreMgr::DestroyInstance();
        RemoveScriptSeams();
    }

    // A core with one novel state, made before the main parser as at start-up: its system
    // state record holds the screen spaces, the paused-below id and the blocked script paths.
    static SysVars& NovelState() {
        // The returned record belongs to the core made here. A test that destroys the core must
        // call this again and drop the old reference.
        CoreMgr::CreateInstance(nullptr);
        CoreMgr::GetInstance().vnstates.push_back(std::make_shared<VNState>());
        return CoreHelper::SysVars();
    }
    static const ScreenVars::ScreenSpaceStack& Spaces() {
        return CoreHelper::ScreenVars().screenSpaceStack.getCurVal(true).Get();
    }

    // A main parser at position 0 with id 0, and `subs` parsers above it started by it.
    void Build(int subs) {
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(mgr.InitWithParser(MakeParser(L"main")));
        for (int i = 0; i < subs; ++i) Push(L"sub" + std::to_wstring(i), 0);
    }
    // The id is given out by PushParser, so the caller can be told to wait for the new parser only
    // after the push. With the default source of -1 no parser is found and none waits.
    std::shared_ptr<Parser> Push(const std::wstring& name, int source = -1) {
        auto p = MakeParser(name);
        p->info.source_script_id = source;
        EXPECT_TRUE(mgr.PushParser(p));
        if (auto src = mgr.FindParserById(source)) src->info.waiting_for_branch_script_ids.insert(p->info.unique_id);
        return p;
    }

    ParserEnv env;
    CParserMgr& mgr;
    std::vector<int> readOrder;
};

// Making the main parser also binds the first screen space to it: its source id goes from -1 to 0.
// The base parser is looked up through that id. A second initialisation is refused while a main
// parser exists.
TEST_F(ParserMgrTest, MainParserIsIdZeroAndBaseOfTheFirstScreenSpace) {
    NovelState();
    ASSERT_EQ(Spaces().front().source_parser_unique_id, -1);
    Build(0);
    auto main = mgr.MainParser();
    EXPECT_EQ(main->info.unique_id, 0);
    EXPECT_EQ(main->info.parser_index, 0);
    EXPECT_EQ(Spaces().front().source_parser_unique_id, 0);
    EXPECT_EQ(mgr.BaseParser(), main);
    auto sub = Push(L"next");
    EXPECT_EQ(sub->info.parser_index, 1);
    EXPECT_GT(sub->info.unique_id, 0);
    EXPECT_FALSE(mgr.InitWithParser(MakeParser(L"again")));
}

// Screen spaces live in the core's record and not in the manager, so they could outlast the
// parsers they name. Destroying the manager has to cut the stack back to the main space, or the
// next one would look for a base parser that is gone.
TEST_F(ParserMgrTest, ANewParserManagerStartsFromTheMainScreenSpaceAlone) {
    SysVars& sys = NovelState();
    Build(1);
    ScreenVars::ScreenSpaceInfo menu;
    menu.name = L"menu";
    menu.source_parser_unique_id = mgr.CurParser()->info.unique_id;
    sys.screens.screenSpaceStack.getCurValForWrite().Write().push_back(menu);
    sys.screens.scripts_to_prevent_load.getCurValForWrite().Write().insert(L"Scripts/menu");
    sys.screens.prevent_scripts_under_unique_id.getCurValForWrite() = 1;

    // The manager going drops the screen spaces that scripts opened.
    CParserMgr::DestroyInstance();
    ASSERT_EQ(Spaces().size(), 1u);
    EXPECT_EQ(Spaces().front().name, L"vn_screen_space_main");

    // The engine starts again in the same process, with a novel state of its own.
    CoreMgr::DestroyInstance();
    NovelState();
    // The fixture's reference died with the old manager, so everything from here on goes through
    // this one.
    CParserMgr& next = CParserMgr::CreateInstance();
    ASSERT_TRUE(next.InitWithParser(MakeParser(L"main")));
    ASSERT_EQ(Spaces().size(), 1u);
    EXPECT_EQ(Spaces().front().name, L"vn_screen_space_main");
    EXPECT_EQ(Spaces().front().source_parser_unique_id, 0);
    EXPECT_EQ(next.BaseParser(), next.MainParser());
    EXPECT_TRUE(CoreHelper::ScreenVars().scripts_to_prevent_load.getCurVal(true)->empty());
    EXPECT_EQ(CoreHelper::ScreenVars().prevent_scripts_under_unique_id.getCurVal(true), -1);
}

TEST_F(ParserMgrTest, WithoutANovelStateTheMainParserIsTheOnlyBase) {
    Build(2);
    EXPECT_EQ(mgr.BaseParser(), mgr.MainParser());
    mgr.UpdateBaseParserIndex();
    EXPECT_EQ(mgr.BaseParserIndex(), 0);
    EXPECT_TRUE(mgr.CanLoadScript(L"Scripts/any.txt"));
    mgr.Continue(16);
    // The main parser waits for both subs here and is visited all the same, so the count is three.
    // The recorder counts visits, not lines read.
    EXPECT_EQ(readOrder.size(), 3u);
    EXPECT_FALSE(env.log.Contains(L"FAILED CHECK"));
}

// A failed load leaves the manager without a main parser, so callers must check the result before
// using one.
TEST_F(ParserMgrTest, InitLoadsTheInitialScriptOrReportsIt) {
    EXPECT_FALSE(mgr.Init(L"missing.txt"));
    EXPECT_TRUE(env.log.Contains(L"main parser could not be created. filepath: '"));
    EXPECT_FALSE(mgr.HasMainParser());
}

TEST_F(ParserMgrTest, IdsNeverRepeatWithinARun) {
    Build(2);
    std::vector<int> seen = {0};
    for (std::size_t i = 1; i < mgr.ParserCount(); ++i) seen.push_back(mgr.ParserAtIndex(int(i))->info.unique_id);
    // Every sub-parser finishes and is swept; the next ones must not reuse the old ids, or an
    // object that kept an id could release a parser it never knew.
    for (std::size_t i = 1; i < mgr.ParserCount(); ++i) mgr.ParserAtIndex(int(i))->setParserState(PS::PARSE_SCRIPT_FIN);
    mgr.Continue(16);
    ASSERT_EQ(mgr.ParserCount(), 1u);
    for (int i = 0; i < 3; ++i) {
        const int id = Push(L"again" + std::to_wstring(i))->info.unique_id;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), id), 0) << id;
        seen.push_back(id);
    }
    // A manager made anew (a load) goes on counting.
    CParserMgr::DestroyInstance();
    // The counter must outlive the manager for this to hold; a counter kept per manager would give
    // the first sub-parser an old id again.
    auto& fresh = CParserMgr::CreateInstance();
    ASSERT_TRUE(fresh.InitWithParser(MakeParser(L"main")));
    auto p = MakeParser(L"later");
    ASSERT_TRUE(fresh.PushParser(p));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), p->info.unique_id), 0);
}

// An id set before the push is kept, because saved data may refer to it. The counter then moves
// past it, so a later parser cannot collide with 9000.
TEST_F(ParserMgrTest, RestoredParserKeepsItsIdAndLaterIdsPassIt) {
    Build(0);
    auto restored = MakeParser(L"restored");
    restored->info.unique_id = 9000;
    ASSERT_TRUE(mgr.PushParser(restored));
    EXPECT_EQ(restored->info.unique_id, 9000);
    EXPECT_GT(Push(L"new")->info.unique_id, 9000);
}

TEST_F(ParserMgrTest, LoadPermission) {
    SysVars& sys = NovelState();
    Build(0);
    Push(L"menu");
    // The pattern is stored with backslashes and the ids below use forward slashes, so both must
    // be brought to one form before the prefixes are compared.
    sys.screens.scripts_to_prevent_load.getCurValForWrite().Write() = {L"Scripts\\locked\\menu"};
    const struct {
        const wchar_t* id;
        bool allowed;
    } cases[] = {
        {L"menu", false},                         // already running
        {L"Scripts/locked/menu.txt", false},      // prefix match
        {L"Scripts/locked/menu_2.txt", false},    // prefix ends inside a file name
        {L"scripts/locked/men", true},            // shorter than the prefix
        {L"Scripts/open/menu.txt", true},
    };
    for (const auto& c : cases) EXPECT_EQ(mgr.CanLoadScript(c.id), c.allowed) << c.id;
    const std::size_t before = mgr.ParserCount();
    EXPECT_FALSE(mgr.PushParser(MakeParser(L"menu")));
    // A refused push must leave the stack as it was, with no half-registered parser behind.
    EXPECT_EQ(mgr.ParserCount(), before);
    EXPECT_TRUE(env.log.Contains(L"script id: 'menu' already exists + running. prevent load"));
    EXPECT_TRUE(env.log.Contains(L"prevented by pattern: 'Scripts\\locked\\menu'"));
    EXPECT_FALSE(mgr.PushParser(nullptr));
    EXPECT_TRUE(env.log.Contains(L"attempting to push null parser"));
}

// Two pops are refused: that of the last parser, and that of the parser the current screen space
// rests on. Either would leave the novel without a parser to fall back to.
TEST_F(ParserMgrTest, PopRefusesTheOnlyParserAndTheScreenSpaceBase) {
    SysVars& sys = NovelState();
    Build(0);
    EXPECT_FALSE(mgr.PopParser());
    EXPECT_TRUE(env.log.Contains(L"_parserDeque.size() >= 2"));

    auto base = Push(L"base");
    sys.screens.screenSpaceStack.getCurValForWrite().Write().push_back({L"menu_space", base->info.unique_id, false, L""});
    // The space was written straight into the record, so the manager's base index has to be
    // brought up to date before the base is asked for.
    mgr.UpdateBaseParserIndex();
    EXPECT_EQ(mgr.BaseParser(), base);
    EXPECT_FALSE(mgr.PopParser());
    EXPECT_TRUE(env.log.Contains(
        L"attempting to pop parser that is the base of the current screenspace: 'menu_space'. likely FATAL ERROR"));
    EXPECT_EQ(mgr.ParserCount(), 2u);

    Push(L"called", base->info.unique_id);
    ASSERT_TRUE(mgr.PopParser());
    EXPECT_EQ(mgr.ParserCount(), 2u);
    // Popping a called parser also takes its id out of its caller's waiting set. Without that the
    // caller would wait for a parser that no longer exists.
    EXPECT_TRUE(base->info.waiting_for_branch_script_ids.empty());
}

TEST_F(ParserMgrTest, FinishedCalledScriptIsSweptAndItsCallerReadsInTheSamePass) {
    Build(0);
    auto caller = Push(L"caller");
    auto called = Push(L"called", caller->info.unique_id);
    ASSERT_TRUE(caller->IsWaitingForEvent());
    called->setParserState(PS::PARSE_SCRIPT_FIN);

    // The check sits inside the callback because the order within the pass matters: the wait must
    // already be over when the caller is visited, not merely by the end of the pass.
    mgr.SetParserContinue([&](Parser& p, double) {
        readOrder.push_back(p.info.unique_id);
        if (&p == caller.get()) {
            EXPECT_FALSE(p.IsWaitingForEvent());
        }
    });
    mgr.Continue(16);
    EXPECT_EQ(mgr.ParserCount(), 2u);
    EXPECT_TRUE(caller->info.waiting_for_branch_script_ids.empty());
    EXPECT_EQ(readOrder, (std::vector<int>{0, caller->info.unique_id}));
    EXPECT_EQ(caller->info.parser_index, 1);
    EXPECT_EQ(mgr.CurParser(), caller);
}

// The main parser has read all its lines and counts as finished, yet it keeps its place, since
// position 0 must stay occupied.
TEST_F(ParserMgrTest, MainParserIsNeverSwept) {
    Build(1);
    std::wstring line;
    auto main = mgr.MainParser();
    while (main->ReadNextLine(line)) {
    }
    ASSERT_TRUE(main->IsFinished());
    mgr.Continue(16);
    EXPECT_EQ(mgr.MainParser(), main);
    EXPECT_EQ(mgr.ParserAtIndex(0), main);
}

// Parsers below the one with the prevent id are skipped. With four parsers and the id at position
// 2, only positions 2 and 3 are visited.
TEST_F(ParserMgrTest, PassOrderHonoursThePreventId) {
    SysVars& sys = NovelState();
    Build(3);
    auto& prevent = sys.screens.prevent_scripts_under_unique_id;
    const int atTwo = mgr.ParserAtIndex(2)->info.unique_id;
    prevent.getCurValForWrite() = atTwo;
    mgr.Continue(16);
    EXPECT_EQ(readOrder, (std::vector<int>{atTwo, mgr.ParserAtIndex(3)->info.unique_id}));

    readOrder.clear();
    mgr.ParserAtIndex(2)->setParserState(PS::PARSE_SCRIPT_FIN);
    mgr.Continue(16);
    // Sweeping the parser that held the others back resets the id to -1 early enough for the three
    // remaining parsers to be visited in that same pass.
    EXPECT_EQ(prevent.getCurVal(true), -1);
    EXPECT_EQ(readOrder.size(), 3u);
}

// The first pass visits the main parser alone, although a second one appears while it runs. The
// next pass visits both, so the total is 1 + 2 = 3.
TEST_F(ParserMgrTest, ParsersPushedDuringAPassReadFromTheNextOne) {
    Build(0);
    bool pushed = false;
    mgr.SetParserContinue([&](Parser& p, double) {
        readOrder.push_back(p.info.unique_id);
        // Without the flag each visit would push another parser of the same name, which is refused
        // while the first is running.
        if (!pushed) {
            pushed = true;
            Push(L"late");
        }
    });
    mgr.Continue(16);
    EXPECT_EQ(readOrder.size(), 1u);
    mgr.Continue(16);
    EXPECT_EQ(readOrder.size(), 3u);
}

// Holds are counted, not switched: two requests need two releases before a pass visits a parser
// again.
TEST_F(ParserMgrTest, HeldSentLinesStopThePassUntilEveryHoldIsReleased) {
    Build(1);
    mgr.SetHoldForSentLine(1);
    mgr.SetHoldForSentLine(1);
    mgr.Continue(16);
    EXPECT_TRUE(readOrder.empty());
    // One line has run; the other request still holds.
    mgr.SetHoldForSentLine(0);
    mgr.Continue(16);
    EXPECT_TRUE(readOrder.empty());
    mgr.SetHoldForSentLine(0);
    mgr.Continue(16);
    EXPECT_EQ(readOrder.size(), 2u);

    // Purging the queued requests clears what they held.
    readOrder.clear();
    mgr.SetHoldForSentLine(1);
    // This clears the hold and also marks the sub-parser finished. The following pass sweeps it,
    // which leaves one visit instead of two.
    mgr.FinishSubParsers();
    mgr.Continue(16);
    EXPECT_EQ(readOrder.size(), 1u);

    // Outside play mode nothing holds.
    readOrder.clear();
    mgr.SetHoldForSentLine(1);
    SetPlayMode(false);
    mgr.Continue(16);
    EXPECT_EQ(readOrder.size(), 1u);
}

// After a pass the current index rests on the top parser, while the optional query for a parser
// being read gives null. An index equal to the parser count is rejected and the old one stays.
// Choosing a lower parser does not change which one is topmost.
TEST_F(ParserMgrTest, BetweenPassesTheCurrentParserIsTheTopOne) {
    Build(2);
    mgr.Continue(16);
    EXPECT_EQ(mgr.CurParser(), mgr.ParserAtIndex(2));
    EXPECT_EQ(mgr.CurParser_Parsing_Optional(), nullptr);
    mgr.SetParserIndex(3);
    EXPECT_TRUE(env.log.Contains(L"_parserDeque.size() > idx"));
    EXPECT_EQ(mgr.CurParserIndex(), 2);
    mgr.SetParserIndex(1);
    EXPECT_EQ(mgr.CurParser_Parsing(), mgr.ParserAtIndex(1));
    EXPECT_EQ(mgr.TopMostParserForRead(), mgr.ParserAtIndex(2));
}

// In play mode the call is refused and leaves all three parsers. Outside it the subs go, and the
// main parser's waiting set, which held both their ids, is emptied with them.
TEST_F(ParserMgrTest, PopToMainParserOnlyOutsidePlay) {
    Build(2);
    EXPECT_FALSE(mgr.pop_to_MainParser());
    EXPECT_EQ(mgr.ParserCount(), 3u);
    SetPlayMode(false);
    EXPECT_TRUE(mgr.pop_to_MainParser());
    EXPECT_EQ(mgr.ParserCount(), 1u);
    EXPECT_TRUE(mgr.MainParser()->info.waiting_for_branch_script_ids.empty());
}

TEST_F(ParserMgrTest, FinishSubParsersEndsAllButTheMainParser) {
    Build(2);
    EXPECT_TRUE(mgr.FinishSubParsers());
    // The subs are only marked here and still stand on the stack. The next pass removes them, so
    // code that runs in between can still meet them.
    EXPECT_EQ(mgr.ParserAtIndex(1)->getParserState(), PS::PARSE_SCRIPT_FIN);
    mgr.Continue(16);
    EXPECT_EQ(mgr.ParserCount(), 1u);
    EXPECT_EQ(mgr.BaseParserIndex(), 0);
}

// Unlike a pop to the main parser, this works in play mode and replaces the main parser as well.
// The new one takes over id 0.
TEST_F(ParserMgrTest, ResetWithParserMakesItTheMainParser) {
    Build(2);
    auto p = MakeParser(L"fresh");
    ASSERT_TRUE(mgr.ResetWithParser(p));
    EXPECT_EQ(mgr.ParserCount(), 1u);
    EXPECT_EQ(mgr.MainParser(), p);
    EXPECT_EQ(p->info.unique_id, 0);
}

TEST_F(ParserMgrTest, StackDumpListsParsersTopDown) {
    Build(0);
    SetCurParseLineInfoSource([] { return std::wstring(L"cur parse line: x"); });
    auto sub = Push(L"sub", 0);
    sub->info.starting_point = L"start text";
    std::wstring line;
    sub->ReadNextLine(line);
    const std::wstring mainPath = mgr.MainParser()->_filepath_from_kmr_top.GetFilepath();
    const std::wstring subPath = sub->_filepath_from_kmr_top.GetFilepath();
    const std::wstring expected = L"[Stack]\ncur parse line: x\n\nScript 1: " + subPath + L" (id: " +
                                  std::to_wstring(sub->info.unique_id) + L", source id: 0) line: 1\ncmd: a\nstart: start text\n\n" +
                                  L"Script 0: " + mainPath + L" (id: 0, source id: -1) line: 0\ncmd: \nstart: \n\n";
    EXPECT_EQ(mgr.GetStackDump(), expected);
    EXPECT_EQ(ParserStackText(), expected);
    // The source is set outside the fixture's own members, so it is cleared here to keep its text
    // out of later dumps.
    SetCurParseLineInfoSource({});
}

TEST_F(ParserMgrTest, ServicesAnswerForTheParsers) {
    Build(1);
    auto& services = GetScriptServices();
    EXPECT_EQ(services.CurParserUniqueId(), mgr.CurParser()->info.unique_id);
    EXPECT_EQ(services.FindParserState(0), PS::PARSE_FIN);
    // An unknown id gives an empty answer instead of a default state, so callers can tell a
    // missing parser from a finished one.
    EXPECT_FALSE(services.FindParserState(12345));
    services.SetParserState(0, PS::PARSE_CONT);
    EXPECT_EQ(mgr.MainParser()->getParserState(), PS::PARSE_CONT);
    EXPECT_EQ(services.GetExpanded(L"\"quoted\""), L"quoted");
    EXPECT_TRUE(GetSceneHooks().parserExists(0));
    EXPECT_FALSE(GetSceneHooks().parserExists(12345));
    // The variable is stored on the current parser itself, which is where the lookup below has to
    // find it.
    mgr.CurParser()->Variables.getCurValForWrite().vars[L"loc"] = VNVar(L"v", VNVarRange::TEMP_LOCAL);
    EXPECT_TRUE(variable_sources::FindParserVariable(L"loc", false));
    EXPECT_FALSE(variable_sources::FindParserVariable(L"other", false));
    CParserMgr::DestroyInstance();
    EXPECT_EQ(&GetScriptServices(), &GetScriptServices());
    // With the manager gone the lookup finds nothing, even for a name that existed a moment ago.
    // It has to cope with having no parsers at all.
    EXPECT_FALSE(variable_sources::FindParserVariable(L"loc", false));
}

// The smallest state a tween wait can look at: a tween controller and nothing else of its own.
struct sStacked : NState_Abstract {
    sStacked() { AddComponent<CTweenCtrl>(); }
};

class NStacked : public StateObj<sStacked> {
public:
    explicit NStacked(std::wstring name) : StateObj(NType::cg, std::move(name)) {}
};

// The wait is checked by name against the scene, so the object must hang under the root that the
// core knows. One entry on its tween stack keeps the parser waiting, and emptying the stack lets
// the next check end the wait.
TEST_F(ParserMgrTest, ATweenWaitLastsWhileANamedObjectHasSomethingLeftThatEnds) {
    Build(0);
    CoreMgr::CreateInstance(nullptr);
    CoreMgr::GetInstance().vnstates.push_back(std::make_shared<VNState>());
    auto root = std::make_shared<NRoot>();
    CoreHelper::Entities().pRoot = root;
    auto obj = std::make_shared<NStacked>(L"hero");
    ASSERT_TRUE(root->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(obj));
    CTweenCtrl& ctrl = *obj->GetState(NStateGetMethod::CURRENT).GetComponent<CTweenCtrl>();
    ASSERT_TRUE(ctrl.AddToTweenStack({0.0f, L"print 1"}));

    auto p = mgr.MainParser();
    p->_wait_obj_names.getCurValForWrite() = {L"hero"};
    // The state is set directly, without running a script command, so ResolveWaits is tested apart
    // from the code that starts a wait.
    p->_ParserState = PS::WAIT_TWEEN_FINISH;
    p->ResolveWaits();
    EXPECT_EQ(p->getParserState(), PS::WAIT_TWEEN_FINISH);
    ctrl.ClearTweenStack();
    p->ResolveWaits();
    EXPECT_EQ(p->getParserState(), PS::PARSE_CONT);

    // The test's own references are dropped before the core goes, so that they do not keep the
    // object or the root alive beyond it.
    obj.reset();
    root.reset();
    CoreMgr::DestroyInstance();
}

} // namespace
} // namespace kmr::test
