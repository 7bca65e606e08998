#include "foundation/Log.h"

#include "platform/diag.h"
#include "platform/os.h"

// Until the log manager exists in this build, messages and check reports go to the debugger
// output; the log manager takes over the routing here.

namespace kmr {

bool IsLogAvailable() { return false; }

void LogText(LogLevel level, std::wstring text) {}

void LogTextNarrow(LogLevel level, std::string text) {}

void PrintToConsole(LogLevel level, const std::string& text) {
    switch (level) {
    case LOG_WARNING: platform::Warning{} << text; break;
    case LOG_ERROR: platform::Error{} << text; break;
    default: platform::Debug{} << text; break;
    }
}

void ReportFailedCheck(const std::string& condition, const std::string& file, int line,
                       const std::string& function, const std::string& info) {
    std::string report = fmt::format("FAILED CHECK: {} \n\nFILE: {} \nLINE: {} \nFUNCTION:{}", condition, file, line, function);
    if (!info.empty()) report += fmt::format("\nINFO: {}", info);
    report += "\n";
    platform::os::debugOutput(report);
}

void ReportFailedCheck(const std::string& condition, const std::string& file, int line,
                       const std::string& function, const std::wstring& info) {
    std::string narrow;
    for (wchar_t c : info) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    ReportFailedCheck(condition, file, line, function, narrow);
}

namespace detail {
void BreakIfDebugging() { platform::os::debugBreak(); }
} // namespace detail

} // namespace kmr
