#pragma once
// A novel project for jump, tracker and event tests: the shipped command file read in English,
// the variable parser, a core with one novel state (its system variables and events), scripts
// written under "Data/Scripts/", and a game-state manager of its own for the global document.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ParserTestSupport.h"
#include "runtime/CoreHelper.h"
#include "commands/CommandHandlers.h"
#include "core/CoreMgr.h"
#include "foundation/Helper.h"
#include "script/CommandMgr.h"
#include "script/ScriptJumps.h"
#include "state/GameStateMgr.h"
#include "state/SysVars.h"
#include "state/VNState.h"
#include "vars/VarParserMgr.h"

namespace kmr::test {

class JumpProject {
public:
    JumpProject() {
        const auto read = env.log.Root() / "read";
        std::ofstream(read / "settings.xml")
            << "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<Settings NovelTitle=\"t\" lang=\"eng\" "
               "disableDebugLog=\"true\" logDuringSkip=\"false\"/>\n\t<GameSettings/>\n</Quintaro>\n";
        std::filesystem::create_directories(read / "Config");
        std::filesystem::copy_file(std::filesystem::path(KMR_SOURCE_DIR) / "data" / "Config" / "Commands.xml",
                                   read / "Config" / "Commands.xml");
        NCommands::InstallCommandHandlers();
        CCommandMgr::CreateInstance();
        EXPECT_TRUE(CCommandMgr::GetInstance().Init());
        CVarParserMgr::CreateInstance();
        CoreMgr::CreateInstance(nullptr);
        CoreMgr::GetInstance().vnstates.push_back(std::make_shared<VNState>());
        // The global-variable document of this project alone.
        CGameStateMgr::CreateInstance();
        ClearScriptJumpIndex();
    }
    ~JumpProject() {
        ClearScriptJumpIndex();
        CGameStateMgr::DestroyInstance();
        if (CParserMgr::Exists()) CParserMgr::DestroyInstance();
        CoreMgr::DestroyInstance();
        CVarParserMgr::DestroyInstance();
        CCommandMgr::DestroyInstance();
        SetCommandHandlers(nullptr);
    }
    JumpProject(const JumpProject&) = delete;
    JumpProject& operator=(const JumpProject&) = delete;

    // Writes a script the stream loader finds under its project path "Scripts/<name>".
    void WriteScript(const std::string& name, const std::string& text) {
        const auto file = env.log.Root() / "read" / "Data" / "Scripts" / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    SysVars& Sys() { return CoreHelper::SysVars(); }
    void SetSystemVar(const std::wstring& name, const VNVar& var) { Sys().script.Variables.getCurValForWrite().Write()[name] = var; }
    const VNVar& SystemVar(const std::wstring& name) { return Sys().script.Variables.getCurVal(true).Get().at(name); }

    // A parser standing where the main parser of a running novel stands.
    std::shared_ptr<Parser> MainParser(const std::wstring& name, const std::wstring& text) {
        auto parser = MakeParser(name, text, 1);
        parser->info.parser_index = 0;
        parser->info.unique_id = 0;
        return parser;
    }

    ParserEnv env;
};

} // namespace kmr::test
