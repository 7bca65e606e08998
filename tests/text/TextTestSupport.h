#pragma once
// Fonts for text tests: DejaVu Sans from fonts-dejavu-core, loaded straight from the system
// folder without a font manager.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "foundation/Filepath.h"
#include "foundation/Stream.h"
#include "render/Font.h"

namespace text_test {

inline const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline bool HaveDejaVu() { return std::filesystem::exists(kDejaVu); }

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::shared_ptr<kmr::Font> LoadDejaVu() {
    auto font = std::make_shared<kmr::Font>();
    auto stream = std::make_shared<kmr::NStream>(kmr::NFilepath(L"/fonts/dejavusans.ttf"), ReadFile(kDejaVu));
    if (!font->loadFromStream(stream)) return nullptr;
    return font;
}

} // namespace text_test
