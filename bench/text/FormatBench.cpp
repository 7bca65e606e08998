// Laying out dialogue text, as the editor's preview does on every keystroke: a 2,000-character
// text of Japanese and Latin with colour spans and ruby in a 1,280-pixel textbox, and 1,000
// different 60-character texts in a row. IPA Gothic at 24 px; the glyph cache is warm.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "../BenchFont.h"
#include "../BenchScene.h"
#include "foundation/Stream.h"
#include "commands/CommandHandlers.h"
#include "render/Font.h"
#include "script/CommandMgr.h"
#include "script/CommandTable.h"
#include "text/Textbox.h"

namespace {


// The core, the command table the style tags read and a wrapping textbox with the font.
class FormatScene {
public:
    FormatScene() : _core(false) {
        kmr::NCommands::InstallCommandHandlers();
        kmr::CCommandMgr::CreateInstance();
        _table = std::make_unique<kmr::CommandTable>();
        font = kmr::bench::LoadFontFile("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", L"/Fonts/ipag.ttf");
        textbox = std::make_shared<kmr::NTextbox>(kmr::NType::textbox, L"bench", 1280, 0);
        kmr::sTextbox& state = textbox->GetState(kmr::NStateGetMethod::PUSH);
        state.default_face.setFont(font);
        state.default_face.setFontSize(24);
        state.wordWrap = true;
        state.disallow_start_chars = {L'\u3002', L'\u3001', L')'};
        state.disallow_end_chars = {L'\u300C', L'('};
        state.auto_indent_chars = {L'\u300C'};
    }
    FormatScene(const FormatScene&) = delete;
    FormatScene& operator=(const FormatScene&) = delete;
    ~FormatScene() {
        textbox.reset();
        _table.reset();
        kmr::CCommandMgr::DestroyInstance();
    }

    std::shared_ptr<kmr::Font> font;
    std::shared_ptr<kmr::NTextbox> textbox;

private:
    kmr_bench::BenchCore _core;
    std::unique_ptr<kmr::CommandTable> _table;
};

// About 2,000 laid-out characters: Japanese sentences with ruby, Latin words, colour spans.
std::wstring LongText() {
    const std::wstring pieces[] = {
        L"\u300C\u4ECA\u65E5\u306F<ruby \u3066\u3093\u304D>\u5929\u6C17</>\u304C\u3044\u3044\u306D\u3002\u300D",
        L"The quick brown fox <textColour #ff8080>jumps over</> the lazy dog. ",
        L"\u5F7C\u5973\u306F<textColour #80c0ff>\u9759\u304B\u306B</>\u7B11\u3063\u305F\u3002",
        L"(Kesmar lays out every line.) ",
    };
    std::wstring text;
    std::size_t shown = 0;
    for (std::size_t i = 0; shown < 2000; ++i) {
        const std::wstring& piece = pieces[i % 4];
        text += piece;
        bool in_tag = false;
        for (const wchar_t c : piece) {
            if (c == L'<') in_tag = true;
            if (!in_tag) ++shown;
            if (c == L'>') in_tag = false;
        }
    }
    return text;
}

void BM_Format2000Characters(benchmark::State& state) {
    FormatScene scene;
    if (!scene.font) {
        state.SkipWithError("IPA Gothic is not installed");
        return;
    }
    const std::wstring text = LongText();
    // Warms the glyph cache.
    scene.textbox->Format(text, true);
    for (auto _ : state) benchmark::DoNotOptimize(scene.textbox->Format(text, true));
    const kmr::sTextbox& laid_out = scene.textbox->GetState(kmr::NStateGetMethod::CURRENT);
    state.counters["lines"] = static_cast<double>(laid_out.lines.size());
    state.counters["glyphs"] = static_cast<double>(laid_out.text.size());
}
BENCHMARK(BM_Format2000Characters)->Unit(benchmark::kMillisecond);

void BM_Format1000Texts(benchmark::State& state) {
    FormatScene scene;
    if (!scene.font) {
        state.SkipWithError("IPA Gothic is not installed");
        return;
    }
    // Cut from a text without tags, every other one with a colour span over its first words.
    std::wstring plain;
    while (plain.size() < 4000) {
        plain += L"\u5F7C\u5973\u306F\u9759\u304B\u306B\u7B11\u3063\u305F\u3002The quick brown fox jumps. ";
    }
    std::vector<std::wstring> texts;
    for (std::size_t i = 0; i < 1000; ++i) {
        std::wstring text = plain.substr((i * 37) % (plain.size() - 60), 60);
        if (i % 2 == 0) text = L"<textColour #ff8080>" + text.substr(0, 12) + L"</>" + text.substr(12);
        texts.push_back(std::move(text));
    }
    for (const std::wstring& text : texts) scene.textbox->Format(text, true);
    for (auto _ : state) {
        for (const std::wstring& text : texts) benchmark::DoNotOptimize(scene.textbox->Format(text, true));
    }
}
BENCHMARK(BM_Format1000Texts)->Unit(benchmark::kMillisecond);

} // namespace
