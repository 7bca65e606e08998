/*
 * Checks the life cycle of CoreUtility::Singleton through three small types derived from it.
 * Tracked counts constructions and destructions, so tests can see which instance was replaced and
 * what was reported. Slow and Gated hold a reset open inside the constructor, while another thread
 * calls Exists or GetInstance. The counters and flags are static and outlive the instances, so
 * tests set them back before use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "foundation/Singleton.h"
#include "platform/diag.h"

namespace {

struct Tracked : CoreUtility::Singleton<Tracked> {
    explicit Tracked(int id = 0) : id(id) { ++constructed; }
    ~Tracked() {
        ++destroyed;
        // Keeps the id of the instance that went last, so a replacement can be shown to destroy
        // the old one and not the new one.
        lastDestroyed = id;
    }
    int id;
    inline static int constructed = 0;
    inline static int destroyed = 0;
    inline static int lastDestroyed = -1;
};

// Constructing takes a while, so another thread can look at Exists() during a reset.
struct Slow : CoreUtility::Singleton<Slow> {
    Slow() {
        constructing.store(true);
        while (!observed.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    inline static std::atomic<bool> constructing{false};
    inline static std::atomic<bool> observed{false};
};

// Its constructor takes a lock that another thread may hold while it calls GetInstance.
struct Gated : CoreUtility::Singleton<Gated> {
    Gated() { std::lock_guard lock(gate); }
    inline static std::mutex gate;
};

class SingletonTest : public ::testing::Test {
protected:
    void SetUp() override {
        Tracked::constructed = Tracked::destroyed = 0;
        Tracked::lastDestroyed = -1;
    }
    // Leaves no instance behind, since the tests expect to start without one; destroying when none
    // exists is allowed.
    void TearDown() override { Tracked::DestroyInstance(); }
};

} // namespace

TEST_F(SingletonTest, CreateAndDestroy) {
    EXPECT_FALSE(Tracked::Exists());
    Tracked& created = Tracked::CreateInstance(7);
    EXPECT_TRUE(Tracked::Exists());
    EXPECT_EQ(&Tracked::GetInstance(), &created);
    EXPECT_EQ(Tracked::GetInstance().id, 7);
    Tracked::DestroyInstance();
    EXPECT_FALSE(Tracked::Exists());
    EXPECT_EQ(Tracked::destroyed, 1);
}

TEST_F(SingletonTest, DestroyWithoutInstanceReportsNothing) {
    std::ostringstream errors;
    kmr::platform::Error redirect{&errors};
    Tracked::DestroyInstance();
    EXPECT_EQ(errors.str(), "");
}

TEST_F(SingletonTest, CreateAgainReportsOnceAndReplaces) {
    std::ostringstream errors;
    kmr::platform::Error redirect{&errors};
    Tracked::CreateInstance(1);
    EXPECT_EQ(errors.str(), "");
    Tracked::CreateInstance(2);

    const std::string text = errors.str();
    // A result of 0 from rfind with start position 0 means that the text begins with this prefix.
    EXPECT_EQ(text.rfind("!_instance  file: ", 0), 0u) << text;
    EXPECT_NE(text.find("  line: "), std::string::npos);
    // Two creations with one line break in total: the first was silent and the second reported
    // once.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_EQ(Tracked::destroyed, 1);
    EXPECT_EQ(Tracked::lastDestroyed, 1);
    EXPECT_EQ(Tracked::GetInstance().id, 2);
}

TEST_F(SingletonTest, ResetWithoutInstanceReportsAndStillCreates) {
    std::ostringstream errors;
    kmr::platform::Error redirect{&errors};
    Tracked::ResetInstance(5);
    EXPECT_EQ(errors.str().rfind("_instance  file: ", 0), 0u) << errors.str();
    EXPECT_EQ(Tracked::GetInstance().id, 5);
}

TEST_F(SingletonTest, CreateAfterDestroyIsSilent) {
    std::ostringstream errors;
    kmr::platform::Error redirect{&errors};
    Tracked::CreateInstance(1);
    Tracked::DestroyInstance();
    Tracked::CreateInstance(2);
    EXPECT_EQ(errors.str(), "");
}

TEST(SingletonResetTest, ExistsIsFalseOnOtherThreadsDuringReset) {
    // The first construction must not wait, so observed is true for it. Setting both flags back
    // then makes the next constructor, the one in the reset, wait.
    Slow::observed.store(true);
    Slow::CreateInstance();
    Slow::observed.store(false);
    Slow::constructing.store(false);

    std::thread resetter([] { Slow::ResetInstance(); });
    while (!Slow::constructing.load()) std::this_thread::yield();
    bool existsDuringReset = true;
    // Joined before observed is set, so the answer is taken while the resetter is still inside the
    // constructor.
    std::thread([&] { existsDuringReset = Slow::Exists(); }).join();
    Slow::observed.store(true);
    resetter.join();

    EXPECT_FALSE(existsDuringReset);
    EXPECT_TRUE(Slow::Exists());
    Slow::DestroyInstance();
}

TEST(SingletonResetTest, ConstructorMayWaitForALockThatAReaderHolds) {
    Gated::CreateInstance();
    Gated* const before = &Gated::GetInstance();

    std::promise<void> gateHeld;
    std::promise<void> resetStarted;
    std::promise<Gated*> read;
    std::future<Gated*> readResult = read.get_future();
    std::thread reader([&] {
        // The reader holds the gate across its GetInstance call, while the new Gated needs the
        // same gate to finish construction. If GetInstance waited for the constructor, neither
        // thread could go on.
        std::lock_guard lock(Gated::gate);
        gateHeld.set_value();
        resetStarted.get_future().wait();
        // Long enough for the resetter to be waiting for the gate inside the constructor.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        read.set_value(&Gated::GetInstance());
    });
    gateHeld.get_future().wait();
    std::thread resetter([] { Gated::ResetInstance(); });
    resetStarted.set_value();

    // In a deadlock the two threads could never be joined, so the process ends here. Output is
    // flushed first because _Exit need not do it.
    if (readResult.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "GetInstance waited for a constructor that waited for the caller's lock";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    reader.join();
    resetter.join();
    // The reader was served the instance still in place; the reset completed after it.
    EXPECT_EQ(readResult.get(), before);
    // The old instance was still alive while the new one was being constructed, so their addresses
    // must differ.
    EXPECT_NE(&Gated::GetInstance(), before);
    Gated::DestroyInstance();
}

TEST(SingletonDeathTest, GetInstanceWithoutInstanceReportsTypeName) {
    // The statement runs in a child process, and the pattern is matched against what that child
    // writes to its error output.
    EXPECT_DEATH(Tracked::GetInstance(), "false  file: .*  line: [0-9]+   .*Tracked");
}
