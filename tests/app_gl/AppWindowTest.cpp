// Window modes and sizes, the resize rules, the render resolution and the message boxes.

#include <algorithm>
#include <cstring>

#include <SDL2/SDL.h>

#include "AppTestSupport.h"

namespace kmr::test {
namespace {

using AppWindowTest = AppFixture;

// WriteSettings adds an InitialScript to these attributes because they name none. They allow
// resizing but leave out WindowSizeAllowFreeRatio, which is what holds the window to 1280:720.
const char kFixedRatio[] = "Width=\"1280\" Height=\"720\" WindowSizeAdjustable=\"true\"";

// Mode 1 takes the size it is given. Mode 4 ignores that size and makes the window two pixels
// larger than the desktop each way, so a 1920x1080 desktop gives 1922x1082.
TEST_F(AppWindowTest, WindowModeOneSetsTheSizeOthersCoverTheDesktop) {
    StartGame("Width=\"640\" Height=\"360\"");
    ASSERT_TRUE(app->IsInitialised());

    app->applyWindowMode(1, {800, 450});
    EXPECT_EQ(app->getWindowSize(), (CoreMath::Vector2<int>{800, 450}));

    const auto desktop = app->desktopSize();
    ASSERT_TRUE(desktop.has_value());
    app->applyWindowMode(4, {800, 450});
    EXPECT_EQ(app->getWindowSize(), (CoreMath::Vector2<int>{desktop->x + 2, desktop->y + 2}));
}

// Each row starts a new application, drags its window to a size and checks the size the viewport
// handler leaves behind.
TEST_F(AppWindowTest, ResizeRulesKeepTheWindowInShape) {
    struct Case {
        const char* settings;
        platform::Vector2i dragged;
        CoreMath::Vector2<int> expected;
    };
    // The 562.5 of the first row loses its fraction. In the second row the width is still the old
    // 1280, so the changed height leads: 360 * 1280 / 720 = 640.
    const Case cases[] = {
        // Fixed ratio: the dragged side wins, the other follows (720 / 1280 * 1000 = 562.5).
        {kFixedRatio, {1000, 720}, {1000, 562}},
        {kFixedRatio, {1280, 360}, {640, 360}},
        // Free ratio: whatever the player made it.
        {"Width=\"1280\" Height=\"720\" WindowSizeAdjustable=\"true\" WindowSizeAllowFreeRatio=\"true\"", {900, 800}, {900, 800}},
        // Not resizable: put back.
        {"Width=\"1280\" Height=\"720\"", {1000, 500}, {1280, 720}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        StartGame(c.settings);
        ASSERT_TRUE(app->IsInitialised());
        // The real window is resized first, then the handler is called directly with the same
        // size, so the result does not depend on when SDL would deliver its own event.
        SDL_SetWindowSize(static_cast<SDL_Window*>(app->nativeWindow()), c.dragged.x, c.dragged.y);
        platform::ViewportEvent event{c.dragged, c.dragged, {1.0f, 1.0f}};
        app->viewportEvent(event);
        EXPECT_EQ(app->getWindowSize(), c.expected);
        // Rows whose settings contain WindowSizeAdjustable must also store the corrected size in
        // the core variables; the last row checks the window alone.
        if (std::strstr(c.settings, "Adjustable")) {
            EXPECT_EQ(CoreHelper::CoreVars().windowSize.get(), c.expected);
        }
        // StartGame copies the project files with copy_file, which fails on a file that is already
        // there, and the managers of one row must not reach the next. SetUp has to follow even the
        // last row, since the test framework calls TearDown once more.
        TearDown();
        SetUp();
    }
}

// The variables are set by hand to match a resizable 1280x720 game, so run mode 2 is what keeps
// the window at 1000x720; the stand-alone rule would make it 1000x562.
TEST_F(AppWindowTest, ResizeRulesBelongToTheStandAloneGameOnly) {
    StartGame(kFixedRatio, 2);
    ASSERT_TRUE(app->Init(CoreApp::MyApp::Arguments{}));
    CoreHelper::CoreVars().windowSize = CoreMath::Vector2<int>{1280, 720};
    CoreHelper::CoreVars().windowResizable = true;
    SDL_SetWindowSize(static_cast<SDL_Window*>(app->nativeWindow()), 1000, 720);
    platform::ViewportEvent event{{1000, 720}, {1000, 720}, {1.0f, 1.0f}};
    app->viewportEvent(event);
    EXPECT_EQ(app->getWindowSize(), (CoreMath::Vector2<int>{1000, 720}));
}

TEST_F(AppWindowTest, ResolutionSetsTheViewportAndReportsTheFramebuffer) {
    StartGame("Width=\"640\" Height=\"360\"");
    ASSERT_TRUE(app->IsInitialised());
    EXPECT_TRUE(app->setAppResolution({320, 200}));
    EXPECT_EQ(CoreHelper::CoreVars().viewportSize.get(), (CoreMath::Vector2<int>{320, 200}));
}

// In run mode 2 the window comes with a separate Init call, which is not made here.
TEST_F(AppWindowTest, ResolutionWithoutAWindowIsAFailure) {
    StartGame("Width=\"640\" Height=\"360\"", 2);
    EXPECT_FALSE(app->setAppResolution({320, 200}));
}

TEST_F(AppWindowTest, MessageBoxTitlesAndPadding) {
    StartGame("Width=\"640\" Height=\"360\"", 2);  // no core yet: the boxes show at once
    struct Case {
        const char* kind;
        const char* title;
        const char* message;
        const char* shownTitle;
        const char* shownText;  // before the padding
    };
    // In the "Save" row the message holds a backslash and an n as two characters, and the box must
    // show a real line feed. The spaces that end each title are part of the comparison.
    const Case cases[] = {
        {"system", "", "hi", "Kesmar System Message (16.7.1)          ", "hi"},
        {"system", "Save", "a\\nb", "Save - Kesmar (16.7.1)          ", "a\nb"},
        {"error", "", "oops", "Kesmar ERROR (16.7.1)          ", "oops"},
        {"fatal", "", "this message is longer than its title", "Kesmar FATAL (16.7.1)          ",
         "this message is longer than its title"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        boxes.clear();
        const std::string kind = c.kind;
        if (kind == "system") app->showSystemMessage(c.message, c.title);
        if (kind == "error") app->showErrorMessage(c.message);
        if (kind == "fatal") app->showFatalMessage(c.message);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, c.shownTitle);
        EXPECT_EQ(boxes[0].kind, platform::MessageBoxKind::Information);
        EXPECT_EQ(boxes[0].parentWindow, app->nativeWindow());

        // The text, then spaces until its last line (with the line feed before it) is as long as
        // the title; a longer text is left alone.
        const std::string& shown = boxes[0].message;
        const std::string text = c.shownText;
        // This stops the test when the box holds less than the text, so the padding check below
        // starts inside the string or exactly at its end.
        ASSERT_EQ(shown.substr(0, text.size()), text);
        EXPECT_EQ(shown.find_first_not_of(' ', text.size()), std::string::npos);
        const auto lineFeed = shown.rfind('\n');
        const std::size_t lastLine = lineFeed == std::string::npos ? shown.size() : shown.size() - lineFeed;
        // The text's own length wins only in the "fatal" row, whose message is longer than its
        // title; the other rows must be padded up to the title.
        EXPECT_EQ(lastLine, std::max(std::strlen(c.shownTitle), text.size()));
    }
}

TEST_F(AppWindowTest, SystemAndErrorBoxesWaitForTheImmediateQueue) {
    // Registered before the application starts and unregistered when the test body ends, which is
    // before TearDown destroys the core.
    RecordingServices services;
    StartGame("Width=\"640\" Height=\"360\"");
    ASSERT_TRUE(app->IsInitialised());
    // A key trigger raised by the keys that close a box must not fire afterwards.
    bool keyTriggerRan = false;
    // This replaces the fixture's recorder, so it has to store the boxes itself.
    platform::setMessageBoxFunction([&](const platform::MessageBoxRequest& box) {
        boxes.push_back(box);
        if (box.title.rfind("Kesmar FATAL", 0) == 0) return;
        CoreMgr::GetInstance().PushEventFunction(EventFunction::ForKeyTrigger(L"enter", [&] { keyTriggerRan = true; }),
                                                 EventFunctionPushMode::append);
    });

    app->showSystemMessage("saved", "Save");
    app->showErrorMessage("broken");
    app->showFatalMessage("gone");
    ASSERT_EQ(boxes.size(), 1u);  // only the fatal box, at once
    EXPECT_EQ(boxes[0].title, "Kesmar FATAL (16.7.1)          ");

    // The second pass gives a trigger queued while a box was open its chance to run; without it
    // the check on keyTriggerRan would prove little.
    CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[1].title, "Save - Kesmar (16.7.1)          ");
    EXPECT_EQ(boxes[2].title, "Kesmar ERROR (16.7.1)          ");
    // Keys pressed to close a box neither fire triggers nor stay held.
    EXPECT_FALSE(keyTriggerRan);
    // One release for each queued box; the fatal box adds none.
    EXPECT_EQ(services.Count(L"release all"), 2);
}

// One fault logs several error lines (a picture that does not decode raised seven boxes): the
// errors logged before the box shows join it, and errors after it get a box of their own.
TEST_F(AppWindowTest, ErrorsLoggedBeforeTheBoxShowsShareOneBox) {
    StartGame("Width=\"640\" Height=\"360\"");
    ASSERT_TRUE(app->IsInitialised());
    app->showErrorMessage("image could not be decoded");
    app->showErrorMessage("loadFromStream FAILED");
    app->showErrorMessage("cg could not be created");
    CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Kesmar ERROR (16.7.1)          ");
    // rfind from position 0 matches only at the start, so padding after the last line does not
    // matter.
    EXPECT_EQ(boxes[0].message.rfind("image could not be decoded\nloadFromStream FAILED\ncg could not be created", 0),
              0u)
        << boxes[0].message;

    // The text of the first box must be gone by now, or this message would be appended to it
    // instead of opening the second box.
    app->showErrorMessage("a later fault");
    CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].message.rfind("a later fault", 0), 0u) << boxes[1].message;
}

TEST_F(AppWindowTest, DisallowPopupsRaisesTheScriptEventInstead) {
    RecordingServices services;
    StartGame("Width=\"640\" Height=\"360\" disallowPopups=\"true\"");
    ASSERT_TRUE(app->IsInitialised());

    app->showSystemMessage("saved", "");
    app->showErrorMessage("broken");
    CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    EXPECT_TRUE(boxes.empty());
    // One event for the system message and one for the error.
    EXPECT_EQ(services.Count(L"event disallow_popups 1"), 2);

    // A fatal message ignores the setting and needs no queue pass.
    app->showFatalMessage("still shown");
    EXPECT_EQ(boxes.size(), 1u);
}

} // namespace
} // namespace kmr::test
