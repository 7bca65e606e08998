#pragma once
// A throw-away novel project started by the real core over a fake application: "settings.xml"
// as the test writes it, a numbered initial script under "Data/Scripts/", and the core's whole
// start-up, novel layer included. Tests read back the settings file the engine wrote.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "CoreTestSupport.h"
#include "core/AppServices.h"
#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "runtime/CoreVars.h"
#include "runtime/TimeMgr.h"
#include "core/VNLayerMgr.h"
#include "foundation/HelperXML.h"
#include "foundation/LogMgr.h"
#include "foundation/StreamLoadMgr.h"
#include "input/InputMgr.h"
#include "input/PickingMgr.h"
#include "media/AudioMgr.h"
#include "physics/ColliderMgr.h"
#include "text/BacklogLink.h"
#include "render/BufferMgr.h"
#include "render/FontMgr.h"
#include "render/RenderMgr.h"
#include "render/ShaderMgr.h"
#include "render/TextureMgr.h"
#include "scene/ObjMgr.h"
#include "scene/StateObj.h"
#include "script/CommandMgr.h"
#include "script/ExternScriptMgr.h"
#include "script/ParserMgr.h"
#include "state/Entities.h"
#include "state/GameStateMgr.h"
#include "state/ScriptVars.h"
#include "support/FetchWait.h"
#include "tilemap/PathfinderMgr.h"
#include "tilemap/TilemapBufferMgr.h"
#include "tween/TweenMgr.h"
#include "vars/CSVMgr.h"
#include "vars/VarParserMgr.h"

namespace kmr::test {

// A scene object of a chosen type with no state of its own (a text box, a voice).
struct sPlain : NState_Abstract {};
class PlainObject : public StateObj<sPlain> {
public:
    PlainObject(NType type, std::wstring name) : StateObj(type, std::move(name)) {}
};

// The application-side services under the novel layer's; input falls through to the input
// manager, as in the game.
class RecordingAppServices : public AppServices {};

// A fake application that also records the window mode it is asked to apply.
class ScreenApp : public FakeApp {
public:
    using FakeApp::FakeApp;
    bool setAppResolution(CoreMath::Vector2<int> size) override {
        resolutions.push_back(size);
        return acceptResolution;
    }
    void applyWindowMode(std::int32_t mode, CoreMath::Vector2<int> size) override {
        windowModes.push_back(mode);
        windowSizes.push_back(size);
    }
    bool acceptResolution = true;
    std::vector<CoreMath::Vector2<int>> resolutions;
    std::vector<std::int32_t> windowModes;
    std::vector<CoreMath::Vector2<int>> windowSizes;
};

class NovelWorld : public ::testing::Test {
protected:
    static constexpr int kStandalone = 1;
    static constexpr int kEditor = 2;
    static constexpr int kScriptLines = 30;

    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kmr_novel_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        _root = pattern;
        std::filesystem::create_directories(ReadDir() / "Config");
        std::filesystem::create_directories(ReadDir() / "Data" / "Scripts");
        std::filesystem::create_directories(WriteDir());
        std::filesystem::copy_file(std::filesystem::path(KMR_SOURCE_DIR) / "data" / "Config" / "Commands.xml",
                                   ReadDir() / "Config" / "Commands.xml");
        std::ofstream script(ReadDir() / "Data" / "Scripts" / "start.txt");
        for (int line = 1; line <= kScriptLines; ++line) script << "line " << line << "\n";
        WriteSettings(R"(<Settings InitialScript="start.txt"/><GameSettings/>)");
        ResetAutoReadState();
        SetAppServices(&services);
    }

    void TearDown() override {
        StopEngine();
        SetAppServices(nullptr);
        GetVNLayerHooks() = {};
        SetBacklogLink({});
        ResetAutoReadState();
        NHelperXML::ResetCachedState();
        std::error_code ignored;
        std::filesystem::remove_all(_root, ignored);
    }

    std::filesystem::path ReadDir() const { return _root / "read"; }
    std::filesystem::path WriteDir() const { return _root / "write"; }

