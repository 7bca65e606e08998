#include "foundation/LogMgr.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <utility>

#include <pugixml.hpp>

#include "foundation/EngineVersion.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/LogHost.h"
#include "foundation/ScriptPlace.h"
#include "foundation/StreamLoadMgr.h"
#include "platform/diag.h"
#include "platform/os.h"
#include "foundation/RunMode.h"

namespace kmr {
namespace {

// Library output of the thread that initialised the log manager goes to its capture streams
// while these exist. Plain pointers, released only by the log manager: a holder with its own
// exit-time destructor could run before the manager's (a library calling exit() while the game
// runs destroys both in no set order), and the manager would then release them a second time.
platform::Debug* _logDebugRedirect = nullptr;
platform::Error* _logErrorRedirect = nullptr;
platform::Warning* _logWarningRedirect = nullptr;

// Set while the "logmgr" thread runs a write task: a waiting log call made from there would wait
// for itself.
thread_local bool tOnLogWriter = false;

void ReleaseRedirects() {
    delete std::exchange(_logDebugRedirect, nullptr);
    delete std::exchange(_logErrorRedirect, nullptr);
    delete std::exchange(_logWarningRedirect, nullptr);
}

std::string TakeText(std::ostringstream& stream) {
    std::string text = stream.str();
    if (!text.empty()) {
        stream.str(std::string());
        stream.clear();
    }
    return text;
}

std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[80];
    const size_t length = std::strftime(buffer, sizeof buffer, "%d-%m-%Y %H:%M:%S", &local);
    return std::string(buffer, length);
}

// The most characters of one line; the rest is cut with a note of how much.
constexpr std::size_t kMaxLineLength = std::size_t{1} << 20;

// Reads a truth value of "Settings", adding the attribute empty (read as false) when missing.
bool ReadSettingFlag(pugi::xml_node settings, const char* name, bool& added) {
    pugi::xml_attribute attribute = settings.attribute(name);
    if (!attribute) {
        attribute = settings.append_attribute(name);
        attribute.set_value("");
        added = true;
    }
    return attribute.as_bool(false);
}

} // namespace

CLogMgr& CLogMgr::CreateInstance(CStreamLoadMgr& streamLoader) {
    if (Exists()) {
        KMR_CHECK(!CLogMgr::Exists());
        return GetInstance();
    }
    return Singleton::CreateInstance(streamLoader);
}

CLogMgr::CLogMgr(CStreamLoadMgr& streamLoader) { Init(streamLoader.GetWriteDirectory() + L"debug.txt"); }

CLogMgr::~CLogMgr() {
    Log(std::wstring(L"destroying CLogMgr"), LOG_INFO);
    // Stop, not ClearAndStop: the lines still queued, this last one included, are written.
    _workerPool.Stop();
    if (_file.is_open()) _file.close();
    _active.store(false);
    ReleaseRedirects();
}

void CLogMgr::Init(const std::wstring& path) {
    bool loaded = false;
    bool disableDebugLog = false;
    long long limitMB = static_cast<long long>(kDefaultMaxLogFileMB);
    std::string limitText;
    bool limitRefused = false;
    NHelperXML::UpdateConfigFile([&](pugi::xml_document& settingsDocument, bool fileLoaded) {
        loaded = fileLoaded;
        if (!loaded) return false;
        pugi::xml_node settings = settingsDocument.child("Quintaro").child("Settings");
        bool added = false;
        disableDebugLog = ReadSettingFlag(settings, "disableDebugLog", added);
        _logDuringSkip = ReadSettingFlag(settings, "logDuringSkip", added);
        // Read only: the default needs no entry in the file.
        if (const pugi::xml_attribute limit = settings.attribute("MaxLogFileMB")) {
            limitText = limit.value();
            limitMB = limit.as_llong(0);
            limitRefused = limitMB < kMinLogFileMB || limitMB > kMaxLogFileMB;
        }
        return added;
    });
    if (!loaded) return;
    _fileEnabled = !disableDebugLog;
    // Set before the writer writes anything to this file: its job runs after this call.
    Flush(std::chrono::seconds(5));
    _fileLimit = static_cast<std::size_t>(limitRefused ? static_cast<long long>(kDefaultMaxLogFileMB) : limitMB) << 20;
    _fileBytes = 0;
    _fileFull = false;

    const std::string pathUtf8 = NHelper::WStringToUtf8(path);
    if (_fileEnabled) {
        if (_file.is_open()) _file.close();
        _file.clear();
        // Each run starts a fresh file, then appends: the editor's engine and a game started in
        // the same folder share "debug.txt", and a write at a remembered offset after the other
        // program emptied the file would leave a run of NUL bytes before it. Appended, every
        // line lands at the file's end as it is then. Binary: lines already end with "\n".
        std::ofstream(pathUtf8, std::ios::out | std::ios::trunc | std::ios::binary).close();
        _file.open(pathUtf8, std::ios::out | std::ios::app | std::ios::binary);
        if (!_file.is_open()) {
            platform::Debug{} << "Cannot write debug file. filepath:" << pathUtf8;
            _fileEnabled = false;
        }
    }

    _active.store(true);
    Log(fmt::format("log created (d-m-y): {}", LocalTimeText()), LOG_INFO);
    Log(fmt::format(L"filepath: {} \n\n", path), LOG_INFO);

    // A redirection remembers the output it replaced and restores it when destroyed, so the old
    // ones go first.
    ReleaseRedirects();
    _logDebugRedirect = new platform::Debug(&_consoleCapture);
    _logErrorRedirect = new platform::Error(&_consoleErrorCapture);
    _logWarningRedirect = new platform::Warning(&_consoleCapture);

    Log(fmt::format("Core Version: {}", GetEngineVersion()), LOG_INFO);
    Log(fmt::format(L"Engine Usage: {}", GetLogHost().RunMode()), LOG_INFO);
    if (limitRefused) {
        Log(fmt::format("settings.xml: \"MaxLogFileMB\" of <Settings> is '{}'; it must be a whole number from {} to "
                        "{}. using {}",
                        limitText, kMinLogFileMB, kMaxLogFileMB, kDefaultMaxLogFileMB),
            LOG_WARNING);
    }
}

