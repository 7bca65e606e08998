#pragma once
// Operating-system services the engine needs beyond the standard library.

#include <functional>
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

std::thread::id currentThreadId();

} // namespace kmr::platform::os
