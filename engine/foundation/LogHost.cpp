/*
 * Holds the installed host in an atomic pointer and falls back to a built-in default, so callers
 * always get a reference.
 */
#include "foundation/LogHost.h"

#include <atomic>

namespace kmr {
namespace {

DefaultLogHost gNoHost;
std::atomic<LogHost*> gHost{nullptr};

} // namespace

void SetLogHost(LogHost* host) { gHost.store(host, std::memory_order_release); }

LogHost& GetLogHost() {
    LogHost* host = gHost.load(std::memory_order_acquire);
    return host ? *host : gNoHost;
}

} // namespace kmr
