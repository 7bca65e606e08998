// Feeds arbitrary bytes as a whole script file: decoded as the stream loader's text is (bad
// UTF-8 refuses the file with the place of its first bad byte), then read from top to bottom by
// the parser's reading loop through its multi-line states: block comments, text mode and its
// "~" command lines, line comments, "|" pieces and sync marks. The commands are
// stand-ins that do nothing but switch those states, so nothing else runs; a line that names
// no such command is reported and skipped as in a game.
//
// Every input starts from a fresh parser manager and novel state; the line guard of the
// manager bounds a pass.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/CoreMgr.h"
#include "core/CoreSeams.h"
#include "foundation/Helper.h"
#include "platform/os.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "scene/LineContext.h"
#include "script/CommandMgr.h"
#include "script/CommandTable.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/VNState.h"
#include "vars/VarParserMgr.h"

namespace {

using namespace kmr;

CommandResult DoNothing(const ParseInfo&) { return CommandResult::success; }

void RegisterStandIns() {
    createCommand(L"rec", &DoNothing, {}, 1, -1, 0);
    createCommand(L"scenario", [](const ParseInfo& info) {
        if (auto parser = CParserMgr::GetInstance().FindParserById(info.source_parser_unique_id)) {
            parser->parsing_scenario.getCurValForWrite() = true;
        }
        return CommandResult::success;
    }, {}, 1, 1, 0);
    createCommand(L"/*", [](const ParseInfo&) { return CommandResult::comment_block; }, {}, 1, -1, 1);
    createCommand(L"\"", &DoNothing, {}, -1, 0, 1);
    createCommand(L"-\"", &DoNothing, {}, -1, 0, 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        platform::os::setDebugOutputSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;

    const std::wstring text =
        NHelper::Utf8ToWString(std::string_view(reinterpret_cast<const char*>(data), size), L"scripts/fuzz.txt");

    CoreHelper::CoreVars(true);
    SceneLineContext() = {};
    // Edit mode: the reading loop reads the whole text in one pass, as the editor's re-read does.
    CoreHelper::CoreVars().gameplaymode = false;
    SceneLineContext().gameplaymode = false;
    CoreMgr::CreateInstance(nullptr);
    InstallCoreSeams();
    CVarParserMgr::CreateInstance();
    CCommandMgr::CreateInstance();
    RegisterStandIns();
    CParserMgr::CreateInstance();
    CoreMgr::GetInstance().vnstates.push_back(std::make_shared<VNState>());
    {
        const std::shared_ptr<Parser> parser =
            Parser::CreateFromText(L"fuzz.txt", NFilepath(L"Scripts/fuzz.txt"), text, 1);
        if (parser && CParserMgr::GetInstance().InitWithParser(parser)) parser->ReadScript(-1);
    }
    CoreMgr::GetInstance().vnstates.clear();
    CParserMgr::DestroyInstance();
    CCommandMgr::DestroyInstance();
    CVarParserMgr::DestroyInstance();
    RemoveCoreSeams();
    CoreMgr::DestroyInstance();
    CoreHelper::CoreVars(true);
    SceneLineContext() = {};
    return 0;
}
