#pragma once
// A throw-away novel project for the engine application, a recorder in place of the managers the
// application's handlers talk to, and the application with its handlers reachable.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/App.h"
#include "core/AppServices.h"
#include "core/CoreMgr.h"
#include "runtime/Clock.h"
#include "runtime/CoreVars.h"
#include "runtime/TimeMgr.h"
#include "core/VNLayerMgr.h"
#include "foundation/HelperXML.h"
#include "foundation/LogMgr.h"
#include "foundation/StreamLoadMgr.h"
#include "platform/messagebox.h"
#include "platform/os.h"
#include "render/BufferMgr.h"
#include "render/FontMgr.h"
#include "render/RenderMgr.h"
#include "render/ShaderMgr.h"
#include "render/TextureMgr.h"
#include "scene/ObjMgr.h"
#include "tilemap/TilemapBufferMgr.h"
#include "support/LogFlush.h"
#include "script/CommandMgr.h"
#include "script/ParserMgr.h"
#include "vars/CSVMgr.h"
#include "vars/VarParserMgr.h"

namespace kmr::test {

inline std::string ReadWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

inline std::filesystem::path SampleProject() { return std::filesystem::path(KMR_SOURCE_DIR) / "samples" / "novel"; }

// Records what the handlers hand to the input manager, the text box and the novel layer.
class RecordingServices : public AppServices {
public:
    RecordingServices() { SetAppServices(this); }
    ~RecordingServices() override { SetAppServices(nullptr); }

    void UpdateImplKeyState(std::int32_t keyCode, std::uint8_t released) override {
        calls.push_back(L"key " + std::to_wstring(keyCode) + (released ? L" up" : L" down"));
    }
    void UpdateKmrKeyState(const std::wstring& name, std::uint8_t released) override {
        calls.push_back(name + (released ? L" up" : L" down"));
    }
    void UpdateMouseKmrPosition(float x, float y) override {
        calls.push_back(L"mouse " + std::to_wstring(static_cast<int>(x)) + L"," + std::to_wstring(static_cast<int>(y)));
    }
    void SetWheelAmount(std::int32_t amount) override { calls.push_back(L"wheel " + std::to_wstring(amount)); }
    AppKeyState GetKmrKeyState(const std::wstring& name) const override {
        auto found = keyStates.find(name);
        return found == keyStates.end() ? AppKeyState::none : found->second;
    }
    void SetKmrKeyUsed(const std::wstring& name) override { calls.push_back(L"used " + name); }
    void ReleaseAllKeys() override { calls.push_back(L"release all"); }

    bool IsTextInputActive() const override { return textInputActive; }
    void EndTextInputWait() override { calls.push_back(L"end wait"); }
    std::int32_t TypedTextLength() const override { return static_cast<std::int32_t>(typed.size()); }
    void PopLastTypedChar() override {
        if (!typed.empty()) typed.pop_back();
    }
    void PopComposedChars(std::int32_t count) override {
        for (std::int32_t i = 0; i < count && !typed.empty(); ++i) typed.pop_back();
    }
    void AppendTypedText(const std::wstring& text) override { typed += text; }

    bool IsCurrentScreenSpaceInputLocked() const override { return inputLocked; }
    void PushAppSignal(std::int32_t signal) override {
        calls.push_back(L"signal " + std::to_wstring(signal));
        AppServices::PushAppSignal(signal);
    }
    bool TriggerScriptEvent(const std::wstring& name, std::int32_t type) override {
        calls.push_back(L"event " + name + L" " + std::to_wstring(type));
        return true;
    }
    void SetReleaseUnusedMemoryAutoBound(std::int32_t megabytes) override { memoryBound = megabytes; }

    int Count(const std::wstring& call) const {
        int n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }

