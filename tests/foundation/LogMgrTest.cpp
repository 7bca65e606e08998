#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/LogHost.h"
#include "foundation/LogMgr.h"
#include "foundation/ScriptPlace.h"
#include "foundation/StreamLoadMgr.h"
#include "platform/diag.h"
#include "platform/os.h"

namespace fs = std::filesystem;
using kmr::CLogMgr;

namespace {

// Stands in for the core: every answer the log manager asks for, and a record of the boxes.
class FakeHost : public kmr::LogHost {
public:
    int RunMode() const override { return runMode.load(); }
    std::thread::id CoreThreadId() const override { return coreThread.load(); }
    bool GamePlayMode() const override { return gamePlay.load(); }
    bool IsTextSkipping() const override { return skipping.load(); }
    bool CoreExists() const override { return coreExists.load(); }
    std::wstring ParserStackText() const override { return stack; }
    void ShowErrorMessage(const std::string& utf8) override {
        {
            std::lock_guard lock(mutex);
            errorBoxes.push_back(utf8);
        }
        if (onErrorBox) onErrorBox(utf8);
    }
    void ShowFatalMessage(const std::string& utf8) override {
        std::lock_guard lock(mutex);
        fatalBoxes.push_back(utf8);
    }

    std::vector<std::string> ErrorBoxes() {
        std::lock_guard lock(mutex);
        return errorBoxes;
    }
    std::vector<std::string> FatalBoxes() {
        std::lock_guard lock(mutex);
        return fatalBoxes;
    }

    std::atomic<int> runMode{2};
    std::atomic<std::thread::id> coreThread{std::this_thread::get_id()};
    std::atomic<bool> gamePlay{false};
    std::atomic<bool> skipping{false};
    std::atomic<bool> coreExists{false};
    std::wstring stack;
    std::function<void(const std::string&)> onErrorBox;

private:
    std::mutex mutex;
    std::vector<std::string> errorBoxes;
    std::vector<std::string> fatalBoxes;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A project folder with "settings.xml" in the read directory, a separate write directory, the
// stream loader on them, the fake core installed and the debugger output recorded.
class LogMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = fs::temp_directory_path() /
               (std::string("kmr_log_") + info->test_suite_name() + "_" + info->name() + "_" +
                std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "read");
        fs::create_directories(root / "write");
        kmr::platform::os::setDebugOutputSink([this](std::string_view utf8) {
            std::lock_guard lock(debugMutex);
            debugOutput.append(utf8);
        });
        kmr::SetLogHost(&host);
    }

    void TearDown() override {
        CLogMgr::DestroyInstance();
        kmr::CStreamLoadMgr::DestroyInstance();
        NHelperXML::ResetCachedState();
        kmr::SetLogHost(nullptr);
        kmr::platform::os::setDebugOutputSink({});
        kmr::LogClock::SetNowFunction(nullptr);
        fs::remove_all(root);
    }

    void WriteSettings(const std::string& attributes) {
        fs::remove(root / "write" / "settings.xml"); // the user's copy would win over the project's
        std::ofstream(root / "read" / "settings.xml")
            << "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<Settings NovelTitle=\"t\" " << attributes
            << "/>\n\t<GameSettings/>\n</Quintaro>\n";
    }

    CLogMgr& StartLog(const std::string& attributes = "disableDebugLog=\"false\" logDuringSkip=\"false\"") {
        WriteSettings(attributes);
        return StartLogWithoutSettings();
    }

    CLogMgr& StartLogWithoutSettings() {
        kmr::CStreamLoadMgr::CreateInstance(std::uint8_t{1});
        EXPECT_TRUE(kmr::CStreamLoadMgr::GetInstance().Init(Dir("read"), Dir("write")));
        return CLogMgr::CreateInstance(kmr::CStreamLoadMgr::GetInstance());
    }

    // Ends the log manager (its queue is written out) and the stream loader, for the next start.
    void StopLog() {
        CLogMgr::DestroyInstance();
        kmr::CStreamLoadMgr::DestroyInstance();
        NHelperXML::ResetCachedState();
    }

    // Waits until every line queued so far is written.
    static void Flush() { EXPECT_TRUE(CLogMgr::GetInstance().Flush(std::chrono::seconds(30))); }

    std::wstring Dir(const char* name) const { return (root / name).wstring() + L"/"; }
    fs::path LogPath() const { return root / "write" / "debug.txt"; }
    std::string LogFile() const { return ReadFile(LogPath()); }
    std::string DebugOutput() {
        std::lock_guard lock(debugMutex);
        return debugOutput;
    }

    fs::path root;
    FakeHost host;
    std::mutex debugMutex;
    std::string debugOutput;
};

// "dd-mm-yyyy hh:mm:ss"
bool IsLogTime(const std::string& text) {
    const std::string shape = "00-00-0000 00:00:00";
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == '0' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

} // namespace

