// The live preview while the author types: every letter sends the whole script twice, once as a
// text change and once as a cursor move, and the engine must keep up. Engine time only (the job
// as the engine thread runs it), on a 3,000-line script with the cursor on line 2,000, and on
// scripts of 10,000 and 100,000 lines with the cursor on their middle line.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "core/CoreTestSupport.h"
#include "editorlink/EditorScriptUpdate.h"
#include "foundation/Helper.h"
#include "foundation/LogMgr.h"
#include "foundation/StreamLoadMgr.h"
#include "input/InputMgr.h"
#include "input/PickingMgr.h"
#include "platform/os.h"
#include "scene/ObjMgr.h"
#include "script/CommandMgr.h"
#include "script/ExternScriptMgr.h"
#include "script/ParserMgr.h"
#include "runtime/TimeMgr.h"
#include "core/VNLayerMgr.h"
#include "vars/CSVMgr.h"
#include "vars/VarParserMgr.h"

namespace {

namespace fs = std::filesystem;
using KmrCoreConnector::PendingScriptUpdate;
using KmrCoreConnector::UpdateEditorScript_Internal;

constexpr int kLines = 3000;
constexpr int kCursorLine = 2000;
constexpr int kLetters = 20;

// Line n of the script; the cursor line is a comment the author types into.
std::wstring ScriptWith(const std::wstring& typed, int lineCount = kLines, int cursorLine = kCursorLine) {
    std::wstring text;
    for (int line = 1; line <= lineCount; ++line) {
        if (line == cursorLine) {
            text += L"// note " + typed + L"\n";
        } else {
            text += L"temp_globalvar v" + std::to_wstring(line % 50) + L" = " + std::to_wstring(line) + L"\n";
        }
    }
    return text;
}

// A hosted engine over a throw-away project, as the editor starts it.
class HostedEngine {
public:
    HostedEngine() {
        std::string pattern = (fs::temp_directory_path() / "kmr_typing_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        _root = pattern;
        fs::create_directories(_root / "read" / "Config");
        fs::create_directories(_root / "read" / "Data" / "Scripts");
        fs::create_directories(_root / "write");
        fs::copy_file(fs::path(KMR_SOURCE_DIR) / "data" / "Config" / "Commands.xml",
                      _root / "read" / "Config" / "Commands.xml");
        std::ofstream(_root / "read" / "Data" / "Scripts" / "start.txt") << NHelper::WStringToUtf8(ScriptWith(L""));
        std::ofstream(_root / "read" / "settings.xml")
            << "<?xml version=\"1.0\"?>\n<Quintaro><Settings InitialScript=\"start.txt\"/>"
               "<GameSettings/></Quintaro>\n";
        // The log's lines would go to the terminal too.
        kmr::platform::os::setDebugOutputSink([](std::string_view) {});
        _app = std::make_unique<kmr::test::FakeApp>(2);
        kmr::CStreamLoadMgr::CreateInstance(static_cast<std::uint8_t>(1));
        _ready = kmr::CStreamLoadMgr::GetInstance().Init(_root.wstring() + L"/read/", _root.wstring() + L"/write/") &&
                 kmr::CoreMgr::CreateInstance(_app.get()).Init();
    }
    ~HostedEngine() {
        kmr::CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        kmr::CInputMgr::DestroyInstance();
        kmr::RemoveInputSeams();
        kmr::CPickingMgr::DestroyInstance();
        kmr::CoreMgr::DestroyInstance();
        kmr::CParserMgr::DestroyInstance();
        kmr::CVNLayerMgr::DestroyInstance();
        kmr::CExternScriptMgr::DestroyInstance();
        kmr::CCommandMgr::DestroyInstance();
        kmr::CLogMgr::DestroyInstance();
        kmr::CTimeMgr::DestroyInstance();
        kmr::CCSVMgr::DestroyInstance();
        kmr::CVarParserMgr::DestroyInstance();
        kmr::CStreamLoadMgr::DestroyInstance();
        kmr::platform::os::setDebugOutputSink({});
        std::error_code ignored;
        fs::remove_all(_root, ignored);
    }
    bool Ready() const { return _ready; }

private:
    fs::path _root;
    std::unique_ptr<kmr::test::FakeApp> _app;
    bool _ready = false;
};

void BM_TypingIntoLine2000(benchmark::State& state) {
    HostedEngine engine;
    if (!engine.Ready()) {
        state.SkipWithError("the engine did not start");
        return;
    }
    std::unique_ptr<PendingScriptUpdate> pending;
    // The author's cursor reaches the line first.
    UpdateEditorScript_Internal({L"start.txt", ScriptWith(L""), kCursorLine, false}, pending, false);

    // Built beforehand: the editor's text is at hand when it sends, so building it is no engine time.
    std::vector<std::wstring> texts;
    std::wstring typed;
    for (int letter = 0; letter < kLetters; ++letter) {
        typed += static_cast<wchar_t>(L'a' + letter);
        texts.push_back(ScriptWith(typed));
    }
    for (auto _ : state) {
        for (const std::wstring& text : texts) {
            UpdateEditorScript_Internal({L"start.txt", text, kCursorLine, true}, pending, false);
            UpdateEditorScript_Internal({L"start.txt", text, kCursorLine, false}, pending, false);
        }
        // The next round types the same letters into the line as it was.
        state.PauseTiming();
        UpdateEditorScript_Internal({L"start.txt", ScriptWith(L""), kCursorLine, true}, pending, false);
        state.ResumeTiming();
    }
    state.counters["per_letter"] =
        benchmark::Counter(kLetters, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypingIntoLine2000)->Unit(benchmark::kMillisecond);

// One letter typed into the middle line of a long script: the forced update of the text change
// and the update of the cursor move.
void BM_TypingIntoLongScript(benchmark::State& state) {
    HostedEngine engine;
    if (!engine.Ready()) {
        state.SkipWithError("the engine did not start");
        return;
    }
    const int lineCount = static_cast<int>(state.range(0));
    const int cursorLine = lineCount / 2;
    std::unique_ptr<PendingScriptUpdate> pending;
    // The preview first reads up to the cursor line, a bounded number of lines per update; the
    // author's letters come once it stands there.
    const std::wstring script = ScriptWith(L"", lineCount, cursorLine);
    for (int update = 0; update < lineCount && kmr::CParserMgr::GetInstance().MainParserLine() < cursorLine; ++update) {
        UpdateEditorScript_Internal({L"start.txt", script, cursorLine, false}, pending, false);
    }
    if (kmr::CParserMgr::GetInstance().MainParserLine() != cursorLine) {
        state.SkipWithError("the preview did not reach the cursor line");
        return;
    }
    const std::wstring texts[] = {ScriptWith(L"a", lineCount, cursorLine), ScriptWith(L"", lineCount, cursorLine)};
    int letter = 0;
    for (auto _ : state) {
        // Typed, then taken out again: every round is one edit.
        const std::wstring& text = texts[letter++ & 1];
        UpdateEditorScript_Internal({L"start.txt", text, cursorLine, true}, pending, false);
        UpdateEditorScript_Internal({L"start.txt", text, cursorLine, false}, pending, false);
    }
}
BENCHMARK(BM_TypingIntoLongScript)->Arg(10'000)->Arg(100'000)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
