// Feeds bytes as a stored save slot through the whole load: the size bound, the XML parse, the
// shape checks, every section reader and the all-or-nothing restore, on a fresh headless engine
// per input inside a throw-away project.
//
// Input: the first byte chooses the stored form (even: plain ".xml", the project having
// "settings_dev.xml"; odd: scrambled ".mcdat"); the rest is the document. There is no command
// table, so the lines a save carries (events, key triggers, click lines) are never run; the lines
// objects send are recorded. After each input the engine must be alive, its state normal, and
// nothing outside "SaveData/" may have changed, and no check may have failed (a refused load
// says why in its one message; a failed check would be a box besides it).
//
// Under libFuzzer a mutator of its own puts, half of the time, a value a reader may not expect
// (not-a-number, text for a number, a flipped bit, an out-of-range number, a flag reading
// "maybe") into one attribute of a plain document, where byte-level mutations rarely land
// without breaking the XML.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <cstring>
#include <random>

#include "EngineReset.h"
#include "ProjectFolder.h"
#include "core/CoreMgr.h"
#include "core/GameStateLinks.h"
#include "core/ObjFactory.h"
#include "foundation/FailedCheckReport.h"
#include "foundation/FoundationHooks.h"
#include "foundation/HelperXML.h"
#include "foundation/Scrambler.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "scene/LineContext.h"
#include "scene/SceneHooks.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "script/ParserServices.h"
#include "state/Entities.h"
#include "state/GameStateMgr.h"
#include "state/VNState.h"
#include "support/NullApp.h"
#include "vars/CSVMgr.h"
#include "vars/VarParserMgr.h"
#include "world3d/Camera.h"

namespace {

using namespace kmr;
namespace fs = std::filesystem;

constexpr std::string_view kQuietSettings =
    "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<Settings NovelTitle=\"t\" disableDebugLog=\"true\" "
    "logDuringSkip=\"false\"/>\n\t<GameSettings/>\n</Quintaro>\n";
constexpr std::string_view kDevSettings = "<?xml version=\"1.0\"?>\n<Quintaro/>\n";
constexpr std::string_view kMainScript = "line one\nline two\nline three\n";
// The text table the seeds' saves had open.
constexpr std::string_view kTable = "eng,fra\nHello,Bonjour\nBye,Salut\n";

// What the project holds outside "SaveData/": paths and sizes, to see that a load wrote nothing
// there.
std::map<std::string, std::uintmax_t> FilesOutsideSaveData(const fs::path& root) {
    std::map<std::string, std::uintmax_t> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string relative = fs::relative(it->path(), root, error).generic_string();
        if (relative.rfind("write/SaveData", 0) == 0) continue;
        files[relative] = it->is_regular_file(error) ? it->file_size(error) : 0;
    }
    return files;
}

class Engine {
public:
    explicit Engine(const fuzz::ProjectFolder& project) {
        CoreHelper::CoreVars(true);
        SceneLineContext() = {};
        SetLineContextSource({});
        CoreHelper::CoreVars().gameplaymode = true;
        SceneLineContext().gameplaymode = true;
        FoundationHooks hooks;
        hooks.isGamePlayMode = [] { return CoreHelper::CoreVars().gameplaymode.load(); };
        hooks.hasGameState = [] { return CoreMgr::Exists() && CoreHelper::SysVars_Exists(); };
        SetFoundationHooks(std::move(hooks));
        NHelperXML::ResetCachedState();

        project.StartLoader();
        // Before the core, as at start-up: the core's state wraps the script layer's services.
        RegisterScriptSeams();
        CoreMgr::CreateInstance(&_app);
        CVarParserMgr::CreateInstance();
        CParserMgr::CreateInstance();
        CCSVMgr::CreateInstance();
        CoreMgr::GetInstance().vnstates.push_back(std::make_shared<VNState>());
        RegisterObjFactory();
        GetSceneHooks().sendObjectLine = [this](const std::wstring& name, const std::wstring& line) {
            sentLines.push_back(name + L": " + line);
        };
        const NFilepath script(L"Scripts/main.txt");
        _ready = CParserMgr::GetInstance().InitWithParser(Parser::Create(script.GetFilepath(), script, 1));
        CoreHelper::Entities().pCamera = NCamera::Create();
        CGameStateMgr::CreateInstance();
        LinkGameStateMgr(CGameStateMgr::GetInstance());
        _ready = CGameStateMgr::GetInstance().Init() && _ready;
    }
    ~Engine() {
        CGameStateMgr::DestroyInstance();
        if (CoreMgr::Exists()) CoreMgr::GetInstance().vnstates.clear();
        CCSVMgr::DestroyInstance();
        CParserMgr::DestroyInstance();
        CVarParserMgr::DestroyInstance();
        CoreMgr::DestroyInstance();
        RemoveScriptSeams();
        fuzz::ResetEngineProcessState();
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool Ready() const { return _ready; }

    std::vector<std::wstring> sentLines;

private:
    kmr::test::NullApp _app;
    bool _ready = false;
};

} // namespace