TEST_F(LogMgrTest, FileBeginsWithHeaderAndEndsWithGoodbye) {
    StartLog();
    KMR_LOG_INFO(L"first message");
    StopLog();
    const std::string text = LogFile();
    const std::string created = "log created (d-m-y): ";
    ASSERT_EQ(text.rfind(created, 0), 0u) << text;
    const size_t timeEnd = text.find('\n');
    EXPECT_TRUE(IsLogTime(text.substr(created.size(), timeEnd - created.size()))) << text;
    const std::string rest = "filepath: " + (root / "write" / "debug.txt").string() + " \n\n" +
                             "Core Version: 16.7.1\n"
                             "Engine Usage: 2\n"
                             "first message\n"
                             "destroying CLogMgr\n";
    EXPECT_EQ(text.substr(timeEnd + 1), rest);
}

// The editor's engine and a game started in its folder share "debug.txt": when the other
// program starts, it empties the file under this one. Lines written afterwards follow what the
// file holds then; none may land at the old offset behind a run of NUL bytes.
TEST_F(LogMgrTest, AFileEmptiedByAnotherProgramGetsNoHoles) {
    StartLog();
    for (int i = 0; i < 50; ++i) KMR_LOG_INFO(L"before the other program started {}", i);
    Flush();
    ASSERT_GT(fs::file_size(LogPath()), 1000u);

    // The other program's start: the file emptied, its first line written.
    std::ofstream(LogPath(), std::ios::out | std::ios::trunc | std::ios::binary) << "the other program\n";
    KMR_LOG_INFO(L"after it started");
    Flush();
    {
        // And its later lines, appended as this log appends.
        std::ofstream(LogPath(), std::ios::out | std::ios::app | std::ios::binary) << "the other program again\n";
    }
    KMR_LOG_INFO(L"last line");
    StopLog();

    const std::string text = LogFile();
    EXPECT_EQ(text.find('\0'), std::string::npos) << "NUL bytes in the log";
    EXPECT_EQ(text, "the other program\nafter it started\nthe other program again\nlast line\ndestroying CLogMgr\n");
}

// The file keeps its head up to the bound; one note then says lines were dropped, and the
// lines go on to the debugger output.
TEST_F(LogMgrTest, TheFileStopsAtItsBoundWithANote) {
    StartLog("disableDebugLog=\"false\" logDuringSkip=\"false\" MaxLogFileMB=\"1\"");
    const std::wstring line(1000, L'x');
    for (int i = 0; i < 3000; ++i) KMR_LOG_INFO(L"{} {}", i, line);
    StopLog();
    const std::string text = LogFile();
    EXPECT_LE(text.size(), std::size_t{1} << 20 | 4096);
    EXPECT_GT(text.size(), (std::size_t{1} << 20) - 2000);
    EXPECT_NE(text.find("0 xxx"), std::string::npos) << "the head is kept";
    EXPECT_EQ(text.find("2999 xxx"), std::string::npos);
    EXPECT_EQ(CountOf(text, "[log] debug.txt reached its bound of 1 MiB; the lines after this one were dropped "
                            "(setting MaxLogFileMB of settings.xml)"),
              1u);
    EXPECT_NE(DebugOutput().find("2999 xxx"), std::string::npos);
}

TEST_F(LogMgrTest, ABoundOutsideItsRangeIsNamedAndTheDefaultUsed) {
    StartLog("disableDebugLog=\"false\" logDuringSkip=\"false\" MaxLogFileMB=\"-5\"");
    KMR_LOG_INFO(L"written");
    StopLog();
    EXPECT_NE(LogFile().find("(warning) settings.xml: \"MaxLogFileMB\" of <Settings> is '-5'; it must be a whole "
                             "number from 1 to 4096. using 64"),
              std::string::npos)
        << LogFile();
    EXPECT_NE(LogFile().find("written\n"), std::string::npos);
}

TEST_F(LogMgrTest, NulBytesNeverReachTheLog) {
    StartLog();
    KMR_LOG_ERROR(L"no such file: '{}'", std::wstring(L"a\0b.png", 7));
    StopLog();
    const std::string text = LogFile();
    EXPECT_EQ(text.find('\0'), std::string::npos) << "NUL bytes in the log";
    EXPECT_NE(text.find("no such file: 'a\\0b.png'"), std::string::npos) << text;
    EXPECT_EQ(DebugOutput().find('\0'), std::string::npos);
}

TEST_F(LogMgrTest, MissingSettingsAreAddedEmptyAndReadAsFalse) {
    StartLog("");
    KMR_LOG_INFO(L"written");
    StopLog();
    EXPECT_NE(LogFile().find("written\n"), std::string::npos);
    // The settings are written back to the write directory with both attributes present.
    const std::string saved = ReadFile(root / "write" / "settings.xml");
    EXPECT_NE(saved.find("disableDebugLog=\"\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("logDuringSkip=\"\""), std::string::npos) << saved;
}

