/*
 * Exercises the os helpers against the running process. The debug-break switch and output sink are
 * set through os calls and outlive them, so the tests put them back before they finish.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/os.h"

using namespace kmr::platform;

TEST(OsTest, ExecutablePathNamesThisProgram) {
    const std::string path = os::executablePath();
    // Must stop here on an empty path, since front() on an empty string is undefined.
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
    // The sink holds a reference to the local string, so it has to go before that string does.
    os::setDebugOutputSink(nullptr);
    EXPECT_EQ(seen, "first second");
}

TEST(OsTest, HugePageAdviceIsRefusedForARangeOffAPage) {
    constexpr std::size_t kBytes = std::size_t{2} << 20;
    void* range = std::aligned_alloc(kBytes, kBytes);
    ASSERT_NE(range, nullptr);
    // Whether the kernel takes the hint depends on its settings; a bad range is refused anyway.
    os::adviseHugePages(range, kBytes);
    // Still inside the allocation: one byte in, one byte shorter, so just the alignment is wrong.
    EXPECT_FALSE(os::adviseHugePages(static_cast<char*>(range) + 1, kBytes - 1));
    EXPECT_FALSE(os::adviseHugePages(nullptr, kBytes));
    EXPECT_FALSE(os::adviseHugePages(range, 0));
    std::free(range);
}
