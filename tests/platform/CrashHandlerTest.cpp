/*
 * Lets the crash handler fire in child processes and examines what they leave behind. EXPECT_EXIT
 * runs each crashing block in a child, and the parent then reads the report from the path both
 * share. The handler belongs to the whole process, so the fixture uninstalls it after each test
 * before removing the directory.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os.h"

using namespace kmr::platform;

namespace {

class CrashHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's
        // directories.
        _dir = std::filesystem::temp_directory_path() / ("kmr_crash_" + std::to_string(::getpid()));
        std::filesystem::create_directories(_dir);
        _report = (_dir / "crash.txt").string();
    }
    void TearDown() override {
        os::uninstallCrashHandler();
        std::error_code ignored;
        std::filesystem::remove_all(_dir, ignored);
    }

    std::string readReport() const {
        std::ifstream in(_report);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path _dir;
    std::string _report;
};

// The process must still die: the report is written on the way, not instead of the crash.
bool diedAbnormally(int status) {
    // An exit code of 0 is how the children below say that the signal did not end them, so it
    // alone must not count as a crash.
    return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

} // namespace

TEST_F(CrashHandlerTest, FatalSignalWritesReportAndStillEndsTheProcess) {
    struct Case { int signal; const char* text; };
    const Case cases[] = {
        {SIGSEGV, "crash: signal 11 (SIGSEGV)"}, {SIGABRT, "crash: signal 6 (SIGABRT)"},
        {SIGFPE, "crash: signal 8 (SIGFPE)"}, {SIGILL, "crash: signal 4 (SIGILL)"},
        {SIGBUS, "crash: signal 7 (SIGBUS)"},
    };
    for (const auto& c : cases) {
        // Without this, a signal that writes no report could pass on the one left by the row
        // before.
        std::remove(_report.c_str());
        EXPECT_EXIT(
            {
                if (!os::installCrashHandler(_report, "Kesmar 16.7.1 test")) std::_Exit(0);
                std::raise(c.signal);
                std::_Exit(0);  // reached only if the signal was swallowed
            },
            diedAbnormally, "")
            << c.text;
        const std::string report = readReport();
        EXPECT_EQ(report.rfind("Kesmar 16.7.1 test\n", 0), 0u) << report;
        EXPECT_NE(report.find(c.text), std::string::npos) << report;
        EXPECT_NE(report.find("backtrace:\n"), std::string::npos) << report;
    }
}

TEST_F(CrashHandlerTest, UninstallPutsThePreviousHandlerBack) {
    EXPECT_EXIT(
        {
            os::installCrashHandler(_report);
            os::uninstallCrashHandler();
            std::raise(SIGABRT);
            std::_Exit(0);
        },
        diedAbnormally, "");
    // The child crashed with the handler already removed, so no report may exist; the parent
    // itself never installed one.
    EXPECT_FALSE(std::filesystem::exists(_report));
    EXPECT_FALSE(os::isCrashHandlerInstalled());
}

TEST_F(CrashHandlerTest, RefusesPathsItCannotHold) {
    EXPECT_FALSE(os::installCrashHandler(""));
    EXPECT_FALSE(os::installCrashHandler(std::string(5000, 'a')));
    EXPECT_FALSE(os::installCrashHandler(_report, std::string(300, 'h')));
    EXPECT_FALSE(os::isCrashHandlerInstalled());

    // A valid path is still accepted after the three refusals.
    EXPECT_TRUE(os::installCrashHandler(_report));
    EXPECT_TRUE(os::isCrashHandlerInstalled());
}
