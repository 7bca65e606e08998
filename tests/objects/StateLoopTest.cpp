// The state loop: the parallel parser it keeps for its parent, state changes, holding the
// parser back, and its saved form.

#include <pugixml.hpp>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/ObjFactory.h"
#include "objects/Empty.h"
#include "objects/StateLoop.h"
#include "objects/SystemObjectWorld.h"
#include "scene/ObjMgr.h"
#include "script/LineText.h"

namespace kmr {
namespace {

// Checks that a state loop starts a parallel parser at the script bookmark for its state, moves it
// when the state changes, and holds or ends it. In the script SetUp writes, each section sets the
// global variable at to its own number, so reading at tells which section ran. A loop starts its
// parser only through Fixed, which steps the loop and then runs the line it queued. LoopParser
// finds the parser after that, and AllowParse dereferences it, so a test must know that the parser
// exists before asking.
class StateLoopTest : public test::SystemObjectWorld {
protected:
    void SetUp() override {
        SystemObjectWorld::SetUp();
        // Each state's section says where it is, then waits.
        WriteScript("door.txt", L"bookmark door_ who\nglobalvar at = 0\nwait 100000\n"
                                L"bookmark door_closed who\nglobalvar at = 1\nwait 100000\n"
                                L"bookmark door_open who\nglobalvar at = 2\nwait 100000\n");
        test::SetPlayMode(true);
        CParserMgr::GetInstance().TopMostParserForRead();
    }
    static std::shared_ptr<NStateLoop> Make(const std::wstring& state, const std::wstring& parent = L"door") {
        // The loop is named after its parent, so door gives door_loop, the name the loading tests
        // expect.
        return NStateLoop::Create(parent + L"_loop", parent, L"door.txt", L"door_", state);
    }
    // The id is matched as it stands in the start line, so a name with a space is looked up with
    // its quotes around it.
    static std::shared_ptr<Parser> LoopParser(const std::wstring& id = L"door") {
        return CParserMgr::GetInstance().FindParserByScriptId(id);
    }
    static bool AllowParse(const std::wstring& id = L"door") { return LoopParser(id)->info.allow_parse.getCurVal(true); }
};

TEST_F(StateLoopTest, AnEmptyStateStartsAtThePrefixBookmark) {
    auto loop = Make(L"");
    // The bookmark is the prefix plus the state, so an empty state leaves door_ alone, which is a
    // bookmark in its own right. The last word fills the bookmark's parameter who and is quoted
    // even when the name has no space.
    EXPECT_EQ(loop->MakeStartLine(), L"parallel_script door door.txt door_ \"door\"");
    Fixed(*loop);
    ASSERT_TRUE(LoopParser()) << log.Text();
    EXPECT_EQ(Value(L"at"), L"0");
    // Once it runs, further steps start nothing more.
    Fixed(*loop);
    // The loop's parser and one other. A second start would either make a third or log that the id
    // already exists.
    EXPECT_EQ(CParserMgr::GetInstance().ParserCount(), 2u);
    EXPECT_FALSE(log.Contains(L"already exists"));
}

TEST_F(StateLoopTest, SettingTheStateMovesTheParserToItsBookmark) {
    // The quotes around the state are removed before it is kept, otherwise the bookmark sought
    // would not be door_closed.
    auto loop = Make(L"\"closed\"");
    EXPECT_EQ(loop->GetState(NStateGetMethod::CURRENT).state, L"closed");
    Fixed(*loop);
    ASSERT_TRUE(LoopParser());
    EXPECT_EQ(Value(L"at"), L"1");
    const int line = LoopParser()->info.readlineno;

    // The same state leaves the parser where it is.
    EXPECT_TRUE(loop->SetState(L"closed"));
    EXPECT_EQ(LoopParser()->info.readlineno, line);

    // No fixed step follows, so the checks below show that SetState moves the running parser at
    // once instead of queueing a line.
    EXPECT_TRUE(loop->SetState(L"\"open\""));
    EXPECT_EQ(loop->GetState(NStateGetMethod::CURRENT).state, L"open");
    // The bookmark door_open is the seventh line of door.txt: each section takes three lines and
    // two sections come before it.
    EXPECT_EQ(LoopParser()->info.readlineno, 7);
    EXPECT_EQ(LoopParser()->getParserState(), ParserState::PARSE_CONT);

    // A state without a bookmark is kept, but the parser stays.
    EXPECT_FALSE(loop->SetState(L"ajar"));
    EXPECT_EQ(loop->GetState(NStateGetMethod::CURRENT).state, L"ajar");
    EXPECT_EQ(LoopParser()->info.readlineno, 7);
}

TEST_F(StateLoopTest, TheParserIsHeldWhileCoveredOrNotPlaying) {
    // The play state is later set on this group and not on the loop, so the loop has to take it
    // from its parent.
    auto group = NEmpty::Create(L"door");
    auto loop = Make(L"closed");
    ASSERT_TRUE(Attach(*group, loop));
    Fixed(*loop);
    ASSERT_TRUE(LoopParser());
    EXPECT_TRUE(AllowParse());

    OpenScreenSpace(L"menu");
    Fixed(*loop);
    EXPECT_FALSE(AllowParse());
    // A held loop refuses the change altogether. This differs from a state without a bookmark,
    // where SetState also returns false but the new state is kept.
    EXPECT_FALSE(loop->SetState(L"open"));
    EXPECT_EQ(loop->GetState(NStateGetMethod::CURRENT).state, L"closed");
    CloseScreenSpace();
    Fixed(*loop);
    EXPECT_TRUE(AllowParse());

    // Each turn goes back to playing before the next begins, so the second hold is seen to take
    // effect on a parser that was running.
    for (const PlayState held : {PlayState::paused, PlayState::stopped}) {
        SetPlayState(*group, held);
        Fixed(*loop);
        EXPECT_FALSE(AllowParse());
        SetPlayState(*group, PlayState::playing);
        Fixed(*loop);
        EXPECT_TRUE(AllowParse());
    }
}

TEST_F(StateLoopTest, AnEndedParserStartsAgainAtTheCurrentState) {
    auto loop = Make(L"closed");
    Fixed(*loop);
    ASSERT_TRUE(LoopParser());
    ASSERT_TRUE(loop->SetState(L"open"));
    // PopParser takes no id, so this makes sure that the parser about to be removed is the loop's.
    ASSERT_EQ(CParserMgr::GetInstance().ParserAtIndex(1), LoopParser());
    ASSERT_TRUE(CParserMgr::GetInstance().PopParser());
    // Overwrites the 1 left by the closed section. The 2 expected below can then come only from a
    // new parser that ran the open section.
    ASSERT_EQ(Run(L"globalvar at = 9"), CommandResult::success);
    Fixed(*loop);
    ASSERT_TRUE(LoopParser());
    EXPECT_EQ(Value(L"at"), L"2");
}

TEST_F(StateLoopTest, DeletionInPlayModeEndsTheParser) {
    for (const bool play : {true, false}) {
        SCOPED_TRACE(play ? "play mode" : "editing");
        // A parser is started only in play mode, so the mode is on for the first step and set to
        // the tested value just before the deletion.
        test::SetPlayMode(true);
        auto loop = Make(L"closed");
        Fixed(*loop);
        // Holding the parser here keeps it readable after the loop is gone.
        std::shared_ptr<Parser> parser = LoopParser();
        ASSERT_TRUE(parser);
        const ParserState before = parser->getParserState();
        test::SetPlayMode(play);
        loop.reset();
        EXPECT_EQ(parser->getParserState(), play ? ParserState::PARSE_SCRIPT_FIN : before);
        // In the editing turn the parser outlives its loop, so it is removed by hand and no turn
        // leaves one behind.
        CParserMgr::GetInstance().PopParser();
    }
}

TEST_F(StateLoopTest, NothingHappensOutsidePlayMode) {
    auto loop = Make(L"closed");
    test::SetPlayMode(false);
    Fixed(*loop);
    EXPECT_FALSE(LoopParser());
}

TEST_F(StateLoopTest, EveryValueStaysOneArgument) {
    // The space, the double quotes and the bar could each break the line into more words or
    // commands if they were passed on bare.
    auto loop = NStateLoop::Create(L"my door_loop", L"my door", L"door.txt", L"door_", L"half \"open\" | x");
    const std::wstring line = loop->MakeStartLine();
    const std::vector<std::wstring> tokens = SplitTokens(line);
    ASSERT_EQ(tokens.size(), 5u) << NHelper::WStringToUtf8(line);
    EXPECT_EQ(tokens[1], L"\"my door\"");
    // Inner double quotes become single ones, since a double quote would close the argument early.
    EXPECT_EQ(tokens[3], L"\"door_half 'open' | x\"");
    EXPECT_EQ(tokens[4], L"\"my door\"");

    // The parser it starts is found again under that name, so it is held, not started twice.
    WriteScript("door.txt", L"bookmark door_half\nwait 100000\n");
    // This state has no quotes in it, so its bookmark is exactly the door_half just written to the
    // script.
    auto plain = NStateLoop::Create(L"my door_loop", L"my door", L"door.txt", L"door_", L"half");
    Fixed(*plain);
    ASSERT_TRUE(LoopParser(L"\"my door\"")) << log.Text();
    OpenScreenSpace(L"menu");
    Fixed(*plain);
    EXPECT_FALSE(AllowParse(L"\"my door\""));
}

TEST_F(StateLoopTest, TheObjectFactoryRebuildsASavedLoop) {
    auto loop = Make(L"closed");
    pugi::xml_document doc;
    CObjMgr::SaveObjToDataDFS(doc, loop);
    // The factory is given only the saved node and has to pick the type itself; the cast gives
    // null if it built something else.
    const auto loaded = std::dynamic_pointer_cast<NStateLoop>(CreateFromData_DFS(doc.child("obj")));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetName(), L"door_loop");
    EXPECT_EQ(loaded->GetState(NStateGetMethod::CURRENT).state, L"closed");
}

TEST_F(StateLoopTest, SavedAndLoadedWithItsStrings) {
    auto loop = Make(L"closed");
    pugi::xml_document doc;
    CObjMgr::SaveObjToDataDFS(doc, loop);
    const pugi::xml_node properties = doc.child("obj").child("properties");
    // Checks the position as well as the name: parent_name has to be the first attribute written.
    EXPECT_STREQ(properties.first_attribute().name(), "parent_name");
    EXPECT_STREQ(properties.attribute("loop_cmd_filepath").as_string(), "door.txt");
    EXPECT_STREQ(properties.attribute("loop_cmd_bookmark_prefix").as_string(), "door_");
    EXPECT_STREQ(properties.attribute("state").as_string(), "closed");

    auto loaded = NStateLoop::CreateFromData(doc.child("obj"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetName(), L"door_loop");
    EXPECT_EQ(loaded->GetState(NStateGetMethod::CURRENT).parent_name, L"door");
    EXPECT_EQ(loaded->GetState(NStateGetMethod::CURRENT).state, L"closed");
    // Loading starts nothing; the next step does.
    EXPECT_FALSE(LoopParser());
    loop.reset();
    // An empty node gives a null pointer and one logged check, not an exception.
    EXPECT_EQ(NStateLoop::CreateFromData(pugi::xml_node()), nullptr);
    EXPECT_EQ(FailedChecks(L"obj_node"), 1);
}

} // namespace
} // namespace kmr
