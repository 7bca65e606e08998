// The tracked-memory counter and its automatic bound: where the release starts, how it is
// reported, and that the counter is exact whatever holds the bytes.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "render/ResourceMgrAbstract.h"
#include "render/ResourceRelease.h"
#include "render/Texture.h"
#include "support/RenderWorld.h"

namespace kmr {
namespace {

constexpr std::uint64_t kBound = 100'000'000;

class TrackedMemoryTest : public test::RenderWorld {
protected:
    void SetUp() override {
        RenderWorld::SetUp();
        // Nothing the start-up cached may go during a test: the base stays what it is.
        Release_UnusedResources(true);
        log->Clear();
        Sys().assets.releaseUnusedMemoryAutoBound.Reset(kBound);
        _base = GetTrackedMemoryBytes();
    }
    void TearDown() override {
        // Whatever a test added goes again, so the process-wide count stays exact.
        Sys().assets.releaseUnusedMemoryAutoBound.Reset(0);
        const std::uint64_t now = GetTrackedMemoryBytes();
        if (now > _base) RemoveTrackedMemory(now - _base);
        RenderWorld::TearDown();
    }

    // Brings the counter to exactly `bytes`.
    void CountTo(std::uint64_t bytes) {
        const std::uint64_t now = GetTrackedMemoryBytes();
        if (bytes >= now) {
            AddTrackedMemory(bytes - now);
        } else {
            RemoveTrackedMemory(now - bytes);
        }
    }
    long Releases() {
        const std::wstring all = log->Text();
        long count = 0;
        for (auto at = all.find(L"Release_UnusedResources."); at != std::wstring::npos;
             at = all.find(L"Release_UnusedResources.", at + 1)) {
            ++count;
        }
        return count;
    }
    // The bound reports shown to the user since the last call.
    std::size_t ShownReports() {
        std::size_t shown = 0;
        for (const std::string& text : host.Take()) shown += text.find("releaseUnusedMemoryAutoBound") != std::string::npos;
        return shown;
    }

