#include "platform/os.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace kmr::platform::os {
namespace {

std::atomic<bool> gBreakEnabled{false};

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

DebugOutputSink& sink() {
    static DebugOutputSink s;
    return s;
}

} // namespace

std::string executablePath() {
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

bool isDebuggerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        constexpr std::string_view key = "TracerPid:";
        if (line.compare(0, key.size(), key) == 0) {
            for (size_t i = key.size(); i < line.size(); ++i) {
                if (line[i] >= '1' && line[i] <= '9') return true;
            }
            return false;
        }
    }
    return false;
}

void setDebugBreakEnabled(bool enabled) { gBreakEnabled.store(enabled); }
bool isDebugBreakEnabled() { return gBreakEnabled.load(); }

void debugBreak() {
    if (gBreakEnabled.load() && isDebuggerAttached()) std::raise(SIGTRAP);
}

void setDebugOutputSink(DebugOutputSink newSink) {
    std::lock_guard lock(sinkMutex());
    sink() = std::move(newSink);
}

void debugOutput(std::string_view utf8) {
    std::lock_guard lock(sinkMutex());
    if (sink()) {
        sink()(utf8);
        return;
    }
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
}

std::thread::id currentThreadId() { return std::this_thread::get_id(); }

} // namespace kmr::platform::os
