// The settings load of the novel layer: "settings.xml" into CoreVars and into the system
// variables of the current SysVars.

#include <algorithm>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "core/VNLayerMgr.h"
#include "foundation/EngineVersion.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "input/InputMgr.h"
#include "platform/os.h"
#include "state/SysVars.h"
#include "state/VarsSave.h"
#include "vars/ContainerBound.h"
#include "foundation/ScriptMemory.h"
#include "text/Textbox.h"
#include "platform/image.h"

namespace kmr {

namespace {

// Year, month, day, hours and minutes: what a save screen shows of when a slot was written.
constexpr const wchar_t* kDefaultSaveTimeFormat = L"%Y/%m/%d %H:%M";

const wchar_t* const kSettingsFile = L"settings.xml";

// An attribute's text, "" when it is missing.
std::wstring AttributeText(pugi::xml_node node, const char* name) {
    return NHelper::Utf8ToWString(node.attribute(name).value());
}

std::optional<long long> ParseWhole(const std::wstring& text) {
    if (text.empty()) return std::nullopt;
    wchar_t* end = nullptr;
    const long long value = std::wcstoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != L'\0') return std::nullopt;
    return value;
}

std::optional<bool> ParseSwitch(const std::wstring& text) {
    if (text == L"true" || text == L"True" || text == L"TRUE" || text == L"1") return true;
    if (text == L"false" || text == L"False" || text == L"FALSE" || text == L"0") return false;
    return std::nullopt;
}

// Reads one section of the settings document. Keys read with get-or-add are added when missing
// and written back in their canonical form, so that after a full load every engine key is in
// the file with its value or its default.
class SettingsSection {
public:
    explicit SettingsSection(pugi::xml_node node) : _node(node) {}

    // get-or-add: the text, the attribute added empty when missing.
    std::wstring Text(const char* key) {
        pugi::xml_attribute attribute = _node.attribute(key);
        if (!attribute) attribute = _node.append_attribute(key);
        return NHelper::Utf8ToWString(attribute.value());
    }
    void Write(const char* key, const std::wstring& value) {
        pugi::xml_attribute attribute = _node.attribute(key);
        if (!attribute) attribute = _node.append_attribute(key);
        attribute.set_value(NHelper::WStringToUtf8(value).c_str());
    }

    bool Switch(const char* key, bool fallback) {
        const std::wstring text = Text(key);
        bool value = fallback;
        if (!text.empty()) {
            if (const auto parsed = ParseSwitch(text)) {
                value = *parsed;
            } else {
                WarnInvalid(key, text, fallback ? L"true" : L"false");
            }
        }
        Write(key, value ? L"true" : L"false");
        return value;
    }

    long long Integer(const char* key, long long fallback) {
        const long long value = ParsedInteger(key, Text(key), fallback);
        Write(key, std::to_wstring(value));
        return value;
    }

    // Integer, within [low, high]: a value outside is named with its range, and the fallback
    // is used and written back in its place.
    long long Bounded(const char* key, long long fallback, long long low, long long high) {
        const long long value = Integer(key, fallback);
        if (value >= low && value <= high) return value;
        KMR_LOG_WARNING(L"{}: \"{}\" of <{}> is {}; it must be a whole number from {} to {}. using {}", kSettingsFile,
                        NHelper::Utf8ToWString(key), NHelper::Utf8ToWString(_node.name()), value, low, high, fallback);
        Write(key, std::to_wstring(fallback));
        return fallback;
    }

    // Read only: a missing key is not added.
    long long ReadOnlyInteger(const char* key, long long fallback) {
        return ParsedInteger(key, AttributeText(_node, key), fallback);
    }

private:
    long long ParsedInteger(const char* key, const std::wstring& text, long long fallback) {
        if (text.empty()) return fallback;
        if (const auto parsed = ParseWhole(text)) return *parsed;
        WarnInvalid(key, text, std::to_wstring(fallback));
        return fallback;
    }

    void WarnInvalid(const char* key, const std::wstring& text, const std::wstring& used) {
        KMR_LOG_WARNING(L"{}: \"{}\" of <{}> is not valid: '{}'. using {}", kSettingsFile,
                        NHelper::Utf8ToWString(key), NHelper::Utf8ToWString(_node.name()), text, used);
    }

