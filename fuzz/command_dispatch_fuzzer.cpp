// Feeds a project's command file and script lines to the command manager and the dispatcher,
// the way the line handling hands lines over: double braces expanded (not on conditionals or Lua
// lines), parenthesised groups evaluated, then the command table picks and runs the handler.
//
// Input: the bytes before the first NUL are the command file (the shipped one when there is no
// NUL); what follows is script lines, one per line, each split into its commands. A leading "!"
// on the lines runs them in play mode, where the handlers that change the game go further. Every input
// starts from a fresh engine over the same throw-away project, whose write folder is emptied
// first, so a crash reproduces from its input alone. The process works inside that project: a
// relative path a handler makes stays in it.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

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
#include "state/VNState.h"
#include "support/NullApp.h"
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
        CCommandMgr::CreateInstance();
        _ready = CCommandMgr::GetInstance().Init();
        CoreMgr::CreateInstance(&_app);
        CVarParserMgr::CreateInstance();
        CExternScriptMgr::CreateInstance();
        // The manager's services first, for the state's seams to wrap; the state before the main
        // parser, which names itself in the state's screen-space stack.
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
        const bool conditional = first == L"if" || first == L"elseif" || IsLuaLine(command);
        CVarParserMgr& vars = CVarParserMgr::GetInstance();
        const std::wstring text = conditional ? command : vars.ExpandBrackets(command, true);
        ParseInfo info;
        info.line_non_parsed = JoinTokens(SplitTokens(text));
        info.tokens = conditional ? SplitTokens(text) : SplitTokens(vars.ExpandParentheses(text, true));
        info.line = JoinTokens(info.tokens);
        info.parse_type = 0;
        info.source_parser_unique_id = 0;
        info.previous_command_result = previous;
        return DispatchCommand(info);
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
        for (const std::wstring& command : kmr::SplitCommands(line)) previous = engine.Run(command, previous);
        begin = end + 1;
    }
    return 0;
}
