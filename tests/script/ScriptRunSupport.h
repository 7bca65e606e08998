#pragma once
// Scripts run end to end: the core (for the deferred queue and the line context), the variable
// parser, a command manager with a handful of small commands, the parser manager and one novel
// state whose system variables and macros the scripts use.
//
// The commands stand in for the real ones where this test needs only their effect on reading:
//   rec ...        records its line
//   wait <ms>      waits that long (play mode)
//   stop           stops reading for now, like "wait" without argument
//   scenario       turns the parser's text mode on
//   retry          answers retry_line
//   slow           advances the fake clock by 5 ms
//   jumpTo <line>  jumps to that line of its script (a loop when it lies above)
//   send ...       sends the rest of its line as an object's line that holds the parsers
//   /* ...         opens a block comment
//   " and -"       the dialogue rows; they record "text:" and the line, and wait in play mode

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ParserTestSupport.h"
#include "ScriptTestSupport.h"
#include "runtime/Clock.h"
#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "core/CoreSeams.h"
#include "runtime/TimeMgr.h"
#include "script/LineText.h"
#include "script/ParseHandler.h"
#include "state/SysVars.h"
#include "state/VNState.h"
#include "vars/VNVar.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

namespace kmr::test {

class ScriptRun : public ::testing::Test {
protected:
    void SetUp() override {
        CoreMgr::CreateInstance(nullptr);
        InstallCoreSeams();
        CVarParserMgr::CreateInstance();
        CCommandMgr::CreateInstance();
        RegisterCommands();
        CParserMgr::CreateInstance();
        CoreMgr::GetInstance().vnstates.push_back(std::make_shared<VNState>());
        CopyOnWrite<ScriptVars::UserVars> vars;
        VNVar list(0.0f, VNVarRange::DATA);
        list.value = CVarParserMgr::GetInstance().GetVarParser()->Evaluate(L"kmCreateVarList(0)", true);
        vars.Write()[L"xs"] = list;
        CoreHelper::ScriptVars().Variables.Reset(vars);
    }

    void TearDown() override {
        CoreMgr::GetInstance().vnstates.clear();
        CParserMgr::DestroyInstance();
        CCommandMgr::DestroyInstance();
        CVarParserMgr::DestroyInstance();
        if (CTimeMgr::Exists()) CTimeMgr::DestroyInstance();
        SetClockSource({});
        RemoveCoreSeams();
        CoreMgr::DestroyInstance();
    }

    // The main parser over the text, in play mode or in the editor's edit mode.
    std::shared_ptr<Parser> Start(const std::wstring& text, bool play) {
        SetPlayMode(play);
        main = MakeParser(L"main.txt", text, 1);
        EXPECT_TRUE(main);
        EXPECT_TRUE(Mgr().InitWithParser(main));
        if (play) main->setParserState(ParserState::PARSE_CONT);
        return main;
    }

    // A parser started on top of the main one, ready to read.
    std::shared_ptr<Parser> Push(const std::wstring& name, const std::wstring& text, std::uint8_t type) {
        auto parser = MakeParser(name, text, type);
        EXPECT_TRUE(Mgr().PushParser(parser));
        parser->setParserState(ParserState::PARSE_CONT);
        return parser;
    }

    static CParserMgr& Mgr() { return CParserMgr::GetInstance(); }
    static SysVars& Sys() { return CoreHelper::SysVars(); }
    static double Var(const std::wstring& name) { return CVarParserMgr::GetInstance().EvalNumber(name).first; }

    // One engine tick as far as scripts go: the parsers, then the deferred lines.
    void Tick(double ms = 16) {
        Mgr().Continue(ms);
        CoreMgr::GetInstance().ProcessEventFunctionQueues(false);
    }

    void UseFakeClock() {
        SetClockSource([this] { return nowNs; });
        CTimeMgr::CreateInstance();
        CTimeMgr::GetInstance().AddUpdateFrame();
    }

    std::vector<std::wstring> ran;
    int retries = 0;
    std::int64_t nowNs = 1'000'000'000;
    std::shared_ptr<Parser> main;
    ParserEnv env;

private:
    static std::shared_ptr<Parser> Source(const ParseInfo& info) {
        auto parser = Mgr().FindParserById(info.source_parser_unique_id);
        return parser ? parser : Mgr().CurParser();
    }

    void RegisterCommands() {
        RegisterCommand(L"rec", [this](const ParseInfo& info) {
            ran.push_back(info.line);
            return CommandResult::success;
        }, {}, 1, -1);
        RegisterCommand(L"wait", [](const ParseInfo& info) {
            Source(info)->StartWaitTime(std::stoi(info.tokens.at(1)));
            return CommandResult::success;
        }, {}, 2, 2);
        RegisterCommand(L"stop", [](const ParseInfo& info) {
            Source(info)->setParserState(ParserState::PARSE_FIN);
            return CommandResult::success;
        }, {}, 1, 1);
        RegisterCommand(L"scenario", [](const ParseInfo& info) {
            Source(info)->parsing_scenario.getCurValForWrite() = true;
            return CommandResult::success;
        }, {}, 1, 1);
        RegisterCommand(L"retry", [this](const ParseInfo&) {
            ++retries;
            return CommandResult::retry_line;
        }, {}, 1, 1);
        RegisterCommand(L"slow", [this](const ParseInfo& info) {
            nowNs += 5'000'000;
            ran.push_back(info.line);
            return CommandResult::success;
        }, {}, 1, -1);
        RegisterCommand(L"jumpTo", [](const ParseInfo& info) {
            Source(info)->JumpToLine(std::stoi(info.tokens.at(1)));
            return CommandResult::success;
        }, {}, 2, 2);
        RegisterCommand(L"send", [](const ParseInfo& info) {
            ParseHandler request(L"sender", JoinTokens(info.tokens, 1));
            request.hold_for_sent_line = true;
            request.Execute(info.source_parser_unique_id);
            return CommandResult::success;
        }, {}, 2, -1);
        RegisterCommand(L"/*", Answer(CommandResult::comment_block), {}, 1, -1, 1);
        auto text = [this](const ParseInfo& info) {
            ran.push_back(L"text:" + info.line);
            Mgr().CurParser()->setParserState(ParserState::WAIT_TEXTDISPLAYFIN);
            return CommandResult::success;
        };
        RegisterCommand(L"\"", text, {}, -1, 0, 1);
        RegisterCommand(L"-\"", text, {}, -1, 0, 1);
    }
};

} // namespace kmr::test
