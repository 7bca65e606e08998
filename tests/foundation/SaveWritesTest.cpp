// The save-write queue: writes run off the caller's thread in the order they were posted, each
// reports its own result, and a wait returns only once every write posted before it is done.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FileTestSupport.h"
#include "foundation/SaveWrites.h"
#include "foundation/StreamLoadMgr.h"

namespace kmr::test {
namespace {

// A write that stays on the queue's thread until the test lets it go.
class HeldWrite {
public:
    std::function<bool()> Job(std::string name, std::string& order, std::mutex& mutex) {
        return [this, name, &order, &mutex] {
            _started.set_value();
            _release.get_future().wait();
            std::lock_guard lock(mutex);
            order += name;
            return true;
        };
    }
    void WaitStarted() { _started.get_future().wait(); }
    void Release() { _release.set_value(); }

private:
    std::promise<void> _started;
    std::promise<void> _release;
};

TEST(SaveWrites, WritesRunInPostedOrderOffTheCallerAndAWaitSeesThemAllDone) {
    std::mutex mutex;
    std::string order;
    HeldWrite first;
    const auto held = PostSaveWrite(first.Job("1", order, mutex));
    const auto next = PostSaveWrite([&] {
        std::lock_guard lock(mutex);
        order += "2";
        return true;
    });
    const auto refused = PostSaveWrite([] { return false; });
    const auto thrown = PostSaveWrite([]() -> bool { throw std::runtime_error("disk gone"); });

    // The caller goes on while the first write is held: nothing after it has run either.
    first.WaitStarted();
    EXPECT_FALSE(held->Done());
    EXPECT_FALSE(next->Done());
    EXPECT_TRUE(SaveWritesPending());
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(order, "");
    }

    std::thread releaser([&first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        first.Release();
    });
    WaitForSaveWrites();
    releaser.join();
    EXPECT_EQ(order, "12");
    EXPECT_FALSE(SaveWritesPending());
    const struct {
        const char* name;
        const SaveWrite& write;
        bool succeeded;
    } results[] = {{"held", *held, true}, {"next", *next, true}, {"refused", *refused, false}, {"thrown", *thrown, false}};
    for (const auto& result : results) {
        EXPECT_TRUE(result.write.Done()) << result.name;
        EXPECT_EQ(result.write.Succeeded(), result.succeeded) << result.name;
    }
}

// A load reads its slot while the global variables it stores first are still being written.
TEST(SaveWrites, AReaderOfSlotsWaitsForTheSlotWritesOnly) {
    std::mutex mutex;
    std::string order;
    const auto slot = PostSaveWrite([&] {
        std::lock_guard lock(mutex);
        order += "slot";
        return true;
    });
    HeldWrite globals;
    const auto held = PostSaveWrite(globals.Job("+globals", order, mutex), false);
    WaitForSlotWrites();
    EXPECT_TRUE(slot->Done());
    EXPECT_FALSE(held->Done());
    globals.Release();
    WaitForSaveWrites();
    EXPECT_EQ(order, "slot+globals");
}

// The file access goes while saves are still queued (the game closes, a test ends): each is stored
// whole first, none is cut off or left to run once the access is gone.
class SaveWritesClose : public test::ProjectFoldersTest {};

TEST_F(SaveWritesClose, ClosingTheFileAccessStoresEveryQueuedWriteFirst) {
    Start();
    std::filesystem::create_directories(write() / "SaveData");
    std::vector<std::shared_ptr<const SaveWrite>> writes;
    for (int slot = 1; slot <= 5; ++slot) {
        writes.push_back(PostSaveWrite([slot] {
            // A slow disk: the close comes while every write is still queued.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return CStreamLoadMgr::Exists() &&
                   CStreamLoadMgr::GetInstance().WriteFile(NFilepath(L"SaveData/slot" + std::to_wstring(slot) + L".xml"),
                                                           kLocationWrite, "slot " + std::to_string(slot));
        }));
    }
    CStreamLoadMgr::DestroyInstance();
    EXPECT_FALSE(SaveWritesPending());
    std::set<std::string> stored;
    for (const auto& entry : std::filesystem::directory_iterator(write() / "SaveData")) {
        stored.insert(entry.path().filename().string() + "=" + test::ReadText(entry.path()));
    }
    EXPECT_EQ(stored, (std::set<std::string>{"slot1.xml=slot 1", "slot2.xml=slot 2", "slot3.xml=slot 3",
                                             "slot4.xml=slot 4", "slot5.xml=slot 5"}));
    for (const auto& write : writes) EXPECT_TRUE(write->Succeeded());
}

TEST(SaveWrites, AWaitWithNothingPostedReturnsAtOnce) {
    WaitForSaveWrites();
    EXPECT_FALSE(SaveWritesPending());
}

} // namespace
} // namespace kmr::test
