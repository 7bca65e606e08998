// A value that reaches a command from outside the writer's text (a name the player typed, a table
// cell, a loaded value) is used as it is: every command that takes a name, a file or a command
// line puts it in once, left to right, and never expands it again.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "commands/TextCommandWorld.h"
#include "foundation/Filepath.h"
#include "input/Clickable.h"
#include "objects/Button.h"
#include "objects/ObjScriptFuncs.h"
#include "script/ParseHandler.h"
#include "vars/CSVMgr.h"
#include "vars/VNVar.h"

namespace kmr::test {
namespace {

// Braces that would evaluate, a quote that would open a quoted run and " | " that would start a
// new command, all in one value.
constexpr const wchar_t* kOdd = L"Odd{{1+1}}\" | name";
// The same value once it has gone into a command line as one argument: quoted, its own quote an
// apostrophe, nothing else changed.
constexpr const wchar_t* kOddInLine = L"Odd{{1+1}}' | name";

class ValuesOnceTest : public TextCommandWorld {
protected:
    void SetUp() override {
        TextCommandWorld::SetUp();
        if (IsSkipped()) return;
        const std::wstring odd = kOdd;
        WriteImage("red.png", 8, 8);
        WriteImage(NHelper::WStringToUtf8(odd), 8, 8);
        RegisterObjectScriptFunctions(CVarParserMgr::GetInstance());
        const auto data = log.Root() / "read" / "Data";
        const auto file = [&data](const char* folder, const std::wstring& name) {
            return data / folder / std::filesystem::path(NHelper::WStringToUtf8(name));
        };
        std::filesystem::copy_file(data / "Fonts" / "dejavu.ttf", file("Fonts", odd + L".ttf"));
        // A tag's font cannot hold " | ": that separates the tag's commands.
        std::filesystem::copy_file(data / "Fonts" / "dejavu.ttf", file("Fonts", L"Tag{{1+1}}\".ttf"));
        std::filesystem::create_directories(data / "Scripts");
        std::ofstream(file("Scripts", odd + L".csv"), std::ios::binary) << "eng\nHello\n";
        CCSVMgr::CreateInstance();
        MakeBox();
        InstallBacklog();
        CParserMgr::GetInstance().SetParserIndex(0);
        Main().parsing_scenario.getCurValForWrite() = false;
        auto& vars = Main().Variables.getCurValForWrite().vars;
        vars[L"v"] = VNVar(odd, VNVarRange::TEMP_LOCAL);
        vars[L"plain"] = VNVar(L"{{1+1}}", VNVarRange::TEMP_LOCAL);
        vars[L"boxName"] = VNVar(odd + L"_box", VNVarRange::TEMP_LOCAL);
        vars[L"tagFont"] = VNVar(L"Tag{{1+1}}\".ttf", VNVarRange::TEMP_LOCAL);
    }
    void TearDown() override {
        if (CCSVMgr::Exists()) CCSVMgr::DestroyInstance();
        TextCommandWorld::TearDown();
    }

