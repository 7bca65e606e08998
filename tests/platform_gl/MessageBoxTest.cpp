#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/messagebox.h"
#include "platform/os.h"

using namespace kmr::platform;

namespace {

class MessageBoxTest : public ::testing::Test {
protected:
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
    os::setDebugOutputSink([&](std::string_view text) { output += text; });
    showMessageBox(MessageBoxKind::Information, "Kesmar ERROR", "it went wrong", &app);
    EXPECT_NE(output.find("Kesmar ERROR"), std::string::npos) << output;
    EXPECT_NE(output.find("it went wrong"), std::string::npos) << output;
}

TEST_F(MessageBoxTest, QuestionsAnswerWithThePressedButton) {
    MessageBoxQuestion question;
    question.title = "Kesmar ERROR";
    question.message = "stop?";
    question.buttons = {{0, "no"}, {1, "yes", true, true}};
    question.hasColours = true;
    question.colours = {{{255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255}}};

    std::vector<MessageBoxQuestion> asked;
    setMessageBoxQuestionFunction([&](const MessageBoxQuestion& q) {
        asked.push_back(q);
        return 1;
    });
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
    EXPECT_LT(askMessageBox(question), 0);
    EXPECT_NE(output.find("stop?"), std::string::npos) << output;
}