// libFuzzer's own mutation; absent when the target is linked for a corpus replay.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize)
    __attribute__((weak));

namespace {

// Values that each once loaded where their reader could not use them.
constexpr const char* kHostileValues[] = {"nan",  "-nan",       "inf",   "1e30", "abc",   "maybe", "-1",
                                          "-0.5", "2147483648", "33774", "9999", "",      "0x10",  " 1"};

// Replaces the value of one attribute (the n-th '="' of the document) by a hostile value or by
// itself with one bit flipped. False when the document has no attribute or no room.
bool MutateOneValue(std::string& document, std::mt19937& random) {
    std::vector<std::size_t> starts;
    for (std::size_t at = document.find("=\""); at != std::string::npos; at = document.find("=\"", at + 2)) {
        starts.push_back(at + 2);
    }
    if (starts.empty()) return false;
    const std::size_t start = starts[random() % starts.size()];
    const std::size_t end = document.find('"', start);
    if (end == std::string::npos) return false;
    std::string value = document.substr(start, end - start);
    if (random() % 2 == 0 && !value.empty()) {
        char& c = value[random() % value.size()];
        c = static_cast<char>(c ^ (1 << (random() % 7)));
        if (c == '"' || c == '<' || c == '&' || c == '\0') c = 'x';
    } else {
        value = kHostileValues[random() % std::size(kHostileValues)];
    }
    document.replace(start, end - start, value);
    return true;
}

} // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    std::mt19937 random(seed);
    // Values inside a plain document only; scrambled ones and the rest go to the byte mutations.
    if (size > 1 && (data[0] & 1) == 0 && random() % 2 == 0) {
        std::string document(reinterpret_cast<const char*>(data + 1), size - 1);
        if (MutateOneValue(document, random) && document.size() + 1 <= maxSize) {
            std::memcpy(data + 1, document.data(), document.size());
            return document.size() + 1;
        }
    }
    return LLVMFuzzerMutate ? LLVMFuzzerMutate(data, size, maxSize) : size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kmr::fuzz::ProjectFolder project;
    if (size == 0) return 0;
    const bool scrambled = (data[0] & 1) != 0;
    std::string document(reinterpret_cast<const char*>(data + 1), size - 1);

    project.ClearWriteFolder();
    project.Put("settings.xml", kQuietSettings);
    project.Put("Data/Scripts/main.txt", kMainScript);
    project.Put("Data/Scripts/lines.csv", kTable);
    if (scrambled) {
        project.Remove("settings_dev.xml");
    } else {
        project.Put("settings_dev.xml", kDevSettings);
    }

    Engine engine(project);
    if (!engine.Ready()) return 0;
    const fs::path saveData = project.Root() / "write" / "SaveData";
    if (scrambled) kmr::ScrambleData(document, -1);
    {
        std::ofstream out(saveData / (scrambled ? "saveslot1.mcdat" : "saveslot1.xml"), std::ios::binary);
        out.write(document.data(), static_cast<std::streamsize>(document.size()));
    }
    const auto before = FilesOutsideSaveData(project.Root());

    // A failed check is a box in front of the player: a refused load says why in one message.
    const std::uint64_t checksBefore = kmr::FailedCheckCount();
    kmr::CGameStateMgr& manager = kmr::CGameStateMgr::GetInstance();
    if (!manager.loadSaveData(kmr::NFilepath(L"SaveData/saveslot1"))) __builtin_trap();
    kmr::CoreMgr::GetInstance().ProcessEventFunctionQueues(false);
    kmr::CoreMgr::GetInstance().ProcessEventFunctionQueues(false);
    if (kmr::CoreHelper::CoreVars().engineState.load() != kmr::EngineState::normal) __builtin_trap();
    // Alive: the restored (or kept) game saves again.
    (void)manager.saveSaveData(kmr::NFilepath(L"SaveData/saveslot2"), kmr::SaveOptions{});
    if (FilesOutsideSaveData(project.Root()) != before) __builtin_trap();
    if (kmr::FailedCheckCount() != checksBefore) __builtin_trap();
    return 0;
}