    pugi::xml_node _node;
};

void RemoveChildElements(pugi::xml_node node) {
    while (pugi::xml_node child = node.first_child()) node.remove_child(child);
}

struct SettingsBackedVar {
    const wchar_t* name;
    bool isSwitch;  // else a number
    double number;
    bool flag;
};

// In the order they are bound.
const SettingsBackedVar kSettingsBackedVars[] = {
    {L"vn_sysMasterVolume", false, 100, false},   {L"vn_sysBgmVolume", false, 100, false},
    {L"vn_sysSfxVolume", false, 100, false},      {L"vn_sysVoiceVolume", false, 100, false},
    {L"vn_sysMasterVolumeOn", true, 0, true},     {L"vn_sysBgmVolumeOn", true, 0, true},
    {L"vn_sysSfxVolumeOn", true, 0, true},        {L"vn_sysVoiceVolumeOn", true, 0, true},
    {L"vn_sysTextSpeed", false, 30, false},       {L"vn_sysAutoSpeed", false, 50, false},
    {L"vn_sysAutoWait", false, 4500, false},
};

CVNLayerMgr::DefaultMaker MakerOf(const SettingsBackedVar& var) {
    return [var](ScriptVars::UserVars& table) {
        table[var.name] = var.isSwitch ? VNVar(var.flag, VNVarRange::SYSTEM)
                                       : VNVar(static_cast<float>(var.number), VNVarRange::SYSTEM);
    };
}

bool HasType(const ScriptVars::UserVars& table, const SettingsBackedVar& var) {
    const auto found = table.find(var.name);
    if (found == table.end() || !found->second.value) return false;
    const Calc::Token& value = *found->second.value;
    return var.isSwitch ? value.IsBool() : value.IsNumber();
}

} // namespace

bool CVNLayerMgr::BindSystemVariable(pugi::xml_node gameSettings, ScriptVars::UserVars& table, const std::wstring& name,
                                     const DefaultMaker& makeDefault) {
    const std::string wanted = NHelper::WStringToUtf8(name);
    for (pugi::xml_node child : gameSettings.children("vnvar")) {
        if (wanted != child.attribute("name").value()) continue;
        // A stored variable without a value counts as absent, without the failed check that
        // reading a valueless element would report.
        if (child.child("value")) {
            VNVar stored = VNVar::CreateFromData(child);
            if (stored.value && stored.value->type != Calc::TokenType::UNDEFINED) {
                table[name] = std::move(stored);
                return true;
            }
        }
        break;
    }
    makeDefault(table);
    return true;
}

bool CVNLayerMgr::LoadSystemVariables(pugi::xml_node gameSettings, ScriptVars::UserVars& table, bool reset) {
    // Every variable's type is tested, not only the first ones: a volume stored as text would
    // otherwise make every sound's gain computation fail its check on every tick.
    for (int pass = 0; pass < 2; ++pass) {
        if (reset) RemoveChildElements(gameSettings);
        bool allTyped = true;
        for (const SettingsBackedVar& var : kSettingsBackedVars) {
            BindSystemVariable(gameSettings, table, var.name, MakerOf(var));
            allTyped = allTyped && HasType(table, var);
        }
        if (allTyped) return true;
        KMR_LOG_ERROR(L"vnvars in settings.xml have incorrect types. likely due to update. resetting to default values");
        reset = true;
    }
    return true;
}

