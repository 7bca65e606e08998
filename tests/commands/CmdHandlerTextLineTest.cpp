// Dialogue lines: what a "..." or -"..." line shows, records and whether the parser waits.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/TextCommandWorld.h"
#include "runtime/CoreVars.h"
#include "core/GameStateLinks.h"
#include "input/ClickTestSupport.h"
#include "script/ParseHandler.h"
#include "state/GameStateMgr.h"
#include "vars/VNVar.h"
#include "world3d/Camera.h"
#include <pugixml.hpp>

namespace kmr::test {
namespace {

// Play mode: outside it the parsers never wait.
class TextLineTest : public TextCommandWorld {
protected:
    void SetUp() override {
        TextCommandWorld::SetUp();
        SetPlayMode(true);
    }
};

TEST_F(TextLineTest, ALineShowsItsTextAfterTheEscapesAndSaysWhetherItWaits) {
    struct Case {
        const wchar_t* line;
        TextAutoWaitMethod autoWait;
        const wchar_t* shown;
        bool waits;
    };
    const Case cases[] = {
        {L"\"Hello", TextAutoWaitMethod::never, L"Hello", false},
        {L"\"Hello\"", TextAutoWaitMethod::never, L"Hello\"", false},
        {L"\"..Hi", TextAutoWaitMethod::never, L"\n\nHi", false},
        {L"\"\\.Hi", TextAutoWaitMethod::never, L".Hi", false},
        {L"\".\\.Hi", TextAutoWaitMethod::never, L"\n.Hi", false},
        {L"\"a\\nb", TextAutoWaitMethod::never, L"a\nb", false},
        {L"\"a\\\\b", TextAutoWaitMethod::never, L"a\\b", false},
        {L"\"a\\qb", TextAutoWaitMethod::never, L"ab", false},
        {L"\"a\\<b\\>", TextAutoWaitMethod::never, L"a<b>", false},
        {L"\"a\r\nb\\", TextAutoWaitMethod::never, L"a\nb", false},
        {L"\"<textSize 30>big</>", TextAutoWaitMethod::never, L"big", false},
        {L"\"every", TextAutoWaitMethod::selected_lines, L"every", true},
        {L"\"no\\cwait", TextAutoWaitMethod::selected_lines, L"nowait", false},
        {L"\"forced\\w", TextAutoWaitMethod::never, L"forced", true},
        {L"\"forced\\w\\c", TextAutoWaitMethod::selected_lines, L"forced", true},
    };
    MakeBox();
    for (const Case& c : cases) {
        Sys().reading.textAutoWait.Reset(c.autoWait);
        Main().setParserState(ParserState::PARSE_CONT);
        EXPECT_EQ(Say(c.line), CommandResult::success) << c.line;
        EXPECT_EQ(State().text, c.shown) << c.line;
        EXPECT_EQ(Main().getParserState() == ParserState::PARSE_FIN, c.waits) << c.line;
        EXPECT_TRUE(Main().parsing_scenario.getCurVal(true)) << c.line;
        EXPECT_TRUE(Box()->IsTextFlowing()) << c.line;
    }
}

TEST_F(TextLineTest, AContinuationAppendsAndTheBacklogGetsOnlyTheNewPart) {
    MakeBox();
    InstallBacklog();
    EXPECT_EQ(Say(L"\"Hello"), CommandResult::success);
    EXPECT_EQ(Say(L"-\" world"), CommandResult::success);
    EXPECT_EQ(State().text, L"Hello world");
    Sys().reading.textAutoNewline.Reset(true);
    EXPECT_EQ(Say(L"-\"again"), CommandResult::success);
    EXPECT_EQ(State().text, L"Hello world\nagain");
    ASSERT_EQ(pushed.size(), 3u);
    EXPECT_EQ(pushed[0].text, L"Hello");
    EXPECT_TRUE(pushed[0].newLine);
    EXPECT_EQ(pushed[1].text, L" world");
    EXPECT_FALSE(pushed[1].newLine);
    EXPECT_EQ(pushed[2].text, L"\nagain");
}

TEST_F(TextLineTest, AContinuationIntoAnEmptyTextboxIsANewLine) {
    MakeBox();
    InstallBacklog();
    EXPECT_EQ(Say(L"-\"first"), CommandResult::success);
    EXPECT_EQ(State().text, L"first");
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_TRUE(pushed[0].newLine);
}

TEST_F(TextLineTest, TheApplicationGetsEachLinesOwnTextForTheClipboardInUtf8) {
    MakeBox();
    Say(L"\"Gr\u00FC\u00DFe, <textSize 30>big</>\\.");
    Say(L"-\" and on");
    // A blank line shows nothing, so nothing is copied.
    Say(L"\"   ");
    const std::vector<std::string> expected = {"Gr\xC3\xBC\xC3\x9F" "e, <textSize 30>big</>.", " and on"};
    EXPECT_EQ(app.clipboard, expected);
}

TEST_F(TextLineTest, ARefusedBacklogFailsTheLineButTheTextStays) {
    MakeBox();
    InstallBacklog(false);
    EXPECT_EQ(Say(L"\"kept"), CommandResult::failed);
    EXPECT_EQ(State().text, L"kept");
}

TEST_F(TextLineTest, LinesThatCannotBeShownAreRefused) {
    EXPECT_EQ(Say(L"\"nowhere"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"no textbox exists with name: ''. cannot display line (curUseTextbox: '')"));

    ASSERT_EQ(Run(L"text label 0 0 0 dejavu.ttf 20 \"fixed\""), CommandResult::success) << log.Text();
    ASSERT_EQ(Run(L"useTextbox label"), CommandResult::success);
    EXPECT_EQ(Say(L"-\"more"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"'text' objs cannot continue text. name: 'label'"));
    EXPECT_EQ(Say(L"\"replaced"), CommandResult::success);
    EXPECT_EQ(State(L"label").text, L"replaced");

    MakeBox();
    ParseInfo info;
    info.line = L"\"row";
    ASSERT_EQ(NCommands::Handle_line(L"box", info, true, TableTextInfo{L"/tables/t.csv", 2}), CommandResult::success);
    EXPECT_EQ(Say(L"-\"more"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"cannot continue a regular scenario line from a textbox using a text table line. "
                             L"name: 'box'"));
    // A table line may continue it; a script's new line forgets the table.
    info.line = L"-\" row";
    EXPECT_EQ(NCommands::Handle_line(L"box", info, false, TableTextInfo{L"/tables/t.csv", 3}), CommandResult::success);
    EXPECT_EQ(State().text, L"row row");
    EXPECT_EQ(State().table_text_infos.size(), 2u);
    EXPECT_EQ(Say(L"\"script"), CommandResult::success);
    EXPECT_TRUE(State().table_text_infos.empty());
}

TEST_F(TextLineTest, BlankLinesWaitOnlyTwoLinesApart) {
    MakeBox();
    Say(L"\"shown");
    Sys().reading.textAutoWait.Reset(TextAutoWaitMethod::every_two_lines);
    struct Case {
        int readline;
        bool waits;
    };
    const Case cases[] = {{5, true}, {6, false}, {7, false}, {9, true}, {10, false}, {12, true}};
    for (const Case& c : cases) {
        Main().setParserState(ParserState::PARSE_CONT);
        Main().info.readlineno = c.readline;
        EXPECT_EQ(Say(L"\"   "), CommandResult::success);
        EXPECT_EQ(Main().getParserState() == ParserState::PARSE_FIN, c.waits) << c.readline;
    }
    // A blank line leaves the textbox as it was.
    EXPECT_EQ(State().text, L"shown");
}

TEST_F(TextLineTest, AnOverflowingLineWaitsThenShowsTheRestOnce) {
    ASSERT_EQ(Run(L"textbox box 0 0 0 200 50 dejavu.ttf 20"), CommandResult::success);
    Run(L"useTextbox box");
    const std::wstring line = L"\"one two three four five six seven eight nine ten eleven twelve";
    std::wstring pages;
    CommandResult result = CommandResult::retry_line;
    for (int page = 0; page < 10 && result == CommandResult::retry_line; ++page) {
        Main().setParserState(ParserState::PARSE_CONT);
        result = Say(line);
        pages += State().text;
        if (result == CommandResult::retry_line) {
            EXPECT_EQ(Main().getParserState(), ParserState::PARSE_FIN);
            EXPECT_FALSE(State().text_overflow_next.empty());
        }
        EXPECT_GE(page, result == CommandResult::success ? 1 : 0) << "the line fits one page";
    }
    EXPECT_EQ(result, CommandResult::success);
    EXPECT_TRUE(State().text_overflow_next.empty());
    // Every page continues where the one before stopped; nothing is shown twice.
    EXPECT_EQ(pages, line.substr(1));
}

// Pages of one line, read again after each wait until it returns something else.
TEST_F(TextLineTest, TheRestOfALineIsShownAsItWasPreparedOnce) {
    ASSERT_EQ(Run(L"textbox box 0 0 0 200 50 dejavu.ttf 20"), CommandResult::success);
    Run(L"useTextbox box");
    // "\\n" shows a backslash and an n, "\\c" a backslash and a c: prepared a second time
    // they would become a line break and a cancelled wait.
    const std::wstring line =
        L"\"one two three four five six seven eight nine ten eleven twelve a\\\\nb c\\\\cd";
    Sys().reading.textAutoWait.Reset(TextAutoWaitMethod::selected_lines);
    std::wstring pages;
    CommandResult result = CommandResult::retry_line;
    int count = 0;
    for (; count < 10 && result == CommandResult::retry_line; ++count) {
        Main().setParserState(ParserState::PARSE_CONT);
        result = Say(line);
        pages += State().text;
    }
    EXPECT_EQ(result, CommandResult::success);
    EXPECT_GE(count, 2);
    EXPECT_EQ(pages, L"one two three four five six seven eight nine ten eleven twelve a\\nb c\\cd");
    // The last page still waits for the reader.
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_FIN);
}

TEST_F(TextLineTest, TextLeftOverElsewhereNeverReplacesTheNextLine) {
    const std::wstring longText = L"one two three four five six seven eight nine ten eleven twelve";
    struct Case {
        const wchar_t* name;
        std::function<void()> leaveText;
    };
    const Case cases[] = {
        {L"the textbox command's own text",
         [this, &longText] { Run(L"textbox box 0 0 0 200 50 dejavu.ttf 20 \"" + longText + L"\""); }},
        {L"a page laid out again in a larger size",
         [this] {
             Run(L"textbox box 0 0 0 200 50 dejavu.ttf 20");
             Run(L"useTextbox box");
             Say(L"\"one two three");
             Run(L"textSize box 60");
         }},
        {L"a line the parser has left",
         [this, &longText] {
             Run(L"textbox box 0 0 0 200 50 dejavu.ttf 20");
             Run(L"useTextbox box");
             Main().info.readlineno = 5;
             EXPECT_EQ(Say(L"\"" + longText), CommandResult::retry_line);
             Main().info.readlineno = 6;
         }},
    };
    for (const Case& c : cases) {
        c.leaveText();
        Run(L"useTextbox box");
        ASSERT_FALSE(State().text_overflow_next.empty()) << c.name;
        Main().setParserState(ParserState::PARSE_CONT);
        EXPECT_EQ(Say(L"\"next"), CommandResult::success) << c.name;
        EXPECT_EQ(State().text, L"next") << c.name;
        EXPECT_TRUE(State().text_overflow_next.empty()) << c.name;
    }
}

TEST_F(TextLineTest, StringMacrosApplyWhileTheParserUsesMacros) {
    MakeBox();
    Sys().script.StringMacros.getCurValForWrite().Write().emplace(L"Mr\\.?X", ScriptVars::MacroInfo(L"Mister X", L""));
    Say(L"\"Hello Mr.X");
    EXPECT_EQ(State().text, L"Hello Mister X");
    Main().info.using_macros.getCurValForWrite() = false;
    Say(L"\"Hello Mr.X");
    EXPECT_EQ(State().text, L"Hello Mr.X");
}

TEST_F(TextLineTest, WithoutABacklogTextCaptureCollectsTheLines) {
    MakeBox();
    CoreHelper::CoreVars().runMode = 4;
    Say(L"\"A");
    Say(L"-\"B");
    Say(L"\"C");
    EXPECT_EQ(app.GetCollectedText(), L"\n\nA\nB\n\nC");
    CoreHelper::CoreVars().runMode = 0;
}

TEST_F(TextLineTest, AWaitingLineAddsARollbackPointWhenAsked) {
    MakeBox();
    int points = 0;
    NCommands::SetRollbackPointAdder([&points] { ++points; });
    Sys().reading.textAutoWait.Reset(TextAutoWaitMethod::selected_lines);
    Say(L"\"one");
    EXPECT_EQ(points, 0);
    Sys().saves.rollbackPointAutoAddMethod.Reset(RollbackPointAutoAdd::on_auto_wait);
    Say(L"\"two");
    Say(L"\"three\\c");
    EXPECT_EQ(points, 1);
}

TEST_F(TextLineTest, TheGameStateManagerAddsOnePointPerWaitingLineWhileItLives) {
    MakeBox();
    CoreHelper::Entities().pCamera = NCamera::Create();
    CGameStateMgr::CreateInstance();
    LinkGameStateMgr(CGameStateMgr::GetInstance());
    SetPlayMode(true);
    Sys().reading.textAutoWait.Reset(TextAutoWaitMethod::selected_lines);
    Sys().saves.rollbackPointAutoAddMethod.Reset(RollbackPointAutoAdd::on_auto_wait);
    Sys().saves.save_text_method.Reset(SaveTextMethod::keep_line_breaks);
    Say(L"\"two");
    const auto& points = CGameStateMgr::GetInstance().GetRollbackPoints();
    ASSERT_EQ(points.size(), 1u) << log.Text();
    // The point holds what the textbox shows, read through the manager's own textbox link.
    pugi::xml_document doc;
    ASSERT_TRUE(points.front().Unpack(doc));
    EXPECT_STREQ(doc.child("Info").attribute("text").value(), "two");
    // A line that goes on without waiting adds none.
    Say(L"\"three\\c");
    EXPECT_EQ(points.size(), 1u);

    // Gone with the manager: a later waiting line adds nothing and reaches nothing.
    CGameStateMgr::DestroyInstance();
    Say(L"\"four\\c");
    SetPlayMode(false);
    CoreHelper::Entities().pCamera.reset();
}

// Values go into a dialogue line once: a value that holds braces (a name the player typed) is
// shown as it is, whatever kind of line it is in and wherever the writer's quotes fall.
TEST_F(TextLineTest, EveryDialogueLineExpandsItsValuesOnce) {
    MakeBox();
    InstallBacklog();
    auto& vars = Main().Variables.getCurValForWrite().vars;
    vars[L"typed"] = VNVar(L"{{1+1}}", VNVarRange::TEMP_LOCAL);
    vars[L"who"] = VNVar(L"Ann", VNVarRange::TEMP_LOCAL);
    vars[L"quoted"] = VNVar(L"x\" {{1+1}} \"", VNVarRange::TEMP_LOCAL);
    struct Case {
        bool textMode;
        const wchar_t* line;
        const wchar_t* shown;  // what the backlog gets: the line's own new text
    };
    const Case cases[] = {
        {true, L"\"{{who}} typed {{typed}} at {{1+2}}", L"Ann typed {{1+1}} at 3"},
        {true, L"-\"{{who}} typed {{typed}} at {{1+2}}", L"Ann typed {{1+1}} at 3"},
        {true, L"{{who}} typed {{typed}} at {{1+2}}", L"Ann typed {{1+1}} at 3"},
        {true, L"  {{who}} typed {{typed}}", L"Ann typed {{1+1}}"},
        {false, L"\"{{who}} typed {{typed}} at {{1+2}}", L"Ann typed {{1+1}} at 3"},
        // Braces inside the writer's own quotation marks.
        {true, L"\"She said \"{{typed}}\" to {{who}}", L"She said \"{{1+1}}\" to Ann"},
        {true, L"She said \"{{typed}}\" to {{who}}", L"She said \"{{1+1}}\" to Ann"},
        {false, L"\"She said \"{{typed}}\" to {{who}}", L"She said \"{{1+1}}\" to Ann"},
        // A value holding quotes cannot open the rest of the value to a second expansion.
        {true, L"\"He said \"{{quoted}}\"", L"He said \"x\" {{1+1}} \"\""},
        {true, L"He said \"{{quoted}}\"", L"He said \"x\" {{1+1}} \"\""},
        {false, L"\"He said \"{{quoted}}\"", L"He said \"x\" {{1+1}} \"\""},
        // "}}" inside a string literal does not end the expression (the literal gives "a}b", as
        // in a command); unclosed braces stay as written.
        {true, L"{{\"a}}b\"}} and {{who", L"a}b and {{who"},
        // Escapes and tags still apply to the text.
        {true, L"{{who}}\\n<textSize 30>{{typed}}</>", L"Ann\n{{1+1}}"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Say(L"\"-"), CommandResult::success);
        Main().parsing_scenario.getCurValForWrite() = c.textMode;
        const std::size_t before = pushed.size();
        EXPECT_EQ(ParseHandler(c.line, 0).ParseScriptLine(Main().info.unique_id, CommandResult::success),
                  CommandResult::success)
            << c.line << "\n" << log.Text();
        ASSERT_EQ(pushed.size(), before + 1) << c.line;
        EXPECT_EQ(pushed.back().text, c.shown) << c.line;
    }
    EXPECT_EQ(Value(L"typed"), L"{{1+1}}");
    EXPECT_TRUE(log.Contains(L"unclosed \"{{\" kept as text")) << log.Text();
}

// Lines sent to run later (a click, a counted loop) get their values when sent; a dialogue piece
// among them still gets its values once, as a script's dialogue line does, while the command
// pieces keep theirs from the moment of sending.
TEST_F(TextLineTest, ADialogueLineSentByAClickOrALoopExpandsItsValuesOnce) {
    MakeBox();
    InstallBacklog();
    CParserMgr::GetInstance().SetParserIndex(0);
    auto& vars = Main().Variables.getCurValForWrite().vars;
    vars[L"typed"] = VNVar(L"{{1+1}}", VNVarRange::TEMP_LOCAL);
    vars[L"who"] = VNVar(L"Ann", VNVarRange::TEMP_LOCAL);
    vars[L"quoted"] = VNVar(L"x\" {{1+1}} \"", VNVarRange::TEMP_LOCAL);
    enum class Sender { click, loop };
    struct Case {
        Sender sender;
        const wchar_t* line;  // a click's line, or the script line that starts the loop
        std::vector<std::wstring> shown;
    };
    const Case cases[] = {
        {Sender::click, L"\"{{who}} typed {{typed}} at {{1+2}}", {L"Ann typed {{1+1}} at 3"}},
        // Braces after the writer's own closing quote.
        {Sender::click, L"\"She said \"{{typed}}\" to {{who}}", {L"She said \"{{1+1}}\" to Ann"}},
        {Sender::click, L"-\"She said \"{{typed}}\" to {{who}}", {L"She said \"{{1+1}}\" to Ann"}},
        {Sender::click, L"\"He said \"{{quoted}}\"", {L"He said \"x\" {{1+1}} \"\""}},
        // A command piece before it keeps its values from the click.
        {Sender::click, L"var n = {{1+2}} | \"She said \"{{typed}}\" to {{who}}", {L"She said \"{{1+1}}\" to Ann"}},
        // A loop's line keeps its braces as written until each number is in.
        {Sender::loop, L"forRun 1 2 \"\"Row {}: \"{{{{who}}}}\" typed \"{{{{typed}}}}\"\"",
         {L"Row 1: \"Ann\" typed \"{{1+1}}\"", L"Row 2: \"Ann\" typed \"{{1+1}}\""}},
        {Sender::loop, L"forRun 1 2 \"-\"Row {}: \"{{{{who}}}}\" typed \"{{{{typed}}}}\"\"",
         {L"Row 1: \"Ann\" typed \"{{1+1}}\"", L"Row 2: \"Ann\" typed \"{{1+1}}\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line);
        ASSERT_EQ(Say(L"\"-"), CommandResult::success);
        Main().parsing_scenario.getCurValForWrite() = false;
        Main().setParserState(ParserState::PARSE_CONT);
        const std::size_t before = pushed.size();
        if (c.sender == Sender::click) {
            NClickTarget target(L"btn", 100.0f, 100.0f, 0.0f);
            target.GetState(NStateGetMethod::PUSH).GetComponent<CLocation>()->parser_unique_id = Main().info.unique_id;
            target.Click(NStateGetMethod::PUSH).on_touch_start_kmr_command = c.line;
            // No pointer here: the test touches it itself.
            target.Click(NStateGetMethod::PUSH).SetIsTouching([] { return false; });
            target.Update();
            target.Click().SetState(TouchState::touched);
        } else {
            ASSERT_EQ(ParseHandler(c.line, 0).ParseScriptLine(Main().info.unique_id, CommandResult::success),
                      CommandResult::success)
                << log.Text();
        }
        CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
        ASSERT_EQ(pushed.size(), before + c.shown.size()) << log.Text();
        for (std::size_t i = 0; i < c.shown.size(); ++i) EXPECT_EQ(pushed[before + i].text, c.shown[i]);
    }
    EXPECT_EQ(Value(L"n"), L"3");
    EXPECT_EQ(Value(L"typed"), L"{{1+1}}");
}

TEST_F(TextLineTest, ALineReadBeforeIsMarkedSkippable) {
    MakeBox();
    Say(L"\"again", true);
    EXPECT_TRUE(State().cur_text_is_from_skippable_line);
    Say(L"\"new");
    EXPECT_FALSE(State().cur_text_is_from_skippable_line);
}

} // namespace
} // namespace kmr::test
