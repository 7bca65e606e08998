// Saving, loading and rolling back in a novel run headless by the real core in play mode, on a
// test clock: a load brings back the saved line, variables and objects and the novel reads on
// from there, two rollbacks go back two lines, and a save made while a message box asks in its
// own screen space loads into a game that reads on and takes input.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "ReadingNovelWorld.h"
#include "commands/CommandHandlers.h"
#include "core/AppServices.h"
#include "core/CoreMgr.h"
#include "foundation/Helper.h"
#include "runtime/CoreVars.h"
#include "scene/Location.h"
#include "scene/ObjHelper.h"
#include "script/CommandHelper.h"
#include "script/ParserMgr.h"
#include "state/GameStateMgr.h"
#include "state/SysVars.h"
#include "text/Dialog.h"
#include "text/Textbox.h"
#include "vars/Token.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

using namespace kmr;

namespace {

class SaveEndToEndTest : public test::ReadingNovelWorld {
protected:
    void SetUp() override {
        ReadingNovelWorld::SetUp();
        CopyIntoProject(std::filesystem::path(KMR_TEST_DATA_DIR) / "saving");
        // The message box's button pictures, from the sample novel.
        for (const char* image : {"choice.png", "choice_over.png", "choice_down.png"}) {
            std::filesystem::create_directories(ReadDir() / "Data" / "Images");
            std::filesystem::copy_file(std::filesystem::path(KMR_SOURCE_DIR) / "samples" / "novel" / "Data" / "Images" / image,
                                       ReadDir() / "Data" / "Images" / image);
        }
        if (!AddDejaVuFont()) GTEST_SKIP() << "fonts-dejavu-core is missing";
    }

    // A command as a script's button would send it.
    static CommandResult Command(const std::wstring& line) {
        ParseInfo info = ParseInfo::FromCommandLine(line);
        info.parse_type = 1;
        return DispatchCommand(info);
    }

    // A key pressed and released a tick apart, as the window delivers them.
    void Tap(std::int32_t keyCode) {
        GetAppServices().UpdateImplKeyState(keyCode, kKeyPressed);
        Tick();
        GetAppServices().UpdateImplKeyState(keyCode, kKeyReleased);
        Tick();
        Tick();
    }

