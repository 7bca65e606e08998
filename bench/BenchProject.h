#pragma once
// A throw-away project folder for benchmarks that read files: "read/settings.xml" with the debug
// log off, "read/Data/Images/" for pictures and an empty "write/", removed again at the end; and
// the engine as picture objects need it over such a folder.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/CoreMgr.h"
#include "foundation/StreamLoadMgr.h"
#include "platform/image.h"
#include "render/TextureMgr.h"
#include "runtime/CoreHelper.h"
#include "scene/Root.h"
#include "state/Entities.h"
#include "state/VNState.h"
#include "vars/VarParserMgr.h"

namespace kmr_bench {

class BenchProject {
public:
    explicit BenchProject(const std::string& name)
        : _folder(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(_folder);
        std::filesystem::create_directories(_folder / "read" / "Data" / "Images");
        std::filesystem::create_directories(_folder / "write");
        std::ofstream(_folder / "read" / "settings.xml")
            << "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<Settings disableDebugLog=\"true\"/>\n\t<GameSettings/>\n</Quintaro>\n";
    }
    BenchProject(const BenchProject&) = delete;
    BenchProject& operator=(const BenchProject&) = delete;
    ~BenchProject() { std::filesystem::remove_all(_folder); }

    // A transparent RGBA picture under "Images/".
    void WriteImage(const std::string& name, int width, int height) const {
        const std::vector<std::uint8_t> png = kmr::platform::encodePng(
            kmr::platform::Image(kmr::platform::PixelFormat::RGBA8, {width, height}, 1));
        std::ofstream(_folder / "read" / "Data" / "Images" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    // The folders as the stream loader takes them.
    std::wstring ReadFolder() const { return (_folder / "read").wstring() + L"/"; }
    std::wstring WriteFolder() const { return (_folder / "write").wstring() + L"/"; }

private:
    std::filesystem::path _folder;
};

// The stream loader over the project, a core with one novel state and an empty root, the texture
// pool and the variable parser; torn down in the reverse order.
class PictureEngine {
public:
    explicit PictureEngine(const BenchProject& project) {
        kmr::CStreamLoadMgr::CreateInstance(std::uint8_t{1});
        kmr::CStreamLoadMgr::GetInstance().Init(project.ReadFolder(), project.WriteFolder());
        kmr::CoreMgr::CreateInstance(nullptr);
        kmr::CoreMgr::GetInstance().vnstates.push_back(std::make_shared<kmr::VNState>());
        kmr::CoreHelper::Entities().pRoot = std::make_shared<kmr::NRoot>();
        kmr::CTextureMgr::CreateInstance();
        kmr::CVarParserMgr::CreateInstance();
    }
    PictureEngine(const PictureEngine&) = delete;
    PictureEngine& operator=(const PictureEngine&) = delete;
    ~PictureEngine() {
        kmr::CVarParserMgr::DestroyInstance();
        kmr::CTextureMgr::DestroyInstance();
        kmr::CoreMgr::DestroyInstance();
        kmr::CStreamLoadMgr::DestroyInstance();
    }
};

} // namespace kmr_bench