TEST_F(LogMgrTest, WithoutSettingsTheLogStaysInactive) {
    CLogMgr& log = StartLogWithoutSettings();
    EXPECT_FALSE(log.IsActive());
    KMR_LOG_INFO(L"nowhere");
    EXPECT_FALSE(fs::exists(LogPath()));
    EXPECT_EQ(log.TakeMemoryLog(true), L"");
    // Errors still reach the user while a novel is played.
    host.gamePlay = true;
    host.coreExists = true;
    KMR_LOG_ERROR(L"still shown");
    ASSERT_EQ(host.ErrorBoxes().size(), 1u);
    EXPECT_NE(host.ErrorBoxes()[0].find("still shown"), std::string::npos);
}

TEST_F(LogMgrTest, UnwritableFileKeepsMemoryLogAndDebugOutput) {
    StartLog();
    StopLog();
    fs::remove(LogPath());
    fs::create_directory(LogPath()); // a folder in the file's place cannot be opened for writing
    CLogMgr& log = StartLog();
    KMR_LOG_INFO(L"kept in memory");
    Flush();
    EXPECT_NE(log.TakeMemoryLog(false).find(L"kept in memory\n"), std::wstring::npos);
    EXPECT_NE(DebugOutput().find("kept in memory\n"), std::string::npos);
}

TEST_F(LogMgrTest, LineBreaksAndWarningPrefix) {
    struct Case { kmr::LogLevel level; const wchar_t* text; const char* written; };
    const Case cases[] = {
        {kmr::LOG_INFO, L"no break", "\nno break\n"},
        {kmr::LOG_INFO, L"one break\n", "\none break\n"},
        {kmr::LOG_WARNING, L"careful", "\n(warning) careful\n"},
        {kmr::LOG_ERROR, L"broken", "\nbroken\n"},
    };
    CLogMgr& log = StartLog();
    for (const auto& c : cases) log.Log(std::wstring(c.text), c.level);
    log.Log(std::wstring(), kmr::LOG_INFO); // an empty text is ignored completely
    StopLog();
    const std::string text = LogFile();
    for (const auto& c : cases) EXPECT_EQ(CountOf(text, c.written), 1u) << c.written;
    EXPECT_EQ(text.find("one break\n\n"), std::string::npos);
    EXPECT_EQ(text.find("\n\ndestroying"), std::string::npos);
}

