#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/auxv.h>
#include <unistd.h>

#include "platform/os.h"

namespace kmr::platform::os {

namespace {

constexpr std::string_view kHugeTunable = "glibc.malloc.hugetlb";

[[maybe_unused]] bool UnderSanitizer() {  // only glibc builds ask
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

} // namespace

std::optional<std::string> hugePageTunables(const char* current, std::string_view thpMode) {
    const std::string_view set = current ? current : "";
    if (set.find(kHugeTunable) != std::string_view::npos) return std::nullopt;
    // Only the advised mode needs the C library to ask; "always" gives them without asking.
    if (thpMode.find("[madvise]") == std::string_view::npos) return std::nullopt;
    std::string value(set);
    if (!value.empty()) value += ':';
    value += kHugeTunable;
    value += "=1";
    return value;
}

void useHugePageHeap(char** argv) {
    // Elsewhere (the browser among them) there is neither the tunable nor a program to restart.
#ifdef __GLIBC__
    // A set-user-id start drops GLIBC_TUNABLES from the environment: the restart would never end.
    if (UnderSanitizer() || !argv || !argv[0] || ::getauxval(AT_SECURE) != 0) return;
    std::ifstream modeFile("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string mode((std::istreambuf_iterator<char>(modeFile)), std::istreambuf_iterator<char>());
    const char* current = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> tunables = hugePageTunables(current, mode);
    if (!tunables) return;
    const std::optional<std::string> previous = current ? std::optional<std::string>(current) : std::nullopt;
    if (::setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0) return;
    ::execv("/proc/self/exe", argv);
    // Not restarted: go on as before, and leave the environment as it was for child processes.
    if (previous) {
        ::setenv("GLIBC_TUNABLES", previous->c_str(), 1);
    } else {
        ::unsetenv("GLIBC_TUNABLES");
    }
#else
    (void)argv;
#endif
}

} // namespace kmr::platform::os
