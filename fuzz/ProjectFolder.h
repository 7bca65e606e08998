#pragma once
// A throw-away project (read and write folders) behind a stream loader, for the targets that
// feed a project's own files to their loaders. Made once per fuzzing process.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "foundation/StreamLoadMgr.h"
#include "platform/os.h"

namespace kmr::fuzz {

class ProjectFolder {
public:
    ProjectFolder() {
        // Failed checks and load errors are expected on hostile files; keep the output readable.
        platform::os::setDebugOutputSink([](std::string_view) {});
        std::string pattern = (std::filesystem::temp_directory_path() / "kmr_fuzz_XXXXXX").string();
        _root = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(_root / "read");
        std::filesystem::create_directories(_root / "write");
        StartLoader();
    }
    ~ProjectFolder() {
        CStreamLoadMgr::DestroyInstance();
        std::error_code error;
        std::filesystem::remove_all(_root, error);
    }
    ProjectFolder(const ProjectFolder&) = delete;
    ProjectFolder& operator=(const ProjectFolder&) = delete;

    // Writes a file under the read folder, making its folders.
    void Put(const std::string& relative, std::string_view bytes) const {
        const std::filesystem::path path = _root / "read" / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    const std::filesystem::path& Root() const { return _root; }

    // A fresh stream loader over the two folders: nothing cached from an earlier input.
    void StartLoader() const {
        CStreamLoadMgr::DestroyInstance();
        CStreamLoadMgr::CreateInstance(std::uint8_t{1});
        CStreamLoadMgr::GetInstance().Init((_root / "read").wstring() + L"/", (_root / "write").wstring() + L"/");
    }

    // Empties the write folder (saves, settings copies) left by an earlier input.
    void ClearWriteFolder() const {
        std::error_code error;
        std::filesystem::remove_all(_root / "write", error);
        std::filesystem::create_directories(_root / "write");
    }

    // Removes a file or folder under the read folder, if there.
    void Remove(const std::string& relative) const {
        std::error_code error;
        std::filesystem::remove_all(_root / "read" / relative, error);
    }

private:
    std::filesystem::path _root;
};

} // namespace kmr::fuzz
