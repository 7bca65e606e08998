#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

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

TEST(OsTest, HugePageHeapRestartsOnlyWhenTheKernelWaitsToBeAskedAndNobodyChoseYet) {
    constexpr std::string_view advised = "always [madvise] never\n";
    const struct {
        const char* current;
        std::string_view mode;
        std::optional<std::string> expected;
    } cases[] = {
        {nullptr, advised, "glibc.malloc.hugetlb=1"},
        {"", advised, "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", advised, "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        // A choice already made, ours after the restart or the user's opting out, stands.
        {"glibc.malloc.hugetlb=1", advised, std::nullopt},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=0", advised, std::nullopt},
        // Every heap gets huge pages anyway, or none can; or the kernel has no such setting.
        {nullptr, "[always] madvise never\n", std::nullopt},
        {nullptr, "always madvise [never]\n", std::nullopt},
        {nullptr, "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os::hugePageTunables(c.current, c.mode), c.expected)
            << (c.current ? c.current : "(unset)") << " / " << c.mode;
    }
}
