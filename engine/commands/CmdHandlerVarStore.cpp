// The variable stores as a whole: clearVars, eraseVars / eraseVars2, saveGlobalVars,
// saveSystemVars and the retired clearVarContents.
//
// The stores are line-tracked: clearing and erasing write versions at the current line, so a
// rollback brings the variables back. Deleted save files are gone for good.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <pugixml.hpp>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "foundation/BoundedRegex.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/StreamLoadMgr.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/GlobalVarsStore.h"
#include "state/ScriptVars.h"
#include "state/VarsSave.h"

namespace kmr::NCommands {

namespace {

bool IsProtectedRange(VNVarRange range) {
    return range == VNVarRange::SYSTEM || range == VNVarRange::SYSTEM_NON_MODIFIABLE;
}

// What each clearVars level keeps of the global store. The engine's own variables survive
// every level: without them the settings, volumes and text speeds would read as missing.
bool KeptByLevel(int level, VNVarRange range) {
    if (IsProtectedRange(range)) return true;
    return range == VNVarRange::GLOBAL && (level == 0 || level == 1);
}

// Removes every file below "SaveData/" of the write directory by its own path. The first
// failure is logged and ends the walk.
bool DeleteSaveFiles() {
    if (!CStreamLoadMgr::Exists()) return true;
    CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
    const std::filesystem::path writeDir(loader.GetWriteDirectory());
    const std::filesystem::path saveDir = writeDir / "SaveData";

    // Collected first: removing while iterating leaves the iterator's position undefined.
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(saveDir, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());

    for (const std::filesystem::path& file : files) {
        const std::filesystem::path relative = file.lexically_relative(writeDir);
        if (!loader.RemoveFile(NFilepath(NHelper::Utf8ToWString(relative.generic_string())), kLocationWrite)) {
            KMR_LOG_ERROR(L"could not remove: '{}'", NHelper::Utf8ToWString(file.string()));
            return false;
        }
    }
    return true;
}

// The names of the table that the text names: equal to it, or matched in full by it.
// Matching is bounded (long names, patterns that backtrack without end) by one step budget for
// the whole table: once it gives up, that name and the ones not tried yet are not erased, and
// said so.
template <typename Table>
std::vector<std::wstring> MatchingNames(const Table& table, const std::wstring& text,
                                        const NHelper::BoundedRegex* pattern) {
    std::vector<std::wstring> names;
    std::size_t steps = NHelper::BoundedRegex::kDefaultStepBudget;
    for (const auto& [name, var] : table) {
        bool matches = false;
        if (!pattern) {
            matches = name == text;
        } else {
            const NHelper::BoundedRegex::Outcome outcome = pattern->FullMatchWithin(name, steps);
            matches = outcome == NHelper::BoundedRegex::Outcome::match;
            if (outcome == NHelper::BoundedRegex::Outcome::gave_up) {
                KMR_LOG_ERROR(L"pattern gave up after too many steps on the variable '{}'; it and the variables not "
                              L"tried yet are not erased: {}",
                              name.substr(0, 100), text);
                break;
            }
        }
        if (matches) names.push_back(name);
    }
    // In name order, so which names an error leaves erased does not depend on hashing.
    std::sort(names.begin(), names.end());
    return names;
}

// Erases the variables one argument names; 0, 12 or 15 as the command answers.
CommandResult EraseMatching(const std::wstring& text, bool asPattern, const std::shared_ptr<Parser>& parser) {
    std::optional<NHelper::BoundedRegex> pattern;
    if (asPattern) {
        pattern = NHelper::BoundedRegex::Compile(text);
        if (!pattern) {
            KMR_LOG_ERROR(L"[getObjsWithNameRegex] regex error: {}", text);
            return CommandResult::invalid_tokens;
        }
    }
    const NHelper::BoundedRegex* match = pattern ? &*pattern : nullptr;

    auto& globals = CoreHelper::ScriptVars().Variables;
    for (const std::wstring& name : MatchingNames(globals.getCurVal(true).Get(), text, match)) {
        const VNVar& var = globals.getCurVal(true)->at(name);
        if (IsProtectedRange(var.range)) {
            KMR_LOG_ERROR(L"cannot delete var: '{}' with range: '{}'", name, var.RangeStr());
            return CommandResult::failed;
        }
        globals.getCurValForWrite().Write().erase(name);
    }

    if (parser) {
        for (const std::wstring& name : MatchingNames(parser->Variables.getCurVal(true).vars, text, match)) {
            parser->Variables.getCurValForWrite().vars.erase(name);
        }
    }
    return CommandResult::success;
}

} // namespace

CommandResult Execute_clearVars(const ParseInfo& info) {
    int level = 0;
    if (info.tokens.size() == 2 && NHelper::CheckTokensAreNumbers(cmd_common::View(info.tokens), {1})) {
        level = std::stoi(info.tokens[1]);
    }
    // An unknown level used to empty the whole store, the engine's variables included.
    if (level < 0 || level > 2) {
        KMR_LOG_ERROR(L"clearVars: unknown level {}; the levels are 0, 1 and 2", level);
        return CommandResult::invalid_tokens;
    }
    if (level != 0 && !CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    if (!CoreHelper::SysVars_Exists()) return CommandResult::failed;

    if (CParserMgr* parsers = cmd_common::Parsers()) {
        for (std::size_t i = 0; i < parsers->ParserCount(); ++i) {
            if (auto parser = parsers->ParserAtIndex(static_cast<int>(i))) {
                parser->Variables.getCurValForWrite() = Parser::Vars{};
            }
        }
    }

    auto& globals = CoreHelper::ScriptVars().Variables;
    ScriptVars::UserVars kept;
    for (const auto& [name, var] : globals.getCurVal(true).Get()) {
        if (!name.empty() && KeptByLevel(level, var.range)) kept.emplace(name, var);
    }
    globals.getCurValForWrite() = CopyOnWrite<ScriptVars::UserVars>(std::move(kept));

    if (level >= 1 && !DeleteSaveFiles()) return CommandResult::failed;
    if (level == 2) GetGlobalVarsStore().DeleteGlobalInfo();
    return CommandResult::success;
}

CommandResult Execute_eraseVars(const ParseInfo& info) {
    if (!CoreHelper::SysVars_Exists()) return CommandResult::failed;
    const bool asPattern = !info.tokens.empty() && !info.tokens[0].empty() && info.tokens[0].back() == L'2';
    const std::shared_ptr<Parser> parser = cmd_common::ParsingParser();

    // "a, b, c": each name but the last carries its comma; a name without one ends the list.
    for (std::size_t i = 1; i < info.tokens.size(); ++i) {
        std::wstring token = info.tokens[i];
        const bool more = !token.empty() && token.back() == L',';
        if (more) token.pop_back();
        const CommandResult result = EraseMatching(cmd_common::Expanded(token), asPattern, parser);
        if (result != CommandResult::success) return result;
        if (!more) break;
    }
    return CommandResult::success;
}

CommandResult Execute_saveGlobalVars(const ParseInfo&) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    // The file is written at the next save of the global data (at the latest on close).
    if (!GetGlobalVarsStore().record_global_variables()) return CommandResult::failed;
    return CommandResult::success;
}

CommandResult Execute_saveSystemVars(const ParseInfo&) {
    if (!CoreHelper::IsPlayMode()) return CommandResult::play_mode_only;
    if (!CoreHelper::SysVars_Exists()) return CommandResult::failed;

    bool written = true;
    const bool saved = NHelperXML::UpdateConfigFile([&](pugi::xml_document& doc, bool loaded) {
        if (!loaded) return false;
        pugi::xml_node root = doc.child("Quintaro");
        if (!root) root = doc.append_child("Quintaro");
        pugi::xml_node gameSettings = NHelperXML::getOrAddChild(root, L"GameSettings");

        CoreVars& vars = CoreHelper::CoreVars();
        if (vars.windowMode == 1) {
            const CoreMath::Vector2<int> size = vars.windowSize;
            NHelperXML::getOrAddAttribute(gameSettings, L"vn_win_width").first.set_value(size.x());
            NHelperXML::getOrAddAttribute(gameSettings, L"vn_win_height").first.set_value(size.y());
        }

        while (pugi::xml_node child = gameSettings.first_child()) gameSettings.remove_child(child);
        written = SaveVarsOfRange(CoreHelper::ScriptVars().Variables.getCurVal(true).Get(), VNVarRange::SYSTEM,
                                  gameSettings, "varPair.second.SaveObjToData(gameSettings, varPair.first.c_str())",
                                  "Execute_saveSystemVars");
        return written;
    });
    return saved && written ? CommandResult::success : CommandResult::failed;
}

CommandResult Execute_clearVarContents(const ParseInfo&) { return CommandResult::deprecated; }

} // namespace kmr::NCommands
