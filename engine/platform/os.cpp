#include "platform/os.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#else
#include <execinfo.h>
#endif
#include <fcntl.h>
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
#if defined(__EMSCRIPTEN__)
    // The page has no program file: the read directory is then "./", the root of the in-memory
    // file system, where the page's loader puts the data.
    return {};
#endif
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

bool isDebuggerAttached() {
#if defined(__EMSCRIPTEN__)
    return false;
#endif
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

void debugOutput(std::string_view utf8, OutputLevel level) {
#if defined(__EMSCRIPTEN__)
    {
        std::lock_guard lock(sinkMutex());
        if (!sink()) {
            std::string text(utf8);
            while (!text.empty() && text.back() == '\n') text.pop_back();
            const int flags = EM_LOG_CONSOLE |
                              (level == OutputLevel::error ? EM_LOG_ERROR : level == OutputLevel::warning ? EM_LOG_WARN : 0);
            // The marker keeps the player's lines apart from the browser's own.
            emscripten_log(flags, "kmr: %s", text.c_str());
            return;
        }
    }
#else
    (void)level;
#endif
    debugOutput(utf8);
}

std::thread::id currentThreadId() { return std::this_thread::get_id(); }

namespace {

struct CrashSignal {
    int number;
    const char* name;
};

constexpr CrashSignal kCrashSignals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"}, {SIGABRT, "SIGABRT"},
};
constexpr int kCrashSignalCount = sizeof(kCrashSignals) / sizeof(kCrashSignals[0]);

// Everything the handler reads is prepared at install time in fixed storage: a signal
// handler may not allocate, lock or touch stdio.
char gCrashPath[4096];
char gCrashHeading[256];
struct sigaction gPreviousActions[kCrashSignalCount];
bool gCrashHandlerInstalled = false;
volatile std::sig_atomic_t gCrashing = 0;
// A stack overflow leaves no stack to run the handler on; it gets its own.
alignas(16) char gAlternateStack[64 * 1024];
stack_t gPreviousStack{};
bool gStackReplaced = false;

void writeText(int fd, const char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

void writeNumber(int fd, std::uintmax_t value, unsigned base) {
    char digits[32];
    int i = sizeof(digits) - 1;
    digits[i] = '\0';
    do {
        digits[--i] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && i > 0);
    writeText(fd, digits + i);
}

// Unused in the browser build, which has no signals to install it for.
[[maybe_unused]] void crashHandler(int signalNumber, siginfo_t* info, void*) {
    int index = 0;
    while (index < kCrashSignalCount && kCrashSignals[index].number != signalNumber) ++index;

    // A second fault while writing the report skips straight to the previous handler.
    if (!gCrashing && index < kCrashSignalCount) {
        gCrashing = 1;
        const int fd = ::open(gCrashPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (gCrashHeading[0] != '\0') {
                writeText(fd, gCrashHeading);
                writeText(fd, "\n");
            }
            writeText(fd, "crash: signal ");
            writeNumber(fd, static_cast<std::uintmax_t>(signalNumber), 10);
            writeText(fd, " (");
            writeText(fd, kCrashSignals[index].name);
            writeText(fd, ")\nfault address: 0x");
            writeNumber(fd, info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0, 16);
            writeText(fd, "\nprocess: ");
            writeNumber(fd, static_cast<std::uintmax_t>(::getpid()), 10);
            writeText(fd, "\ntime: ");
            writeNumber(fd, static_cast<std::uintmax_t>(std::time(nullptr)), 10);
            writeText(fd, "\nbacktrace:\n");
#if !defined(__EMSCRIPTEN__)
            void* frames[64];
            const int count = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, count, fd);
#endif
            ::close(fd);
        }
    }

    // Hand the signal on: with the previous action back in place, re-raising delivers it
    // there as soon as this handler returns (a fault re-executes and faults again).
    if (index < kCrashSignalCount) {
        ::sigaction(signalNumber, &gPreviousActions[index], nullptr);
    } else {
        ::signal(signalNumber, SIG_DFL);
    }
    ::raise(signalNumber);
}

} // namespace

bool installCrashHandler(std::string_view reportPath, std::string_view heading) {
    if (reportPath.empty() || reportPath.size() >= sizeof(gCrashPath) || heading.size() >= sizeof(gCrashHeading)) {
        return false;
    }
#if defined(__EMSCRIPTEN__)
    // A browser has no signals: nothing to install.
    return false;
#else
    if (gCrashHandlerInstalled) uninstallCrashHandler();

    reportPath.copy(gCrashPath, reportPath.size());
    gCrashPath[reportPath.size()] = '\0';
    heading.copy(gCrashHeading, heading.size());
    gCrashHeading[heading.size()] = '\0';
    gCrashing = 0;

    // backtrace() loads its unwinder on first use, which allocates; do that now, not in the handler.
    void* warmUp[4];
    ::backtrace(warmUp, 4);

    stack_t stack{};
    stack.ss_sp = gAlternateStack;
    stack.ss_size = sizeof(gAlternateStack);
    // The thread's own stack comes back at uninstall: a thread that ends with ours in place
    // (a host's engine thread) would have its runtime free a stack it does not own.
    if (::sigaltstack(&stack, &gPreviousStack) == 0) gStackReplaced = true;

    struct sigaction action{};
    action.sa_sigaction = crashHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kCrashSignalCount; ++i) {
        if (::sigaction(kCrashSignals[i].number, &action, &gPreviousActions[i]) != 0) {
            for (int j = 0; j < i; ++j) ::sigaction(kCrashSignals[j].number, &gPreviousActions[j], nullptr);
            return false;
        }
    }
    gCrashHandlerInstalled = true;
    return true;
#endif
}

void uninstallCrashHandler() {
    if (!gCrashHandlerInstalled) return;
    for (int i = 0; i < kCrashSignalCount; ++i) ::sigaction(kCrashSignals[i].number, &gPreviousActions[i], nullptr);
#if !defined(__EMSCRIPTEN__)
    if (gStackReplaced) {
        ::sigaltstack(&gPreviousStack, nullptr);
        gStackReplaced = false;
    }
#endif
    gCrashHandlerInstalled = false;
}

bool isCrashHandlerInstalled() { return gCrashHandlerInstalled; }

} // namespace kmr::platform::os