    std::uint64_t _base = 0;
};

TEST_F(TrackedMemoryTest, TheBoundIsCrossedOnlyAboveItsExactValue) {
    ASSERT_LT(_base, kBound);
    CountTo(kBound);
    EXPECT_EQ(Releases(), 0);
    AddTrackedMemory(1);
    EXPECT_EQ(Releases(), 1);
    EXPECT_TRUE(log->Contains(L"releaseUnusedMemoryAutoBound: 100 mbs reached."));
    EXPECT_TRUE(log->Contains(L"releaseUnusedMemoryAutoBound: over bound: 100 mbs.\ncould not release back to safe "
                              L"levels! can go wrong!"));
    EXPECT_EQ(GetUsedResourceMemoryMB(), 100u);
}

TEST_F(TrackedMemoryTest, OnlyTheFirstReportOfACrossingIsAnError) {
    CountTo(kBound + 1);
    EXPECT_EQ(ShownReports(), 1u) << "armed at start";
    AddTrackedMemory(1);
    EXPECT_EQ(ShownReports(), 0u) << "still the same crossing: info";
    EXPECT_EQ(Releases(), 2);

    CountTo(kBound - 10);
    AddTrackedMemory(0);  // finds the counter under the bound: armed again
    AddTrackedMemory(20);
    EXPECT_EQ(ShownReports(), 1u);
}

TEST_F(TrackedMemoryTest, TheStandAloneGameMayReportASuccessfulReleaseAsInfo) {
    CoreHelper::CoreVars().runMode = 1;
    CoreHelper::CoreVars().memory_auto_release_display_error = false;
    // A manager that frees what it holds when asked.
    bool frees = true;
    const ResourceReleaser freeing(ReleaseOrder::textures, [&](bool) {
        if (frees) CountTo(kBound - 1'000'000);
    });
    CountTo(kBound + 1);
    EXPECT_EQ(ShownReports(), 0u);
    EXPECT_TRUE(log->Contains(L"memory dropped to safe levels after releasing unused. (current: 99 mbs)"));

    frees = false;
    CountTo(kBound + 1);
    EXPECT_EQ(ShownReports(), 1u) << "a release that could not help is always an error";
}

TEST_F(TrackedMemoryTest, OffTheCoreThreadAnAdditionOnlyCounts) {
    std::thread([] { AddTrackedMemory(kBound + 1); }).join();
    EXPECT_EQ(GetTrackedMemoryBytes(), _base + kBound + 1);
    EXPECT_EQ(Releases(), 0);
    EXPECT_EQ(ShownReports(), 0u);
    EXPECT_FALSE(log->Contains(L"could not release"));

    // The tick's test (play mode only) releases and reports.
    EXPECT_FALSE(IsOverMemoryAutoBound());
    CoreHelper::CoreVars().gameplaymode = true;
    ASSERT_TRUE(IsOverMemoryAutoBound());
    ApplyMemoryAutoBound();
    EXPECT_EQ(Releases(), 1);
    EXPECT_EQ(ShownReports(), 1u);
}

TEST_F(TrackedMemoryTest, ManagementTypesBelowTwoHaveNoAutomaticBound) {
    for (std::uint8_t type : {0, 1}) {
        CoreHelper::CoreVars().sysMemoryManagementType = type;
        CountTo(kBound + 5);
        CoreHelper::CoreVars().gameplaymode = true;
        EXPECT_FALSE(IsOverMemoryAutoBound());
        CountTo(_base);
    }
    EXPECT_EQ(Releases(), 0);
}

TEST_F(TrackedMemoryTest, ARemovalLargerThanTheCountLeavesZero) {
    const std::uint64_t held = GetTrackedMemoryBytes();
    RemoveTrackedMemory(held + 12345);
    EXPECT_EQ(GetTrackedMemoryBytes(), 0u);
    AddTrackedMemory(held);
}

TEST_F(TrackedMemoryTest, PublishedSettingsAreWhatOtherThreadsSee) {
    Sys().assets.imageDefaultQuality.Reset(ImageQuality::nearest);
    PublishResourceSettings();
    const ResourceSettings published = GetPublishedResourceSettings();
    EXPECT_EQ(published.imageQuality, 0);
    EXPECT_EQ(published.autoBoundBytes, kBound);
    EXPECT_EQ(published.memoryManagementType, 2);

    // A texture made on a worker takes the published quality without touching the novel state.
    Sys().assets.imageDefaultQuality.Reset(ImageQuality::smooth);
    bool smoothOnWorker = true;
    std::thread([&] { smoothOnWorker = Texture().isSmooth(); }).join();
    EXPECT_FALSE(smoothOnWorker);
    EXPECT_TRUE(Texture().isSmooth()) << "the engine thread reads the novel state itself";
}

// Textures held only by a pool, textures outside any pool, and their streams: after a release
// the counter holds exactly what is still alive.
class TextureTestMgr : public CResourceMgrAbstract<TextureTestMgr, Texture>,
                       public CoreUtility::Singleton<TextureTestMgr> {
public:
    TextureTestMgr() : CResourceMgrAbstract(ReleaseOrder::textures) {}
    ~TextureTestMgr() override { CloseFetchGate(); }
    const ExtensionSet& GetSupportedExtensions() override {
        static const ExtensionSet extensions{L"png"};
        return extensions;
    }
};

TEST_F(TrackedMemoryTest, TheCounterIsExactThroughPooledAndUnpooledTextures) {
    Sys().assets.releaseUnusedMemoryAutoBound.Reset(0);
    const std::string a = Png(platform::PixelFormat::RGBA8, 4, 4, std::vector<std::uint8_t>(64, 7));
    const std::string b = Png(platform::PixelFormat::RGB8, 8, 2, std::vector<std::uint8_t>(48, 9));
    const std::string c = Png(platform::PixelFormat::R8, 5, 5, std::vector<std::uint8_t>(25, 3));
    WriteData("Images/a.png", a);
    WriteData("Images/b.png", b);
    WriteData("Images/c.png", c);
    TextureTestMgr::CreateInstance();
    TextureTestMgr& mgr = TextureTestMgr::GetInstance();

    auto held = mgr.GetResource(NFilepath(L"/Images/a.png"), StreamLifetime::temporary);
    mgr.GetResource(NFilepath(L"/Images/b.png"), StreamLifetime::temporary);  // only the pool holds it
    auto unpooled = mgr.GetResource(NFilepath(L"/Images/c.png"), StreamLifetime::dont_cache);
    ASSERT_TRUE(held && unpooled);
    ASSERT_TRUE(unpooled->getPixel({0, 0}));  // a pixel cache counts too
    Release_UnusedResources(false);
    RunPosted();
    EXPECT_EQ(GetTrackedMemoryBytes(),
              _base + held->GetUsedMemory() + unpooled->GetUsedMemory() + a.size() + c.size());

    held.reset();
    unpooled.reset();
    Release_UnusedResources(false);
    EXPECT_EQ(GetTrackedMemoryBytes(), _base);
    TextureTestMgr::DestroyInstance();
}

} // namespace
} // namespace kmr
