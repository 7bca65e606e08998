/*
 * Passes a page-aligned range to madvise as a huge-page hint, and reports false where that advice
 * does not exist.
 */
#include <cstdint>

#include "platform/os.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kmr::platform::os {

bool adviseHugePages(void* start, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, a start of 0x2000 passes and 0x2010 is refused.
    if (!start || bytes == 0 || reinterpret_cast<std::uintptr_t>(start) % page != 0) return false;
    return ::madvise(start, bytes, MADV_HUGEPAGE) == 0;
#else
    (void)start;
    (void)bytes;
    return false;
#endif
}

} // namespace kmr::platform::os
