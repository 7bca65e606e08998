/*
 * Drives script commands through Run and checks the result code, the log text and what is left in
 * the parser manager and the system state. SetLine moves the line at which that state is read or
 * written, so a command given at one line can be seen undone from an earlier one. Macros are
 * checked by feeding text through ApplyMacros and ApplyCommandMacros. Steps inside a test build on
 * each other, while each test starts from a fresh fixture.
 */
#include <gtest/gtest.h>

#include <string>

#include "CommandTestSupport.h"
#include "core/NovelStateSwitch.h"
#include "script/LineText.h"

using namespace kmr;

namespace {

using R = CommandResult;

class ScriptAccessTest : public test::CommandTest {};

TEST_F(ScriptAccessTest, PreventedPrefixesFollowTheLines) {
    CParserMgr& parsers = CParserMgr::GetInstance();
    SetLine(2);
    EXPECT_EQ(Run(L"scriptPrevent /Scripts/ending"), R::success);
    // The command was given /Scripts/ending, yet the lower-case path is blocked: matching ignores
    // that difference in case and goes by prefix, so ending_a.txt is caught and opening.txt is
    // not.
    EXPECT_FALSE(parsers.CanLoadScript(L"/scripts/ending_a.txt"));
    EXPECT_TRUE(log.Contains(L"prevented by pattern"));
    EXPECT_TRUE(parsers.CanLoadScript(L"/scripts/opening.txt"));

    SetLine(3);
    EXPECT_EQ(Run(L"scriptAllow /Scripts/ending"), R::success);
    EXPECT_TRUE(parsers.CanLoadScript(L"/scripts/ending_a.txt"));
    // The first allow already took the prefix away, so a repeat has nothing to remove and fails.
    // The log shows the prefix in lower case.
    EXPECT_EQ(Run(L"scriptAllow /Scripts/ending"), R::failed);
    EXPECT_TRUE(log.Contains(L"prefix did not previously exist. '/scripts/ending'"));

    // Back at line 2 the prefix is in force again; before it, it never was.
    SetLine(2);
    EXPECT_FALSE(parsers.CanLoadScript(L"/scripts/ending_a.txt"));
    SetLine(1);
    EXPECT_TRUE(parsers.CanLoadScript(L"/scripts/ending_a.txt"));

    EXPECT_EQ(Run(L"scriptPrevent /Scripts/a"), R::success);
    EXPECT_EQ(Run(L"scriptPrevent /Scripts/b"), R::success);
    EXPECT_EQ(Run(L"scriptAllowAll"), R::success);
    EXPECT_TRUE(parsers.CanLoadScript(L"/scripts/a.txt"));
    EXPECT_TRUE(parsers.CanLoadScript(L"/scripts/b.txt"));
}

TEST_F(ScriptAccessTest, ReadTypeAndPauses) {
    const struct {
        const wchar_t* line;
        R result;
        int scriptType;
    } readTypes[] = {
        {L"scriptReadType 1", R::success, 3}, {L"scriptReadType 0", R::success, 2},
        {L"scriptReadType 2", R::invalid_tokens, 2}, {L"scriptReadType fast", R::invalid_tokens, 2},
    };
    // Row order matters: 1 gives script_type 3 and 0 gives 2, and the two refused tokens must
    // leave the 2 set by the row before them.
    for (const auto& c : readTypes) {
        EXPECT_EQ(Run(c.line), c.result) << c.line;
        EXPECT_EQ(Main().script_type, c.scriptType) << c.line;
    }

    // Holds the id of the parser that asked for the pause, or -1 when none is in force. The main
    // parser's id is 0, so 0 here means paused.
    auto paused = [] { return Sys().screens.prevent_scripts_under_unique_id.getCurVal(true); };
    auto pausingSeen = [] { return Eval(L"kmSystem::IsPausingLowerScripts()"); };
    EXPECT_EQ(Run(L"pauseLowerScripts false"), R::success);
    EXPECT_EQ(paused(), -1);
    EXPECT_EQ(pausingSeen(), L"false");
    EXPECT_EQ(Run(L"pauseLowerScripts true"), R::success);
    EXPECT_EQ(paused(), 0);
    EXPECT_EQ(pausingSeen(), L"true");
    // A second pause is refused, not nested, so the single false further down is enough to lift
    // it.
    EXPECT_EQ(Run(L"pauseLowerScripts true"), R::failed);
    EXPECT_TRUE(log.Contains(L"pauseLowerScripts currently active. cannot redo."));
    EXPECT_EQ(Run(L"pauseLowerScripts yes"), R::invalid_tokens);
    EXPECT_EQ(Run(L"pauseLowerScripts false"), R::success);
    EXPECT_EQ(paused(), -1);
    EXPECT_EQ(pausingSeen(), L"false");
}

// The screen spaces, the pause and the blocked scripts live in the novel state: a test play
// works on a copy, and going back to editing leaves none of what it changed behind.
TEST_F(ScriptAccessTest, TheParsersSystemStateGoesWithTheNovelState) {
    CParserMgr& parsers = CParserMgr::GetInstance();
    const auto topParser = [] { return Sys().screens.screenSpaceStack.getCurVal(true)->back().source_parser_unique_id; };
    ASSERT_EQ(topParser(), 0);

    // The copy has to be pushed before anything changes, because RevertVNState later drops the
    // copy with the changes made on it.
    CoreHelper::PushVNStateCopy();
    test::SetPlayMode(true);
    std::shared_ptr<Parser> called =
        Parser::CreateFromText(L"/scripts/menu.txt", NFilepath(L"Scripts/menu.txt"), L"a\n", 2);
    ASSERT_TRUE(parsers.PushParser(called));
    const int calledId = called->info.unique_id;
    // Passing calledId runs these lines on behalf of the called parser. Its new screen space goes
    // on top of the stack, and that makes it the base parser in place of the main one.
    EXPECT_EQ(Run(L"screenSpaceStart menu", R::success, calledId), R::success);
    EXPECT_EQ(Run(L"scriptPrevent /Scripts/ending", R::success, calledId), R::success);
    EXPECT_EQ(Run(L"pauseLowerScripts true", R::success, calledId), R::success);
    EXPECT_EQ(topParser(), calledId);
    EXPECT_EQ(parsers.BaseParser(), called);
    EXPECT_FALSE(parsers.CanLoadScript(L"/scripts/ending_a.txt"));
    EXPECT_EQ(Eval(L"kmSystem::IsPausingLowerScripts()"), L"true");

    // The stack of screen spaces comes back with the reverted state, but the pushed parser has to
    // be popped separately. The base index is worked out last, from what both steps leave.
    test::SetPlayMode(false);
    CoreHelper::RevertVNState();
    parsers.pop_to_MainParser();
    parsers.UpdateBaseParserIndex();
    EXPECT_EQ(Sys().screens.screenSpaceStack.getCurVal(true)->size(), 1u);
    EXPECT_EQ(topParser(), 0);
    EXPECT_EQ(parsers.BaseParser(), parsers.MainParser());
    EXPECT_TRUE(parsers.CanLoadScript(L"/scripts/ending_a.txt"));
    EXPECT_EQ(Eval(L"kmSystem::IsPausingLowerScripts()"), L"false");
    EXPECT_FALSE(log.Contains(L"FAILED CHECK"));
}

TEST_F(ScriptAccessTest, CheckScriptIndexAsksThePlayingParser) {
    EXPECT_EQ(Run(L"checkScriptIndex 0"), R::play_mode_only);
    test::SetPlayMode(true);
    EXPECT_EQ(Run(L"checkScriptIndex 0"), R::script_only);
    // Called for its effect, not its result: it makes the main parser the one being read. Without
    // a reading parser the command above answers script_only, even in play mode.
    CParserMgr::GetInstance().TopMostParserForRead();
    EXPECT_EQ(Run(L"checkScriptIndex 0"), R::success);
    EXPECT_EQ(Run(L"checkScriptIndex x"), R::invalid_tokens);
    EXPECT_EQ(Run(L"checkScriptIndex 1"), R::failed);
    EXPECT_TRUE(log.Contains(L"[Execute_CheckParserIndex] cur parser idx:0 (wanted idx:1)"));
}

TEST_F(ScriptAccessTest, MarkerCommands) {
    EXPECT_EQ(Run(L"bookmark start a b"), R::success);
    EXPECT_EQ(Run(L"/* a comment that goes on"), R::comment_block);
    EXPECT_EQ(Run(L"/*note"), R::comment_block);
    EXPECT_EQ(Run(L"{"), R::success);
    EXPECT_EQ(Run(L"} anything"), R::success);
    // The same brace is refused for parser id 42, which this test gives to no parser.
    EXPECT_EQ(Run(L"{", R::success, 42), R::invalid_tokens);
}

class MacroTest : public test::CommandTest {};

TEST_F(MacroTest, DefinitionsResultsAndMessages) {
    const struct {
        const wchar_t* line;
        R result;
        const wchar_t* logged;
    } cases[] = {
        {L"macro hero_name Alice", R::success, nullptr},
        {L"macro \"h(e\" x", R::failed, L"invalid macro expression. src:h(e, dest:x"},
        {L"macro \"\" x", R::invalid_tokens, nullptr},
        {L"macro x \"\"", R::invalid_tokens, nullptr},
        {L"stringMacro \"[\" y", R::failed, L"invalid macro expression. src:[, dest:y"},
        {L"stringMacro smile \"(^_^)\"", R::success, nullptr},
        {L"commandMacro go \"jump chapter2.txt\"", R::success, nullptr},
        {L"commandMacro \"\" x", R::invalid_tokens, nullptr},
        {L"macroApply false", R::script_only, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result);
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
        }
    }
    // Of the macro rows, only hero_name is stored; the unbalanced parenthesis and the empty texts
    // leave nothing behind.
    EXPECT_EQ(Sys().script.Macros.getCurVal(true)->size(), 1u);
    EXPECT_EQ(Sys().script.StringMacros.getCurVal(true)->at(L"smile").result, L"(^_^)");
    EXPECT_EQ(ApplyMacros(L"hero_name waves"), L"Alice waves");
    EXPECT_EQ(ApplyCommandMacros({L"go", L"start", L"x"}),
              (std::vector<std::wstring>{L"jump", L"chapter2.txt", L"start", L"x"}));
    // A line that defines macros is never rewritten by one.
    EXPECT_EQ(ApplyMacros(L"~macro hero_name Bob"), L"~macro hero_name Bob");
}