void CLogMgr::Log(const std::string& utf8, LogLevel level, bool wait) {
    if (utf8.empty()) return;
    Log(NHelper::Utf8ToWString(utf8), level, wait);
}

void CLogMgr::Log(const std::wstring& text, LogLevel level, bool wait) {
    if (text.empty()) return;
    // One line is cut at the bound: a script that logs a 64 MiB string in a loop queued
    // gigabytes faster than they could be written.
    std::wstring line = text.substr(0, kMaxLineLength);
    if (text.size() > kMaxLineLength) {
        line += fmt::format(L" [... {} more characters cut]", text.size() - kMaxLineLength);
    }
    if (level == LOG_ERROR) line = WithScriptPlace(std::move(line));
    if (line.back() != L'\n') line += L'\n';
    if (level == LOG_WARNING) {
        line.insert(0, L"(warning) ");
    } else if (level == LOG_ERROR) {
        PushError(line);
    }
    if (!_active.load()) return;

    // Earlier lines stay queued: a waiting call is written after them, never instead of them.
    std::string fromConsole;
    std::string fromConsoleErrors;
    if (IsEngineThread()) {
        fromConsole = TakeText(_consoleCapture);
        fromConsoleErrors = TakeText(_consoleErrorCapture);
    }
    std::future<void> written =
        _workerPool.Push([this, level, line = std::move(line), fromConsole = std::move(fromConsole),
                          fromConsoleErrors = std::move(fromConsoleErrors)] {
            // An inline writer runs a line logged while writing inside this job: only the
            // outermost one leaves the writer.
            const bool outerOnWriter = std::exchange(tOnLogWriter, true);
            WriteCapturedConsole(fromConsole, LOG_INFO);
            WriteCapturedConsole(fromConsoleErrors, LOG_ERROR);
            WriteLine(level, line);
            tOnLogWriter = outerOnWriter;
        });
    // An invalid future means the writer has stopped; a dropped task breaks its promise, which
    // also ends the wait.
    if (wait && written.valid() && !tOnLogWriter) written.wait();
}

void CLogMgr::ReportCheck(const std::wstring& report) {
    LogHost& host = GetLogHost();
    // The box and the parser stack are the engine's: another thread (the editor's window, a
    // worker) reaching for them races the engine thread. Its report waits in the error queue,
    // which the engine thread shows. Before the core names its thread there is only one.
    const std::thread::id engine = host.CoreThreadId();
    if (engine != std::thread::id() && engine != std::this_thread::get_id()) {
        Log(report, LOG_ERROR, true);
        return;
    }
    if (host.CoreExists()) {
        std::wstring shown = report;
        const std::wstring stack = host.ParserStackText();
        if (!stack.empty()) shown += L"\n" + stack;
        host.ShowFatalMessage(NHelper::WStringToUtf8(shown));
    }
    Log(report, LOG_INFO, true);
}

bool CLogMgr::Flush(std::chrono::milliseconds limit) {
    if (tOnLogWriter) return false;
    // The writer takes jobs in order: once this empty one has run, every earlier line is out.
    std::future<void> reached = _workerPool.Push([] {});
    // A stopped writer has written all it ever will.
    if (!reached.valid()) return true;
    return reached.wait_for(limit) == std::future_status::ready;
}

void CLogMgr::ClearRemainingLogs() {
    // Shut-down writes what is still queued: the last lines before a close are the ones most
    // likely to explain it.
    Log(std::wstring(L"ClearRemainingLogs"), LOG_INFO, true);
}

void CLogMgr::SetActive(bool active) { _active.store(active); }

std::wstring CLogMgr::TakeMemoryLog(bool take) {
    std::lock_guard lock(_mutex);
    if (take) return std::exchange(_memoryLog, std::wstring());
    return _memoryLog;
}

