#include "script/CommandMgr.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/SharedConstants.h"
#include "foundation/StreamLoadMgr.h"
#include "scene/Obj.h"
#include "script/CommandFileFallback.h"
#include "script/CommandHelper.h"
#include "script/Command.h"
#include "script/CommandTable.h"
#include "script/ScriptTextBasics.h"

namespace kmr {

namespace {

constexpr wchar_t kDefaultCommandFile[] = L"Commands.xml";
constexpr wchar_t kDefaultLanguage[] = L"jap";

// Written by the engine thread, read by the editor's.
std::mutex commandFileFallbackMutex;
std::wstring commandFileFallback;
std::wstring commandFileFailure;

void SetCommandFileFailure(std::wstring text) {
    const std::lock_guard lock(commandFileFallbackMutex);
    commandFileFailure = std::move(text);
}

// The type words that name no command.
struct FixedTypeWord {
    NType type;
    const wchar_t* word;
};
constexpr std::array<FixedTypeWord, 3> kFixedTypeWords = {{
    {NType::all, L"all"},
    {NType::sysBacklog, L"backlog"},
    {NType::sysCamera, L"camera"},
}};

// The object types that a command creates; the command's names are the type's words.
struct CreatedType {
    NType type;
    CommandId command;
};
constexpr std::array<CreatedType, 27> kCreatedTypes = {{
    {NType::cg, CommandId::cg},
    {NType::bg, CommandId::bg},
    {NType::model, CommandId::model},
    {NType::text, CommandId::text},
    {NType::textbox, CommandId::textbox},
    {NType::button, CommandId::button},
    {NType::sound_effect, CommandId::soundEffect},
    {NType::sound_voice, CommandId::voice},
    {NType::sound_bgvoice, CommandId::bgvoice},
    {NType::sound_sync, CommandId::syncSound},
    {NType::sound_checker, CommandId::soundChecker},
    {NType::movie, CommandId::movie},
    {NType::particle_maker, CommandId::particleMaker},
    {NType::trackbar, CommandId::trackbar},
    {NType::timer, CommandId::timer},
    {NType::var_checker, CommandId::varChecker},
    {NType::mask, CommandId::mask},
    {NType::nine_cg, CommandId::ninecg},
    {NType::flow_cg, CommandId::flow_cg},
    {NType::sound_cg, CommandId::sound_cg},
    {NType::light, CommandId::light},
    {NType::tilemap, CommandId::tilemap},
    {NType::tilemap_char, CommandId::walkAreaTileChar},
    {NType::collider_rect, CommandId::colliderRect},
    {NType::state_loop, CommandId::stateLoop},
    {NType::sysBackgroundMusic, CommandId::bgm},
    {NType::sysSkybox, CommandId::sky},
}};

// Every check of the start-up is reported as Init's.
void ReportCheck(const char* condition, int line, const std::wstring& info = {}) {
    ReportFailedCheck(condition, __FILE__, line, "Init", info);
    detail::BreakIfDebugging();
}

std::wstring Wide(const char* utf8, const std::wstring& sourceName) { return NHelper::Utf8ToWString(utf8, sourceName); }

// 1-based line of a byte offset, for parse errors.
std::size_t LineOfOffset(const std::string& bytes, std::ptrdiff_t offset) {
    const auto end = bytes.begin() + std::clamp<std::ptrdiff_t>(offset, 0, static_cast<std::ptrdiff_t>(bytes.size()));
    return 1 + static_cast<std::size_t>(std::count(bytes.begin(), end, '\n'));
}

// The words of "Types" or "CmdOptions": one element per key ("name"), one child per language
// ("lang", "value"). Every value is a written form of the key; the current language's value
// (the last one, if several) is its display word.
void ReadWordList(pugi::xml_node list, const std::wstring& language, const std::wstring& source,
                  std::unordered_map<std::wstring, ScriptStringEntry>& words) {
    for (pugi::xml_node item : list.children()) {
        if (item.type() != pugi::node_element) continue;
        const std::wstring key = NHelper::TrimLine(Wide(item.attribute("name").value(), source));
        if (key.empty()) continue;
        ScriptStringEntry& entry = words[key];
        entry.display = key;
        entry.aliases.insert(key);
        for (pugi::xml_node word : item.children()) {
            if (word.type() != pugi::node_element) continue;
            std::wstring value = Wide(word.attribute("value").value(), source);
            if (Wide(word.attribute("lang").value(), source) == language) entry.display = value;
            entry.aliases.insert(std::move(value));
        }
    }
}

} // namespace

CCommandMgr::CCommandMgr() = default;

CCommandMgr::~CCommandMgr() {
    KMR_LOG_INFO("[~CCommandMgr] DESTRUCTION COMPLETE");
    _commands.reset();
}

CommandTable* CCommandMgr::Commands() {
    KMR_CHECK(_commands);
    return _commands.get();
}

bool CCommandMgr::Init() {
    // A second run starts over: otherwise the name maps would keep the first table's commands,
    // which the dispatcher would go on running.
    _data = CommandMgrData();
    SetCommandFileFailure({});
    _commands.reset();
    _commands = std::make_unique<CommandTable>();
    ResetLineRuleCommands();

    auto [settings, config] = NHelperXML::getConfigSettings();
    std::wstring language = kDefaultLanguage;
    if (settings) {
        auto [lang, added] = NHelperXML::getOrAddAttribute(settings, L"lang");
        language = Wide(lang.value(), L"settings.xml");
        if (language.empty()) {
            language = kDefaultLanguage;
            // Stored under the settings file's lock, into the file as it is now: saving the copy
            // read above could undo another thread's change made since.
            const std::string stored = NHelper::WStringToUtf8(language);
            const std::string rootName = settings.parent().name();
            const std::string sectionName = settings.name();
            const bool saved = NHelperXML::UpdateConfigFile([&](pugi::xml_document& doc, bool loaded) {
                if (!loaded) return false;
                pugi::xml_node section = doc.child(rootName.c_str()).child(sectionName.c_str());
                auto [current, created] = NHelperXML::getOrAddAttribute(section, L"lang");
                if (current.value()[0] != '\0') return false;
                current.set_value(stored.c_str());
                return true;
            });
            if (!saved) {
                ReportCheck("NHelperXML::SaveConfigFile(config)", __LINE__);
                return false;
            }
        }
    }
    _language = language;
    // Without a settings document (already reported) there is nothing to store the language in;
    // saving the empty document would shadow the project's settings in the write directory.

    if (!ReadCommandFile(settings ? Wide(settings.attribute("CommandFile").value(), L"settings.xml") : std::wstring(),
                         language)) {
        return false;
    }
    FillTypeMap();
    if (_data.typeStringMap.size() != _data.typeMap.size()) {
        std::wstring words;
        for (const std::wstring& word : UnknownTypeWords()) words += (words.empty() ? L"'" : L", '") + word + L"'";
        const std::wstring problem = fmt::format(
            L"command file '{}' names types that do not exist: {} (in <ScriptStrings><Keywords><Types>)",
            _commandFileSource, words);
        KMR_LOG_ERROR(L"{}", problem);
        SetCommandFileFailure(problem);
        return false;
    }
    return true;
}

std::vector<std::wstring> CCommandMgr::UnknownTypeWords() const {
    std::set<std::wstring> known;
    for (const FixedTypeWord& fixed : kFixedTypeWords) known.insert(fixed.word);
    for (const CreatedType& created : kCreatedTypes) {
        if (const std::shared_ptr<NCommand>& command = (*_commands)[created.command]) {
            known.insert(command->GetRegisteredName());
        }
    }
    std::vector<std::wstring> unknown;
    for (const auto& [word, entry] : _data.typeStringMap) {
        if (!known.count(word)) unknown.push_back(word);
    }
    std::sort(unknown.begin(), unknown.end());
    return unknown;
}

NCommand* FindRegisteredCommand(const std::wstring& registeredName) {
    if (!CCommandMgr::Exists()) return nullptr;
    const auto& commands = CCommandMgr::GetInstance()._data.commandMap;
    auto found = commands.find(registeredName);
    return found == commands.end() ? nullptr : found->second.get();
}

const LineRuleCommands& CCommandMgr::GetLineRuleCommands() {
    if (_lineRuleCommandsMapSize == _data.commandMap.size()) return _lineRuleCommands;
    auto find = [this](const wchar_t* name) {
        auto found = _data.commandMap.find(name);
        return found == _data.commandMap.end() ? nullptr : found->second;
    };
    _lineRuleCommands = {find(L"lua"), find(L"macro"), find(L"commandMacro"),
                         find(L"if"),  find(L"elseif"), find(L"else"), find(L"forRun")};
    _lineRuleCommandsMapSize = _data.commandMap.size();
    return _lineRuleCommands;
}

bool CCommandMgr::ReadCommandFile(std::wstring commandFile, const std::wstring& language) {
    // Unset means the engine's own file, not the folder "Config/" itself.
    if (commandFile.empty()) commandFile = kDefaultCommandFile;
    // Read afresh every time: the editor runs Init again after the author changed the file.
    const auto load = [](const std::wstring& name) -> std::pair<std::shared_ptr<NStream>, std::wstring> {
        const NFilepath path(NConstants::configDir + name);
        if (!CStreamLoadMgr::Exists()) return {nullptr, path.GetFilepath()};
        return {CStreamLoadMgr::GetInstance().load_stream(path, kLocationRead), path.GetFilepath()};
    };
    auto [stream, source] = load(commandFile);
    if (!stream && commandFile != kDefaultCommandFile) {
        // A project copied without its own command file still starts, with the engine's words,
        // as the editor's command list does.
        KMR_LOG_WARNING(L"the CommandFile '{}{}' could not be read: reading {}{}", NConstants::configDir, commandFile,
                        NConstants::configDir, kDefaultCommandFile);
        const std::wstring folder =
            CStreamLoadMgr::Exists() ? CStreamLoadMgr::GetInstance().get_filepath_prefix(kLocationRead) : std::wstring();
        {
            const std::lock_guard lock(commandFileFallbackMutex);
            commandFileFallback = folder + L'\n' + commandFile;
        }
        std::tie(stream, source) = load(kDefaultCommandFile);
    }
    if (!stream) {
        // Named here: without it nothing said which file was missing.
        const std::wstring folder =
            CStreamLoadMgr::Exists() ? CStreamLoadMgr::GetInstance().get_filepath_prefix(kLocationRead) : std::wstring();
        const std::wstring missing = fmt::format(L"the command file '{}{}' could not be read (project folder: '{}')",
                                                 NConstants::configDir, kDefaultCommandFile, folder);
        // An error, not a failed check: the start-up failure this causes is the one report.
        KMR_LOG_ERROR(L"{}", missing);
        SetCommandFileFailure(missing);
        return false;
    }

    _commandFileSource = source;
    const std::string& bytes = stream->GetData();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed) {
        const std::wstring problem = fmt::format(L"command file '{}' could not be parsed: {} (line {})", source,
                                                 Wide(parsed.description(), source), LineOfOffset(bytes, parsed.offset));
        KMR_LOG_ERROR(L"{}", problem);
        SetCommandFileFailure(problem);
        return false;
    }