TEST_F(MacroTest, RedefiningKeepsOneEntryAndRollsBack) {
    CParserMgr::GetInstance().TopMostParserForRead();
    SetLine(1);
    ASSERT_EQ(Run(L"macro hero Alice"), R::success);
    const std::wstring firstPlace = Sys().script.Macros.getCurVal(true)->at(L"hero").created_at;
    // Both numbers are needed: readlineno feeds the created_at text, while SetLine decides where
    // the state change is filed.
    Main().info.readlineno = 4;
    SetLine(4);
    ASSERT_EQ(Run(L"macro hero Bob"), R::success);
    const auto& macros = Sys().script.Macros.getCurVal(true).Get();
    ASSERT_EQ(macros.size(), 1u);
    EXPECT_EQ(macros.at(L"hero").result, L"Bob");
    EXPECT_NE(macros.at(L"hero").created_at, firstPlace);
    EXPECT_EQ(macros.at(L"hero").created_at, L"/scripts/main.txt:4");
    SetLine(2);
    EXPECT_EQ(ApplyMacros(L"hero waves"), L"Alice waves");
    SetLine(0);
    EXPECT_EQ(ApplyMacros(L"hero waves"), L"hero waves");
}

TEST_F(MacroTest, MacroApplySwitchesTheReadingParserOnly) {
    ASSERT_EQ(Run(L"macro hero Alice"), R::success);
    CParserMgr::GetInstance().TopMostParserForRead();
    EXPECT_EQ(Run(L"macroApply maybe"), R::invalid_tokens);
    EXPECT_EQ(Run(L"macroApply false"), R::success);
    EXPECT_FALSE(Main().info.using_macros.getCurVal(true));
    // The definition itself stays while the switch is off: hero works again after macroApply true
    // without being redefined.
    EXPECT_EQ(ApplyMacros(L"hero waves"), L"hero waves");
    EXPECT_EQ(Run(L"macroApply true"), R::success);
    EXPECT_EQ(ApplyMacros(L"hero waves"), L"Alice waves");
}

} // namespace
