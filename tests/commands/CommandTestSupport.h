#pragma once
// The engine as the command handlers meet it, without a window: a log read back from the
// debugger output, the shipped command file, the variable manager, a parser manager whose main
// parser reads a script given as text, and one novel state. Lines run through the dispatcher the
// way the line handling hands them over.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "runtime/CoreHelper.h"
#include "commands/CommandHandlers.h"
#include "core/CoreMgr.h"
#include "foundation/FoundationHooks.h"
#include "objects/Button.h"
#include "physics/WorldTweenServices.h"
#include "scene/LineContext.h"
#include "scene/SceneHooks.h"
#include "script/CommandHelper.h"
#include "script/CommandMgr.h"
#include "script/ExternScriptMgr.h"
#include "script/LineText.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "script/ParserServices.h"
#include "state/SysVars.h"
#include "state/VNState.h"
#include "support/LogCapture.h"
#include "support/NullApp.h"
#include "text/Backlog.h"
#include "tilemap/PathfinderMgr.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

namespace kmr::test {

// Records the message boxes and the system cursor requests the engine makes.
class RecordingApp : public NullApp {
public:
    void showSystemMessage(const std::string& message, const std::string& title) override {
        boxes.push_back({message, title});
    }
    void setCursorVisible(bool visible) override { cursor_visible.push_back(visible); }
    void copyToClipboard(const std::string& text) override { clipboard.push_back(text); }
    void applyWindowMode(std::int32_t kind, CoreMath::Vector2<int> size) override {
        window_modes.push_back({kind, size});
    }

    struct Box {
        std::string message;
        std::string title;
    };
    std::vector<Box> boxes;
    // Every request to show (true) or hide the system cursor, in order.
    std::vector<bool> cursor_visible;
    // Every text handed over for the clipboard, in order.
    std::vector<std::string> clipboard;
    struct WindowMode {
        std::int32_t kind;
        CoreMath::Vector2<int> size;
    };
    std::vector<WindowMode> window_modes;
};

inline void SetPlayMode(bool play) {
    CoreHelper::CoreVars().gameplaymode = play;
    SceneLineContext().gameplaymode = play;
}

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoreHelper::CoreVars(true);
        SceneLineContext() = {};
        SetLineContextSource({});
        GetParserWaitHooks() = {};
        SetPlayMode(false);
        // What the core installs: play mode from its flags, and resources are fetched only
        // while a novel state exists.
        FoundationHooks hooks;
        hooks.isGamePlayMode = [] { return CoreHelper::CoreVars().gameplaymode.load(); };
        hooks.hasGameState = [] { return CoreMgr::Exists() && CoreHelper::SysVars_Exists(); };
        SetFoundationHooks(std::move(hooks));

