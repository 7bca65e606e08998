// Feeds arbitrary bytes as a font file to face creation and to the first glyphs a textbox asks
// for: Latin, digits, kana and a space, plain, bold and outlined, at a small and a large size,
// with kerning, line metrics and the vertical-layout query. No GL is needed: a glyph's texture
// uploads only when first drawn.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Filepath.h"
#include "foundation/Stream.h"
#include "platform/os.h"
#include "render/Font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Refusals of hostile files are expected; keep the output readable.
    static const bool quiet = [] {
        kmr::platform::os::setDebugOutputSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;

    auto stream = std::make_shared<kmr::NStream>(kmr::NFilepath(L"Fonts/fuzz.ttf"),
                                                 std::string(reinterpret_cast<const char*>(data), size));
    kmr::Font font;
    if (!font.loadFromStream(std::move(stream))) return 0;

    const std::uint32_t codePoints[] = {U'A', U'g', U'0', U' ', U'\u3042', U'\u6F22', 0x1F600};
    for (const std::uint32_t characterSize : {12u, 64u}) {
        for (const std::uint32_t codePoint : codePoints) {
            (void)font.getGlyph(codePoint, characterSize, false, 0.0f);
            (void)font.getGlyph(codePoint, characterSize, true, 0.0f);
            (void)font.getGlyph(codePoint, characterSize, false, 2.0f);
        }
        (void)font.getKerning(U'A', U'V', characterSize);
        (void)font.getLineHeight(characterSize);
        (void)font.getUnderlinePosition(characterSize);
        (void)font.getUnderlineThickness(characterSize);
    }
    (void)font.getFontSupportsVertical();
    return 0;
}