void CLogMgr::Update() {
    if (IsEngineThread()) {
        ShowErrors();
        return;
    }
    ReportFailedCheck("CoreHelper::CoreVars().core_thread_id == std::this_thread::get_id()", __FILE__, __LINE__,
                      "Update", std::string());
    detail::BreakIfDebugging();
}

void CLogMgr::DisplayError(const std::wstring& text) {
    LogHost& host = GetLogHost();
    if (!host.GamePlayMode() || text.empty()) return;
    std::wstring shown = text;
    shown += host.ParserStackText();
    shown += L"Support: ";
    shown += kSupportText;
    if (host.CoreExists()) host.ShowErrorMessage(NHelper::WStringToUtf8(shown));
}

void CLogMgr::PushError(const std::wstring& text) {
    if (GetLogHost().RunMode() == kNoEngine) return;
    {
        std::lock_guard lock(_mutex);
        _errorQueue.push_back(text);
    }
    if (IsEngineThread()) ShowErrors();
}

void CLogMgr::ShowErrors() {
    // The boxes are shown after the mutex is released: showing one may log again (another
    // error, a failed check that waits for the writer), and the writer needs the mutex too.
    std::deque<std::wstring> pending;
    {
        std::lock_guard lock(_mutex);
        pending.swap(_errorQueue);
    }
    for (const std::wstring& error : pending) DisplayError(L"[Kesmar] \n" + error + L"\n\n");
    const std::string consoleErrors = _consoleErrorCapture.str();
    if (!consoleErrors.empty()) DisplayError(NHelper::Utf8ToWString("\n<<extern>>\n" + consoleErrors + "\n"));
}

void CLogMgr::WriteCapturedConsole(const std::string& text, LogLevel level) {
    if (text.empty()) return;
    WriteLine(level, NHelper::Utf8ToWString("\n<<extern>>\n" + text + "\n"));
}

void CLogMgr::WriteLine(LogLevel level, const std::wstring& givenText) {
    // A NUL byte (a file name from a script may hold one) is written as "\0": the log is text.
    std::wstring visible;
    if (givenText.find(L'\0') != std::wstring::npos) {
        visible.reserve(givenText.size() + 8);
        for (const wchar_t c : givenText) {
            if (c == L'\0') {
                visible += L"\\0";
            } else {
                visible += c;
            }
        }
    }
    const std::wstring& text = visible.empty() ? givenText : visible;
    const std::string utf8 = NHelper::WStringToUtf8(text);
    platform::os::debugOutput(utf8, level == LOG_ERROR     ? platform::os::OutputLevel::error
                                    : level == LOG_WARNING ? platform::os::OutputLevel::warning
                                                           : platform::os::OutputLevel::info);
    // Whether a line is kept was settled when it was queued: muting afterwards must not drop
    // it, or what is lost would depend on how far the writer had got.
    LogHost& host = GetLogHost();
    const int runMode = host.RunMode();
    if (runMode == kToolMode || level == LOG_DEBUG) return;
    // While a novel skips text only errors are kept, unless the project asks for everything.
    if (!_logDuringSkip && host.GamePlayMode() && host.IsTextSkipping() && level != LOG_ERROR) return;
    if (_file.is_open() && _file.good() && !_fileFull) {
        if (utf8.size() <= _fileLimit - std::min(_fileBytes, _fileLimit)) {
            _file << utf8;
            _fileBytes += utf8.size();
        } else {
            _fileFull = true;
            _file << fmt::format("\n[log] debug.txt reached its bound of {} MiB; the lines after this one were "
                                 "dropped (setting MaxLogFileMB of settings.xml)\n",
                                 _fileLimit >> 20);
        }
        _file.flush();
    }
    if (runMode == kStandaloneGame) return;
    std::lock_guard lock(_mutex);
    _memoryLog += text;
}

bool CLogMgr::IsEngineThread() const { return GetLogHost().CoreThreadId() == std::this_thread::get_id(); }

// LogClock

namespace {

long long SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<LogClock::NowFunction> gLogClockNow{&SteadyNowNs};

} // namespace

void LogClock::SetNowFunction(NowFunction now) { gLogClockNow.store(now ? now : &SteadyNowNs); }

LogClock::LogClock(std::string label, float thresholdMs)
    : _label(std::move(label)), _thresholdMs(thresholdMs), _startNs(gLogClockNow.load()()) {}

LogClock::LogClock(std::wstring label, float thresholdMs)
    : _labelWide(std::move(label)), _thresholdMs(thresholdMs), _startNs(gLogClockNow.load()()) {}

LogClock::~LogClock() {
    const float elapsedMs = static_cast<float>((gLogClockNow.load()() - _startNs) / 1'000'000);
    if (elapsedMs < _thresholdMs || !CLogMgr::Exists()) return;
    const std::wstring label = _label.empty() ? _labelWide : NHelper::Utf8ToWString(_label);
    CLogMgr::GetInstance().Log(fmt::format(L"LogClockPassed: {}ms ({})", elapsedMs, label), LOG_INFO);
}

} // namespace kmr