        const auto config = log.Root() / "read" / "Config";
        std::filesystem::create_directories(config);
        std::filesystem::copy_file(std::filesystem::path(KMR_SOURCE_DIR) / "data" / "Config" / "Commands.xml",
                                   config / "Commands.xml", std::filesystem::copy_options::overwrite_existing);
        // What the core's start-up registers before it builds the command table; the core made
        // below wraps the script layer's services with the state's.
        NCommands::InstallCommandHandlers();
        RegisterScriptSeams();
        RegisterPhysicsSeams();
        RegisterTilemapSeams();
        CCommandMgr::CreateInstance();
        ASSERT_TRUE(CCommandMgr::GetInstance().Init());
        CoreMgr::CreateInstance(&app);
        CVarParserMgr::CreateInstance();
        CExternScriptMgr::CreateInstance();
        WriteScript("main.txt", mainScript);
        // The core's start-up installs the backlog's operations once, before the first novel state.
        InstallBacklogOperations();
        SetBacklogVoiceButtonMaker(&NButton::MakeBacklogVoiceButton);
        // The state before the main parser, as at start-up: the main parser names itself in the
        // state's screen-space stack.
        CParserMgr::CreateInstance();
        CoreMgr::GetInstance().vnstates.push_back(std::make_shared<VNState>());
        ASSERT_TRUE(CParserMgr::GetInstance().InitWithParser(
            Parser::CreateFromText(L"/scripts/main.txt", NFilepath(L"Scripts/main.txt"), mainScript, 2)));
        log.Clear();
    }

    void TearDown() override {
        if (CoreMgr::Exists()) CoreMgr::GetInstance().vnstates.clear();
        CParserMgr::DestroyInstance();
        CExternScriptMgr::DestroyInstance();
        CVarParserMgr::DestroyInstance();
        CoreMgr::DestroyInstance();
        CCommandMgr::DestroyInstance();
        RemoveTilemapSeams();
        RemovePhysicsSeams();
        RemoveScriptSeams();
        SetCommandHandlers(nullptr);
        GetParserWaitHooks() = {};
        GetSceneHooks() = {};
        ResetFoundationHooks();
        SceneLineContext() = {};
        CoreHelper::CoreVars(true);
    }

    // One command line, as the line handling hands it over from the main parser: double braces
    // expanded (except on conditionals, counted loops and Lua lines), then parenthesised groups for the
    // tokens; line_non_parsed keeps the groups.
    CommandResult Run(const std::wstring& line, CommandResult previous = CommandResult::success,
                      int parserId = 0) {
        ParseInfo info;
        const std::wstring first(GetFirstWord(line));
        // Lua lines, conditionals and counted loops reach their handlers as written.
        const bool conditional =
            first == L"if" || first == L"elseif" || first == L"else" || first == L"forRun" || IsLuaLine(line);
        CVarParserMgr& vars = CVarParserMgr::GetInstance();
        const std::wstring text = conditional ? line : vars.ExpandBrackets(line, true);
        info.line_non_parsed = JoinTokens(SplitTokens(text));
        info.tokens = conditional ? SplitTokens(text) : SplitTokens(vars.ExpandParentheses(text, true));
        info.line = JoinTokens(info.tokens);
        info.parse_type = parseType;
        info.source_parser_unique_id = parserId;
        info.previous_command_result = previous;
        return DispatchCommand(info);
    }

    // The tokens as given, without the line handling's expansion of double braces: what a
    // handler meets when a line reaches it unexpanded.
    ParseInfo UnexpandedLine(const std::vector<std::wstring>& tokens) const {
        ParseInfo info;
        info.tokens = tokens;
        info.line = JoinTokens(tokens);
        info.line_non_parsed = info.line;
        info.parse_type = parseType;
        return info;
    }

    // A file of the project's scripts, where the engine reads them.
    void WriteScript(const std::string& name, const std::wstring& text) {
        const auto path = log.Root() / "read" / "Data" / "Scripts" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << NHelper::WStringToUtf8(text);
    }

    static SysVars& Sys() { return CoreHelper::SysVars(); }
    static Parser& Main() { return *CParserMgr::GetInstance().MainParser(); }
    static void SetLine(int line) { SceneLineContext().curScriptLine = line; }

    // The variable's value as text ("" when it does not exist), looked up as scripts do.
    static std::wstring Value(const std::wstring& name) {
        const auto& locals = Main().Variables.getCurVal(true).vars;
        if (auto found = locals.find(name); found != locals.end()) return found->second.value->ToString();
        const auto& globals = Sys().script.Variables.getCurVal(true).Get();
        if (auto found = globals.find(name); found != globals.end()) return found->second.value->ToString();
        return L"";
    }
    // The expression's value as text, numbers as Token::ToString gives them.
    static std::wstring Eval(const std::wstring& expression) {
        return CVarParserMgr::GetInstance().GetVarParser()->Evaluate(expression, false)->ToString();
    }
    static const VNVar* Find(const std::wstring& name) {
        const auto& locals = Main().Variables.getCurVal(true).vars;
        if (auto found = locals.find(name); found != locals.end()) return &found->second;
        const auto& globals = Sys().script.Variables.getCurVal(true).Get();
        if (auto found = globals.find(name); found != globals.end()) return &found->second;
        return nullptr;
    }

    // 0: lines read from a script (files are fetched first); 1: lines from anywhere else.
    std::int32_t parseType = 0;
    std::wstring mainScript = L"line one\nline two\nline three\n";
    LogCapture log;
    RecordingApp app;
};

} // namespace kmr::test
