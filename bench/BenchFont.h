#pragma once
// A font read from one of the system's font files, for the benchmarks that lay out text.

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "foundation/Stream.h"
#include "render/Font.h"

namespace kmr::bench {

// The font in the file at `path`, known to the engine as `name`; null when the file is missing
// or is no font.
inline std::shared_ptr<Font> LoadFontFile(const char* path, const wchar_t* name) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto font = std::make_shared<Font>();
    if (bytes.empty() || !font->loadFromStream(std::make_shared<NStream>(NFilepath(name), bytes))) return nullptr;
    return font;
}

} // namespace kmr::bench
