/*
 * Checks how message boxes and questions are delivered: to a replacement function when one is
 * installed, and to the debug output when nothing can show them. The replacement functions and the
 * debug sink are global hooks, mostly lambdas that write into a test's local variables, so a hook
 * must be removed before anything else can call it. The fallback tests need an environment without
 * a usable display: some skip unless SDL runs its offscreen driver, and the last one alters the
 * environment itself.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/app.h"
#include "platform/messagebox.h"
#include "platform/os.h"

using namespace kmr::platform;

namespace {

class MessageBoxTest : public ::testing::Test {
protected:
    // Runs even when a test stops early at a failed assertion or a skip, so no hook that refers to
    // a finished test's variables stays installed.
    void TearDown() override {
        setMessageBoxFunction(nullptr);
        setMessageBoxQuestionFunction(nullptr);
        os::setDebugOutputSink(nullptr);
    }
};

} // namespace

TEST_F(MessageBoxTest, ReplacementFunctionRecordsEveryBox) {
    Application app;
    ASSERT_TRUE(app.tryCreate(WindowConfig{}, GLConfig{})) << app.lastError();

    std::vector<MessageBoxRequest> shown;
    setMessageBoxFunction([&](const MessageBoxRequest& request) { shown.push_back(request); });
    // The trailing spaces in the title and the line break in the message must arrive unchanged.
    // Passing the application yields its native window as parent; the null in the next call must
    // stay null.
    showMessageBox(MessageBoxKind::Information, "Kesmar FATAL (16.7.1)          ", "line one\nline two", &app);
    showMessageBox(MessageBoxKind::Error, "t\xc3\xadtulo", "", nullptr);

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, MessageBoxKind::Information);
    EXPECT_EQ(shown[0].title, "Kesmar FATAL (16.7.1)          ");
    EXPECT_EQ(shown[0].message, "line one\nline two");
    EXPECT_EQ(shown[0].parentWindow, app.nativeWindow());
    EXPECT_EQ(shown[1].kind, MessageBoxKind::Error);
    EXPECT_EQ(shown[1].title, "t\xc3\xadtulo");
    EXPECT_EQ(shown[1].parentWindow, nullptr);
}

TEST_F(MessageBoxTest, FunctionMayReplaceItselfWhileShowing) {
    int firstCalls = 0;
    int secondCalls = 0;
    // The function replaces the very hook it is being called through, so the caller has to keep
    // the running one alive until it returns. The new one takes effect only from the next box.
    setMessageBoxFunction([&](const MessageBoxRequest&) {
        ++firstCalls;
        setMessageBoxFunction([&](const MessageBoxRequest&) { ++secondCalls; });
    });
    showMessageBox(MessageBoxKind::Warning, "a", "b");
    showMessageBox(MessageBoxKind::Warning, "a", "b");
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 1);
}

TEST_F(MessageBoxTest, WithoutADisplayTheDefaultWritesTheBoxToDebugOutput) {
    Application app;
    ASSERT_TRUE(app.tryCreate(WindowConfig{}, GLConfig{})) << app.lastError();
    // Only the offscreen driver is sure to have no box to show; under a real display the
    // default would block waiting for a click.
    if (std::string(SDL_GetCurrentVideoDriver()) != "offscreen") GTEST_SKIP() << "needs the offscreen driver";

    std::string output;
    // Appends, because one box may arrive in several pieces.
    os::setDebugOutputSink([&](std::string_view text) { output += text; });
    showMessageBox(MessageBoxKind::Information, "Kesmar ERROR", "it went wrong", &app);
    EXPECT_NE(output.find("Kesmar ERROR"), std::string::npos) << output;
    EXPECT_NE(output.find("it went wrong"), std::string::npos) << output;
}

TEST_F(MessageBoxTest, QuestionsAnswerWithThePressedButton) {
    MessageBoxQuestion question;
    question.title = "Kesmar ERROR";
    question.message = "stop?";
    // The first value of each button is the id that askMessageBox returns when that button is
    // chosen.
    question.buttons = {{0, "no"}, {1, "yes", true, true}};
    question.hasColours = true;
    question.colours = {{{255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255}}};

    std::vector<MessageBoxQuestion> asked;
    setMessageBoxQuestionFunction([&](const MessageBoxQuestion& q) {
        asked.push_back(q);
        return 1;
    });
    // The hook's return value must come back unchanged as the answer.
    EXPECT_EQ(askMessageBox(question), 1);
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(asked[0].buttons.size(), 2u);
    EXPECT_EQ(asked[0].buttons[1].text, "yes");
    EXPECT_TRUE(asked[0].buttons[1].escapeKeyDefault);
    EXPECT_EQ(asked[0].colours[4].b, 255);

    // Without a display nothing can answer: a negative result, and the question is not lost.
    setMessageBoxQuestionFunction(nullptr);
    Application app;
    ASSERT_TRUE(app.tryCreate(WindowConfig{}, GLConfig{})) << app.lastError();
    if (std::string(SDL_GetCurrentVideoDriver()) != "offscreen") GTEST_SKIP() << "needs the offscreen driver";
    std::string output;
    os::setDebugOutputSink([&](std::string_view text) { output += text; });
    // Button ids here are 0 and 1, so a negative result cannot be mistaken for an answer, not even
    // for "no".
    EXPECT_LT(askMessageBox(question), 0);
    EXPECT_NE(output.find("stop?"), std::string::npos) << output;
}

namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    // A null value removes the variable, which is different from setting it to an empty string.
    // The old value is recorded first, before it is overwritten.
    void Set(const char* name, const char* value) {
        Remember(name);
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : _old) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    // The value is copied into a string, since the pointer from getenv may become invalid once the
    // variable changes. An empty optional records that the variable was not set.
    void Remember(const char* name) {
        const char* old = std::getenv(name);
        _old.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> _old;
};

} // namespace

// A desktop may have zenity, which SDL runs when it has no box of its own; without a display it
// fails, and SDL still reports the box as shown. Neither case may lose the text, and a question
// gets no answer from it.
TEST_F(MessageBoxTest, WhenAHelperProgramFailsOrNoDisplayExistsTheBoxIsWrittenOut) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time from sharing the directory.
    const fs::path bin = fs::temp_directory_path() / ("kmr_failing_zenity_" + std::to_string(::getpid()));
    fs::create_directories(bin);
    {
        // The stream is closed at the end of this block; a script still open for writing may be
        // refused when it is executed.
        std::ofstream zenity(bin / "zenity");
        zenity << "#!/bin/sh\necho 'cannot open display' >&2\nexit 1\n";
    }
    fs::permissions(bin / "zenity", fs::perms::owner_all);

    struct Case {
        const char* what;
        const char* display;
        const char* waylandDisplay;
    };
    const Case cases[] = {
        {"no display at all", nullptr, nullptr},
        {"a display name nothing answers (the failing helper runs)", nullptr, "kmr-no-such-display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one pass of the loop, so each case starts from the original environment and
        // PATH does not grow.
        ScopedEnvironment environment;
        // Placed first in PATH so that the failing script is found ahead of an installed zenity.
        environment.Set("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str());
        // Removes any forced driver, so the display variables decide what SDL can open.
        environment.Set("SDL_VIDEODRIVER", nullptr);
        environment.Set("DISPLAY", c.display);
        environment.Set("WAYLAND_DISPLAY", c.waylandDisplay);

        std::string output;
        os::setDebugOutputSink([&](std::string_view text) { output += text; });
        showMessageBox(MessageBoxKind::Error, "Kesmar FATAL",
                       "settings.xml file does not exist, exiting application");
        EXPECT_NE(output.find("Kesmar FATAL"), std::string::npos) << output;
        EXPECT_NE(output.find("settings.xml file does not exist"), std::string::npos) << output;

        MessageBoxQuestion question;
        question.title = "Kesmar ERROR";
        question.message = "stop the test play?";
        question.buttons = {{0, "no"}, {1, "yes", true, true}};
        // Drops the text of the first box, so that only the question itself can satisfy the check
        // below.
        output.clear();
        EXPECT_LT(askMessageBox(question), 0);
        EXPECT_NE(output.find("stop the test play?"), std::string::npos) << output;
        // The sink refers to output, which ends with this pass of the loop.
        os::setDebugOutputSink(nullptr);
    }
    // Taking an error code keeps a failed cleanup from throwing and failing the test.
    std::error_code ignored;
    fs::remove_all(bin, ignored);
}
