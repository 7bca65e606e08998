#pragma once
// Log calls and failed checks: the one diagnostics channel of the engine.
//
//   KMR_LOG_INFO(L"loaded {} files", count);        level 0
//   KMR_LOG_WARNING(L"missing '{}'", path);         level 1, written with "(warning) " in front
//   KMR_LOG_ERROR(L"cannot open '{}'", path);       level 2
//   KMR_LOG_DEBUG(L"tick {}", n);                   level 3, debugger output only
//   KMR_CHECK(index < size);                        reported when false; execution goes on
//   KMR_CHECK_INFO(ptr != nullptr, L"name: " + name);
//
// Wide format strings are formatted only when the log manager exists; otherwise the message is
// dropped. Narrow (UTF-8) format strings fall back to the console without a log manager.
// Any thread may log or check. Lines reach the log manager (LogMgr.h) in call order.
//
//   LogClock clock("RenderEntities", 1000);        logs "LogClockPassed: {}ms ({})" when slow

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace kmr {

enum LogLevel : int { LOG_INFO = 0, LOG_WARNING = 1, LOG_ERROR = 2, LOG_DEBUG = 3 };

// True when a log manager exists to take messages.
bool IsLogAvailable();
void LogText(LogLevel level, std::wstring text);
void LogTextNarrow(LogLevel level, std::string text);
// Writes one narrow message on the diagnostic output for its level (no log manager needed).
void PrintToConsole(LogLevel level, const std::string& text);

// The report of a false check, "FAILED CHECK: ..." with file, line, function and the optional
// information. With a log manager it is written before the caller goes on (and shown in the
// core's blocking fatal box when the core exists); without one it goes to the core's error box,
// and without the core to the debugger output.
void ReportFailedCheck(const std::string& condition, const std::string& file, int line,
                       const std::string& function, const std::string& info);
void ReportFailedCheck(const std::string& condition, const std::string& file, int line,
                       const std::string& function, const std::wstring& info);

template <typename... Args>
void LogFormatted(LogLevel level, fmt::wformat_string<Args...> format, Args&&... args) {
    if (!IsLogAvailable()) return;
    LogText(level, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void LogFormatted(LogLevel level, fmt::format_string<Args...> format, Args&&... args) {
    std::string text = fmt::format(format, std::forward<Args>(args)...);
    if (IsLogAvailable()) {
        LogTextNarrow(level, std::move(text));
    } else {
        PrintToConsole(level, text);
    }
}

// Logs "LogClockPassed: {}ms ({})" with the whole milliseconds between construction and
// destruction and the label, when they are not below the threshold and a log manager exists.
class LogClock {
public:
    LogClock(std::string label, float thresholdMs);
    LogClock(std::wstring label, float thresholdMs);
    ~LogClock();

    LogClock(const LogClock&) = delete;
    LogClock& operator=(const LogClock&) = delete;

    // Steady-clock nanoseconds; tests replace the clock (nullptr restores the real one).
    using NowFunction = long long (*)();
    static void SetNowFunction(NowFunction now);

private:
    std::string _label;
    std::wstring _labelWide;
    float _thresholdMs;
    long long _startNs;
};

namespace detail {
inline std::string CheckInfo() { return {}; }
inline std::string CheckInfo(const char* info) { return info ? info : ""; }
inline std::string CheckInfo(const std::string& info) { return info; }
inline std::wstring CheckInfo(const wchar_t* info) { return info ? info : L""; }
inline std::wstring CheckInfo(const std::wstring& info) { return info; }
void BreakIfDebugging();

// Cuts a source path down to start at the source tree's top folder. `rememberedStart` holds the
// position found in the first path that contained it (npos until then) and is reused without
// searching, as every engine source lies at the same depth below that folder.
std::string ShortenSourcePath(const std::string& file, size_t& rememberedStart);
} // namespace detail

} // namespace kmr

#define KMR_LOG_INFO(...) ::kmr::LogFormatted(::kmr::LOG_INFO, __VA_ARGS__)
#define KMR_LOG_WARNING(...) ::kmr::LogFormatted(::kmr::LOG_WARNING, __VA_ARGS__)
#define KMR_LOG_ERROR(...) ::kmr::LogFormatted(::kmr::LOG_ERROR, __VA_ARGS__)
#define KMR_LOG_DEBUG(...) ::kmr::LogFormatted(::kmr::LOG_DEBUG, __VA_ARGS__)

#define KMR_CHECK(cond)                                                                    \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            ::kmr::ReportFailedCheck(#cond, __FILE__, __LINE__, __func__, std::string());  \
            ::kmr::detail::BreakIfDebugging();                                             \
        }                                                                                  \
    } while (false)

#define KMR_CHECK_INFO(cond, info)                                                                   \
    do {                                                                                             \
        if (!(cond)) {                                                                               \
            ::kmr::ReportFailedCheck(#cond, __FILE__, __LINE__, __func__, ::kmr::detail::CheckInfo(info)); \
            ::kmr::detail::BreakIfDebugging();                                                       \
        }                                                                                            \
    } while (false)