    const pugi::xml_node root = doc.child("ScriptStrings");
    const pugi::xml_node keywords = root.child("Keywords");
    ReadWordList(keywords.child("Types"), language, source, _data.typeStringMap);
    ReadWordList(keywords.child("CmdOptions"), language, source, _data.cmdOptionMap);
    // Every type word the engine names must be there; each missing one was a failed check of
    // its own that named no file.
    std::wstring missingTypes;
    for (const FixedTypeWord& fixed : kFixedTypeWords) {
        if (_data.typeStringMap.count(fixed.word)) continue;
        if (!missingTypes.empty()) missingTypes += L", ";
        missingTypes += fixed.word;
    }
    if (!missingTypes.empty()) {
        const std::wstring problem =
            fmt::format(L"command file '{}' lacks the type words {} (in <ScriptStrings><Keywords><Types>)", source,
                        missingTypes);
        KMR_LOG_ERROR(L"{}", problem);
        SetCommandFileFailure(problem);
        return false;
    }

    for (pugi::xml_node item : root.child("Commands").children()) {
        if (item.type() != pugi::node_element) continue;
        const std::wstring key = NHelper::TrimLine(Wide(item.attribute("cmd").value(), source));
        if (key.empty()) continue;
        auto found = _data.commandMap.find(key);
        if (found == _data.commandMap.end()) {
            KMR_LOG_INFO(L"skipping Command cmd=\"{}\"", key);
            continue;
        }
        std::wstring mainName = key;
        std::vector<std::wstring> names{key};
        for (pugi::xml_node entry : item.children()) {
            if (entry.type() != pugi::node_element) continue;
            // The name attribute may go on with help text after a blank; tabs do not end it.
            std::wstring word = Wide(entry.attribute("name").value(), source);
            word = word.substr(0, word.find(L' '));
            if (Wide(entry.attribute("lang").value(), source) == language) mainName = word;
            if (std::find(names.begin(), names.end(), word) == names.end()) names.push_back(std::move(word));
        }
        // Held by value: the command adds its new names to commandNameMap, which may rehash.
        const std::shared_ptr<NCommand> command = found->second;
        command->Reset_WithCommandTokens(mainName, names);
    }
    return true;
}

