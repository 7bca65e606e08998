#pragma once
// CLogMgr: the sink of every log line and failed check of the engine.
//
// A log call formats and queues; the single "logmgr" worker sends each line to the debugger
// output, to "debug.txt" in the write directory (flushed after every line) and, outside the
// stand-alone game, to the in-memory log the editor takes. Errors logged while a novel is played
// are also shown to the user. Engine code logs through the macros of Log.h, not through this
// class; the core creates it (with the stream loader), calls Update, ClearRemainingLogs and
// destroys it last. What the log needs from the core comes through LogHost.h.
//
// Threads: Log, SetActive and TakeMemoryLog may be called on any thread. Init, Update and the
// destructor belong to the engine thread: the capture of library output (platform::Debug /
// Warning / Error) is bound to the thread that ran Init and must be released on it.

#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "foundation/Log.h"
#include "foundation/Singleton.h"
#include "foundation/WorkerPool.h"

namespace kmr {

class CStreamLoadMgr;

// Where help is, named in every error shown to the user: the log and the section of the README
// (staged beside the editor) that explains it.
inline constexpr wchar_t kSupportText[] = L"the log debug.txt in the game's folder; README.md, section \"Troubleshooting\"";

class CLogMgr : public CoreUtility::Singleton<CLogMgr> {
public:
    // The bound of "debug.txt" without the setting "MaxLogFileMB", and the setting's range.
    static constexpr std::size_t kDefaultMaxLogFileMB = 64;
    static constexpr long long kMinLogFileMB = 1;
    static constexpr long long kMaxLogFileMB = 4096;

    // Every thread logs; the engine-thread guard leaves it out.
    static constexpr bool kAnyThreadSingleton = true;

    // Opens "debug.txt" in the stream loader's write directory (see Init).
    explicit CLogMgr(CStreamLoadMgr& streamLoader);
    virtual ~CLogMgr();

    CLogMgr(const CLogMgr&) = delete;
    CLogMgr& operator=(const CLogMgr&) = delete;

    // Creates the log manager. While one exists this is a failed check that returns the existing
    // one: a replacement would truncate the "debug.txt" the first one writes and take over its
    // capture of library output.
    static CLogMgr& CreateInstance(CStreamLoadMgr& streamLoader);

    // Reads "disableDebugLog" and "logDuringSkip" from the settings (adding them empty when
    // missing), opens `path` anew and writes the header. Without a loadable settings document
    // the log stays inactive.
    void Init(const std::wstring& path);

    // Queues one message; a final line break is added when missing. With `wait` the caller
    // blocks until the line is written (failed-check reports).
    void Log(const std::wstring& text, LogLevel level, bool wait = false);
    void Log(const std::string& utf8, LogLevel level, bool wait = false);

    // The log manager's share of a failed check: the fatal box (when the core exists), then the
    // report written before the caller goes on.
    void ReportCheck(const std::wstring& report);

    // Blocks until every line queued before the call has been written, or the limit has passed;
    // false on a timeout, and on the writer's own thread, where the wait could never end. Any
    // other thread. Muted or not, the lines already queued are waited for.
    bool Flush(std::chrono::milliseconds limit);
    // Called first at shut-down: writes every line still queued, then "ClearRemainingLogs".
    void ClearRemainingLogs();
    // Mutes (false) or unmutes (true) logging, e.g. around a bulk operation.
    void SetActive(bool active);
    bool IsActive() const { return _active.load(); }
    // The in-memory log; with `take` it is moved out and left empty.
    std::wstring TakeMemoryLog(bool take);
    // Engine thread: shows errors that other threads queued.
    void Update();

    // Shows one error text to the user (play mode only), with the parser stack and support line.
    virtual void DisplayError(const std::wstring& text);

private:
    void PushError(const std::wstring& text);
    void ShowErrors();
    void WriteCapturedConsole(const std::string& text, LogLevel level);
    void WriteLine(LogLevel level, const std::wstring& text);
    bool IsEngineThread() const;

    std::deque<std::wstring> _errorQueue;
    std::atomic<bool> _active{false};
    bool _fileEnabled = false;
    bool _logDuringSkip = false;
    std::ofstream _file;
    // The bound of "debug.txt" (setting MaxLogFileMB): past it the file keeps its head and one
    // note says that lines were dropped. Writer thread only, after Init.
    std::size_t _fileBytes = 0;
    std::size_t _fileLimit = kDefaultMaxLogFileMB << 20;
    bool _fileFull = false;
    WorkerPool _workerPool{"logmgr", 1};
    // Library output of the engine thread: debug and warning text, and error text.
    std::ostringstream _consoleCapture;
    std::ostringstream _consoleErrorCapture;
    std::wstring _memoryLog;
    std::mutex _mutex;
};

} // namespace kmr