TEST_F(LogMgrTest, WhereEachLineGoes) {
    struct Case {
        const char* name;
        const char* settings;
        int runMode;
        bool gamePlay;
        bool skipping;
        kmr::LogLevel level;
        bool inFile;
        bool inMemory;
    };
    const char* plain = "disableDebugLog=\"false\" logDuringSkip=\"false\"";
    const Case cases[] = {
        {"editor info", plain, 2, false, false, kmr::LOG_INFO, true, true},
        {"debugger only", plain, 2, false, false, kmr::LOG_DEBUG, false, false},
        {"tool mode", plain, 3, false, false, kmr::LOG_INFO, false, false},
        {"tool mode error", plain, 3, false, false, kmr::LOG_ERROR, false, false},
        {"stand-alone game", plain, 1, false, false, kmr::LOG_INFO, true, false},
        {"skipping info", plain, 2, true, true, kmr::LOG_INFO, false, false},
        {"skipping warning", plain, 2, true, true, kmr::LOG_WARNING, false, false},
        {"skipping error", plain, 2, true, true, kmr::LOG_ERROR, true, true},
        {"skipping outside play", plain, 2, false, true, kmr::LOG_INFO, true, true},
        {"skipping, logDuringSkip", "logDuringSkip=\"true\"", 2, true, true, kmr::LOG_INFO, true, true},
        {"file off", "disableDebugLog=\"true\"", 2, false, false, kmr::LOG_INFO, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.runMode = c.runMode;
        host.gamePlay = c.gamePlay;
        host.skipping = c.skipping;
        fs::remove(LogPath()); // with the file off, the last case's file would stay behind
        CLogMgr& log = StartLog(c.settings);
        const std::wstring message = L"message of " + NHelper::Utf8ToWString(c.name);
        log.Log(message, c.level);
        Flush();
        const std::wstring memory = log.TakeMemoryLog(true);
        StopLog();
        const std::string expected = NHelper::WStringToUtf8(message) + "\n";
        EXPECT_EQ(LogFile().find(expected) != std::string::npos, c.inFile);
        EXPECT_EQ(memory.find(message) != std::wstring::npos, c.inMemory);
        // Every queued line reaches the debugger output, whatever the file rules say.
        EXPECT_NE(DebugOutput().find(expected), std::string::npos);
    }
}

TEST_F(LogMgrTest, ToolModeWritesNoLineAtAll) {
    host.runMode = 3;
    StartLog();
    KMR_LOG_INFO(L"anything");
    StopLog();
    EXPECT_EQ(LogFile(), "");
}

TEST_F(LogMgrTest, EditorTakesTheMemoryLog) {
    CLogMgr& log = StartLog();
    Flush();
    log.TakeMemoryLog(true); // the header lines
    KMR_LOG_INFO(L"one");
    KMR_LOG_WARNING(L"two");
    Flush();
    EXPECT_EQ(log.TakeMemoryLog(false), L"one\n(warning) two\n");
    EXPECT_EQ(log.TakeMemoryLog(true), L"one\n(warning) two\n");
    EXPECT_EQ(log.TakeMemoryLog(true), L"");
}

TEST_F(LogMgrTest, MutedLogQueuesNothing) {
    CLogMgr& log = StartLog();
    log.SetActive(false);
    KMR_LOG_INFO(L"while muted");
    log.SetActive(true);
    KMR_LOG_INFO(L"unmuted");
    StopLog();
    EXPECT_EQ(LogFile().find("while muted"), std::string::npos);
    EXPECT_EQ(DebugOutput().find("while muted"), std::string::npos);
    EXPECT_NE(LogFile().find("unmuted\n"), std::string::npos);
}

TEST_F(LogMgrTest, LibraryOutputIsWrittenBeforeTheNextMessage) {
    StartLog();
    kmr::platform::Debug{} << "library says" << 42;
    kmr::platform::Warning{} << "library warns";
    kmr::platform::Error{} << "library fails";
    KMR_LOG_INFO(L"next message");
    // Output of other threads is not the engine's to capture.
    std::ostringstream elsewhere;
    std::thread([&] {
        kmr::platform::Debug redirect{&elsewhere};
        kmr::platform::Debug{} << "other thread";
        KMR_LOG_INFO(L"logged elsewhere");
    }).join();
    StopLog();
    const std::string text = LogFile();
    EXPECT_NE(text.find("\n<<extern>>\nlibrary says 42\nlibrary warns\n\n"
                        "\n<<extern>>\nlibrary fails\n\n"
                        "next message\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("other thread\n"), std::string::npos);
    EXPECT_NE(text.find("logged elsewhere\n"), std::string::npos);
    EXPECT_EQ(elsewhere.str(), "other thread\n");
}

TEST_F(LogMgrTest, LibraryOutputReturnsToItsFormerTargetAfterShutDown) {
    std::ostringstream former;
    kmr::platform::Debug outer{&former};
    StartLog();
    kmr::platform::Debug{} << "captured";
    StopLog();
    kmr::platform::Debug{} << "after";
    const std::string formerText = former.str();
    EXPECT_EQ(formerText.find("captured"), std::string::npos) << formerText;
    EXPECT_EQ(formerText.substr(formerText.size() - 6), "after\n") << formerText;
    EXPECT_NE(LogFile().find("<<extern>>\ncaptured\n"), std::string::npos);
}

// A library may end the process while the game runs (the display connection lost): the exit
// destroys the log manager and the file's other statics in no set order, and must not crash.
TEST_F(LogMgrTest, AProcessEndedWhileTheLogRunsExitsWithItsOwnStatus) {
    // A fresh process: a forked copy would inherit the locks of earlier tests' threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StartLog();
            kmr::platform::Debug{} << "captured";
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST_F(LogMgrTest, ErrorsAreShownOnlyInPlayMode) {
    host.coreExists = true;
    host.stack = L"[Stack]\nmain.txt:3\n";
    StartLog();
    KMR_LOG_ERROR(L"while editing");
    EXPECT_TRUE(host.ErrorBoxes().empty());

    host.gamePlay = true;
    KMR_LOG_ERROR(L"during play");
    ASSERT_EQ(host.ErrorBoxes().size(), 1u);
    EXPECT_EQ(host.ErrorBoxes()[0], std::string("[Kesmar] \nduring play\n\n\n[Stack]\nmain.txt:3\nSupport: the log debug.txt in the "
                                                    "game's folder; README.md, section \"Troubleshooting\""));
    StopLog();
    EXPECT_NE(LogFile().find("while editing\n"), std::string::npos);
}

TEST_F(LogMgrTest, ErrorsRaisedWhileAScriptLineRunsNameItsPlace) {
    host.coreExists = true;
    host.gamePlay = true;
    StartLog();
    {
        kmr::ScriptPlaceScope place(L"scripts/start.txt:12");
        KMR_LOG_ERROR(L"no such image");
        KMR_LOG_ERROR("narrow {}", "text");
        // Already named: not named twice.
        KMR_LOG_ERROR(L"scripts/start.txt:12: said by itself");
        KMR_LOG_WARNING(L"only a warning");
        KMR_LOG_INFO(L"only news");
        {
            // An inner place holds while it is set; the outer one comes back after it.
            kmr::ScriptPlaceScope inner(L"scripts/other.txt:3");
            KMR_LOG_ERROR(L"inner error");
        }
        KMR_LOG_ERROR(L"outer again");
        kmr::ReportFailedCheck("a > b", "x.cpp", 1, "F", std::string());
    }
    KMR_LOG_ERROR(L"after the line");
    EXPECT_EQ(kmr::CurrentScriptPlace(), L"");
    StopLog();

    const std::string file = LogFile();
    for (const char* line : {"scripts/start.txt:12: no such image\n", "scripts/start.txt:12: narrow text\n",
                             "scripts/start.txt:12: said by itself\n", "(warning) only a warning\n", "only news\n",
                             "scripts/other.txt:3: inner error\n", "scripts/start.txt:12: outer again\n",
                             "\nafter the line\n", "SCRIPT: scripts/start.txt:12\n"}) {
        EXPECT_NE(file.find(line), std::string::npos) << line << "\n" << file;
    }
    EXPECT_EQ(file.find("12: scripts/start.txt:12"), std::string::npos) << file;
    EXPECT_EQ(file.find(":12: only"), std::string::npos) << file;
    // The message box says the same.
    const auto boxes = host.ErrorBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].rfind("[Kesmar] \nscripts/start.txt:12: no such image\n", 0), 0u) << boxes[0];
}

TEST_F(LogMgrTest, ErrorsBeforeTheRunModeIsSetAreNotQueued) {
    host.runMode = 0;
    host.coreExists = true;
    host.gamePlay = true;
    CLogMgr& log = StartLog();
    KMR_LOG_ERROR(L"too early");
    host.runMode = 2;
    log.Update();
    EXPECT_TRUE(host.ErrorBoxes().empty());
}

TEST_F(LogMgrTest, LibraryErrorsAreShownWithTheNextError) {
    host.coreExists = true;
    host.gamePlay = true;
    StartLog();
    kmr::platform::Error{} << "decoder failed";
    KMR_LOG_ERROR(L"cannot play");
    const auto boxes = host.ErrorBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].rfind("[Kesmar] \ncannot play\n\n\n", 0), 0u) << boxes[0];
    EXPECT_EQ(boxes[1].rfind("\n<<extern>>\ndecoder failed\n\n", 0), 0u) << boxes[1];
}

