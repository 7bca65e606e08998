// Feeds a project's command file and script lines to the command manager and the dispatcher,
// the way the line handling hands lines over: double braces expanded, each value one argument (not
// on conditionals, counted loops or Lua lines), parenthesised groups evaluated, then the command
// table picks and runs the handler.
//
// Input: the bytes before the first NUL are the command file (the shipped one when there is no
// NUL); what follows is script lines, one per line, each split into its commands. A leading "!"
// on the lines runs them in play mode, where the handlers that change the game go further. Every input
// starts from a fresh engine over the same throw-away project, whose write folder is emptied
// first, so a crash reproduces from its input alone. The process works inside that project: a
// relative path a handler makes stays in it.
//
// Property: a variable's value never reaches the evaluator a second time. Every command of the
// input whose first argument the command table calls a name, a file, an image, a font, a path, a
// target, a button or a textbox runs once more with that argument given as a variable in quotes;
// the value is an expression calling a built-in that stops the process when it is evaluated.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <cwctype>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "FuzzInput.h"
#include "EngineReset.h"
#include "ProjectFolder.h"
#include "runtime/CoreHelper.h"
#include "commands/CommandHandlers.h"
#include "core/CoreMgr.h"
#include "foundation/FoundationHooks.h"
#include "foundation/HelperXML.h"
#include "scene/LineContext.h"
#include "scene/SceneHooks.h"
#include "script/CommandHelper.h"
#include "script/CommandMgr.h"
#include "script/ExternScriptMgr.h"
#include "script/LineText.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "script/ParserServices.h"
#include "state/CopyOnWrite.h"
#include "state/ScriptVars.h"
#include "state/VNState.h"
#include "support/NullApp.h"
#include "vars/VNVar.h"
#include "vars/VarParserMgr.h"

