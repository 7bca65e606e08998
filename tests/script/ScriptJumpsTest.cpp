// Moving a parser to bookmarks, lines and other scripts, and binding call values to a bookmark's
// parameters.

#include <gtest/gtest.h>

#include "JumpTestSupport.h"
#include "foundation/StreamLoadMgr.h"
#include "vars/VariableSources.h"

namespace kmr::test {
namespace {

// Line numbers on the right; what the scan must see and what it must not.
const wchar_t* const kScanScript =
    L"bookmark top\n"                        //  1
    L"\"a text line\n"                       //  2  text mode on
    L"bookmark hidden_after_text\n"          //  3  text mode: not a command
    L"~bookmark after_tilde\n"               //  4  "~" ends text mode
    L"/*\n"                                  //  5  opens a comment
    L"bookmark in_comment\n"                 //  6
    L"bookmark in_closer */\n"               //  7  closes it, and is not searched
    L"bookmark after_comment\n"              //  8
    L"/* note */\n"                          //  9  opens and closes on one line
    L"bookmark after_inline_comment\n"       // 10
    L"bookmark dup\n"                        // 11
    L"bookmark dup\n"                        // 12
    L"\t bookmark Case  \r\n"                // 13
    L"bookmark\n"                            // 14  no name: no bookmark
    L"-\"continued text\n"                   // 15  text mode on
    L"bookmark hidden_at_end";               // 16

// Places a parser on a small script, moves it by bookmark, line or file, and then reads back where
// it stands: the line number, the current command text, the text and comment state, and the next
// line it would read. The captured log tells apart the reasons for a refused move. The derived
// fixture goes one step further and binds call values while the parser stands on a bookmark line.
class ScriptJumpsTest : public ::testing::Test {
protected:
    JumpProject project;
    // Refers into "project", so it must stay declared after it: members are initialised in
    // declaration order.
    LogCapture& log = project.env.log;
};

TEST_F(ScriptJumpsTest, BookmarkScanSkipsCommentsAndTextAndTakesTheFirstMatch) {
    struct Case {
        const wchar_t* name;
        int line;  // 0: not found
        const wchar_t* next;
    };
    // "Case" matches although its line has a leading tab, trailing blanks and a carriage return,
    // while "case" is not found: surrounding white space is ignored, letter case is not.
    const Case cases[] = {
        {L"top", 1, L"\"a text line"},
        {L"hidden_after_text", 0, nullptr},
        {L"after_tilde", 4, L"/*"},
        {L"in_comment", 0, nullptr},
        {L"in_closer", 0, nullptr},
        {L"after_comment", 8, L"/* note */"},
        {L"after_inline_comment", 10, L"bookmark dup"},
        {L"dup", 11, L"bookmark dup"},
        {L"Case", 13, L"bookmark"},
        {L"case", 0, nullptr},
        {L"hidden_at_end", 0, nullptr},
    };
    for (const auto& c : cases) {
        auto parser = project.MainParser(L"scan.txt", kScanScript);
        ASSERT_TRUE(parser->warp_to_line(3));
        log.Clear();
        const bool found = parser->warp_to_bookmark(c.name);
        EXPECT_EQ(found, c.line != 0) << c.name;
        if (found) {
            EXPECT_EQ(parser->info.readlineno, c.line) << c.name;
            // The bookmark line becomes the current command text, and this is where the binding of
            // call values later finds the parameter names.
            EXPECT_TRUE(parser->GetCurCmdText().find(c.name) != std::wstring::npos) << c.name;
            EXPECT_FALSE(parser->parsing_scenario.getCurVal(true)) << c.name;
            EXPECT_EQ(parser->_previous_command_result.getCurVal(true), CommandResult::success) << c.name;
            EXPECT_TRUE(log.Contains(L"[warp_to_bookmark] jumping from line:3 to found bookmark: '" +
                                     std::wstring(c.name) + L"' (line:" + std::to_wstring(c.line) + L")"))
                << c.name;
            std::wstring next;
            ASSERT_TRUE(parser->ReadNextLine(next)) << c.name;
            EXPECT_EQ(next, c.next) << c.name;
        } else {
            EXPECT_EQ(parser->info.readlineno, 3) << c.name;
            EXPECT_TRUE(parser->IsContentEnd()) << c.name;
            EXPECT_EQ(parser->GetCurCmdText(), L"bookmark hidden_at_end") << c.name;
            EXPECT_TRUE(log.Contains(L"[warp_to_bookmark] bookmark: '" + std::wstring(c.name) +
                                     L"' does not exist. \nscript will be in invalid state."))
                << c.name;
        }
    }
}

TEST_F(ScriptJumpsTest, AnEmptyBookmarkNameIsAFailedCheckAndMovesNothing) {
    auto parser = project.MainParser(L"scan.txt", kScanScript);
    ASSERT_TRUE(parser->warp_to_line(5));
    EXPECT_FALSE(parser->warp_to_bookmark(L""));
    EXPECT_EQ(parser->info.readlineno, 5);
    EXPECT_TRUE(log.Contains(L"FAILED CHECK: !bookmark.empty()"));
}

TEST_F(ScriptJumpsTest, LineJumpsCarryTheTextAndCommentStateOfTheLinesAbove) {
    struct Case {
        int line;
        bool ok;
        int readline;
        bool textMode;
        CommandResult comment;
        const wchar_t* next;  // null: at the end of the script
    };
    // The script has 16 lines. Negative targets are clamped to 0, the position before the first
    // line, and 17 is still accepted as the end. 18 is refused: the line number stays at 9 with
    // that line's text and comment state, yet the read position is at the end.
    const Case cases[] = {
        {-4, true, 0, false, CommandResult::success, L"bookmark top"},
        {0, true, 0, false, CommandResult::success, L"bookmark top"},
        {2, true, 2, true, CommandResult::success, L"bookmark hidden_after_text"},
        {4, true, 4, false, CommandResult::success, L"/*"},
        {5, true, 5, false, CommandResult::comment_block, L"bookmark in_comment"},
        {7, true, 7, false, CommandResult::success, L"bookmark after_comment"},
        {15, true, 15, true, CommandResult::success, L"bookmark hidden_at_end"},
        {16, true, 16, true, CommandResult::success, nullptr},
        // One past the last line: the parser stands at the end of its script.
        {17, true, 17, true, CommandResult::success, nullptr},
        {18, false, 9, false, CommandResult::success, nullptr},
    };
    for (const auto& c : cases) {
        auto parser = project.MainParser(L"scan.txt", kScanScript);
        ASSERT_TRUE(parser->warp_to_line(9));
        log.Clear();
        EXPECT_EQ(parser->warp_to_line(c.line), c.ok) << c.line;
        EXPECT_EQ(parser->info.readlineno, c.readline) << c.line;
        // The line published in the core variables must follow the parser's own, also when the
        // jump is refused.
        EXPECT_EQ(CoreHelper::CoreVars().GetMainParserLine(), c.readline) << c.line;
        EXPECT_EQ(parser->parsing_scenario.getCurVal(true), c.textMode) << c.line;
        EXPECT_EQ(parser->_previous_command_result.getCurVal(true), c.comment) << c.line;
        EXPECT_EQ(parser->IsContentEnd(), c.next == nullptr) << c.line;
        std::wstring next;
        if (c.next) {
            ASSERT_TRUE(parser->ReadNextLine(next)) << c.line;
            EXPECT_EQ(next, c.next) << c.line;
        }
        // The message is expected for the refused target alone; the accepted jumps must not log
        // it.
        EXPECT_EQ(log.Contains(L"could not jump to line: '18'. is eof."), !c.ok) << c.line;
    }
}

TEST_F(ScriptJumpsTest, AScriptEndingWithALineEndHasAnEmptyLastLine) {
    auto parser = project.MainParser(L"short.txt", L"a\nb\n");
    EXPECT_TRUE(parser->warp_to_line(3));
    EXPECT_TRUE(parser->IsContentEnd());
    EXPECT_TRUE(parser->warp_to_line(4));
    EXPECT_FALSE(parser->warp_to_line(5));
    // JumpToLine takes the line to be read next, whereas warp_to_line takes the line already read.
    // Target 2 therefore leaves line number 1 with "a" as the current text. It also recovers from
    // the refused jump just before.
    ASSERT_TRUE(parser->JumpToLine(2));
    EXPECT_EQ(parser->info.readlineno, 1);
    EXPECT_EQ(parser->GetCurCmdText(), L"a");
}

TEST_F(ScriptJumpsTest, AChangedTextIsScannedAgain) {
    auto parser = project.MainParser(L"live.txt", L"bookmark here\nx\n");
    ASSERT_TRUE(parser->warp_to_bookmark(L"here"));
    EXPECT_EQ(parser->info.readlineno, 1);
    // The editor's live update: the same script, new text.
    parser->reset_with_content(parser->_filepath_from_kmr_top, L"/*\nbookmark here\n*/\nx\nbookmark here\n");
    ASSERT_TRUE(parser->warp_to_bookmark(L"here"));
    EXPECT_EQ(parser->info.readlineno, 5);
    // Another parser of the same script with the old text is not misled by the new index.
    auto other = project.MainParser(L"live.txt", L"bookmark here\nx\n");
    // Both parsers share one path but hold different texts, so a stored scan cannot be looked up
    // by path alone.
    ASSERT_TRUE(other->warp_to_bookmark(L"here"));
    EXPECT_EQ(other->info.readlineno, 1);
}

TEST_F(ScriptJumpsTest, ScriptJumpLoadsTheOtherFileAtItsBookmark) {
    project.WriteScript("other.txt", "x = 1\nbookmark start\nline three\n");
    auto parser = project.MainParser(L"first.txt", L"one\ntwo\n");
    ASSERT_TRUE(parser->warp_to_line(2));
    // Text mode is forced on so that the check after the jump proves it is reset and not carried
    // into the other file.
    parser->parsing_scenario.getCurValForWrite() = true;

    const NFilepath other(L"Scripts/other.txt");
    ASSERT_TRUE(parser->warp_to_script(other, L"start"));
    EXPECT_EQ(parser->_filepath_from_kmr_top, other);
    // The id is the path plus a blank and the bookmark name; without a bookmark it is the path
    // alone, as the second jump shows.
    EXPECT_EQ(parser->_custom_id.getCurVal(true), other.GetFilepath() + L" start");
    EXPECT_EQ(parser->info.readlineno, 2);
    EXPECT_FALSE(parser->parsing_scenario.getCurVal(true));
    std::wstring next;
    ASSERT_TRUE(parser->ReadNextLine(next));
    EXPECT_EQ(next, L"line three");
    EXPECT_TRUE(log.Contains(L"[warp_to_script] script jump complete. current_script:'" + other.GetFilepath() +
                             L"', bookmark:'start'"));

    ASSERT_TRUE(parser->warp_to_script(other, L""));
    EXPECT_EQ(parser->info.readlineno, 0);
    EXPECT_EQ(parser->_custom_id.getCurVal(true), other.GetFilepath());
    EXPECT_TRUE(log.Contains(L"bookmark:'N/A'"));
}

TEST_F(ScriptJumpsTest, ScriptJumpToAMissingFileChangesNothing) {
    auto parser = project.MainParser(L"first.txt", L"one\ntwo\n");
    ASSERT_TRUE(parser->warp_to_line(1));
    const NFilepath missing(L"Scripts/missing.txt");
    EXPECT_FALSE(parser->warp_to_script(missing, L"start"));
    EXPECT_EQ(parser->_filepath_from_kmr_top, NFilepath(L"Scripts/first.txt"));
    EXPECT_EQ(parser->info.readlineno, 1);
    EXPECT_EQ(parser->GetContent(), L"one\ntwo\n");
    EXPECT_TRUE(log.Contains(L"[Parser::warp_to_script] FAILED! dest-script:" + missing.GetFilepath() +
                             L", dest-bookmark:start (could not read text file)"));
}

// Covers the second half of a call: once the parser stands on the bookmark line,
// PushScriptVarValues matches the names written there with the values passed and stores them among
// the parser's variables.
class PushScriptVarValuesTest : public ScriptJumpsTest {
protected:
    // The given line must define a bookmark named "call". The check is an EXPECT because a fatal
    // gtest assertion cannot be used in a function that returns a value.
    std::shared_ptr<Parser> AtCall(const std::wstring& bookmarkLine) {
        auto parser = project.MainParser(L"call.txt", bookmarkLine + L"\nnext\n");
        EXPECT_TRUE(parser->warp_to_bookmark(L"call"));
        return parser;
    }
    // Null when no such variable is bound. Otherwise the pointer leads into the parser's own
    // variables, so the parser must outlive its use.
    const VNVar* Local(Parser& parser, const std::wstring& name) {
        const auto& vars = parser.Variables.getCurVal(true).vars;
        auto found = vars.find(name);
        return found == vars.end() ? nullptr : &found->second;
    }
};

TEST_F(PushScriptVarValuesTest, ValuesBindToTheParametersInOrder) {
    struct Case {
        std::vector<std::wstring> values;
        const wchar_t* a;
        const wchar_t* b;
        const wchar_t* c;
    };
    // Values are evaluated first, so "1 + 1" binds as 2, while a string keeps its quotes. With too
    // few values the remaining parameter c becomes undefined; with too many, the fourth value is
    // dropped.
    const Case cases[] = {
        {{L"1 + 1", L"\"x\""}, L"2", L"\"x\"", L"undefined"},
        {{L"1", L"2", L"3", L"4"}, L"1", L"2", L"3"},
    };
    for (const auto& c : cases) {
        // The leading "~" does not get in the way of either the search or the reading of the
        // parameter names.
        auto parser = AtCall(L"~bookmark call a b c");
        ASSERT_TRUE(PushScriptVarValues(*parser, c.values));
        const wchar_t* expected[] = {c.a, c.b, c.c};
        const wchar_t* names[] = {L"a", L"b", L"c"};
        for (int i = 0; i < 3; ++i) {
            const VNVar* var = Local(*parser, names[i]);
            ASSERT_TRUE(var) << names[i];
            EXPECT_EQ(var->range, VNVarRange::TEMP_LOCAL);
            // An integer is held as a number and other values as a literal, so both are turned
            // into text for one comparison.
            const std::wstring text =
                var->value->type == Calc::TokenType::INTEGER ? std::to_wstring(static_cast<int>(var->value->number))
                                                               : var->value->literal;
            EXPECT_EQ(text, expected[i]) << names[i];
        }
        // Exactly three variables: an undefined parameter still gets an entry, and a surplus value
        // creates none.
        EXPECT_EQ(parser->Variables.getCurVal(true).vars.size(), 3u);
    }
}

TEST_F(PushScriptVarValuesTest, NoValuesOrNoParametersBindNothing) {
    auto parser = AtCall(L"bookmark call a");
    // Having nothing to bind counts as success. An empty list does not even create "a" as
    // undefined, unlike a list that is merely too short.
    EXPECT_TRUE(PushScriptVarValues(*parser, {}));
    EXPECT_TRUE(parser->Variables.getCurVal(true).vars.empty());
    auto bare = AtCall(L"bookmark call");
    EXPECT_TRUE(PushScriptVarValues(*bare, {L"1"}));
    EXPECT_TRUE(bare->Variables.getCurVal(true).vars.empty());
}

TEST_F(PushScriptVarValuesTest, TakenOrInvalidNamesAreRefusedAfterTheEarlierBindings) {
    project.SetSystemVar(L"score", VNVar(3.0f, VNVarRange::DATA));
    struct Case {
        const wchar_t* line;
        const wchar_t* message;
    };
    // The second name is refused for a different reason in each case: it starts with a digit, it
    // belongs to a system variable, or the parser already has a local of that name.
    const Case cases[] = {
        {L"bookmark call a 1bad", L"'1bad' is not a valid variable name"},
        {L"bookmark call a score",
         L"script var: 'score' already exists as type: DATA. cannot overwrite. "},
        {L"bookmark call a mine",
         L"script var: 'mine' already exists! cannot overwrite. likely due to jump with var + same name script var."},
    };
    for (const auto& c : cases) {
        auto parser = AtCall(c.line);
        // Each pass gets a new parser, so the local is planted again every time; it matters only
        // to the last case.
        parser->Variables.getCurValForWrite().vars[L"mine"] = VNVar(1.0f, VNVarRange::TEMP_LOCAL);
        log.Clear();
        EXPECT_FALSE(PushScriptVarValues(*parser, {L"1", L"2"})) << c.line;
        EXPECT_TRUE(log.Contains(c.message)) << c.line;
        // Bindings are made one by one and are not undone: "a" holds its value although the call
        // as a whole returned false.
        EXPECT_TRUE(Local(*parser, L"a")) << c.line;
    }
}

TEST_F(PushScriptVarValuesTest, ALineThatIsNoBookmarkIsAFailedCheck) {
    // The parser is placed by line number here, since AtCall would need a bookmark to find.
    auto parser = project.MainParser(L"call.txt", L"not a bookmark\n");
    ASSERT_TRUE(parser->warp_to_line(1));
    EXPECT_FALSE(PushScriptVarValues(*parser, {L"1"}));
    EXPECT_TRUE(
        log.Contains(L"FAILED CHECK: kmr::CCommandMgr::GetInstance().Commands().bookmark->checkCommandMatch(bookmark_tokens)"));
}

TEST_F(PushScriptVarValuesTest, TheValuesAreLoggedOutsideTheStandAloneGame) {
    for (int runMode : {1, 2}) {
        CoreHelper::CoreVars().runMode = runMode;
        auto parser = AtCall(L"bookmark call a");
        log.Clear();
        ASSERT_TRUE(PushScriptVarValues(*parser, {L"1", L"\"two\""}));
        // Mode 1 must stay silent and mode 2 must log. The values appear as they were passed,
        // joined by a blank and with the quotes kept.
        EXPECT_EQ(log.Contains(L"PushScriptVarValues: 1 \"two\""), runMode != 1) << runMode;
    }
}

} // namespace
} // namespace kmr::test