TEST_F(LogMgrTest, OtherThreadsErrorsWaitForTheEngineThread) {
    host.coreExists = true;
    host.gamePlay = true;
    CLogMgr& log = StartLog();
    std::thread([] { KMR_LOG_ERROR(L"from a worker"); }).join();
    EXPECT_TRUE(host.ErrorBoxes().empty());
    log.Update();
    ASSERT_EQ(host.ErrorBoxes().size(), 1u);
    EXPECT_NE(host.ErrorBoxes()[0].find("from a worker"), std::string::npos);

    std::thread([] { KMR_LOG_ERROR(L"second worker error"); }).join();
    KMR_LOG_ERROR(L"engine error");
    const auto boxes = host.ErrorBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NE(boxes[1].find("second worker error"), std::string::npos);
    EXPECT_NE(boxes[2].find("engine error"), std::string::npos);
}

TEST_F(LogMgrTest, UpdateOffTheEngineThreadIsAFailedCheck) {
    CLogMgr& log = StartLog();
    std::thread([&] { log.Update(); }).join();
    StopLog();
    EXPECT_NE(LogFile().find("FAILED CHECK: CoreHelper::CoreVars().core_thread_id == std::this_thread::get_id() \n"),
              std::string::npos);
    EXPECT_NE(LogFile().find("FUNCTION:Update\n"), std::string::npos);
}

TEST_F(LogMgrTest, ASecondLogManagerIsAFailedCheckThatKeepsTheFirst) {
    CLogMgr& first = StartLog();
    // On a thread of its own, so that a deadlock fails the test instead of hanging it.
    std::promise<CLogMgr*> created;
    std::future<CLogMgr*> result = created.get_future();
    std::thread second([&] { created.set_value(&CLogMgr::CreateInstance(kmr::CStreamLoadMgr::GetInstance())); });
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "creating a second log manager deadlocked";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    second.join();
    EXPECT_EQ(result.get(), &first);
    StopLog();
    EXPECT_NE(LogFile().find("FAILED CHECK: !CLogMgr::Exists() \n"), std::string::npos);
}

TEST_F(LogMgrTest, ResetWhileAnotherThreadLogsUnderTheSettingsLockDoesNotDeadlock) {
    // The new log manager reads the settings in its constructor; the writer holds the settings
    // lock and then logs through the instance still in place. Both run on threads of their own
    // (the engine's one owns the log's capture of library output), so a deadlock fails the test.
    std::promise<void> logStarted;
    std::promise<void> lockHeld;
    std::promise<void> resetStarted;
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread writer([&] {
        logStarted.get_future().wait();
        NHelperXML::UpdateConfigFile([&](auto&, bool) {
            lockHeld.set_value();
            resetStarted.get_future().wait();
            // Long enough for the reset to be waiting for the settings lock.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            CLogMgr::GetInstance().Log(std::wstring(L"written under the settings lock"), kmr::LOG_INFO);
            return false;
        });
    });
    std::thread engine([&] {
        host.coreThread = std::this_thread::get_id();
        StartLog();
        logStarted.set_value();
        lockHeld.get_future().wait();
        resetStarted.set_value();
        CLogMgr::ResetInstance(kmr::CStreamLoadMgr::GetInstance());
        EXPECT_TRUE(CLogMgr::Exists());
        StopLog();
        finished.set_value();
    });
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "logging under the settings lock deadlocked with a log manager reset";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    writer.join();
    engine.join();
    host.coreThread = std::this_thread::get_id();
}

