#pragma once
// Fonts for text tests: DejaVu Sans from fonts-dejavu-core, loaded straight from the system
// folder without a font manager.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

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

// Copies DejaVu into the Fonts folder of the running test's scene project (as "dejavu.ttf"),
// before the font manager's first look-up indexes the folders. False without the font.
inline bool CopyDejaVuIntoSceneProject() {
    if (!HaveDejaVu()) return false;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path fonts = std::filesystem::temp_directory_path() /
                                        (std::string("kmr_scene_") + info->test_suite_name() + "_" + info->name() +
                                         "_" + std::to_string(::getpid())) /
                                        "read" / "Data" / "Fonts";
    std::filesystem::create_directories(fonts);
    std::filesystem::copy_file(kDejaVu, fonts / "dejavu.ttf");
    return true;
}

} // namespace text_test
