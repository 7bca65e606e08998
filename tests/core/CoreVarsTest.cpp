/*
 * Checks the record of engine variables reached through kmr::CoreHelper::CoreVars: its default
 * values, what a reset restores and what it leaves alone, when the editor script counts as dirty,
 * and reading the title from one thread while another writes it. The tests share one record, so
 * the fixture resets it around each of them. One helper holds the list of expected defaults and
 * serves both a newly built record and the shared one after a reset.
 */
#include <gtest/gtest.h>

#include <thread>

#include "runtime/CoreVars.h"

namespace {

using kmr::CoreVars;
using kmr::EngineState;

class CoreVarsTest : public ::testing::Test {
protected:
    // Passing true resets the shared record, so a test starts from defaults whatever ran before
    // it.
    void SetUp() override { kmr::CoreHelper::CoreVars(true); }
    void TearDown() override {
        // The reset alone is not enough here: the dirty flag and the parser line survive it, so
        // both are cleared by hand or they would leak into the next test.
        CoreVars& vars = kmr::CoreHelper::CoreVars(true);
        vars.SetEditorScriptDirty(false);
        vars.SetMainParserLine(0);
    }
};

// Leaves out the dirty flag and the parser line, which a reset does not restore. A field added to
// the record needs a line here and a non-default value in the reset test.
void ExpectDefaults(const CoreVars& vars) {
    const CoreVars::InsertPreview preview = vars.insertPreview.get();
    EXPECT_FALSE(preview.valid);
    EXPECT_EQ(preview.position.x(), 0.0f);
    EXPECT_EQ(preview.position.y(), 0.0f);
    EXPECT_EQ(preview.position.z(), 0.0f);
    EXPECT_EQ(preview.percent, 100);
    EXPECT_EQ(vars.novelTitle.get(), L"");
    EXPECT_EQ(vars.windowMode, 1);
    EXPECT_EQ(vars.engineState.load(), EngineState::normal);
    EXPECT_EQ(vars.inputType, 0);
    // A default-built id stands for no thread, so it can't equal the id of a running one.
    EXPECT_EQ(vars.core_thread_id.load(), std::thread::id());
    EXPECT_EQ(vars.viewportSize.get().x(), 0);
    EXPECT_EQ(vars.viewportSize.get().y(), 0);
    EXPECT_EQ(vars.windowSize.get().x(), 0);
    EXPECT_EQ(vars.windowSize.get().y(), 0);
    EXPECT_EQ(vars.runMode.load(), 0);
    EXPECT_FALSE(vars.windowResizable);
    EXPECT_FALSE(vars.windowFreeRatio);
    EXPECT_FALSE(vars.closeRequested);
    EXPECT_FALSE(vars.displayFPS);
    EXPECT_FALSE(vars.displayRAM);
    EXPECT_FALSE(vars.copy_dialogue_to_clipboard);
    EXPECT_FALSE(vars.cap_update_dt_to_fixed_update_dt);
    EXPECT_TRUE(vars.renderSwitch);
    EXPECT_TRUE(vars.memory_auto_release_display_error);
    EXPECT_TRUE(vars.gameplaymode.load());
    EXPECT_EQ(vars.gamemode_triggerline, 0);
    EXPECT_TRUE(vars.previewDrawEnabled);
    EXPECT_FALSE(vars.editorMusicPlay);
    EXPECT_FALSE(vars.editorBoundingBoxDisplay);
    EXPECT_FALSE(vars.displayAxes);
    EXPECT_FALSE(vars.viewColliders);
    EXPECT_FALSE(vars.viewMask);
    EXPECT_FALSE(vars.viewWaitIcon);
    EXPECT_EQ(vars.sysMemoryManagementType, 0);
    EXPECT_EQ(vars.sysProjectFolder, L"");
    EXPECT_EQ(vars.FixedUpdateMethod, 0);
    EXPECT_FALSE(vars.saveDataFetched);
}

} // namespace

TEST_F(CoreVarsTest, FreshRecordHoldsDefaults) {
    const CoreVars fresh;
    ExpectDefaults(fresh);
}