TEST_F(LogMgrTest, ErrorRaisedWhileAnErrorIsShownDoesNotDeadlock) {
    host.coreExists = true;
    host.gamePlay = true;
    CLogMgr& log = StartLog();
    std::atomic<int> depth{0};
    host.onErrorBox = [&](const std::string&) {
        if (depth.fetch_add(1) > 0) return;
        // Showing a box may log again: another error, and a check that waits for the writer
        // (which needs the log's mutex to append to the memory log).
        KMR_LOG_ERROR(L"raised while shown");
        KMR_CHECK_INFO(depth.load() < 0, "inside the box");
        log.TakeMemoryLog(false);
    };
    // The engine thread of this test is a thread of its own, so a deadlock fails the test
    // instead of hanging it.
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread engine([&] {
        host.coreThread = std::this_thread::get_id();
        KMR_LOG_ERROR(L"first error");
        finished.set_value();
    });
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "an error raised while another was shown deadlocked the log";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    engine.join();
    host.coreThread = std::this_thread::get_id();
    const auto boxes = host.ErrorBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find("first error"), std::string::npos);
    EXPECT_NE(boxes[1].find("raised while shown"), std::string::npos);
    StopLog();
    EXPECT_NE(LogFile().find("INFO: inside the box\n"), std::string::npos);
}

TEST_F(LogMgrTest, WaitingCallKeepsTheLinesQueuedBeforeIt) {
    StartLog();
    constexpr int kLines = 300;
    for (int i = 0; i < kLines; ++i) KMR_LOG_INFO(L"queued line {}", i);
    kmr::ReportFailedCheck("ready", "engine/x.cpp", 7, "Run", std::string());
    // The report is on disk when the check returns, after every line queued before it.
    const std::string text = LogFile();
    size_t previous = 0;
    for (int i = 0; i < kLines; ++i) {
        const size_t at = text.find(fmt::format("queued line {}\n", i));
        ASSERT_NE(at, std::string::npos) << i;
        EXPECT_GT(at, previous);
        previous = at;
    }
    EXPECT_GT(text.find("FAILED CHECK: ready"), previous);
}

TEST_F(LogMgrTest, FlushReturnsOnceEveryEarlierLineIsWritten) {
    // Lines from several threads are all out when the flush returns, with the log still running.
    CLogMgr& log = StartLog();
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) KMR_LOG_INFO("thread {} line {}", t, i);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(log.Flush(std::chrono::seconds(30)));
    const std::string text = LogFile();
    const std::string output = DebugOutput();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            const std::string line = fmt::format("thread {} line {}\n", t, i);
            EXPECT_EQ(CountOf(text, line), 1u) << line;
            EXPECT_EQ(CountOf(output, line), 1u) << line;
        }
    }
}

// The writer blocks in the debugger output on the line "blocking" until the test lets it go: what
// happens meanwhile happens before the lines behind it are written, whatever the scheduling.
class HeldWriterTest : public LogMgrTest {
protected:
    void HoldOnBlockingLine() {
        const auto keep = [this](std::string_view utf8) {
            std::lock_guard lock(debugMutex);
            debugOutput.append(utf8);
        };
        kmr::platform::os::setDebugOutputSink([this, keep, released = _released](std::string_view utf8) {
            if (utf8 == "blocking\n") {
                _entered.set_value();
                released.wait();
            }
            keep(utf8);
        });
        KMR_LOG_INFO(L"blocking");
        _entered.get_future().wait();
    }
    void Release() {
        if (!std::exchange(_releaseDone, true)) _release.set_value();
    }
    // A test that failed while holding the writer must not leave the shut-down waiting for it.
    void TearDown() override {
        Release();
        LogMgrTest::TearDown();
    }

private:
    bool _releaseDone = false;
    std::promise<void> _release;
    std::shared_future<void> _released = _release.get_future().share();
    std::promise<void> _entered;
};

TEST_F(HeldWriterTest, FlushGivesUpAtItsLimitWhileTheWriterIsHeld) {
    CLogMgr& log = StartLog();
    HoldOnBlockingLine();
    KMR_LOG_INFO(L"behind it");
    EXPECT_FALSE(log.Flush(std::chrono::milliseconds(20)));
    EXPECT_EQ(DebugOutput().find("behind it"), std::string::npos);
    Release();
    EXPECT_TRUE(log.Flush(std::chrono::seconds(30)));
    EXPECT_NE(DebugOutput().find("blocking\nbehind it\n"), std::string::npos) << DebugOutput();
}

