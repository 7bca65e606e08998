// The stand-alone game as a player starts it: the executable in the project's own folder.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "AppTestSupport.h"

namespace kmr::test {
namespace {

namespace fs = std::filesystem;

class GameProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        _folder = fs::temp_directory_path() / ("kmr_game_" + std::to_string(::getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(_folder);
        fs::create_directories(_folder);
        fs::copy_file(KMR_GAME_EXECUTABLE, _folder / "kesmar-game");
        fs::permissions(_folder / "kesmar-game", fs::perms::owner_all, fs::perm_options::add);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(_folder, ignored);
    }

    // Starts the game in its folder with stderr in "stderr.txt"; returns its process id.
    pid_t Start() {
        // Everything the child needs is prepared here: between fork and exec only plain system
        // calls are safe in a process with threads.
        const std::string folder = _folder.string();
        const std::string errors = (_folder / "stderr.txt").string();
        const int errorsFd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (errorsFd < 0) return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(folder.c_str()) != 0 || ::dup2(errorsFd, 2) < 0) ::_exit(126);
            ::execl("./kesmar-game", "kesmar-game", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(errorsFd);
        return pid;
    }

    // The exit status; -1 when it did not end in time (it is then killed).
    int WaitFor(pid_t pid, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }

    // Whether the game's "debug.txt" came to hold the text within the limit. The game is another
    // process whose log thread writes when it gets there: only its appearing can be waited for.
    bool WaitForLogLine(const std::string& text, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (ReadWholeFile(_folder / "debug.txt").find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    fs::path _folder;
};

TEST_F(GameProgramTest, WithoutSettingsItShowsTheFatalMessageAndFails) {
    const pid_t pid = Start();
    ASSERT_GT(pid, 0);
    const int status = WaitFor(pid, std::chrono::seconds(60));
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
    // Without a display the box is written to the debugger output.
    const std::string errors = ReadWholeFile(_folder / "stderr.txt");
    EXPECT_NE(errors.find("Kesmar FATAL (16.7.1)"), std::string::npos) << errors;
    EXPECT_NE(errors.find("settings.xml file does not exist, exiting application. (read directory: " +
                          _folder.string() + "/)"),
              std::string::npos)
        << errors;
}

TEST_F(GameProgramTest, TheSampleRunsUntilAskedToCloseThenShutsDownCleanly) {
    fs::copy(SampleProject(), _folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove(_folder / "Config" / "Commands.xml");
    fs::copy_file(fs::path(KMR_SOURCE_DIR) / "data" / "Config" / "Commands.xml", _folder / "Config" / "Commands.xml");
    const pid_t pid = Start();
    ASSERT_GT(pid, 0);

    // Let it open its window and run its first script's lines, then ask it to close the way the
    // platform does (SDL turns SIGTERM into a quit request, as it does the window's close button).
    ASSERT_TRUE(WaitForLogLine("check: 1 start", std::chrono::seconds(60))) << ReadWholeFile(_folder / "stderr.txt");
    ::kill(pid, SIGTERM);

    EXPECT_EQ(WaitFor(pid, std::chrono::seconds(30)), 0) << ReadWholeFile(_folder / "stderr.txt");
    const std::string log = ReadWholeFile(_folder / "debug.txt");
    EXPECT_NE(log.find("exitEvent"), std::string::npos) << log;
    EXPECT_NE(log.find("CloseEngine"), std::string::npos) << log;
}

// Inputs that crashed or froze the game (each confirmed in a debugger): a regular-expression macro
// over a long line and a name pattern over a long name overflowed the stack, a backtracking name
// pattern and a looping Lua finalizer never ended, ten thousand nested conditions and a huge list
// took gigabytes, a deeply nested JSON file overflowed the stack. The game now reads past all of
// them and still closes when asked.
TEST_F(GameProgramTest, HostileScriptLinesNeitherCrashNorFreezeTheGame) {
    fs::copy(SampleProject(), _folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove(_folder / "Config" / "Commands.xml");
    fs::copy_file(fs::path(KMR_SOURCE_DIR) / "data" / "Config" / "Commands.xml", _folder / "Config" / "Commands.xml");
    std::string backtracking;
    for (int i = 0; i < 20; ++i) backtracking += "a*";
    std::string nested;
    for (int i = 0; i < 10000; ++i) nested += "if true ";
    // The JSON line comes before the macros, which would rewrite its path.
    const std::string script =
        "var j = kmCreateVarHashMapFromJson(\"Scripts/deep.json\")\n"
        "macro \"(a|b)*c\" \"Q\"\n"
        "SystemLog \"" + std::string(20000, 'a') + "c\"\n"
        "macro \"z.*q\" \"Q\"\n"
        "SystemLog \"" + std::string(30000, 'z') + "\"\n"
        "light " + std::string(50000, 'n') + " 0 0 5\n"
        "alpha n* 0\n"
        "light " + std::string(40, 'a') + " 0 0 5\n"
        "alpha " + backtracking + "b 0\n" +
        nested + "var r = 1\n"
        "var l = kmCreateVarList(2000000000)\n"
        "lua keep = setmetatable({}, {__gc = function() while true do end end})\n"
        "lua setmetatable({}, {__gc = function() while true do end end}) collectgarbage()\n"
        "SystemLog \"check: hostile lines read\"\n"
        "wait 100000\n";
    std::ofstream(_folder / "Data" / "Scripts" / "start.txt", std::ios::binary | std::ios::trunc) << script;
    std::ofstream(_folder / "Data" / "Scripts" / "deep.json", std::ios::binary | std::ios::trunc)
        << "{\"a\":" << std::string(30000, '[') << std::string(30000, ']') << "}";

    const pid_t pid = Start();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForLogLine("check: hostile lines read", std::chrono::seconds(240)))
        << ReadWholeFile(_folder / "stderr.txt");
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitFor(pid, std::chrono::seconds(60)), 0) << ReadWholeFile(_folder / "stderr.txt");
    const std::string log = ReadWholeFile(_folder / "debug.txt");
    for (const char* reported : {"commands nested more than 200 deep in one line",
                                 "the list would hold more than 1000000 elements",
                                 "json nested deeper than 256 levels at line 1",
                                 "pattern gave up after too many steps"}) {
        EXPECT_NE(log.find(reported), std::string::npos) << reported;
    }
}

} // namespace
} // namespace kmr::test
