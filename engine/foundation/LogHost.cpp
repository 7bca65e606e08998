#include "foundation/LogHost.h"

#include <atomic>

namespace kmr {
namespace {

class NoHost final : public LogHost {
public:
    int RunMode() const override { return 0; }
    std::thread::id CoreThreadId() const override { return {}; }
    bool GamePlayMode() const override { return false; }
    bool IsTextSkipping() const override { return false; }
    bool CoreExists() const override { return false; }
    std::wstring ParserStackText() const override { return {}; }
    void ShowErrorMessage(const std::string&) override {}
    void ShowFatalMessage(const std::string&) override {}
};

NoHost gNoHost;
std::atomic<LogHost*> gHost{nullptr};

} // namespace

void SetLogHost(LogHost* host) { gHost.store(host, std::memory_order_release); }

LogHost& GetLogHost() {
    LogHost* host = gHost.load(std::memory_order_acquire);
    return host ? *host : gNoHost;
}

} // namespace kmr
