// The variable checker: its first run, the change check of each fixed step, the value pasted
// into its command, and its saved form.

#include <pugixml.hpp>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/ObjFactory.h"
#include "objects/SystemObjectWorld.h"
#include "objects/VarChecker.h"
#include "scene/ObjMgr.h"

namespace kmr {
namespace {

// A checker is given an expression and a command, and its effects are read back through global
// variables. The fixture starts with x at 1 and runs at 0, and the command made by Make adds one
// to runs and stores the value it was given in seen, so the two together tell how often it ran and
// with what. Tests change x, let a fixed step pass, and compare. While editing, creation runs the
// command at once; in play mode it is queued, so the queue must be run before the result is read.
class VarCheckerTest : public test::SystemObjectWorld {
protected:
    void SetUp() override {
        SystemObjectWorld::SetUp();
        Set(L"x = 1");
        Set(L"runs = 0");
    }
    void Set(const std::wstring& assignment) {
        // A fatal assertion in a helper leaves just the helper, so the calling test goes on after
        // a failed assignment; the log text is attached to explain what follows.
        ASSERT_EQ(Run(L"globalvar " + assignment), CommandResult::success) << log.Text();
    }
    // Every run counts, and leaves the value it saw in "seen".
    static std::shared_ptr<NVarChecker> Make() {
        return NVarChecker::Create(L"watch", L"x", L"globalvar seen = \"v{}\" | globalvar runs = runs + 1");
    }
};

TEST_F(VarCheckerTest, CreationRunsTheCommandAtOnceWhileEditingAndQueuedInPlay) {
    auto edited = Make();
    ASSERT_TRUE(edited);
    EXPECT_EQ(Value(L"runs"), L"1") << log.Text();
    EXPECT_EQ(Value(L"seen"), L"v1.000000");

    test::SetPlayMode(true);
    Set(L"x = 3");
    auto played = Make();
    // The count is still 1 from the checker made while editing, since the new command is waiting
    // in the queue. Running the queue brings it to 2.
    EXPECT_EQ(Value(L"runs"), L"1");
    RunQueue();
    EXPECT_EQ(Value(L"runs"), L"2");
    EXPECT_EQ(Value(L"seen"), L"v3.000000");
}

TEST_F(VarCheckerTest, OnlyAChangeBetweenFixedStepsRuns) {
    auto checker = Make();
    // Editing: no check at all.
    Set(L"x = 6");
    Fixed(*checker);
    EXPECT_EQ(Value(L"runs"), L"1");
    // Putting x back to 1, the value reported at creation, lets the play part start without a
    // difference.
    Set(L"x = 1");

    test::SetPlayMode(true);
    // x goes from 1 to 2 and back before the step. The step compares values and not writes, so
    // this counts as no change.
    Set(L"x = 2");
    Set(L"x = 1");
    Fixed(*checker);
    EXPECT_EQ(Value(L"runs"), L"1");

    Set(L"x = 2");
    Fixed(*checker);
    EXPECT_EQ(Value(L"seen"), L"v2.000000");
    Set(L"x = 5");
    Fixed(*checker);
    EXPECT_EQ(Value(L"seen"), L"v5.000000");
    // One run at creation, one for 2 and one for 5 make three.
    EXPECT_EQ(Value(L"runs"), L"3");
}

TEST_F(VarCheckerTest, ACoveredScreenSpaceReportsTheLatestValueOnce) {
    auto checker = Make();
    test::SetPlayMode(true);
    OpenScreenSpace(L"menu");
    // Steps while covered must not take 4 or 7 as already reported, or the change would be lost
    // when the screen space closes.
    for (const wchar_t* value : {L"x = 4", L"x = 7"}) {
        Set(value);
        Fixed(*checker);
    }
    EXPECT_EQ(Value(L"runs"), L"1");
    CloseScreenSpace();
    Fixed(*checker);
    // The second step finds 7 unchanged, so the count goes from 1 to 2 and not to 3.
    Fixed(*checker);
    EXPECT_EQ(Value(L"runs"), L"2");
    EXPECT_EQ(Value(L"seen"), L"v7.000000");
}

TEST_F(VarCheckerTest, AValueIsPastedAsOneArgument) {
    Set(L"typed = \"start\"");
    auto checker = NVarChecker::Create(L"watch", L"typed", L"globalvar heard = {}");
    // A number goes in bare. Text with spaces is wrapped in double quotes, and its own double
    // quotes become single ones so that they cannot end the argument early.
    EXPECT_EQ(checker->FormatCommand(L"3.000000"), L"globalvar heard = 3.000000");
    EXPECT_EQ(checker->FormatCommand(L"say \"hi\""), L"globalvar heard = \"say 'hi'\"");

    // What the player typed cannot add a piece, a comment or arguments to the command.
    test::SetPlayMode(true);
    Set(L"typed = \"a b | globalvar runs = 99 // c\"");
    Fixed(*checker);
    // The command never touches runs, so 0 from the fixture shows that the assignment inside the
    // typed text was not executed; the whole text lands in heard instead.
    EXPECT_EQ(Value(L"runs"), L"0");
    EXPECT_EQ(Value(L"heard"), L"a b | globalvar runs = 99 // c");
}

// The command is a format: every "{}" takes the value and doubled braces are one brace each, so
// "{{{{...}}}}" is an expression of the line; the command's own braces are expanded before the
// value goes in, so a value holding braces stays text.
TEST_F(VarCheckerTest, TheCommandIsAFormatWhoseOwnBracesExpandBeforeTheValue) {
    struct Case {
        const wchar_t* command;
        const wchar_t* value;
        const wchar_t* line;
    };
    // In the first row the four braces become two, leaving an expression that gives 2. In the
    // second row the same expression comes in as the value and stays quoted text, while the
    // command's own one still gives 2. In the third, x is the fixture's 1. In the last, three
    // braces read as one literal brace followed by the placeholder.
    const Case cases[] = {
        {L"globalvar runs = {} + {} + {{{{1+1}}}}", L"3", L"globalvar runs = 3 + 3 + 2"},
        {L"globalvar runs = {} + {} + {{{{1+1}}}}", L"{{1+1}}", L"globalvar runs = \"{{1+1}}\" + \"{{1+1}}\" + 2"},
        {L"globalvar runs = {0} + {{{{x}}}}", L"4", L"globalvar runs = 4 + 1"},
        // A doubled brace is one brace of the line, not an expression.
        {L"globalvar note = \"{{{}}}\"", L"5", L"globalvar note = \"{5}\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command);
        auto checker = NVarChecker::Create(L"watch", L"x", c.command);
        ASSERT_TRUE(checker);
        EXPECT_EQ(checker->FormatCommand(c.value), c.line);
    }
}

TEST_F(VarCheckerTest, ACommandThatIsNoFormatRunsAsWritten) {
    auto checker = NVarChecker::Create(L"watch", L"x", L"globalvar runs = {name} + 5");
    ASSERT_TRUE(checker);
    // The message is already there before FormatCommand is called, because creating the checker
    // while editing runs its command.
    EXPECT_TRUE(log.Contains(L"could not format: 'globalvar runs = {name} + 5'")) << log.Text();
    EXPECT_EQ(checker->FormatCommand(L"3"), L"globalvar runs = {name} + 5");
}

TEST_F(VarCheckerTest, EmptyInputMakesNoChecker) {
    for (const auto& [name, expression, command] :
         {std::tuple{L"", L"x", L"c"}, std::tuple{L"w", L"", L"c"}, std::tuple{L"w", L"x", L""}}) {
        // Clearing per row keeps the message of one row from satisfying the check of the next.
        log.Clear();
        EXPECT_EQ(NVarChecker::Create(name, expression, command), nullptr);
        EXPECT_TRUE(log.Contains(L"NVarChecker: invalid input"));
    }
    EXPECT_EQ(Value(L"runs"), L"0");
}

TEST_F(VarCheckerTest, TheObjectFactoryRebuildsASavedChecker) {
    auto checker = Make();
    pugi::xml_document doc;
    CObjMgr::SaveObjToDataDFS(doc, checker);
    // The factory returns a general object, and the cast gives null if it built another type.
    const auto loaded = std::dynamic_pointer_cast<NVarChecker>(CreateFromData_DFS(doc.child("obj")));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetName(), L"watch");
}

TEST_F(VarCheckerTest, ALoadedCheckerRunsOnceThenOnlyOnChange) {
    auto checker = Make();
    pugi::xml_document doc;
    CObjMgr::SaveObjToDataDFS(doc, checker);
    const pugi::xml_node properties = doc.child("obj").child("properties");
    EXPECT_STREQ(properties.first_attribute().name(), "_check_var_equation");
    EXPECT_STREQ(properties.attribute("_check_var_previous_value").as_string(), "1.000000");
    EXPECT_STREQ(properties.attribute("_command_on_var_update").as_string(),
                 "globalvar seen = \"v{}\" | globalvar runs = runs + 1");

    auto loaded = NVarChecker::CreateFromData(doc.child("obj"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetName(), L"watch");
    // Loading runs the command once more although the saved previous value equals the current one,
    // so the count goes from 1 to 2. That run also sets the value to compare with, which is why
    // the first step in play adds nothing.
    EXPECT_EQ(Value(L"runs"), L"2");
    test::SetPlayMode(true);
    Fixed(*loaded);
    EXPECT_EQ(Value(L"runs"), L"2");
    Set(L"x = 2");
    Fixed(*loaded);
    EXPECT_EQ(Value(L"runs"), L"3");

    // An empty expression is refused on load as it is on creation, here with one failed check.
    doc.child("obj").child("properties").attribute("_check_var_equation") = "";
    EXPECT_EQ(NVarChecker::CreateFromData(doc.child("obj")), nullptr);
    EXPECT_EQ(FailedChecks(L"obj"), 1);
}

} // namespace
} // namespace kmr
