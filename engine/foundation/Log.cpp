/*
 * Sends log lines and failed checks to the log manager, with other outputs for when none exists.
 * Wide text is dropped without a manager, while narrow text goes to the console. While a saved
 * read is active, a failed check becomes a refused value and error lines are first offered to
 * HoldSavedReadError. Otherwise the check is counted, built into a report with the thread's script
 * place, and handed to the first taker: log manager, host's error box, debugger output.
 */
#include "foundation/Log.h"

#include <atomic>
#include <cstdint>
#include <utility>

#include "foundation/FailedCheckReport.h"
#include "foundation/Helper.h"
#include "foundation/LogHost.h"
#include "foundation/LogMgr.h"
#include "foundation/SavedValue.h"
#include "foundation/ScriptPlace.h"
#include "platform/diag.h"
#include "platform/os.h"

namespace kmr {
namespace {

// The name of the source tree's top folder; reports show paths from there on.
constexpr std::string_view kSourceTreeTopFolder = "Kesmar";

// Shared by all threads; racing stores at worst cost another search, since the value is either
// npos or a found position.
std::atomic<size_t> gSourcePathStart{std::string::npos};
std::atomic<std::uint64_t> gFailedChecks{0};

// Per thread: a loader worker's errors belong to no script line.
thread_local std::wstring tScriptPlace;

} // namespace

bool IsLogAvailable() { return CLogMgr::Exists(); }

void LogText(LogLevel level, std::wstring text) {
    if (!CLogMgr::Exists()) return;
    // An error that HoldSavedReadError takes ends here and never reaches the log manager.
    if (level == LOG_ERROR && HoldSavedReadError(text)) return;
    CLogMgr::GetInstance().Log(text, level, false);
}

void LogTextNarrow(LogLevel level, std::string text) {
    // Widened so that LogText can offer the error to HoldSavedReadError; the direct call below
    // would bypass that.
    if (level == LOG_ERROR && SavedReadActive() && CLogMgr::Exists()) {
        LogText(level, NHelper::Utf8ToWString(text));
        return;
    }
    if (!CLogMgr::Exists()) {
        PrintToConsole(level, text);
        return;
    }
    CLogMgr::GetInstance().Log(text, level, false);
}

void PrintToConsole(LogLevel level, const std::string& text) {
#if defined(__EMSCRIPTEN__)
    // The page's console has a channel for each level; the diagnostic streams write to stderr,
    // which the page can only put on its error channel.
    platform::os::debugOutput(text, level == LOG_ERROR     ? platform::os::OutputLevel::error
                                    : level == LOG_WARNING ? platform::os::OutputLevel::warning
                                                           : platform::os::OutputLevel::info);
    return;
#endif
    switch (level) {
    case LOG_WARNING: platform::Warning{} << text; break;
    case LOG_ERROR: platform::Error{} << text; break;
    default: platform::Debug{} << text; break;
    }
}

std::string FailedCheckReport(const std::string& condition, const std::string& file, int line,
                              const std::string& function, const std::string& info) {
    size_t start = gSourcePathStart.load();
    const std::string shortFile = detail::ShortenSourcePath(file, start);
    gSourcePathStart.store(start);

    std::string report = fmt::format("FAILED CHECK: {} \n\nFILE: {} \nLINE: {} \nFUNCTION:{}", condition, shortFile,
                                     line, function);
    if (!info.empty()) report += fmt::format("\nINFO: {}", info);
    if (!tScriptPlace.empty()) report += fmt::format("\nSCRIPT: {}", NHelper::WStringToUtf8(tScriptPlace));
    report += "\n";
    return report;
}

std::uint64_t FailedCheckCount() { return gFailedChecks.load(); }

void ReportFailedCheck(const std::string& condition, const std::string& file, int line,
                       const std::string& function, const std::string& info) {
    // Returning here leaves the failure out of FailedCheckCount and writes no report.
    if (SavedReadActive()) {
        // Only a value of the save being restored can fail a check there: the restore is refused
        // with it as its one message, instead of a box and a scene with a piece left out.
        size_t start = gSourcePathStart.load();
        const std::string shortFile = detail::ShortenSourcePath(file, start);
        RefuseSavedValue("", fmt::format("cannot be used: the check '{}' failed ({}:{})", condition, shortFile, line));
        return;
    }
    gFailedChecks.fetch_add(1);
    const std::string report = FailedCheckReport(condition, file, line, function, info);
    if (CLogMgr::Exists()) {
        CLogMgr::GetInstance().ReportCheck(NHelper::Utf8ToWString(report));
        return;
    }
    LogHost& host = GetLogHost();
    if (host.CoreExists()) {
        host.ShowErrorMessage(report);
        return;
    }
    platform::os::debugOutput(report);
}

void ReportFailedCheck(const std::string& condition, const std::string& file, int line,
                       const std::string& function, const std::wstring& info) {
    ReportFailedCheck(condition, file, line, function, NHelper::WStringToUtf8(info));
}

// The previous place is kept in the scope object, so nested scopes restore the outer one. A scope
// must end on the thread that began it, innermost first.
ScriptPlaceScope::ScriptPlaceScope(std::wstring place) : _previous(std::exchange(tScriptPlace, std::move(place))) {}

ScriptPlaceScope::~ScriptPlaceScope() { tScriptPlace = std::move(_previous); }

const std::wstring& CurrentScriptPlace() { return tScriptPlace; }

std::wstring WithScriptPlace(std::wstring text) {
    // The prefix test keeps a place from being added twice: with place "a(3)", "bad name" becomes
    // "a(3): bad name", and a second call returns that unchanged.
    if (tScriptPlace.empty() || text.starts_with(tScriptPlace)) return text;
    return tScriptPlace + L": " + text;
}

namespace detail {

void BreakIfDebugging() { platform::os::debugBreak(); }

std::string ShortenSourcePath(const std::string& file, size_t& rememberedStart) {
    // "C:/src/Kesmar/a.cpp" sets the start to 7 and gives "Kesmar/a.cpp"; later paths are cut at 7
    // without a search. A path without the folder comes back whole and leaves the start unset.
    if (rememberedStart == std::string::npos) {
        const size_t found = file.find(kSourceTreeTopFolder);
        if (found == std::string::npos) return file;
        rememberedStart = found;
    }
    // A path too short for the remembered start is returned whole, as substr throws when the
    // position lies past the end.
    if (file.size() <= rememberedStart) return file;
    return file.substr(rememberedStart);
}

} // namespace detail

} // namespace kmr
