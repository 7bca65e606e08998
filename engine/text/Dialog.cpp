#include "text/Dialog.h"

#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/CoreHelper.h"
#include "foundation/Filepath.h"
#include "foundation/Log.h"
#include "script/Command.h"
#include "script/CommandMgr.h"
#include "script/ParseInfo.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/ScriptVars.h"
#include "vars/VNVar.h"

namespace kmr {

namespace {

// The script command's handler as the command table holds it, so the box needs no part of the
// command handlers, and neither a renamed command nor a macro can change what runs. Held, as the
// dialog script it starts may rebuild the command manager.
std::shared_ptr<NCommand> ScriptCommand() {
    if (!CCommandMgr::Exists()) return nullptr;
    const auto& commands = CCommandMgr::GetInstance()._data.commandMap;
    const auto found = commands.find(L"script");
    return found == commands.end() ? nullptr : found->second;
}

std::unordered_set<int> ParserIds(CParserMgr& parsers) {
    std::unordered_set<int> ids;
    for (std::size_t i = 0; i < parsers.ParserCount(); ++i) {
        if (auto parser = parsers.ParserAtIndex(static_cast<int>(i))) ids.insert(parser->info.unique_id);
    }
    return ids;
}

// The first parser on the stack that was not there before: the one the script call pushed.
std::shared_ptr<Parser> NewParser(CParserMgr& parsers, const std::unordered_set<int>& before) {
    for (std::size_t i = 0; i < parsers.ParserCount(); ++i) {
        auto parser = parsers.ParserAtIndex(static_cast<int>(i));
        if (parser && !before.contains(parser->info.unique_id)) return parser;
    }
    return nullptr;
}

NDialog*& CurrentBox() {
    static NDialog* current = nullptr;
    return current;
}

} // namespace

NDialog::NDialog() { CurrentBox() = this; }

NDialog::~NDialog() {
    if (CurrentBox() == this) CurrentBox() = nullptr;
}

NDialog* NDialog::Current() { return CurrentBox(); }

bool NDialog::Open(const std::wstring& question, std::function<void()> trueFunction) {
    if (!CoreHelper::Core_Exists()) return true;
    if (_active) {
        // A second box would never get its own answer; its confirmation must not run later.
        KMR_LOG_ERROR(L"dialog: a message box is already open. '{}' is not shown.", question);
        return false;
    }
    if (!CoreHelper::DialogScriptExists()) {
        const std::wstring path =
            CoreHelper::SysVars_Exists() ? CoreHelper::ScriptVars().sysMsgboxScript.getCurVal(true).GetFilepath() : L"";
        KMR_LOG_ERROR(L"[NDialog] dialog script: '{}' does not exist. answering no.", path);
        _true_function = nullptr;
        return false;
    }

    ScriptVars& sys = CoreHelper::ScriptVars();
    sys.Variables.getCurValInPlace(true).Write()[L"vn_msg_str"] = VNVar(question, VNVarRange::TEMP_LOCAL);
    _true_function = std::move(trueFunction);

    const std::wstring path = sys.sysMsgboxScript.getCurVal(true).GetFilepath();
    CParserMgr* parsers = CParserMgr::GetInstanceOrNull();
    const std::shared_ptr<Parser> base = parsers ? parsers->BaseParser() : nullptr;
    CommandResult result = CommandResult::failed;
    std::shared_ptr<Parser> started;
    const std::shared_ptr<NCommand> script = ScriptCommand();
    if (base && script) {
        // The path goes in as the one file argument of the script command, never through a
        // command line a stored path could add words to.
        ParseInfo info;
        info.tokens = {L"script", path};
        info.line = L"script " + path;
        info.parse_type = 1;
        info.source_parser_unique_id = base->info.unique_id;
        const std::unordered_set<int> before = ParserIds(*parsers);
        result = script->ExecuteHandler(info);
        started = NewParser(*parsers, before);
    }
    if (result != CommandResult::success) {
        KMR_LOG_ERROR(L"dialog script: {} could not be run.", path);
        _true_function = nullptr;
        return false;
    }
    _dialog_parser_id = started ? started->info.unique_id : -1;
    _active = started && started->getParserState() != ParserState::PARSE_SCRIPT_FIN;
    return true;
}

void NDialog::FinishImmediate(std::uint8_t answer) {
    KMR_LOG_INFO(L"\nNDialog::FinishImmediate");
    // Taken out first: the confirmation runs once, and may open the next box itself.
    std::function<void()> confirmation = std::exchange(_true_function, nullptr);
    if (answer == 1 && confirmation) confirmation();

    if (CParserMgr::Exists() && _dialog_parser_id >= 0) {
        const auto parser = CParserMgr::GetInstance().FindParserById(_dialog_parser_id);
        if (parser && parser->getParserState() == ParserState::WAIT_MSGBOXSEL) {
            KMR_LOG_INFO(L"WAIT_MSGBOXSEL COMPLETE: RELEASING WAIT_MSGBOXSEL \n");
            parser->setParserState(ParserState::PARSE_CONT);
        }
    }
    _active = false;
    _dialog_parser_id = -1;
}

void NDialog::Close() {
    _true_function = nullptr;
    _active = false;
    _dialog_parser_id = -1;
}

void NDialog::Update() {
    if (!CoreHelper::IsPlayMode()) _active = false;
}

} // namespace kmr