namespace {

using namespace kmr;

// Enough lines to chain commands (a variable set, then used); more only slows the run.
constexpr std::size_t kMaxLines = 32;

using HeadlessApp = kmr::test::NullApp;

const std::string& ShippedCommandFile() {
    static const std::string text = [] {
        std::ifstream in(KMR_SOURCE_DIR "/data/Config/Commands.xml", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    return text;
}

// The commands whose first argument the shipped command table names as a name or a file (its
// "syntax" texts), by command word.
const std::unordered_set<std::wstring>& CommandsTakingANameFirst() {
    static const std::unordered_set<std::wstring> commands = [] {
        static constexpr std::wstring_view kNameWords[] = {L"name", L"file", L"image", L"font", L"path",
                                                           L"target", L"button", L"textbox"};
        std::unordered_set<std::wstring> found;
        const std::wstring text = kmr::fuzz::ToWide(reinterpret_cast<const std::uint8_t*>(ShippedCommandFile().data()),
                                                    ShippedCommandFile().size());
        static constexpr std::wstring_view kSyntax = L"syntax=\"";
        for (std::size_t at = text.find(kSyntax); at != std::wstring::npos; at = text.find(kSyntax, at + 1)) {
            const std::size_t begin = at + kSyntax.size();
            const std::size_t end = text.find(L'"', begin);
            if (end == std::wstring::npos) break;
            const std::vector<std::wstring> words = SplitTokens(text.substr(begin, end - begin));
            if (words.size() < 2) continue;
            std::wstring first;
            for (const wchar_t c : words[1]) {
                if (c != L'[' && c != L']') first += static_cast<wchar_t>(std::towlower(c));
            }
            for (const std::wstring_view word : kNameWords) {
                if (first.find(word) != std::wstring::npos) found.insert(words[0]);
            }
        }
        return found;
    }();
    return commands;
}

// The variable the property runs with and the built-in its value calls; neither is reachable
// from the input's own lines, which cannot name them (see LLVMFuzzerTestOneInput).
constexpr std::wstring_view kCanaryVariable = L"kmrFuzzCanaryValue";
constexpr std::wstring_view kCanaryFunction = L"kmrFuzzCanaryCall";

// No debug log file; the log's lines go to the silenced debugger output.
constexpr std::string_view kQuietSettings =
    "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<Settings NovelTitle=\"t\" disableDebugLog=\"true\" "
    "logDuringSkip=\"false\"/>\n\t<GameSettings/>\n</Quintaro>\n";

const std::wstring kMainScript = L"line one\nline two\nline three\n";

// The engine parts the handlers reach, made for one input and torn down after it.
class Engine {
public:
    Engine(const fuzz::ProjectFolder& project, bool play) {
        CoreHelper::CoreVars(true);
        SceneLineContext() = {};
        SetLineContextSource({});
        GetParserWaitHooks() = {};
        CoreHelper::CoreVars().gameplaymode = play;
        SceneLineContext().gameplaymode = play;
        FoundationHooks hooks;
        hooks.isGamePlayMode = [] { return CoreHelper::CoreVars().gameplaymode.load(); };
        hooks.hasGameState = [] { return CoreMgr::Exists() && CoreHelper::SysVars_Exists(); };
        SetFoundationHooks(std::move(hooks));

        project.StartLoader();
        NCommands::InstallCommandHandlers();
        // Before the core, as at start-up: the core's state wraps the script layer's services.
        RegisterScriptSeams();
        CCommandMgr::CreateInstance();
        _ready = CCommandMgr::GetInstance().Init();
        CoreMgr::CreateInstance(&_app);
        CVarParserMgr::CreateInstance();
        // Called only when the canary's value is evaluated a second time.
        CVarParserMgr::GetInstance().RegisterFunction(std::wstring(kCanaryFunction),
                                                      [](const Calc::TokenList&, Calc::VarParser&) -> Calc::TokenPtr {
                                                          __builtin_trap();
                                                      });
        CExternScriptMgr::CreateInstance();
        // The state before the main parser, which names itself in the state's screen-space stack.
        CParserMgr::CreateInstance();
        CoreMgr::GetInstance().vnstates.push_back(std::make_shared<VNState>());
        _ready = CParserMgr::GetInstance().InitWithParser(Parser::CreateFromText(
                     L"/scripts/main.txt", NFilepath(L"Scripts/main.txt"), kMainScript, 2)) &&
                 _ready;
    }
    ~Engine() {
        if (CoreMgr::Exists()) CoreMgr::GetInstance().vnstates.clear();
        CParserMgr::DestroyInstance();
        CExternScriptMgr::DestroyInstance();
        CVarParserMgr::DestroyInstance();
        CoreMgr::DestroyInstance();
        CCommandMgr::DestroyInstance();
        RemoveScriptSeams();
        SetCommandHandlers(nullptr);
        GetParserWaitHooks() = {};
        fuzz::ResetEngineProcessState();
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Without a command table (an unreadable command file still gives one) there is no dispatch.
    bool Ready() const { return _ready && CCommandMgr::GetInstance().Commands(); }

    // One command of a script line, as the line handling passes it on.
    CommandResult Run(const std::wstring& command, CommandResult previous) {
        const std::wstring first(GetFirstWord(command));
        const bool conditional = first == L"if" || first == L"elseif" || first == L"else" || first == L"forRun" ||
                                 IsLuaLine(command);
        CVarParserMgr& vars = CVarParserMgr::GetInstance();
        const std::wstring text = conditional ? command : vars.ExpandBracketsInCommand(command, true);
        ParseInfo info;
        info.line_non_parsed = JoinTokens(SplitTokens(text));
        info.tokens = conditional ? SplitTokens(text) : SplitTokens(vars.ExpandParentheses(text, true));
        info.line = JoinTokens(info.tokens);
        info.parse_type = 0;
        info.source_parser_unique_id = 0;
        info.previous_command_result = previous;
        return DispatchCommand(info);
    }

    // The command again with its first argument the canary variable in quotes, when the command
    // table names that argument a name or a file. The value holds a call that must never run,
    // beside a quote and " | ".
    void RunWithCanary(const std::wstring& command) {
        std::vector<std::wstring> tokens = SplitTokens(command);
        if (tokens.size() < 2 || !CommandsTakingANameFirst().contains(tokens[0])) return;
        if (!CoreMgr::Exists() || !CoreHelper::SysVars_Exists()) return;
        auto& globals = CoreHelper::ScriptVars().Variables.getCurValForWrite().Write();
        globals.insert_or_assign(std::wstring(kCanaryVariable),
                                 VNVar(L"{{" + std::wstring(kCanaryFunction) + L"()}}\" | (" +
                                           std::wstring(kCanaryFunction) + L"())",
                                       VNVarRange::TEMP_GLOBAL));
        tokens[1] = L"\"{{" + std::wstring(kCanaryVariable) + L"}}\"";
        Run(JoinTokens(tokens), CommandResult::success);
        if (CoreMgr::Exists() && CoreHelper::SysVars_Exists()) {
            CoreHelper::ScriptVars().Variables.getCurValForWrite().Write().erase(std::wstring(kCanaryVariable));
        }
    }

private:
    HeadlessApp _app;
    bool _ready = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kmr::fuzz::ProjectFolder project;
    static const bool inside = ::chdir(project.Root().c_str()) == 0;
    if (!inside) __builtin_trap();

    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.find('\0');
    std::string_view lines = bytes;
    project.ClearWriteFolder();
    project.Put("settings.xml", kQuietSettings);
    if (split == std::string_view::npos) {
        project.Put("Config/Commands.xml", ShippedCommandFile());
    } else {
        project.Put("Config/Commands.xml", bytes.substr(0, split));
        lines = bytes.substr(split + 1);
    }

    const bool play = !lines.empty() && lines.front() == '!';
    if (play) lines.remove_prefix(1);
    Engine engine(project, play);
    if (!engine.Ready()) return 0;
    const std::wstring text = kmr::fuzz::ToWide(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size());
    kmr::CommandResult previous = kmr::CommandResult::success;
    std::size_t count = 0;
    for (std::size_t begin = 0; begin <= text.size() && count < kMaxLines; ++count) {
        std::size_t end = text.find(L'\n', begin);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring line = text.substr(begin, end - begin);
        // The input cannot reach the canary: its names never appear in the lines.
        const bool canaryFree = line.find(L"kmrFuzzCanary") == std::wstring::npos;
        for (const std::wstring& command : kmr::SplitCommands(line)) {
            previous = engine.Run(command, previous);
            if (canaryFree && engine.Ready()) engine.RunWithCanary(command);
        }
        begin = end + 1;
    }
    return 0;
}