    // A command line sent by an object (a click, a timer): run through the whole line handling.
    CommandResult Line(const std::wstring& line) { return ParseHandler(line, 1).ParseLine(Main().info.unique_id); }
    // A line whose values were put in when it was sent, run later.
    CommandResult Sent(const std::wstring& line) {
        ParseHandler sent(L"sender", line);
        sent.ExpandBracketsNow();
        return sent.ParseLine(Main().info.unique_id);
    }
    static CClickable& Clickable(const std::wstring& name) {
        return *Find(name)->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CClickable>();
    }
};

TEST_F(ValuesOnceTest, EveryCommandTakingANameAFileOrALineUsesAValueAsItIs) {
    const std::wstring odd = kOdd;
    const std::wstring inLine = kOddInLine;
    struct Case {
        const wchar_t* what;
        std::function<CommandResult()> run;
        std::function<void()> check;
    };
    const Case cases[] = {
        // Names.
        {L"button", [&] { return Line(L"button \"{{v}}\" red.png 0 0 0"); },
         [&] { ASSERT_TRUE(Find(odd)); EXPECT_EQ(Find(odd)->GetType(), NType::button); }},
        {L"btnText", [&] { return Line(L"btnText \"{{v}}\" dejavu.ttf 20 \"hi\""); },
         [&] { EXPECT_TRUE(Find(odd + L"_text")); }},
        {L"onTouchStart", [&] { return Line(L"onTouchStart \"{{v}}\" rec 1"); },
         [&] { EXPECT_EQ(Clickable(odd).on_touch_start_kmr_command, L"rec 1"); }},
        {L"highlight_if", [&] { return Line(L"highlight_if \"{{v}}\" \"false\""); }, [] {}},
        {L"touchArea", [&] { return Line(L"touchArea \"{{v}}\" 1 2 3 4"); },
         [&] {
             const auto button = std::dynamic_pointer_cast<NButton>(Find(odd));
             const CoreMath::Rect<float> expected(1.0f, 2.0f, 3.0f, 4.0f);
             EXPECT_EQ(button->GetState(NStateGetMethod::CURRENT).touchArea, expected);
         }},
        {L"touchMode", [&] { return Line(L"touchMode \"{{v}}\" 1"); },
         [&] { EXPECT_EQ(Clickable(odd).touch_mode, 1); }},
        {L"flow_cg_set",
         [&] {
             const CommandResult made = Line(L"flow_cg \"{{v}}_flow\" red.png 0 0 0 10");
             return made == CommandResult::success ? Line(L"flow_cg_set \"{{v}}_flow\" 5") : made;
         },
         [] {}},
        {L"textbox", [&] { return Line(L"textbox \"{{v}}_box\" 0 0 0 300 100 dejavu.ttf 20"); },
         [&] { EXPECT_TRUE(Box(odd + L"_box")); }},
        // The current textbox is found again by the name its command gave it.
        {L"useTextbox and a dialogue line",
         [&] {
             const CommandResult used = Line(L"useTextbox \"{{v}}_box\"");
             return used == CommandResult::success ? Say(L"\"Shown") : used;
         },
         [&] {
             ASSERT_FALSE(pushed.empty());
             EXPECT_EQ(pushed.back().text, L"Shown");
             EXPECT_EQ(Sys().GetTextbox(), Find(odd + L"_box"));
         }},
        // Fonts: the file the value names, by the command and by a tag in the text.
        {L"textFont", [&] { return Line(L"textFont \"{{v}}.ttf\""); },
         [&] { EXPECT_FALSE(log.Contains(L"failed to load font")) << log.Text(); }},
        {L"text", [&] { return Line(L"text \"{{v}}_label\" 0 0 0 \"{{v}}.ttf\" 20 \"x\""); },
         [&] { EXPECT_TRUE(Box(odd + L"_label")); }},
        {L"a font tag in the text", [&] { return Say(L"\"<textFont {{tagFont}}>Tagged</>"); },
         [&] {
             EXPECT_FALSE(log.Contains(L"failed to load font")) << log.Text();
             ASSERT_FALSE(pushed.empty());
             EXPECT_EQ(pushed.back().text, L"Tagged");
         }},
        // Script functions: their arguments are values already.
        {L"kmTextBoundsW", [&] { return Line(L"temp_globalvar bounds = kmTextBoundsW(boxName)"); },
         [&] { EXPECT_NE(Value(L"bounds"), L""); }},
        {L"kmTextureW", [&] { return Line(L"temp_globalvar width = kmTextureW(v)"); },
         [&] { EXPECT_NE(Value(L"width"), L""); }},
        // Files.
        {L"setDialogScript", [&] { return Line(L"setDialogScript \"{{v}}.txt\""); },
         [&] {
             EXPECT_EQ(Sys().script.sysMsgboxScript.getCurVal(true), MakeExpandedScriptFilepath(L"Scripts/", odd + L".txt"));
         }},
        {L"textTableLoad",
         [&] {
             const CommandResult column = Line(L"textTableColumn eng");
             return column == CommandResult::success ? Line(L"textTableLoad \"{{v}}.csv\" 0") : column;
         },
         [&] {
             const NFilepath table = MakeExpandedScriptFilepath(L"Scripts/", odd + L".csv");
             EXPECT_EQ(CCSVMgr::GetInstance().GetNextLineToRead(table).value_or(-1), 0);
         }},
        // Command lines: a watcher's, a counted loop's, a sent conditional's and an "else" branch.
        // A touch line keeps what it is given as written, so it shows what went into the line:
        // the value as one argument (its quote an apostrophe), never expanded again.
        {L"varChecker",
         [&] { return Line(L"varChecker \"{{v}}_watch\" v \"onTouchExit \\\"{{{{v}}}}\\\" heard {}\""); },
         [&] {
             EXPECT_TRUE(Find(odd + L"_watch"));
             EXPECT_EQ(Clickable(odd).on_touch_exit_kmr_command, L"heard \"" + inLine + L"\"");
         }},
        {L"varChecker on braces",
         [&] { return Line(L"varChecker watch2 plain \"onTouchExit \\\"{{{{v}}}}\\\" heard {}\""); },
         [&] { EXPECT_EQ(Clickable(odd).on_touch_exit_kmr_command, L"heard \"{{1+1}}\""); }},
        {L"forRun with a value", [&] { return Line(L"forRun 1 2 \"onTouchStart \\\"{{{{v}}}}\\\" rec{} {{{{v}}}}\""); },
         [&] { EXPECT_EQ(Clickable(odd).on_touch_start_kmr_command, L"rec2 \"" + inLine + L"\""); }},
        // The number takes part in the line's expressions, in every "{}".
        {L"forRun computing", [&] { return Line(L"forRun 1 2 \"temp_globalvar at{} = {{{{{} * 50}}}}\""); },
         [&] {
             EXPECT_EQ(Value(L"at1"), L"50");
             EXPECT_EQ(Value(L"at2"), L"100");
         }},
        {L"a sent if line", [&] { return Sent(L"if true onTouchExit \"{{v}}\" rec {{plain}}"); },
         [&] { EXPECT_EQ(Clickable(odd).on_touch_exit_kmr_command, L"rec \"{{1+1}}\""); }},
        {L"else",
         [&] {
             // Read by the parser, after a conditional that took no branch (dialogue set text mode).
             Main().parsing_scenario.getCurValForWrite() = false;
             return ParseHandler(L"else onTouchStart \"{{v}}\" elsed {{plain}}", 1)
                 .ParseScriptLine(Main().info.unique_id, CommandResult::branch_not_taken);
         },
         [&] { EXPECT_EQ(Clickable(odd).on_touch_start_kmr_command, L"elsed \"{{1+1}}\""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.what));
        log.Clear();
        const CommandResult result = c.run();
        EXPECT_TRUE(result == CommandResult::success || result == CommandResult::branch_taken)
            << static_cast<int>(result) << "\n" << log.Text();
        c.check();
    }
    // Nothing evaluated the values, and nothing was named by what they would evaluate to.
    EXPECT_EQ(Value(L"v"), odd);
    EXPECT_FALSE(Find(L"Odd2\" | name"));
}

} // namespace
} // namespace kmr::test
