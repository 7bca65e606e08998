// The editor re-reads a script on every change, running each line's command in edit mode: a
// scene that fades and tints many pictures must stay cheap to re-read.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchScene.h"
#include "commands/CommandHandlers.h"
#include "runtime/CoreHelper.h"
#include "core/CoreSeams.h"
#include "runtime/CoreVars.h"
#include "objects/Empty.h"
#include "scene/TweenCtrl.h"
#include "script/CommandHelper.h"
#include "script/CommandMgr.h"
#include "script/CommandTable.h"
#include "script/LineText.h"
#include "state/ScreenVars.h"
#include "vars/VarParserMgr.h"

using namespace kmr;

namespace {

// Times the dispatch of 1,000 ready-made alpha and rgb lines to 100 empty objects with gameplay
// mode off. The lines are split into tokens before the timed loop, so splitting costs nothing in
// the result. The core is declared first and so outlives the command manager and the variable
// parser, which are destroyed by hand at the end.
constexpr int kObjects = 100;
constexpr int kLines = 1000;

ParseInfo Line(const std::wstring& text) {
    ParseInfo info;
    info.tokens = SplitTokens(text);
    info.line = JoinTokens(info.tokens);
    info.line_non_parsed = info.line;
    info.parse_type = 1;
    return info;
}

void BM_AlphaAndRgbLinesInEditMode(benchmark::State& state) {
    kmr_bench::BenchCore core;
    InstallCoreSeams();
    CVarParserMgr::CreateInstance();
    CCommandMgr::CreateInstance();
    createCommand(L"alpha", NCommands::Execute_alpha, {L"2"}, 3, -1, 0);
    createCommand(L"rgb", NCommands::Execute_rgb, {L"2"}, 3, -1, 0);
    CoreHelper::CoreVars().gameplaymode = false;
    ScreenVars::ScreenSpaceInfo main;
    main.name = L"main";
    CoreHelper::ScreenVars().screenSpaceStack.getCurValForWrite().Write().push_back(main);
    for (int i = 0; i < kObjects; ++i) CObjMgr::GetInstance().AddToEntities(NEmpty::Create(L"pic" + std::to_wstring(i)));

    std::vector<ParseInfo> lines;
    for (int i = 0; i < kLines; ++i) {
        const std::wstring name = L"pic" + std::to_wstring(i % kObjects);
        lines.push_back(Line(i % 2 ? L"alpha " + name + L" " + std::to_wstring(i % 255) + L" 500"
                                   : L"rgb " + name + L" #" + (i % 3 ? L"102030" : L"A0B0C0") + L" 500"));
    }
    // Refusals are summed over all passes and reported after the loop, as a time that includes
    // refused lines would not measure the commands' work.
    int refused = 0;
    for (auto _ : state) {
        for (const ParseInfo& line : lines) refused += DispatchCommand(line) != CommandResult::success;
    }
    if (refused > 0) state.SkipWithError("a line was refused");
    state.SetItemsProcessed(state.iterations() * kLines);
    CCommandMgr::DestroyInstance();
    CVarParserMgr::DestroyInstance();
    RemoveCoreSeams();
}
BENCHMARK(BM_AlphaAndRgbLinesInEditMode)->Unit(benchmark::kMillisecond);

} // namespace