    // A fixture project's folders copied over the read directory.
    void CopyIntoProject(const std::filesystem::path& folder) const {
        std::filesystem::copy(folder, ReadDir(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    }
    // The system's DejaVu Sans as the project's "Fonts/dejavu.ttf"; false when it is not installed.
    bool AddDejaVuFont() const {
        const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        if (!std::filesystem::exists(dejavu)) return false;
        std::filesystem::create_directories(ReadDir() / "Data" / "Fonts");
        std::filesystem::copy_file(dejavu, ReadDir() / "Data" / "Fonts" / "dejavu.ttf",
                                   std::filesystem::copy_options::overwrite_existing);
        return true;
    }
    // Moves the fake clock on by ms and runs one tick of the engine.
    void Tick(double ms) {
        clock.AdvanceMs(ms);
        CoreMgr::GetInstance().Update(false);
    }
    // Ticks of stepMs until the scripts' files are there and their lines have run.
    void Settle(double stepMs) {
        TickUntilLoaded([this, stepMs] { Tick(stepMs); });
    }
    // Presses and releases the key one tick of stepMs apart, then settles.
    void Tap(std::int32_t keyCode, double stepMs) {
        GetAppServices().UpdateImplKeyState(keyCode, kKeyPressed);
        Tick(stepMs);
        GetAppServices().UpdateImplKeyState(keyCode, kKeyReleased);
        Settle(stepMs);
    }
    // Runs the given tick at least twenty times, and on until no parser waits for a file. Script
    // files come from the loader's thread: each tick is followed by the end of the fetches it
    // queued, so the count of ticks does not depend on how fast that thread runs.
    template <typename TickFunction>
    static void TickUntilLoaded(TickFunction tick) {
        constexpr int kMaxTicks = 5000;
        for (int ticks = 1; ticks <= kMaxTicks; ++ticks) {
            tick();
            WaitForFetches();
            if (ticks > 20 && !AnyParserWaitsForAFile()) return;
        }
        ADD_FAILURE() << "the scripts still wait for files after " << kMaxTicks << " ticks";
    }
    static bool AnyParserWaitsForAFile() {
        CParserMgr& parsers = CParserMgr::GetInstance();
        for (int i = 0; i < static_cast<int>(parsers.ParserCount()); ++i) {
            const CParserMgr::ParserPtr parser = parsers.ParserAtIndex(i);
            if (!parser) continue;
            const ParserState state = parser->getParserState();
            if (state == ParserState::WAIT_THREADED_RESOURCE_FETCH || state == ParserState::WAIT_ASYNC_RESOURCE_FETCH)
                return true;
        }
        return false;
    }

    // The two sections inside the root element, as raw XML. The engine reads its own copy in the
    // write directory first, so that one goes.
    void WriteSettings(const std::string& sections) {
        std::filesystem::remove(WriteDir() / "settings.xml");
        std::ofstream(ReadDir() / "settings.xml") << "<?xml version=\"1.0\"?>\n<Quintaro>" << sections
                                                  << "</Quintaro>\n";
    }

    bool StartEngine(int runMode) {
        app = std::make_unique<ScreenApp>(runMode);
        CStreamLoadMgr::CreateInstance(static_cast<std::uint8_t>(1));
        if (!CStreamLoadMgr::GetInstance().Init(_root.wstring() + L"/read/", _root.wstring() + L"/write/")) return false;
        return CoreMgr::CreateInstance(app.get()).Init();
    }

    void StopEngine() {
        CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        CInputMgr::DestroyInstance();
        kmr::RemoveInputSeams();
        CPickingMgr::DestroyInstance();
        CGameStateMgr::DestroyInstance();
        CoreMgr::DestroyInstance();
        CParserMgr::DestroyInstance();
        CTweenMgr::DestroyInstance();
        kmr::RemoveTweenSeams();
        // The drawing and resource managers the start made, as the engine's close destroys
        // them: left behind, they would change what the next test in the process sees.
        CRenderMgr::DestroyInstance();
        if (CStreamLoadMgr::Exists()) CStreamLoadMgr::GetInstance().StopFetchPool();
        CTextureMgr::DestroyInstance();
        CTilemapBufferMgr::DestroyInstance();
        CFontMgr::DestroyInstance();
        CAudioMgr::DestroyInstance();
        CShaderMgr::DestroyInstance();
        CBufferMgr::DestroyInstance();
        CColliderMgr::DestroyInstance();
        CPathfinderMgr::DestroyInstance();
        CVNLayerMgr::DestroyInstance();
        CExternScriptMgr::DestroyInstance();
        CCommandMgr::DestroyInstance();
        CLogMgr::DestroyInstance();
        CTimeMgr::DestroyInstance();
        CCSVMgr::DestroyInstance();
        CVarParserMgr::DestroyInstance();
        CStreamLoadMgr::DestroyInstance();
        ResetCoreProcessState();
        CoreHelper::CoreVars(true);
        CoreHelper::CoreVars().SetMainParserLine(0);
    }

    // The settings file as the engine left it in the write directory.
    pugi::xml_node StoredSection(const char* section) {
        stored.reset();
        EXPECT_TRUE(stored.load_file((WriteDir() / "settings.xml").c_str())) << "no settings.xml written";
        return stored.child("Quintaro").child(section);
    }
    std::string StoredFileText() const {
        std::ifstream file(WriteDir() / "settings.xml");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    static CVNLayerMgr& Layer() { return CVNLayerMgr::GetInstance(); }
    static Parser& MainParser() { return *CParserMgr::GetInstance().MainParser(); }
    static const ScriptVars::UserVars& Vars() { return CoreHelper::ScriptVars().Variables.getCurVal(true).Get(); }
    static const VNVar& Var(const wchar_t* name) {
        static const VNVar missing;
        const auto found = Vars().find(name);
        return found == Vars().end() ? missing : found->second;
    }

    // Everything logged so far (every log line also goes to the debugger output).
    std::string Logged() const {
        if (CLogMgr::Exists()) CLogMgr::GetInstance().Log(std::wstring(L"flush"), LOG_DEBUG, true);
        return checks.Text();
    }
    long CountLogged(const std::string& part) const {
        const std::string text = Logged();
        long count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }

    FakeClock clock;
    CheckRecorder checks;
    RecordingAppServices services;
    std::unique_ptr<ScreenApp> app;
    pugi::xml_document stored;

private:
    std::filesystem::path _root;
};

} // namespace kmr::test