    std::vector<std::wstring> calls;
    std::map<std::wstring, AppKeyState> keyStates;
    std::wstring typed;
    bool textInputActive = false;
    bool inputLocked = false;
    std::int32_t memoryBound = 0;
};

// The application with its event handlers open to the tests.
class TestApp : public CoreApp::MyApp {
public:
    using MyApp::MyApp;
    using MyApp::exitEvent;
    using MyApp::textEditingEvent;
    using MyApp::textInputEvent;
    using MyApp::viewportEvent;
};

// A project folder (read directory) and a write folder, the stream loader fixed on them, and
// every message box recorded. The application itself is made by the test.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        _root = std::filesystem::temp_directory_path() /
                (std::string("kmr_app_") + info->test_suite_name() + "_" + info->name() + "_" +
                 std::to_string(::getpid()));
        std::filesystem::remove_all(_root);
        readDir = _root / "game";
        writeDir = _root / "user";
        std::filesystem::create_directories(readDir);
        std::filesystem::create_directories(writeDir);
        boxes.clear();
        platform::setMessageBoxFunction([this](const platform::MessageBoxRequest& box) { boxes.push_back(box); });
        CoreHelper::CoreVars(true);
        // The engine's waits move a fake clock: on a busy machine a real one lets a frame look
        // so late that the core skips it, and a test that counts on one tick's work fails.
        SetClockSource([this] { return _nowNs; });
        SetClockSleeper([this](std::int64_t ns) { _nowNs += ns > 0 ? ns : 50'000; });
    }

    void TearDown() override {
        // The core first: it points back to the application and takes its hooks down with it.
        if (CoreMgr::Exists()) CoreMgr::DestroyInstance();
        // Its GL objects belong to the application's context, which goes with the application.
        if (CRenderMgr::Exists()) CRenderMgr::DestroyInstance();
        if (CShaderMgr::Exists()) CShaderMgr::DestroyInstance();
        if (CTextureMgr::Exists()) CTextureMgr::DestroyInstance();
        if (CFontMgr::Exists()) CFontMgr::DestroyInstance();
        if (CBufferMgr::Exists()) CBufferMgr::DestroyInstance();
        // Its maps' buffers and shared tile program too: left for the next test, they would be
        // deleted in that test's context, where the names are unknown or belong to new objects.
        if (CTilemapBufferMgr::Exists()) CTilemapBufferMgr::DestroyInstance();
        app.reset();
        if (CParserMgr::Exists()) CParserMgr::DestroyInstance();
        if (CVNLayerMgr::Exists()) CVNLayerMgr::DestroyInstance();
        if (CObjMgr::Exists()) CObjMgr::DestroyInstance();
        if (CVarParserMgr::Exists()) CVarParserMgr::DestroyInstance();
        if (CCSVMgr::Exists()) CCSVMgr::DestroyInstance();
        if (CCommandMgr::Exists()) CCommandMgr::DestroyInstance();
        if (CTimeMgr::Exists()) CTimeMgr::DestroyInstance();
        if (CLogMgr::Exists()) CLogMgr::DestroyInstance();
        if (CStreamLoadMgr::Exists()) CStreamLoadMgr::DestroyInstance();
        ResetCoreProcessState();
        NHelperXML::ResetCachedState();
        CoreApp::MyApp::ResetStartedForNewEngine();
        CoreHelper::CoreVars(true);
        SetClockSleeper({});
        SetClockSource({});
        platform::setMessageBoxFunction(nullptr);
        platform::os::setDebugOutputSink(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(_root, ignored);
    }

    // "settings.xml" with the given attributes of "Settings" (written as they are), and the
    // initial script the novel layer starts with unless they name one.
    void WriteSettings(const std::string& settingsAttributes, const std::string& gameSettings = "") {
        const std::string script =
            settingsAttributes.find("InitialScript=") == std::string::npos ? " InitialScript=\"start.txt\"" : "";
        WriteWholeFile(readDir / "settings.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Quintaro>\n\t<Settings " +
                                                      settingsAttributes + script + " />\n\t<GameSettings " +
                                                      gameSettings + " />\n</Quintaro>\n");
    }

    // The sample project's command file and icon, which start-up needs.
    void CopyProjectFiles() {
        std::filesystem::create_directories(readDir / "Config");
        std::filesystem::copy_file(SampleProject() / "Config" / "Commands.xml", readDir / "Config" / "Commands.xml");
        std::filesystem::create_directories(readDir / "Data" / "Images");
        std::filesystem::copy_file(SampleProject() / "Data" / "Images" / "icon.png",
                                   readDir / "Data" / "Images" / "icon.png");
        WriteWholeFile(readDir / "Data" / "Scripts" / "start.txt", "// the first script\n");
    }

    // The stream loader over the two folders, as the application will find it.
    void FixDirectories() {
        CStreamLoadMgr::CreateInstance(static_cast<std::uint8_t>(1));
        ASSERT_TRUE(CStreamLoadMgr::GetInstance().Init(readDir.wstring(), writeDir.wstring()));
    }

    // A started stand-alone game over a project with these settings.
    void StartGame(const std::string& settingsAttributes, std::int32_t runMode = 1) {
        CopyProjectFiles();
        WriteSettings(settingsAttributes);
        FixDirectories();
        app = std::make_unique<TestApp>(CoreApp::MyApp::Arguments{}, runMode);
    }

    // From here on the debugger output (failed checks, every log line) is kept; the log's writer
    // thread writes too, so read it through DebugOutput(), which waits for that thread.
    void CaptureDebugOutput() {
        platform::os::setDebugOutputSink([this](std::string_view text) {
            std::lock_guard lock(_debugMutex);
            _debugOutput += text;
        });
    }
    std::string DebugOutput() const {
        FlushLog();
        std::lock_guard lock(_debugMutex);
        return _debugOutput;
    }

    std::string SavedSettings() const { return ReadWholeFile(writeDir / "settings.xml"); }

    std::filesystem::path readDir;
    std::filesystem::path writeDir;
    std::vector<platform::MessageBoxRequest> boxes;
    std::unique_ptr<TestApp> app;

private:
    std::filesystem::path _root;
    mutable std::mutex _debugMutex;
    std::string _debugOutput;
    std::int64_t _nowNs = 1'000'000'000;
};

} // namespace kmr::test
