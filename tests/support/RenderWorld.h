#pragma once
// The engine as the resource pools and textures meet it: a log and a stream loader over a
// temporary project (LogCapture), a core with one novel state, the core's foundation hooks
// (play mode, game state, the memory counter) and a log host that records the errors shown to
// the user. Image files are written with the engine's own PNG encoder.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "foundation/FoundationHooks.h"
#include "foundation/LogHost.h"
#include "platform/image.h"
#include "render/ResourceRelease.h"
#include "state/SysVars.h"
#include "state/VNState.h"
#include "support/LogCapture.h"

namespace kmr::test {

// Errors shown to the user, in play mode as the engine shows them.
class RecordingLogHost : public DefaultLogHost {
public:
    int RunMode() const override { return CoreHelper::CoreVars().runMode.load(); }
    std::thread::id CoreThreadId() const override { return CoreHelper::CoreVars().core_thread_id.load(); }
    bool GamePlayMode() const override { return true; }
    bool CoreExists() const override { return CoreMgr::Exists(); }
    void ShowErrorMessage(const std::string& utf8) override {
        std::lock_guard lock(_mutex);
        _shown.push_back(utf8);
    }
    void ShowFatalMessage(const std::string& utf8) override { ShowErrorMessage(utf8); }

    // The shown texts so far, forgotten once taken.
    std::vector<std::string> Take() {
        std::lock_guard lock(_mutex);
        return std::exchange(_shown, {});
    }

private:
    std::mutex _mutex;
    std::vector<std::string> _shown;
};

class RenderWorld : public ::testing::Test {
protected:
    void SetUp() override {
        CoreHelper::CoreVars(true);
        CoreVars& vars = CoreHelper::CoreVars();
        vars.runMode = 2;
        vars.core_thread_id = std::this_thread::get_id();
        vars.sysMemoryManagementType = 2;
        vars.gameplaymode = false;
        SetLogHost(&host);
        // Installed first: the streams the log and the loader read count as they come and go.
        FoundationHooks hooks;
        hooks.isGamePlayMode = [] { return CoreHelper::CoreVars().gameplaymode.load(); };
        hooks.hasGameState = [] { return CoreHelper::SysVars_Exists(); };
        hooks.addTrackedMemory = &AddTrackedMemory;
        hooks.removeTrackedMemory = &RemoveTrackedMemory;
        SetFoundationHooks(std::move(hooks));
        log = std::make_unique<LogCapture>();
        CoreMgr::CreateInstance(nullptr);
        CoreMgr::GetInstance().vnstates.push_back(std::make_shared<VNState>());
        ResetResourceMemoryState();
    }

    void TearDown() override {
        RunPosted();
        CoreMgr::DestroyInstance();
        log.reset();
        ResetFoundationHooks();
        SetLogHost(nullptr);
        ResetResourceMemoryState();
        CoreHelper::CoreVars(true);
    }

    // Runs the functions posted to the core (the bound tests textures post).
    static void RunPosted() {
        if (CoreMgr::Exists()) CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    }

    static SysVars& Sys() { return CoreHelper::SysVars(); }

    // Writes a file of the project's data folder ("Images/a.png" → read/Data/Images/a.png).
    void WriteData(const std::string& relative, const std::string& bytes) {
        const std::filesystem::path file = log->Root() / "read" / "Data" / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }

    // A PNG file of the image; rows of `pixels` are given top row first, tightly packed.
    static std::string Png(platform::PixelFormat format, int width, int height, const std::vector<std::uint8_t>& pixels) {
        platform::Image image(format, {width, height}, 1);
        const std::size_t row = static_cast<std::size_t>(width) * platform::pixelSize(format);
        for (int y = 0; y < height; ++y) {
            std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(row * y), row,
                        image.row(height - 1 - y).begin());
        }
        const std::vector<std::uint8_t> png = platform::encodePng(image);
        return {png.begin(), png.end()};
    }

    RecordingLogHost host;
    std::unique_ptr<LogCapture> log;
};

} // namespace kmr::test
