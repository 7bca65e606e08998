#include <gtest/gtest.h>

#include <string>

#include "platform/os.h"

using namespace kmr::platform;

TEST(OsTest, ExecutablePathNamesThisProgram) {
    const std::string path = os::executablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_NE(path.find("test_platform"), std::string::npos) << path;
}

TEST(OsTest, DebugBreakIsOffByDefaultAndHarmlessWithoutDebugger) {
    EXPECT_FALSE(os::isDebugBreakEnabled());
    os::debugBreak();  // must return: breaking is off
    os::setDebugBreakEnabled(true);
    if (!os::isDebuggerAttached()) os::debugBreak();  // no tracer: nothing happens
    os::setDebugBreakEnabled(false);
    SUCCEED();
}

TEST(OsTest, DebugOutputSinkIsReplaceable) {
    std::string seen;
    os::setDebugOutputSink([&](std::string_view text) { seen += text; });
    os::debugOutput("first ");
    os::debugOutput("second");
    os::setDebugOutputSink(nullptr);
    EXPECT_EQ(seen, "first second");
}
