// A loop that jumps back to a bookmark near the end of a long script: the first jump scans the
// script once, every later one reuses that scan.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "script/Command.h"
#include "script/CommandMgr.h"
#include "script/Parser.h"
#include "script/ScriptJumps.h"

using namespace kmr;

namespace {

void RegisterScanCommands() {
    CommandMgrData& data = CCommandMgr::GetInstance()._data;
    auto add = [&](const std::wstring& name, int min, int max, int prefix) {
        auto command = std::make_shared<NCommand>(name, [](const ParseInfo&) { return CommandResult::success; },
                                                  std::vector<std::wstring>{}, min, max, prefix);
        data.commandMap[name] = command;
        (prefix ? data.prefixCommandMap : data.commandNameMap).try_emplace(name, command);
    };
    add(L"bookmark", 2, -1, 0);
    add(L"/*", 1, -1, 1);
    add(L"\"", -1, 0, 1);
    add(L"-\"", -1, 0, 1);
}

std::wstring LongScript(int lines) {
    std::wstring text;
    for (int i = 0; i < lines; ++i) {
        switch (i % 5) {
        case 0: text += L"\"Line " + std::to_wstring(i) + L" of the story.\n"; break;
        case 1: text += L"~(x = x + " + std::to_wstring(i) + L")\n"; break;
        case 2: text += L"bookmark mark" + std::to_wstring(i) + L" a b\n"; break;
        case 3: text += L"/* a comment */\n"; break;
        default: text += L"wait 10\n"; break;
        }
    }
    return text + L"bookmark loop\nwait 10\n";
}

// range(0): 1 reuses the scan between jumps, 0 starts every jump from a fresh scan.
void BM_JumpBackInLongScript(benchmark::State& state) {
    CCommandMgr::CreateInstance();
    RegisterScanCommands();
    auto parser = Parser::CreateFromText(L"long", NFilepath(L"Scripts/long.txt"), LongScript(10000), 1);
    ClearScriptJumpIndex();
    for (auto _ : state) {
        if (!state.range(0)) ClearScriptJumpIndex();
        benchmark::DoNotOptimize(parser->warp_to_bookmark(L"loop"));
    }
    parser.reset();
    ClearScriptJumpIndex();
    CCommandMgr::DestroyInstance();
}
BENCHMARK(BM_JumpBackInLongScript)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

