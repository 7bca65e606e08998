// The editor re-reads a whole script on every keystroke, so the per-line cost of the line rules
// and the dispatcher decides how large a script stays responsive.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "script/Command.h"
#include "script/CommandHelper.h"
#include "script/CommandMgr.h"
#include "script/LineText.h"
#include "script/ScriptMacro.h"
#include "vars/ScriptServices.h"

using namespace kmr;

namespace {

// Times the way of a raw script line to its command: the comment is stripped, macros are applied,
// the line is split into commands and tokens, and the result is dispatched to a command that only
// reports success. Macros reach the line rules through the globally installed services object, and
// commands through the tables Register fills, so both have to be in place before the loop and are
// removed after it.
class MacroServices : public ScriptServices {
public:
    void ForEachLineMacro(const std::function<void(const ScriptMacro&)>& visit) const override {
        for (const ScriptMacro& macro : macros) visit(macro);
    }
    std::vector<ScriptMacro> macros;
};

// Makes one command object reachable under several spellings: zoom with suffix 2 is entered as
// zoom and zoom2. A prefix command goes into its own map and returns early, so its suffixes get no
// entries.
void Register(const std::wstring& name, std::vector<std::wstring> suffixes, int min, int max, int prefix = 0) {
    auto command = std::make_shared<NCommand>(name, [](const ParseInfo&) { return CommandResult::success; },
                                              suffixes, min, max, prefix);
    CommandMgrData& data = CCommandMgr::GetInstance()._data;
    data.commandMap[name] = command;
    if (prefix) {
        data.prefixCommandMap.try_emplace(name, command);
        return;
    }
    data.commandNameMap.try_emplace(name, command);
    for (const auto& suffix : suffixes) data.commandNameMap.try_emplace(name + suffix, command);
}

std::vector<std::wstring> SampleScript() {
    const std::vector<std::wstring> lines = {
        L"bg \"Images/bg/room.png\" 0 0 | wait 200",
        L"cg hero \"Images/chara/hero_smile.png\" 400 0 // the hero enters",
        L"move hero 500 0 1000 3 | .wait 500",
        L"\"Good morning. Did you sleep well?\"",
        L"if {{mood}} == 1 | jump happy",
        L"",
        L"   // a comment line",
        L"bgm \"BGM/theme.ogg\" loop",
        L"textbox main 0 400 1280 320",
        L"zoom2 hero 0.1 0.1 300",
    };
    std::vector<std::wstring> script;
    for (int i = 0; i < 100; ++i) script.insert(script.end(), lines.begin(), lines.end());
    return script;
}

void BM_ReadScriptLines(benchmark::State& state) {
    CCommandMgr::CreateInstance();
    for (const wchar_t* name : {L"wait", L"jump", L"bgm", L"textbox", L"macro", L"commandMacro", L"lua"}) {
        Register(name, {}, 1, -1);
    }
    for (const wchar_t* name : {L"bg", L"cg"}) Register(name, {L"0"}, 2, -1);
    for (const wchar_t* name : {L"move", L"zoom"}) Register(name, {L"2"}, 2, -1);
    Register(L"if", {}, 3, -1);
    Register(L"/*", {}, 1, -1, 1);
    Register(L"\"", {}, -1, 0, 1);
    Register(L"-\"", {}, -1, 0, 1);

    // range(0): number of macros; range(1): 0 literal words, 1 patterns that need the regex engine.
    MacroServices services;
    for (int i = 0; i < state.range(0); ++i) {
        // No sample line contains an @, so none of these patterns matches and the figure is the
        // cost of trying them; for i = 3 they are @name3 or @name3(\d+).
        const std::wstring pattern = state.range(1) ? L"@name" + std::to_wstring(i) + L"(\\d+)" : L"@name" + std::to_wstring(i);
        services.macros.push_back(ScriptMacro::Compile(pattern, L"hero"));
    }
    SetScriptServices(&services);

    const std::vector<std::wstring> script = SampleScript();
    for (auto _ : state) {
        for (const std::wstring& raw : script) {
            std::wstring line = StripLineComment(raw);
            if (!IsLuaLine(line)) line = ApplyMacros(std::move(line));
            for (std::wstring& piece : SplitCommands(line)) {
                // front() needs a non-empty string, hence the first test; a piece .wait 500
                // becomes wait 500 here, so the dispatcher sees the plain name.
                if (!piece.empty() && piece.front() == L'.') piece.erase(0, 1);
                ParseInfo info;
                info.tokens = ApplyCommandMacros(SplitTokens(piece));
                // Rebuilt after the command macros so that line and tokens agree.
                info.line = JoinTokens(info.tokens);
                benchmark::DoNotOptimize(DispatchCommand(info));
            }
        }
    }
    // Counts raw lines, 1,000 a pass, so a line with two commands is one item.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(script.size()));

    // The global still points at the local services object, so it is reset before that goes out of
    // scope.
    SetScriptServices(nullptr);
    CCommandMgr::DestroyInstance();
}
BENCHMARK(BM_ReadScriptLines)->Args({0, 0})->Args({5, 0})->Args({5, 1});

} // namespace
