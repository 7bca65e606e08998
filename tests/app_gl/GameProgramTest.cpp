// The stand-alone game as a player starts it: the executable in the project's own folder.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

    // Starts the game in its folder with stderr in "stderr.txt"; returns its process id. Each
    // entry of `environment` ("NAME=value", or "NAME" to remove it) changes the game's environment.
    pid_t Start(const std::vector<std::string>& environment = {}) {
        // Everything the child needs is prepared here: between fork and exec only plain system
        // calls are safe in a process with threads.
        std::vector<std::string> entries;
        for (char** e = environ; *e; ++e) entries.emplace_back(*e);
        for (const std::string& change : environment) {
            const std::string name = change.substr(0, change.find('='));
            std::erase_if(entries, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
            if (change.find('=') != std::string::npos) entries.push_back(change);
        }
        std::vector<char*> envp;
        for (std::string& e : entries) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string folder = _folder.string();
        const std::string errors = (_folder / "stderr.txt").string();
        const int errorsFd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (errorsFd < 0) return -1;
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(folder.c_str()) != 0 || ::dup2(errorsFd, 2) < 0) ::_exit(126);
            ::execle("./kesmar-game", "kesmar-game", static_cast<char*>(nullptr), envp.data());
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

// A bare X server (no window manager) for one test, on a display it picks itself; ended with the
// test. `display` is empty when it did not start.
class XServer {
public:
    XServer() {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        const std::string fd = std::to_string(ready[1]);
        _pid = ::fork();
        if (_pid == 0) {
            // The display number comes back on this descriptor once the server takes clients.
            ::fcntl(ready[1], F_SETFD, 0);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x800x24",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        if (_pid < 0) {
            ::close(ready[0]);
            return;
        }
        std::string number;
        char c = 0;
        while (::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(ready[0]);
        if (!number.empty()) display = ":" + number;
    }
    ~XServer() {
        if (_pid <= 0) return;
        ::kill(_pid, SIGTERM);
        ::waitpid(_pid, nullptr, 0);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    std::string display;

private:
    pid_t _pid = -1;
};

// The process id of a running (not ended) child of `parent` whose command line holds `argument`;
// 0 when there is none.
pid_t ChildWithArgument(pid_t parent, const std::string& argument) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadWholeFile(entry.path() / "stat");
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size()) continue;
        const char state = stat[close + 2];
        const long ppid = std::strtol(stat.c_str() + close + 4, nullptr, 10);
        if (ppid != parent || state == 'Z') continue;
        std::string command = ReadWholeFile(entry.path() / "cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        if (command.find(argument) != std::string::npos) return static_cast<pid_t>(std::stoi(name));
    }
    return 0;
}

bool Running(pid_t pid) {
    const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST_F(GameProgramTest, WithoutSettingsItShowsTheFatalMessageAndFails) {
    // A desktop may have zenity, which SDL runs for a box it cannot show itself; without a display
    // it fails while SDL reports the box as shown. The message reaches stderr all the same.
    const fs::path bin = _folder / "bin";
    fs::create_directories(bin);
    {
        std::ofstream zenity(bin / "zenity");
        zenity << "#!/bin/sh\necho 'cannot open display' >&2\nexit 1\n";
    }
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    const std::string failingZenityFirst = "PATH=" + bin.string() + ":" + std::getenv("PATH");

    struct Case {
        const char* what;
        std::vector<std::string> environment;
    };
    const Case cases[] = {
        {"as the tests run", {}},
        {"no display, a failing zenity", {failingZenityFirst, "SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}},
        {"a display nothing answers, a failing zenity",
         {failingZenityFirst, "SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY=kmr-no-such-display"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t pid = Start(c.environment);
        ASSERT_GT(pid, 0);
        const int status = WaitFor(pid, std::chrono::seconds(60));
        EXPECT_NE(status, 0);
        EXPECT_NE(status, -1);
        const std::string errors = ReadWholeFile(_folder / "stderr.txt");
        EXPECT_NE(errors.find("Kesmar FATAL (16.7.1)"), std::string::npos) << errors;
        EXPECT_NE(errors.find("settings.xml file does not exist, exiting application. (read directory: " +
                              _folder.string() + "/)"),
                  std::string::npos)
            << errors;
    }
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

// A game frozen as a restore left it when nothing turned it on again: rendering off, input
// locked, and a "close_signal" handler that could never be answered there. SIGTERM (which the
// platform turns into the same request as the window's close button) ends it at once.
TEST_F(GameProgramTest, AFrozenGameClosesAtOnceOnSigterm) {
    fs::copy(SampleProject(), _folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove(_folder / "Config" / "Commands.xml");
    fs::copy_file(fs::path(KMR_SOURCE_DIR) / "data" / "Config" / "Commands.xml", _folder / "Config" / "Commands.xml");
    WriteWholeFile(_folder / "Data" / "Scripts" / "start.txt",
                   "event close_signal after SystemLog \"check: the handler ran\"\n"
                   "allowRender false\n"
                   "inputLock true\n"
                   "SystemLog \"check: frozen\"\n"
                   "wait 1000000\n");
    const pid_t pid = Start();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForLogLine("check: frozen", std::chrono::seconds(60))) << ReadWholeFile(_folder / "stderr.txt");
    // A few frames in the frozen state first.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const auto asked = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    // The engine's shut-down begins with this line; what follows (every manager destroyed, and
    // here the sanitizers' own checks at exit) is no longer the game running on.
    const bool closing = WaitForLogLine("CloseEngine", std::chrono::seconds(30));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    EXPECT_TRUE(closing);
    // Typically 80 to 170 ms here under the sanitizers; the bound leaves room for a machine busy
    // with other builds, where one frame of the software renderer can take a second. That the
    // close comes in the tick after the request is AppStartupTest's.
    EXPECT_LT(took.count(), 5000) << "the engine began to close " << took.count() << " ms after SIGTERM";
    EXPECT_EQ(WaitFor(pid, std::chrono::seconds(30)), 0) << ReadWholeFile(_folder / "stderr.txt");
    const std::string log = ReadWholeFile(_folder / "debug.txt");
    EXPECT_NE(log.find("close requested while the game takes no input. closing."), std::string::npos)
        << log;
    // As a line of its own: the script's text may show inside other lines (a slow line's timing).
    EXPECT_EQ(log.find("\ncheck: the handler ran"), std::string::npos) << log;
    EXPECT_NE(log.find("CloseEngine"), std::string::npos) << log;
}

// Long work inside one line (a macro that backtracks over every line read) gives way to SIGTERM:
// the game closes within a second or so instead of when the work is done, minutes later.
TEST_F(GameProgramTest, LongRegexWorkEndsOnSigterm) {
    std::string lookaheads;
    for (int i = 0; i < 5000; ++i) lookaheads += "(?=)";
    for (int i = 0; i < 44000; ++i) lookaheads += "()";
    const std::string longLine(1'000'000, 'a');
    // Lines that differ: a macro that gave up on a text is not tried on the same text again.
    std::string distinctLines;
    for (int i = 0; i < 200; ++i) distinctLines += "var v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    struct Case {
        const char* what;
        std::string script;
    };
    const Case cases[] = {
        {"thousands of empty lookaheads and groups",
         "macro \"" + lookaheads + "\" \"x\"\nSystemLog \"check: busy\"\n" + distinctLines + "wait 1000000\n"},
        {"a backreference over a long line",
         "macro \"(a*)\\1*b\" \"x\"\nSystemLog \"check: busy\"\n" + [&] {
             std::string lines;
             for (int i = 0; i < 200; ++i) lines += longLine + std::to_string(i) + "\n";
             return lines;
         }() + "wait 1000000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(_folder)) {
            if (entry.path().filename() != "kesmar-game") fs::remove_all(entry.path());
        }
        fs::copy(SampleProject(), _folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove(_folder / "Config" / "Commands.xml");
        fs::copy_file(fs::path(KMR_SOURCE_DIR) / "data" / "Config" / "Commands.xml", _folder / "Config" / "Commands.xml");
        WriteWholeFile(_folder / "Data" / "Scripts" / "start.txt", c.script);
        const pid_t pid = Start();
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitForLogLine("check: busy", std::chrono::seconds(120))) << ReadWholeFile(_folder / "stderr.txt");
        // Well into the lines that each take the macro's whole step budget.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        const auto asked = std::chrono::steady_clock::now();
        ::kill(pid, SIGTERM);
        const bool closing = WaitForLogLine("CloseEngine", std::chrono::seconds(60));
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
        EXPECT_TRUE(closing);
        // Well under a second on an idle machine, also under the sanitizers; the bound leaves room
        // for a machine busy with other builds.
        EXPECT_LT(took.count(), 5000) << "the engine began to close " << took.count() << " ms after SIGTERM";
        std::printf("%s: closing began %lld ms after SIGTERM\n", c.what, static_cast<long long>(took.count()));
        EXPECT_EQ(WaitFor(pid, std::chrono::seconds(60)), 0) << ReadWholeFile(_folder / "stderr.txt");
    }
}

// Each row a copy of the sample with one bad input: the game neither crashes nor hangs, the one
// fault is one box naming the file (or the setting and its allowed values), and the box is
// "FATAL" exactly when the game stops.
TEST_F(GameProgramTest, EachBadInputIsOneBoxNamingItTitledByWhetherTheGameStops) {
    const std::string garbage = "this is no file of its kind\n";
    struct Case {
        const char* what;
        const char* file;  // under Data/, written with garbage; empty for none
        const char* line;  // the start script's first line; empty keeps the sample's script
        std::string (*settings)(std::string);
        bool removeCommandFile;
        const char* named;
        bool stops;
        // A first run of this script saves slot 1, then the file under Data/ goes (a project
        // updated after the player saved); empty for none. The row's line then loads the slot.
        const char* saving = "";
        const char* goneAfterSave = "";
    };
    const auto same = [](std::string text) { return text; };
    const Case cases[] = {
        {"picture", "Images/bad.png", "cg bad bad.png 10 10 1", same, false, "/images/bad.png", false},
        {"sound", "BGM/bad.wav", "bgm bad.wav", same, false, "/bgm/bad.wav", false},
        {"map", "Maps/bad.json", "tilemap town bad.json 512 296 5 1", same, false, "/maps/bad.json", false},
        {"font", "Fonts/bad.ttf", "text t 10 10 5 bad.ttf 30 \"hello\"", same, false, "/fonts/bad.ttf", false},
        {"model", "Models/bad.glb", "model ball bad.glb 640 360 5", same, false, "/models/bad.glb", false},
        {"film", "Movies/bad.mpg", "movie film bad.mpg 640 360 30", same, false, "/movies/bad.mpg", false},
        {"settings value", "", "",
         [](std::string text) { return text.replace(text.find("Width=\"1280\""), 12, "Width=\"0\""); }, false,
         "settings.xml: Width '0' is not a whole number from 16 to 16384", true},
        {"missing start script", "", "",
         [](std::string text) {
             return text.replace(text.find("InitialScript=\"start.txt\""), 25, "InitialScript=\"gone.txt\"");
         },
         false, "settings.xml: InitialScript 'gone.txt' could not be read", true},
        {"missing command file", "", "", same, true, "the command file 'Config/Commands.xml' could not be read", true},
        // An object a save cannot rebuild refuses the whole load, naming the object and the file.
        {"a saved picture that is gone", "", "load 1", same, false,
         "object 'hill': CSpriteAnimationCtrl could not be read: saved picture 'clouds.png' could not be loaded", false,
         "cg hill clouds.png 10 10 1\n", "Images/clouds.png"},
        {"a saved music whose file is gone", "", "load 1", same, false, "/bgm/evening.wav", false,
         "bgm evening.wav repeat\n", "BGM/evening.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(_folder)) {
            if (entry.path().filename() != "kesmar-game") fs::remove_all(entry.path());
        }
        fs::copy(SampleProject(), _folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove(_folder / "Config" / "Commands.xml");
        if (!c.removeCommandFile) {
            fs::copy_file(fs::path(KMR_SOURCE_DIR) / "data" / "Config" / "Commands.xml", _folder / "Config" / "Commands.xml");
        }
        if (*c.saving) {
            const std::string settings = ReadWholeFile(_folder / "settings.xml");
            std::string making = settings;
            making.replace(making.find("InitialScript=\"start.txt\""), 25, "InitialScript=\"make.txt\"");
            WriteWholeFile(_folder / "settings.xml", making);
            // The load handler is saved with the game: the load says so as the row's line would.
            WriteWholeFile(_folder / "Data" / "Scripts" / "make.txt",
                           std::string("event load after SystemLog \"check: read on\"\n") + c.saving +
                               "save 1\nSystemLog \"check: saved\"\nwait 1000000\n");
            const pid_t maker = Start();
            ASSERT_GT(maker, 0);
            EXPECT_TRUE(WaitForLogLine("\ncheck: saved", std::chrono::seconds(60))) << ReadWholeFile(_folder / "stderr.txt");
            ::kill(maker, SIGTERM);
            EXPECT_EQ(WaitFor(maker, std::chrono::seconds(30)), 0);
            WriteWholeFile(_folder / "settings.xml", settings);
            fs::remove(_folder / "Data" / c.goneAfterSave);
        }
        WriteWholeFile(_folder / "settings.xml", c.settings(ReadWholeFile(_folder / "settings.xml")));
        if (*c.file) WriteWholeFile(_folder / "Data" / c.file, garbage);
        if (*c.line) {
            WriteWholeFile(_folder / "Data" / "Scripts" / "start.txt",
                           std::string(c.line) + "\nSystemLog \"check: read on\"\nwait 1000000\n");
        }

        const pid_t pid = Start();
        ASSERT_GT(pid, 0);
        int status = 0;
        if (c.stops) {
            status = WaitFor(pid, std::chrono::seconds(60));
        } else {
            EXPECT_TRUE(WaitForLogLine("\ncheck: read on", std::chrono::seconds(60)))
                << ReadWholeFile(_folder / "stderr.txt");
            // The error box comes from the engine thread's queue, within a tick or two.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (ReadWholeFile(_folder / "stderr.txt").find("[message box]") == std::string::npos &&
                   std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(pid, SIGTERM);
            status = WaitFor(pid, std::chrono::seconds(30));
        }
        const std::string errors = ReadWholeFile(_folder / "stderr.txt");
        EXPECT_EQ(status, c.stops ? 1 : 0) << errors;

        std::vector<std::string> boxes;
        for (std::size_t at = errors.find("[message box] "); at != std::string::npos;
             at = errors.find("[message box] ", at + 1)) {
            boxes.push_back(errors.substr(at, errors.find("[message box] ", at + 1) - at));
        }
        ASSERT_EQ(boxes.size(), 1u) << errors;
        const std::string title = c.stops ? "[message box] Kesmar FATAL (16.7.1)" : "[message box] Kesmar ERROR (16.7.1)";
        EXPECT_EQ(boxes[0].rfind(title, 0), 0u) << boxes[0];
        EXPECT_NE(boxes[0].find(c.named), std::string::npos) << boxes[0];
    }
}

// A player may move a save between machines with and without a sound device: a save made with
// music loads on either without any box, and the other way round (that the music plays again
// where sound works is MusicTest's). "none" leaves OpenAL without any device, as a machine
// without a sound card; "null" is a device that plays into nothing.
TEST_F(GameProgramTest, ASaveWithMusicLoadsWithoutABoxWithOrWithoutASoundDevice) {
    struct Case {
        const char* what;
        const char* madeWith;
        const char* loadedWith;
    };
    const Case cases[] = {
        {"made with sound, loaded without a device", "ALSOFT_DRIVERS=null", "ALSOFT_DRIVERS=none"},
        {"made without a device, loaded with sound", "ALSOFT_DRIVERS=none", "ALSOFT_DRIVERS=null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(_folder)) {
            if (entry.path().filename() != "kesmar-game") fs::remove_all(entry.path());
        }
        fs::copy(SampleProject(), _folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove(_folder / "Config" / "Commands.xml");
        fs::copy_file(fs::path(KMR_SOURCE_DIR) / "data" / "Config" / "Commands.xml", _folder / "Config" / "Commands.xml");
        const std::string settings = ReadWholeFile(_folder / "settings.xml");
        std::string making = settings;
        making.replace(making.find("InitialScript=\"start.txt\""), 25, "InitialScript=\"make.txt\"");
        // The load handler is saved with the game, so it is registered before the save.
        WriteWholeFile(_folder / "Data" / "Scripts" / "make.txt",
                       "event load after SystemLog \"check: loaded\"\n"
                       "bgm evening.wav repeat\n"
                       "save 1\n"
                       "SystemLog \"check: saved\"\n"
                       "wait 1000000\n");
        WriteWholeFile(_folder / "Data" / "Scripts" / "start.txt", "load 1\nwait 1000000\n");

        for (int run = 0; run < 2; ++run) {
            const bool load = run == 1;
            WriteWholeFile(_folder / "settings.xml", load ? settings : making);
            const pid_t pid = Start({load ? c.loadedWith : c.madeWith});
            ASSERT_GT(pid, 0);
            EXPECT_TRUE(WaitForLogLine(load ? "\ncheck: loaded" : "\ncheck: saved", std::chrono::seconds(60)))
                << ReadWholeFile(_folder / "stderr.txt") << ReadWholeFile(_folder / "debug.txt");
            // Any box would come within a tick or two.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ::kill(pid, SIGTERM);
            EXPECT_EQ(WaitFor(pid, std::chrono::seconds(30)), 0) << ReadWholeFile(_folder / "stderr.txt");
            const std::string errors = ReadWholeFile(_folder / "stderr.txt");
            EXPECT_EQ(errors.find("[message box]"), std::string::npos) << (load ? "load: " : "save: ") << errors;
            const std::string log = ReadWholeFile(_folder / "debug.txt");
            EXPECT_EQ(log.find("FAILED CHECK"), std::string::npos) << log;
            const bool withoutDevice = std::string(load ? c.loadedWith : c.madeWith).ends_with("none");
            EXPECT_EQ(log.find("no sound device: the game plays without sound.") != std::string::npos, withoutDevice)
                << log;
        }
    }
}

// A box must never hold the player: under a bare X server (where a forked copy of the game
// could wait for ever on a lock before showing anything) the box shows in a helper program of
// its own, and SIGTERM (the platform's close request, as the window's close button) closes it
// unanswered and ends the game, the error box of a running game as the fatal box of a start-up.
// The box is SDL's first choice, zenity, here one that stays open until it is ended (an X
// server without fonts shows no box of SDL's own).
TEST_F(GameProgramTest, SigtermClosesAnOpenBoxAndEndsTheGame) {
    XServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    const fs::path bin = fs::temp_directory_path() / ("kmr_open_zenity_" + std::to_string(::getpid()));
    fs::create_directories(bin);
    {
        std::ofstream zenity(bin / "zenity");
        zenity << "#!/bin/sh\nexec sleep 120\n";
    }
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    const std::string openZenityFirst = "PATH=" + bin.string() + ":" + std::getenv("PATH");
    struct Case {
        const char* what;
        bool fatal;
    };
    const Case cases[] = {{"an error box while the game runs", false}, {"a fatal box at start-up", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(_folder)) {
            if (entry.path().filename() != "kesmar-game") fs::remove_all(entry.path());
        }
        fs::copy(SampleProject(), _folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove(_folder / "Config" / "Commands.xml");
        fs::copy_file(fs::path(KMR_SOURCE_DIR) / "data" / "Config" / "Commands.xml", _folder / "Config" / "Commands.xml");
        if (c.fatal) {
            std::string settings = ReadWholeFile(_folder / "settings.xml");
            WriteWholeFile(_folder / "settings.xml", settings.replace(settings.find("Width=\"1280\""), 12, "Width=\"0\""));
        } else {
            WriteWholeFile(_folder / "Data" / "Images" / "bad.png", "this is no picture\n");
            WriteWholeFile(_folder / "Data" / "Scripts" / "start.txt",
                           "event close_signal after SystemLog \"check: the handler ran\"\n"
                           "cg bad bad.png 10 10 1\nSystemLog \"check: read on\"\nwait 1000000\n");
        }
        const pid_t pid = Start({"SDL_VIDEODRIVER=x11", "DISPLAY=" + x.display, "WAYLAND_DISPLAY", openZenityFirst});
        ASSERT_GT(pid, 0);

        pid_t helper = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(helper = ChildWithArgument(pid, "--kmr-message-box-helper")) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_NE(helper, 0) << ReadWholeFile(_folder / "stderr.txt");
        pid_t box = 0;
        while (!(box = ChildWithArgument(helper, "sleep")) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_NE(box, 0) << ReadWholeFile(_folder / "stderr.txt");
        // The box stays open while nobody answers it, and the game with it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(Running(box));
        ASSERT_TRUE(Running(pid));

        const auto asked = std::chrono::steady_clock::now();
        ::kill(pid, SIGTERM);
        while (Running(helper) && std::chrono::steady_clock::now() - asked < std::chrono::seconds(30)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const auto boxClosed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
        // Typically 20 to 60 ms here: the box's wait looks for a close request every 20 ms.
        EXPECT_LT(boxClosed.count(), 1000) << "the box closed " << boxClosed.count() << " ms after SIGTERM";
        // The box's own program went with its helper.
        EXPECT_FALSE(Running(box));
        if (!c.fatal) {
            // The engine's shut-down begins with this line (see AFrozenGameClosesAtOnceOnSigterm
            // for the bound), also when the script has a "close_signal" handler.
            EXPECT_TRUE(WaitForLogLine("CloseEngine", std::chrono::seconds(30)));
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
            EXPECT_LT(took.count(), 5000) << "the engine began to close " << took.count() << " ms after SIGTERM";
        }
        const int status = WaitFor(pid, std::chrono::seconds(30));
        EXPECT_EQ(status, c.fatal ? 1 : 0) << ReadWholeFile(_folder / "stderr.txt");
        // Unanswered, the box is written out, so nothing is lost.
        const std::string errors = ReadWholeFile(_folder / "stderr.txt");
        EXPECT_NE(errors.find(c.fatal ? "[message box] Kesmar FATAL" : "[message box] Kesmar ERROR"), std::string::npos)
            << errors;
        if (!c.fatal) {
            EXPECT_NE(ReadWholeFile(_folder / "debug.txt").find("close requested while a message box was open. closing."),
                      std::string::npos);
        }
    }
    fs::remove_all(bin);
}

} // namespace
} // namespace kmr::test