TEST_F(CoreVarsTest, ResetRestoresEveryDefaultButKeepsPublishedEditorAndParserValues) {
    CoreVars& vars = kmr::CoreHelper::CoreVars();
    // Each value set from here on differs from its default, such as percent 40 against 100 or
    // renderSwitch false against true; a field left at its default would pass even if the reset
    // skipped it.
    CoreVars::InsertPreview preview;
    preview.valid = true;
    preview.position = CoreMath::Vector3<float>(1.5f, 2.5f, 3.5f);
    preview.percent = 40;
    vars.insertPreview = preview;
    vars.novelTitle = L"My Novel";
    vars.windowMode = 2;
    vars.engineState = EngineState::paused;
    vars.inputType = 3;
    vars.core_thread_id = std::this_thread::get_id();
    vars.viewportSize = CoreMath::Vector2<int>(1280, 720);
    vars.windowSize = CoreMath::Vector2<int>(640, 360);
    vars.runMode = 2;
    vars.windowResizable = true;
    vars.windowFreeRatio = true;
    vars.closeRequested = true;
    vars.displayFPS = true;
    vars.displayRAM = true;
    vars.copy_dialogue_to_clipboard = true;
    vars.cap_update_dt_to_fixed_update_dt = true;
    vars.renderSwitch = false;
    vars.memory_auto_release_display_error = false;
    vars.gameplaymode = false;
    vars.gamemode_triggerline = 42;
    vars.previewDrawEnabled = false;
    vars.editorMusicPlay = true;
    vars.editorBoundingBoxDisplay = true;
    vars.displayAxes = true;
    vars.viewColliders = true;
    vars.viewMask = true;
    vars.viewWaitIcon = true;
    vars.sysMemoryManagementType = 2;
    vars.sysProjectFolder = L"mynovel";
    vars.FixedUpdateMethod = 1;
    vars.saveDataFetched = true;
    vars.SetEditorScriptDirty(true);
    vars.SetMainParserLine(17);

    CoreVars& reset = kmr::CoreHelper::CoreVars(true);

    // The reset works in place, so references taken earlier stay valid.
    EXPECT_EQ(&reset, &vars);
    ExpectDefaults(reset);
    // The dirty flag belongs to the editor and the line to the parser manager, not to the record.
    reset.gameplaymode = false;
    EXPECT_TRUE(reset.IsEditorScriptDirty());
    EXPECT_EQ(reset.GetMainParserLine(), 17);
}

TEST_F(CoreVarsTest, EditorScriptDirtyCountsOnlyOutsidePlayMode) {
    struct Case {
        bool playMode;
        bool dirty;
        bool expected;
    };
    // The third row is the telling one: the flag is set, yet play mode makes the answer false.
    const Case cases[] = {{false, false, false}, {false, true, true}, {true, true, false}, {true, false, false}};
    CoreVars& vars = kmr::CoreHelper::CoreVars();
    for (const Case& c : cases) {
        vars.gameplaymode = c.playMode;
        vars.SetEditorScriptDirty(c.dirty);
        EXPECT_EQ(vars.IsEditorScriptDirty(), c.expected) << "play " << c.playMode << " dirty " << c.dirty;
    }
}

TEST_F(CoreVarsTest, EditorThreadReadsWholeTitleWhileEngineWritesIt) {
    CoreVars& vars = kmr::CoreHelper::CoreVars();
    const std::wstring shortTitle = L"a";
    const std::wstring longTitle(256, L'b');
    std::atomic<bool> done{false};
    std::thread editor([&] {
        while (!done.load()) {
            const std::wstring seen = vars.novelTitle.get();
            // Empty is allowed because the thread may read before the first write. The titles are
            // 1 and 256 characters long, so a read that mixed two writes would match neither.
            ASSERT_TRUE(seen.empty() || seen == shortTitle || seen == longTitle);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 500; ++i) vars.novelTitle = (i % 2) ? longTitle : shortTitle;
    // Must come before the join, since the reader loops until it sees this flag.
    done = true;
    editor.join();
}