    static std::wstring Value(const std::wstring& name) {
        return CVarParserMgr::GetInstance().GetVarParser()->Evaluate(name, false)->ToString();
    }
    static std::wstring TopScreenSpace() { return CoreHelper::ScreenVars().screenSpaceStack.getCurVal(true)->back().name; }
    static bool RenderingAndInputOn() {
        SysVars& sys = CoreHelper::SysVars();
        return sys.display.allow_render.getCurVal(true) && sys.input.input_locked_screenspaces.getCurVal(true)->empty();
    }
};

TEST_F(SaveEndToEndTest, ALoadReadsOnFromTheSavedLineWithTheSavedValues) {
    Start("saveload.txt");
    ASSERT_TRUE(TickUntilWaitingOn(L"Saved here.")) << Describe();
    ASSERT_EQ(Command(L"save 1"), CommandResult::success);

    // Everything changes: a variable, the scene and the text shown.
    ASSERT_EQ(Command(L"var hp = 99"), CommandResult::success);
    ASSERT_EQ(Command(L"empty extra 0 0 1"), CommandResult::success);
    Click();
    ASSERT_TRUE(TickUntilWaitingOn(L"Then hp is 99.")) << Describe();
    ASSERT_TRUE(getObjWithName(L"extra"));

    ASSERT_EQ(Command(L"load 1"), CommandResult::success);
    // The restore runs in a later tick, and its handler turns rendering and input on again.
    ASSERT_TRUE(TickUntil([] { return Shown() == L"Saved here." && RenderingAndInputOn(); }, 50)) << Describe();
    EXPECT_EQ(Value(L"restored"), L"1") << "the load handler ran";
    EXPECT_EQ(Value(L"hp"), L"10");
    EXPECT_TRUE(getObjWithName(L"marker"));
    EXPECT_FALSE(getObjWithName(L"extra"));
    EXPECT_EQ(CoreHelper::CoreVars().engineState.load(), EngineState::normal);

    Click();
    ASSERT_TRUE(TickUntilWaitingOn(L"Then hp is 10.")) << Describe();
}

TEST_F(SaveEndToEndTest, TwoRollbacksGoBackTwoLines) {
    Start("rollback.txt");
    for (const wchar_t* line : {L"First line.", L"Second line.", L"Third line."}) {
        ASSERT_TRUE(TickUntilWaitingOn(line)) << Describe();
        if (std::wstring(line) != L"Third line.") Click();
    }
    ASSERT_EQ(CGameStateMgr::GetInstance().GetRollbackPoints().size(), 3u);

    ASSERT_EQ(Command(L"rollback"), CommandResult::success);
    ASSERT_TRUE(TickUntil([] { return Shown() == L"Second line." && RenderingAndInputOn(); }, 50)) << Describe();
    ASSERT_EQ(Command(L"rollback"), CommandResult::success);
    ASSERT_TRUE(TickUntil([] { return Shown() == L"First line." && RenderingAndInputOn(); }, 50)) << Describe();

    // The novel reads on from there.
    Click();
    EXPECT_TRUE(TickUntilWaitingOn(L"Second line.")) << Describe();
}

// A script with no load or rollback handler: the restore turns rendering and input off, and
// with nothing in the script to turn them on again the novel stood still on its old frame with
// every key and click dead. The engine turns them on itself, and the novel reads on.
TEST_F(SaveEndToEndTest, WithoutAHandlerALoadAndARollbackReadOnAndHearKeys) {
    constexpr std::int32_t kKeySpace = 32;
    Start("nohandler.txt");
    ASSERT_TRUE(TickUntilWaitingOn(L"First line.")) << Describe();
    Click();
    ASSERT_TRUE(TickUntilWaitingOn(L"Second line.")) << Describe();
    ASSERT_EQ(Command(L"save 1"), CommandResult::success);
    // The slot's date follows the engine's own format, which a script may replace.
    const std::wstring date = Value(L"kmSaveInfo(1, \"date\")");
    EXPECT_TRUE(std::regex_match(date, std::wregex(LR"(\d{4}/\d\d/\d\d \d\d:\d\d)"))) << NHelper::WStringToUtf8(date);
    EXPECT_EQ(Logged().find("DOES NOT EXIST"), std::string::npos) << Logged();
    Click();
    ASSERT_TRUE(TickUntilWaitingOn(L"Third line.")) << Describe();

    ASSERT_EQ(Command(L"load 1"), CommandResult::success);
    ASSERT_TRUE(TickUntil([] { return Shown() == L"Second line." && RenderingAndInputOn(); }, 50)) << Describe();
    const std::wstring before = Value(L"presses");
    Tap(kKeySpace);
    EXPECT_EQ(std::stoi(Value(L"presses")), std::stoi(before) + 1) << "the key is heard after the load";
    Click();
    ASSERT_TRUE(TickUntilWaitingOn(L"Third line.")) << Describe();
    Click();
    ASSERT_TRUE(TickUntilWaitingOn(L"Fourth line.")) << Describe();

    // The load left no rollback point behind it: going back reaches the lines read since.
    ASSERT_EQ(Command(L"rollback"), CommandResult::success);
    ASSERT_TRUE(TickUntil([] { return Shown() == L"Third line." && RenderingAndInputOn(); }, 50)) << Describe();
    Click();
    EXPECT_TRUE(TickUntilWaitingOn(L"Fourth line.")) << Describe();
}

// Written before the event line, a line macro rewrites that line too: its " | " splits it, only
// "allowRender true" becomes the handler and "inputLock false" runs at once. After a load the
// handler runs (so the engine leaves input to it): the line is drawn, input stays locked. The
// help of event and load says so and gives the working order.
TEST_F(SaveEndToEndTest, AMacroDefinedBeforeTheEventLineRegistersOnlyItsFirstCommand) {
    Start("macrofirst.txt");
    ASSERT_TRUE(TickUntilWaitingOn(L"Saved here.")) << Describe();
    ASSERT_TRUE(RenderingAndInputOn());
    ASSERT_EQ(Command(L"save 1"), CommandResult::success);
    Click();
    ASSERT_TRUE(TickUntilWaitingOn(L"Read on.")) << Describe();

    ASSERT_EQ(Command(L"load 1"), CommandResult::success);
    ASSERT_TRUE(TickUntil([] { return Shown() == L"Saved here." && CoreHelper::DisplayVars().allow_render.getCurVal(true); },
                          50))
        << Describe();
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_TRUE(CoreHelper::InputVars().input_locked_screenspaces.getCurVal(true)->contains(ScreenVars::kMainScreenSpace));
}

// The scene is a script called from the start script. Its rollback points were named after the
// caller's line, all alike, so a rollback skipped every one and did nothing; each now belongs to
// the scene's own line.
TEST_F(SaveEndToEndTest, ThreeRollbacksGoBackThreeLinesInsideACalledScript) {
    const auto waitingOn = [](const wchar_t* line) {
        return [line] { return Shown() == line && !Flowing() && RenderingAndInputOn(); };
    };
    Start("calling.txt");
    ASSERT_TRUE(TickUntilWaitingOn(L"Before the scene.")) << Describe();
    Click();
    for (const wchar_t* line : {L"Scene one.", L"Scene two.", L"Scene three.", L"Scene four."}) {
        ASSERT_TRUE(TickUntil(waitingOn(line))) << Describe();
        if (std::wstring(line) != L"Scene four.") Click();
    }
    ASSERT_GT(MainParser().info.waiting_for_branch_script_ids.size(), 0u) << "the caller waits on the scene";

    for (const wchar_t* line : {L"Scene three.", L"Scene two.", L"Scene one."}) {
        ASSERT_EQ(Command(L"rollback"), CommandResult::success);
        ASSERT_TRUE(TickUntil(waitingOn(line), 50)) << "rollback to " << NHelper::WStringToUtf8(line) << ": "
                                                    << Describe();
    }
    // The scene reads on from there, and the caller after it. The click comes before the next
    // parser pass, as a player's does in the frame after the restore: it once went to the caller.
    Click();
    ASSERT_TRUE(TickUntil(waitingOn(L"Scene two."))) << Describe();
    for (int i = 0; i < 3; ++i) {
        Click();
        for (int t = 0; t < 20; ++t) Tick();
    }
    EXPECT_TRUE(TickUntilWaitingOn(L"After the scene.")) << Describe();
}

// The message box's script is left out of every save, but the screen space it opened and its
// button were kept: after the load that screen space stayed on top with no script, every parser
// pass failed its check and the main screen space's keys and lines went unheard. The restore
// ends it, and the novel reads on.
TEST_F(SaveEndToEndTest, ASaveMadeWhileTheMessageBoxAsksInItsOwnScreenSpaceLoadsIntoAGameThatReadsOn) {
    constexpr std::int32_t kKeySpace = 32;
    Start("asking.txt");
    ASSERT_TRUE(TickUntilWaitingOn(L"Asked here.")) << Describe();
    // The main script's own variable, read while that script is the one reading.
    const auto presses = [] { return Value(L"presses"); };
    Tap(kKeySpace);
    ASSERT_EQ(presses(), L"1") << Logged();

    ParseInfo ask = ParseInfo::FromCommandLine(L"dialog \"Quit?\"");
    ask.parse_type = 1;
    ask.source_parser_unique_id = MainParser().info.unique_id;
    ASSERT_EQ(DispatchCommand(ask), CommandResult::success) << Logged();
    ASSERT_TRUE(TickUntil([] { return TopScreenSpace() == L"askbox" && getObjWithName(L"askbox_yes"); }, 50))
        << Logged();
    // The box owns input now: this press is not counted (the saved count shows it).
    Tap(kKeySpace);
    ASSERT_EQ(Command(L"save 1"), CommandResult::success) << Logged();

    ASSERT_EQ(Command(L"load 1"), CommandResult::success);
    ASSERT_TRUE(TickUntil([] { return Value(L"restored") == L"1" && RenderingAndInputOn(); }, 50))
        << Describe() << Logged();
    EXPECT_EQ(Shown(), L"Asked here.");
    EXPECT_EQ(CoreHelper::ScreenVars().screenSpaceStack.getCurVal(true)->size(), 1u) << Logged();
    const long failedBefore = CountLogged("FAILED CHECK");

    ASSERT_EQ(presses(), L"1");
    Tap(kKeySpace);
    EXPECT_EQ(presses(), L"2") << "the main screen space's key is heard";
    Click();
    EXPECT_TRUE(TickUntilWaitingOn(L"Read on.")) << Describe();
    EXPECT_EQ(CountLogged("FAILED CHECK"), failedBefore) << Logged();

    // The box's button went with its screen space: asked again, the box makes its own, which
    // answers on the box's new script.
    EXPECT_FALSE(getObjWithName(L"askbox_yes"));
    ask.source_parser_unique_id = MainParser().info.unique_id;
    ASSERT_EQ(DispatchCommand(ask), CommandResult::success) << Logged();
    ASSERT_TRUE(TickUntil([] { return TopScreenSpace() == L"askbox" && getObjWithName(L"askbox_yes"); }, 50))
        << Logged();
    const NObjPtr button = getObjWithName(L"askbox_yes");
    const CLocation* made = button->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CLocation>();
    ASSERT_TRUE(made);
    ASSERT_TRUE(NDialog::Current());
    EXPECT_EQ(made->parser_unique_id, NDialog::Current()->GetDialogParserId());
    ASSERT_EQ(Command(L"dialogResult yes"), CommandResult::success);
    EXPECT_TRUE(TickUntil([] { return CoreHelper::ScreenVars().screenSpaceStack.getCurVal(true)->size() == 1; }, 50))
        << Logged();
    EXPECT_EQ(CountLogged("FAILED CHECK"), failedBefore) << Logged();
}

} // namespace
