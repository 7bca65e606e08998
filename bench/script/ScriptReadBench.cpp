// The editor re-reads the main script up to the cursor line on every keystroke, in edit mode: this
// is that read, over a whole generated script of 10,000 lines (bookmarks, dialogue lines with
// expressions, variable assignments with expressions).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "core/CoreSeams.h"
#include "runtime/CoreVars.h"
#include "script/CommandMgr.h"
#include "script/CommandTable.h"
#include "script/LineText.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/ScriptVars.h"
#include "state/VNState.h"
#include "vars/Token.h"
#include "vars/VNVar.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"
#include "vars/VariableSources.h"

using namespace kmr;

namespace {

constexpr int kLines = 10000;

// Each block of four lines: a bookmark, a quoted dialogue line, an assignment, a continued line.
std::wstring GenerateScript() {
    std::wstring text;
    for (int i = 0; i < kLines / 4; ++i) {
        text += L"*scene_" + std::to_wstring(i) + L"\n";
        text += L"\"Line " + std::to_wstring(i) + L" of the story, where the count is {{n + " + std::to_wstring(i) +
                L"}}.\"\n";
        text += L"var n = (n + " + std::to_wstring(i % 7) + L") % 1000 // keep it small\n";
        text += L"-\"and it goes on with {{n}}\"\n";
    }
    return text;
}

// The engine as the editor has it for a keystroke: the core, the variable parser, the command
// manager with stand-ins for the commands of the script (this build's real ones are not
// available yet), one novel state and the main parser.
class Engine {
public:
    Engine() {
        CoreMgr::CreateInstance(nullptr);
        InstallCoreSeams();
        CVarParserMgr::CreateInstance();
        CCommandMgr::CreateInstance();
        auto done = [](const ParseInfo&) { return CommandResult::success; };
        // A dialogue line ends in a wait for its reveal; in edit mode the state stays, but the
        // parser's line guard starts counting anew, as with the real text commands.
        auto text = [](const ParseInfo&) {
            CParserMgr::GetInstance().CurParser()->setParserState(ParserState::WAIT_TEXTDISPLAYFIN);
            return CommandResult::success;
        };
        createCommand(L"\"", text, {}, -1, 0, 1);
        createCommand(L"-\"", text, {}, -1, 0, 1);
        createCommand(L"*", done, {}, 1, 1, 1);
        createCommand(L"var", [](const ParseInfo& info) {
            // What the variable command does with its line: evaluate the right side, store it.
            CVarParserMgr& vars = CVarParserMgr::GetInstance();
            Calc::TokenPtr value = vars.GetVarParser()->Evaluate(JoinTokens(info.tokens, 3), true);
            if (VNVar* var = variable_sources::FindSystemVariable(info.tokens.at(1), true)) var->value = value;
            return CommandResult::success;
        }, {}, 4, -1, 0);
        CParserMgr::CreateInstance();
        CoreMgr::GetInstance().vnstates.push_back(std::make_shared<VNState>());
        CopyOnWrite<ScriptVars::UserVars> vars;
        vars.Write()[L"n"] = VNVar(1.0f, VNVarRange::DATA);
        CoreHelper::ScriptVars().Variables.Reset(vars);
        CoreHelper::CoreVars().gameplaymode = false;

        main = Parser::CreateFromText(L"main.txt", NFilepath(L"Scripts/main.txt"), GenerateScript(), 1);
        CParserMgr::GetInstance().InitWithParser(main);
    }
    ~Engine() {
        main.reset();
        CoreMgr::GetInstance().vnstates.clear();
        CParserMgr::DestroyInstance();
        CCommandMgr::DestroyInstance();
        CVarParserMgr::DestroyInstance();
        RemoveCoreSeams();
        CoreMgr::DestroyInstance();
    }

    std::shared_ptr<Parser> main;
};

void BM_ReadWholeScriptInEditMode(benchmark::State& state) {
    Engine engine;
    for (auto _ : state) {
        // Back to the top, as after a change in the first line; the line versions of the lines
        // after it go as the read reaches them again.
        engine.main->warp_to_line(0);
        engine.main->ReadScript(-1);
        benchmark::DoNotOptimize(engine.main->info.readlineno);
    }
    if (engine.main->info.readlineno != kLines) state.SkipWithError("the script was not read to its end");
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ReadWholeScriptInEditMode)->Unit(benchmark::kMillisecond);

} // namespace
