// The editor re-reads the main script from its top to the cursor line in edit mode on every
// keystroke, and every dialogue line on the way is laid out into its textbox: a 3,000-line script
// holding 1,000 dialogue lines of 60 characters (each followed by a variable assignment and a
// bookmark), read from its top to its last line. DejaVu Sans at 28 px in a 1,280 x 300 textbox.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "../BenchFont.h"
#include "commands/CommandHandlers.h"
#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "core/CoreSeams.h"
#include "runtime/CoreVars.h"
#include "foundation/Stream.h"
#include "text/BacklogLink.h"
#include "render/Font.h"
#include "scene/LineContext.h"
#include "scene/ObjMgr.h"
#include "scene/Root.h"
#include "script/CommandMgr.h"
#include "script/CommandTable.h"
#include "script/LineText.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/Entities.h"
#include "state/ReadingVars.h"
#include "state/ScriptVars.h"
#include "state/VNState.h"
#include "text/Textbox.h"
#include "vars/VNVar.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"
#include "vars/VariableSources.h"

using namespace kmr;

namespace {

constexpr int kLines = 3000;
std::wstring GenerateScript() {
    std::wstring text;
    for (int i = 0; i < kLines / 3; ++i) {
        std::wstring line = L"Line " + std::to_wstring(i) + L": the wind turned, and the lanterns swayed.";
        line.resize(60, L'.');
        text += L"\"" + line + L"\n";
        // "~" ends the dialogue: after a text line every line is text until one begins with it.
        text += L"~var n = (n + " + std::to_wstring(i % 7) + L") % 1000\n";
        text += L"*scene_" + std::to_wstring(i) + L"\n";
    }
    return text;
}

// The engine as the editor has it for a keystroke, with the real dialogue-line command and a
// stand-in for the variable command.
class Engine {
public:
    Engine() {
        SceneLineContext() = {};
        CoreMgr::CreateInstance(nullptr);
        InstallCoreSeams();
        CVarParserMgr::CreateInstance();
        CCommandMgr::CreateInstance();
        createCommand(L"\"", &NCommands::Execute_textLine, {}, -1, 0, 1);
        createCommand(L"-\"", &NCommands::Execute_textLineCont, {}, -1, 0, 1);
        createCommand(L"*", [](const ParseInfo&) { return CommandResult::success; }, {}, 1, 1, 1);
        createCommand(L"var", [](const ParseInfo& info) {
            CVarParserMgr& vars = CVarParserMgr::GetInstance();
            Calc::TokenPtr value = vars.GetVarParser()->Evaluate(JoinTokens(info.tokens, 3), true);
            if (VNVar* var = variable_sources::FindSystemVariable(info.tokens.at(1), true)) var->value = value;
            return CommandResult::success;
        }, {}, 4, -1, 0);
        CParserMgr::CreateInstance();
        CoreMgr::GetInstance().vnstates.push_back(std::make_shared<VNState>());
        CoreHelper::Entities().pRoot = std::make_shared<NRoot>();
        CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        CopyOnWrite<ScriptVars::UserVars> vars;
        vars.Write()[L"n"] = VNVar(1.0f, VNVarRange::DATA);
        CoreHelper::ScriptVars().Variables.Reset(vars);
        CoreHelper::CoreVars().gameplaymode = false;

        font = bench::LoadFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", L"/fonts/dejavu.ttf");
        textbox = std::make_shared<NTextbox>(NType::textbox, L"window", 1280, 300);
        sTextbox& state = textbox->GetState(NStateGetMethod::PUSH);
        state.default_face.setFont(font);
        state.default_face.setFontSize(28);
        CObjMgr::GetInstance().AddToEntities(textbox);
        CoreHelper::ReadingVars().curUseTextareaName.Reset(L"window");

        main = Parser::CreateFromText(L"main.txt", NFilepath(L"Scripts/main.txt"), GenerateScript(), 1);
        CParserMgr::GetInstance().InitWithParser(main);
    }
    // Run at exit, after the benchmarks that came later made and took down their own core (and
    // command manager): only what is still there is taken down, and a core that is gone is not
    // asked for, which aborted the program.
    ~Engine() {
        main.reset();
        textbox.reset();
        if (CoreMgr::Exists()) CoreMgr::GetInstance().vnstates.clear();
        CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        CParserMgr::DestroyInstance();
        CCommandMgr::DestroyInstance();
        CVarParserMgr::DestroyInstance();
        RemoveCoreSeams();
        CoreMgr::DestroyInstance();
        SceneLineContext() = {};
    }

    std::shared_ptr<Font> font;
    std::shared_ptr<NTextbox> textbox;
    std::shared_ptr<Parser> main;
};

void BM_RereadDialogueScriptInEditMode(benchmark::State& state) {
    // One engine for every run of the benchmark: a second engine in the same process would not
    // find the dialogue command through the line rules the first one left cached.
    static Engine& engine = *new Engine();
    // Taken down before the managers' own storage goes at exit, which would otherwise destroy
    // the parsers after the services they use, and abort.
    static const bool teardown = std::atexit([] { delete &engine; }) == 0;
    benchmark::DoNotOptimize(teardown);
    if (!engine.font) {
        state.SkipWithError("DejaVu Sans is missing (fonts-dejavu-core)");
        return;
    }
    // Counts the lines shown, through the backlog the dialogue lines record into.
    std::int64_t shown = 0;
    CoreHelper::Entities().pBacklog = std::make_shared<NObj>(NType::empty, L"vn_backlog");
    BacklogLink link;
    link.PushNewLine = [&shown](NObj&, const std::wstring&, bool) {
        ++shown;
        return true;
    };
    SetBacklogLink(std::move(link));
    for (auto _ : state) {
        // A new pass of the parser manager, as each keystroke's update starts one.
        CParserMgr::GetInstance().ResetReadLineCount();
        engine.main->warp_to_line(0);
        engine.main->ReadScript(-1);
        benchmark::DoNotOptimize(engine.main->info.readlineno);
    }
    if (engine.main->info.readlineno != kLines) {
        state.SkipWithError(("the script was not read to its end: line " + std::to_string(engine.main->info.readlineno)).c_str());
    }
    if (shown != state.iterations() * (kLines / 3)) {
        state.SkipWithError(("lines shown: " + std::to_string(shown) + " in " + std::to_string(state.iterations())).c_str());
    }
    SetBacklogLink({});
    CoreHelper::Entities().pBacklog.reset();
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_RereadDialogueScriptInEditMode)->Unit(benchmark::kMillisecond);

} // namespace
