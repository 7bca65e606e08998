#pragma once
// Operating-system services the engine needs beyond the standard library.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace kmr::platform::os {

// Full path of the running executable (from /proc/self/exe); empty when unknown.
std::string executablePath();

// True when a tracer (debugger) is attached to this process (TracerPid in /proc/self/status).
bool isDebuggerAttached();

// Process-wide switch that allows debugBreak() to stop in an attached debugger.
// Off by default so that tests and headless runs never stop; any thread may call these.
void setDebugBreakEnabled(bool enabled);
bool isDebugBreakEnabled();

// Raises SIGTRAP when breaking is enabled and a debugger is attached; otherwise does nothing.
void debugBreak();

// The debugger-output sink: stderr by default. Tests replace it to read what was written.
// Passing an empty function restores the default. Any thread may write.
using DebugOutputSink = std::function<void(std::string_view utf8)>;
void setDebugOutputSink(DebugOutputSink sink);
void debugOutput(std::string_view utf8);
// The same, at a level: in the browser each level goes to its own console function (log, warn,
// error), so that errors stand out; elsewhere it is debugOutput.
enum class OutputLevel { info, warning, error };
void debugOutput(std::string_view utf8, OutputLevel level);

std::thread::id currentThreadId();

// The running operating system as SDL names it: "Linux", "Windows", "Mac OS X", "Emscripten", ...
std::string systemName();

// Hands a web address or a "file://" address to the desktop's default handler (SDL_OpenURL,
// never a shell). Callers decide what may be opened. True when the request was passed on.
// Engine thread.
bool openUrl(const std::string& url);
// Replaces what openUrl does, so tests record instead of opening; an empty function restores
// the desktop handler.
using UrlOpener = std::function<bool(const std::string& url)>;
void setUrlOpener(UrlOpener opener);

// Crash report: when the process dies from SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT, a short
// report (the heading line, the signal, the fault address, the process and a backtrace) is
// written to `reportPath`, replacing an older report; then the handler that was there before
// takes the signal, so the process still ends as it would have (core dump, sanitizer report).
// The report is written with async-signal-safe calls only. Returns false, changing nothing,
// when the path or heading is too long (4095 / 255 bytes) or the handlers cannot be set.
// Installing again replaces the path and heading. Call from the main thread at start-up.
bool installCrashHandler(std::string_view reportPath, std::string_view heading = {});
// Puts back the handlers that were there before installCrashHandler.
void uninstallCrashHandler();
bool isCrashHandlerInstalled();

// Asks the kernel to back the range with transparent huge pages, for memory walked often and
// as a whole (the engine's pools): on 4 KiB pages much of such a walk goes to address
// translation. Only a hint: false, changing nothing, where the kernel or the platform has none
// (the range must start on a page; the kernel uses what lies on 2 MiB boundaries). Any thread.
bool adviseHugePages(void* start, std::size_t bytes);

} // namespace kmr::platform::os