namespace {

// The range of the setting MaxTextLength, in characters.
constexpr long long kMinMaxTextLength = 100;
constexpr long long kMaxMaxTextLength = 10'000'000;
// The range of the setting MaxImagePixels: up to a 16384-pixel square.
constexpr long long kMinImagePixels = 1024;
constexpr long long kMaxImagePixels = 16384LL * 16384LL;

// Reads the loaded settings document into CoreVars and the system variables; a full load also
// rewrites the document's game settings, which the caller then saves.
bool ApplySettingsDocument(pugi::xml_document& doc, bool full) {
    SysVars& sys = CoreHelper::SysVars();

    pugi::xml_node root = doc.child("Quintaro");
    if (!root) root = doc.append_child("Quintaro");
    pugi::xml_node settingsNode = root.child("Settings");
    if (!settingsNode) settingsNode = root.append_child("Settings");
    pugi::xml_node gameSettings = root.child("GameSettings");
    if (!gameSettings) gameSettings = root.append_child("GameSettings");
    SettingsSection settings(settingsNode);

    if (full) {
        CoreVars& vars = CoreHelper::CoreVars();
        settings.Write("Version", NHelper::Utf8ToWString(GetEngineVersion()));
        vars.novelTitle = AttributeText(settingsNode, "NovelTitle");
        std::wstring projectFolder = settings.Text("sysProjectFolder");
        if (projectFolder.empty()) {
            projectFolder = settings.Text("NovelTitle");
            settings.Write("sysProjectFolder", projectFolder);
        }
        vars.sysProjectFolder = projectFolder;
        vars.displayFPS = settings.Switch("displayFPS", true);
        vars.displayRAM = settings.Switch("displayRAM", true);
        vars.cap_update_dt_to_fixed_update_dt = settings.Switch("cap_update_dt_to_fixed_update_dt", false);
        vars.sysMemoryManagementType = static_cast<std::uint8_t>(settings.Integer("sysMemoryManagementType", 2));
        vars.memory_auto_release_display_error = settings.Switch("memory_auto_release_display_error", true);
        vars.FixedUpdateMethod = static_cast<std::uint8_t>(settings.Integer("FixedUpdateMethod", 0));
        vars.copy_dialogue_to_clipboard = settings.Switch("copy_dialogue_to_clipboard", false);
        const long long maxElements =
            settings.Integer("MaxContainerElements", static_cast<long long>(kDefaultMaxContainerElements));
        if (maxElements < 1) {
            KMR_LOG_WARNING(L"{}: \"MaxContainerElements\" of <Settings> is {}; it must be 1 or more. using {}",
                            kSettingsFile, maxElements, kDefaultMaxContainerElements);
            settings.Write("MaxContainerElements", std::to_wstring(kDefaultMaxContainerElements));
        }
        SetMaxContainerElements(maxElements < 1 ? kDefaultMaxContainerElements : static_cast<std::size_t>(maxElements));
        SetScriptMemoryBudget(static_cast<std::size_t>(settings.Bounded(
                                  "ScriptMemoryBudgetMB", static_cast<long long>(kDefaultScriptMemoryBudgetMB),
                                  static_cast<long long>(kMinScriptMemoryBudgetMB),
                                  static_cast<long long>(kMaxScriptMemoryBudgetMB)))
                              << 20);
        NTextbox::SetMaxTextLength(static_cast<std::size_t>(settings.Bounded(
            "MaxTextLength", static_cast<long long>(NTextbox::kDefaultMaxTextLength), kMinMaxTextLength,
            kMaxMaxTextLength)));
        platform::setMaxImagePixels(
            settings.Bounded("MaxImagePixels", platform::kDefaultMaxImagePixels, kMinImagePixels, kMaxImagePixels));
    }

    const auto autoWaitMethod = static_cast<TextAutoWaitMethod>(settings.Bounded(
        "TextAutoWaitMethodDefault", 2, static_cast<long long>(TextAutoWaitMethod::never),
        static_cast<long long>(TextAutoWaitMethod::every_two_lines)));
    if (full) {
        sys.reading.textAutoWait.Reset(autoWaitMethod);
    } else {
        sys.reading.textAutoWait.SetBase(autoWaitMethod);
    }

    {
        // The table of the current line: the versions after it dropped, the latest one used in
        // place, so the settings are no script line's change of their own.
        ScriptVars::UserVars& table = sys.script.Variables.getCurValInPlace(true).Write();
        // The system the novel runs on, for scripts that differ by platform.
        table[L"vn_system_name"] =
            VNVar(NHelper::Utf8ToWString(platform::os::systemName()), VNVarRange::SYSTEM_NON_MODIFIABLE);
        CVNLayerMgr::LoadSystemVariables(gameSettings, table, false);
        // Reading always starts normal, whatever a script left in the file.
        table[L"vn_sysTextReadVersion"] = VNVar(0.0f, VNVarRange::SYSTEM);
        table[L"vn_sysTextAutoOn"] = VNVar(false, VNVarRange::SYSTEM);
        table[L"vn_sysTextSkipOn"] = VNVar(false, VNVarRange::SYSTEM);
        table[L"vn_sysTextNormalForce"] = VNVar(false, VNVarRange::SYSTEM);
        // The format of a save slot's date; a script may set its own. Without it every slot's
        // date read "undefined".
        table.try_emplace(L"vn_save_time_format", std::wstring(kDefaultSaveTimeFormat), VNVarRange::SYSTEM);
    }

    SettingsSection game(gameSettings);
    sys.reading.textSkipMethod = static_cast<std::uint8_t>(game.ReadOnlyInteger("vn_sysTextSkipMethod", 1));
    SoundVars::VoicePlayConfig voice;
    voice.method = static_cast<std::uint8_t>(game.ReadOnlyInteger("vn_sysVoicePlayType", 1));
    voice.fadeout_ms = 0;
    sys.sound.sysVoicePlayConfig.Reset(voice);

    if (full) {
        RemoveChildElements(gameSettings);
        if (!SaveVarsOfRange(sys.script.Variables.getCurVal(false).Get(), VNVarRange::SYSTEM, gameSettings,
                             "varPair.second.SaveObjToData(gameSettings, varPair.first.c_str())", "LoadSettings")) {
            return false;
        }
    }
    return true;
}

} // namespace

bool CVNLayerMgr::LoadSettings(bool full) {
    bool loaded = false;
    bool applied = false;
    // Load, change and save under the settings file's lock: the editor's thread writes the same
    // file, and a save from a document loaded before its change would lose that change.
    const bool updated = NHelperXML::UpdateConfigFile([&](pugi::xml_document& doc, bool fileLoaded) {
        loaded = fileLoaded;
        if (!fileLoaded) return false;
        applied = ApplySettingsDocument(doc, full);
        return applied && full;
    });
    if (!loaded) {
        KMR_LOG_ERROR(L"{} could not be loaded", kSettingsFile);
        return false;
    }
    if (!applied) return false;
    if (full && !updated) {
        KMR_LOG_WARNING(L"{} update failed. potential write-failure to read-only directory", kSettingsFile);
    }

    SysVars& sys = CoreHelper::SysVars();
    // The mouse starts at the screen's corner, without a movement.
    if (CInputMgr::Exists()) CInputMgr::GetInstance().ResetMousePosition();

    sys.EraseFutureVersions();
    if (sys.LoadGlobalVars()) return true;
    // At start-up a damaged global-variable file must not keep the novel from starting for good:
    // the variables it could not give start unset, and the failure has been reported.
    return full;
}

} // namespace kmr