TEST_F(HeldWriterTest, LinesQueuedBeforeMutingAreAllWritten) {
    CLogMgr& log = StartLog();
    HoldOnBlockingLine();
    KMR_LOG_INFO(L"queued before muting");
    log.SetActive(false);
    KMR_LOG_INFO(L"while muted");
    Release();
    EXPECT_TRUE(log.Flush(std::chrono::seconds(30)));
    log.SetActive(true);
    const std::string text = LogFile();
    EXPECT_NE(text.find("blocking\nqueued before muting\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("while muted"), std::string::npos) << text;
    EXPECT_NE(NHelper::WStringToUtf8(log.TakeMemoryLog(false)).find("queued before muting\n"), std::string::npos);
}

TEST_F(LogMgrTest, ShutDownWritesTheQueuedLines) {
    CLogMgr& log = StartLog();
    constexpr int kLines = 300;
    for (int i = 0; i < kLines; ++i) KMR_LOG_INFO(L"last words {}", i);
    log.ClearRemainingLogs();
    const std::string text = LogFile();
    for (int i = 0; i < kLines; ++i) EXPECT_EQ(CountOf(text, fmt::format("last words {}\n", i)), 1u) << i;
    EXPECT_GT(text.find("ClearRemainingLogs\n"), text.find(fmt::format("last words {}\n", kLines - 1)));
}

TEST_F(LogMgrTest, ManyThreadsLoseNoLineAndKeepEachWhole) {
    CLogMgr& log = StartLog();
    Flush();
    log.TakeMemoryLog(true);
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    const std::string payload(120, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &payload] {
            for (int i = 0; i < kLines; ++i) KMR_LOG_INFO("thread {} line {} {}", t, i, payload);
        });
    }
    for (auto& thread : threads) thread.join();
    Flush();
    const std::string memory = NHelper::WStringToUtf8(log.TakeMemoryLog(true));
    StopLog();

    for (const std::string& text : {LogFile(), memory}) {
        std::map<std::string, int> seen;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("thread ", 0) != 0) continue;
            // Whole: "thread <t> line <i> " and the full payload, nothing from another line.
            const size_t payloadAt = line.find(' ', line.find(" line ") + 6);
            EXPECT_EQ(line.substr(payloadAt + 1), payload) << line;
            ++seen[line];
        }
        EXPECT_EQ(seen.size(), size_t(kThreads * kLines));
        for (const auto& [line, count] : seen) EXPECT_EQ(count, 1) << line;
    }
}

// Failed checks

TEST(FailedCheckTest, SourcePathStartsAtTheTopFolder) {
    struct Case { const char* file; const char* shown; };
    // One remembered position for the whole run: every source lies at the same depth.
    const Case cases[] = {
        {"/home/dev/engine/a.cpp", "/home/dev/engine/a.cpp"},         // not found yet: whole path
        {"/home/dev/Kesmar/engine/a.cpp", "Kesmar/engine/a.cpp"},     // found: position remembered
        {"/home/abc/Kesmar/engine/b.cpp", "Kesmar/engine/b.cpp"},     // reused without searching
        {"/srv/build/Kesmar/c.cpp", "/Kesmar/c.cpp"},                 // same position, other depth
        {"short.cpp", "short.cpp"},                                   // shorter than the position
    };
    size_t remembered = std::string::npos;
    for (const auto& c : cases) EXPECT_EQ(kmr::detail::ShortenSourcePath(c.file, remembered), c.shown) << c.file;
}

TEST_F(LogMgrTest, FailedCheckReportText) {
    // A long path: where the shortening cuts it depends on the folder this tree was built in.
    static const std::string file = "/" + std::string(100, 'd') + "/x.cpp";
    struct Case { std::function<void()> report; const char* ending; };
    const Case cases[] = {
        {[] { kmr::ReportFailedCheck("a > b", file, 12, "Update", std::string()); },
         "/x.cpp \nLINE: 12 \nFUNCTION:Update\n"},
        {[] { kmr::ReportFailedCheck("a > b", file, 12, "Update", std::string("size 3")); },
         "/x.cpp \nLINE: 12 \nFUNCTION:Update\nINFO: size 3\n"},
        {[] { kmr::ReportFailedCheck("a > b", file, 12, "Update", std::wstring(L"caf\u00e9")); },
         "/x.cpp \nLINE: 12 \nFUNCTION:Update\nINFO: caf\xc3\xa9\n"},
    };
    for (const auto& c : cases) {
        const size_t before = DebugOutput().size();
        c.report();
        const std::string written = DebugOutput().substr(before);
        EXPECT_EQ(written.rfind("FAILED CHECK: a > b \n\nFILE: ", 0), 0u) << written;
        EXPECT_TRUE(written.size() >= strlen(c.ending) &&
                    written.compare(written.size() - strlen(c.ending), std::string::npos, c.ending) == 0)
            << written;
    }
}