void CCommandMgr::FillTypeMap() {
    _data.typeMap.clear();
    for (const FixedTypeWord& fixed : kFixedTypeWords) {
        const std::wstring string = fixed.word;
        if (!_data.typeStringMap.count(string)) ReportCheck("_data.typeStringMap.count(string)", __LINE__);
        _data.typeMap[fixed.type] = _data.typeStringMap[string];
    }
    for (const CreatedType& created : kCreatedTypes) {
        const std::shared_ptr<NCommand>& command = (*_commands)[created.command];
        if (!command) continue;
        ScriptStringEntry& entry = _data.typeStringMap[command->GetRegisteredName()];
        entry.display = command->GetCurrentToken();
        entry.aliases.insert(command->GetTokens().begin(), command->GetTokens().end());
        _data.typeMap[created.type] = entry;
    }
}

const LineRuleCommands* CurrentLineRuleCommands() {
    if (!CCommandMgr::Exists()) return nullptr;
    return &CCommandMgr::GetInstance().GetLineRuleCommands();
}

bool IsNameOfCommand(const NCommand* command, std::wstring_view registeredName, std::wstring_view word) {
    return command ? command->MatchesName(word) : word == registeredName;
}

bool BeginsWithCommandName(const NCommand* command, std::wstring_view registeredName, std::wstring_view text) {
    if (script_text::BeginsWithName(text, registeredName)) return true;
    return command && script_text::BeginsWithName(text, command->GetCurrentToken());
}

std::wstring LastCommandFileFallback() {
    const std::lock_guard lock(commandFileFallbackMutex);
    return commandFileFallback;
}

std::wstring LastCommandFileFailure() {
    const std::lock_guard lock(commandFileFallbackMutex);
    return commandFileFailure;
}

} // namespace kmr