TEST_F(LogMgrTest, FailedCheckRoutes) {
    // Neither log manager nor core: the debugger output only.
    KMR_CHECK(1 + 1 == 3);
    EXPECT_NE(DebugOutput().find("FAILED CHECK: 1 + 1 == 3 \n"), std::string::npos);
    EXPECT_TRUE(host.ErrorBoxes().empty());

    // Core only: the application's error box.
    host.coreExists = true;
    KMR_CHECK_INFO(false, L"no log yet");
    ASSERT_EQ(host.ErrorBoxes().size(), 1u);
    EXPECT_EQ(host.ErrorBoxes()[0].rfind("FAILED CHECK: false \n", 0), 0u);
    EXPECT_NE(host.ErrorBoxes()[0].find("\nINFO: no log yet\n"), std::string::npos);
    EXPECT_EQ(DebugOutput().find("no log yet"), std::string::npos);

    // Log manager and core: the fatal box with the parser stack, and the report on disk before
    // the caller goes on.
    host.stack = L"[Stack]\nstart.txt:1\n";
    StartLog();
    KMR_CHECK_INFO(2 < 1, "with log");
    const auto fatal = host.FatalBoxes();
    ASSERT_EQ(fatal.size(), 1u);
    EXPECT_EQ(fatal[0].rfind("FAILED CHECK: 2 < 1 \n", 0), 0u);
    EXPECT_NE(fatal[0].find("INFO: with log\n\n[Stack]\nstart.txt:1\n"), std::string::npos) << fatal[0];
    const std::string text = LogFile();
    EXPECT_NE(text.find("FAILED CHECK: 2 < 1 \n"), std::string::npos);
    EXPECT_NE(text.find("INFO: with log\n"), std::string::npos);
    EXPECT_EQ(text.find("[Stack]"), std::string::npos);
    EXPECT_EQ(host.ErrorBoxes().size(), 1u);

    // Log manager without the core: logged, no box.
    host.coreExists = false;
    KMR_CHECK(3 < 1);
    EXPECT_EQ(host.FatalBoxes().size(), 1u);
    EXPECT_NE(LogFile().find("FAILED CHECK: 3 < 1 \n"), std::string::npos);
}

TEST_F(LogMgrTest, AnotherThreadsFailedCheckWaitsForTheEngineThread) {
    // The editor's case: the engine runs on a thread of its own, the check fails on the window's.
    host.coreExists = true;
    host.gamePlay = true;
    CLogMgr& log = StartLog();
    std::promise<void> tick;
    std::thread engine([&log, ticked = tick.get_future()]() mutable {
        ticked.wait();
        log.Update(); // the engine's next tick shows what waits
    });
    host.coreThread = engine.get_id();

    KMR_CHECK_INFO(4 < 1, "from the window");
    EXPECT_TRUE(host.FatalBoxes().empty()) << "no box is raised from another thread";
    EXPECT_TRUE(host.ErrorBoxes().empty());
    EXPECT_NE(LogFile().find("FAILED CHECK: 4 < 1 \n"), std::string::npos) << "logged before the caller goes on";

    tick.set_value();
    engine.join();
    const auto boxes = host.ErrorBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("INFO: from the window"), std::string::npos) << boxes[0];
    EXPECT_TRUE(host.FatalBoxes().empty());
}

// LogClock

namespace {
std::atomic<long long> gFakeNowNs{0};
long long FakeNow() { return gFakeNowNs.load(); }
} // namespace

TEST_F(LogMgrTest, LogClockThresholds) {
    struct Case { long long elapsedNs; float threshold; const char* logged; };
    const Case cases[] = {
        {0, 0.0f, "LogClockPassed: 0ms (zero)\n"},
        {2'900'000, 3.0f, nullptr},                          // 2.9 ms counts as 2 whole ms
        {3'000'000, 3.0f, "LogClockPassed: 3ms (three)\n"},
        {12'400'000, 0.5f, "LogClockPassed: 12ms (twelve)\n"},
        {400'000, 0.5f, nullptr},
    };
    const char* labels[] = {"zero", "below", "three", "twelve", "under"};
    kmr::LogClock::SetNowFunction(&FakeNow);
    CLogMgr& log = StartLog();
    Flush();
    log.TakeMemoryLog(true);
    for (size_t i = 0; i < std::size(cases); ++i) {
        gFakeNowNs = 1'000'000'000;
        {
            kmr::LogClock clock(std::string(labels[i]), cases[i].threshold);
            gFakeNowNs += cases[i].elapsedNs;
        }
        Flush();
        const std::wstring memory = log.TakeMemoryLog(true);
        if (cases[i].logged) {
            EXPECT_EQ(memory, NHelper::Utf8ToWString(cases[i].logged));
        } else {
            EXPECT_EQ(memory, L"") << labels[i];
        }
    }
    {
        kmr::LogClock clock(std::wstring(L"wide \u00e9"), 0.0f);
    }
    Flush();
    EXPECT_EQ(log.TakeMemoryLog(true), L"LogClockPassed: 0ms (wide \u00e9)\n");

    // Without a log manager a clock reports nothing and does no harm.
    StopLog();
    { kmr::LogClock clock(std::string("no log"), 0.0f); }
    EXPECT_EQ(DebugOutput().find("no log"), std::string::npos);
}
