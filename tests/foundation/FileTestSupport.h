#pragma once
// Temporary folders and captured diagnostics for the file-access tests.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "foundation/FoundationHooks.h"
#include "foundation/HelperXML.h"
#include "foundation/StreamLoadMgr.h"
#include "platform/diag.h"
#include "platform/os.h"

namespace kmr::test {

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kmr_test_XXXXXX").string();
        _path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code error;
        std::filesystem::remove_all(_path, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return _path; }
    // The folder as the stream loader takes it: wide text ending with "/".
    std::wstring dir(const std::string& sub = {}) const { return (_path / sub).wstring() + (sub.empty() ? L"/" : L""); }

private:
    std::filesystem::path _path;
};

// A project's read folder ("Novel") and the user's write folder ("User") in a fresh temporary
// folder, and the stream loader over them. Every test ends with no loader, no cached settings
// and no foundation hooks.
class ProjectFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(read());
        std::filesystem::create_directories(write());
    }
    void TearDown() override {
        CStreamLoadMgr::DestroyInstance();
        NHelperXML::ResetCachedState();
        ResetFoundationHooks();
    }

    std::filesystem::path read() const { return temp.path() / "Novel"; }
    std::filesystem::path write() const { return temp.path() / "User"; }

    CStreamLoadMgr& Start() {
        CStreamLoadMgr& loader = CStreamLoadMgr::CreateInstance(std::uint8_t{1});
        EXPECT_TRUE(loader.Init(read().wstring(), write().wstring()));
        return loader;
    }

    TempDir temp;
};

inline void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
}

inline std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Everything this thread writes as info, warning, error or failed check while it lives.
class Captured {
public:
    Captured() : _debug(&_out), _warning(&_out), _error(&_out) {
        platform::os::setDebugOutputSink([this](std::string_view text) { _checks << text; });
    }
    ~Captured() { platform::os::setDebugOutputSink({}); }

    std::string log() const { return _out.str(); }
    std::string checks() const { return _checks.str(); }
    void clear() {
        _out.str({});
        _checks.str({});
    }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
        return n;
    }

private:
    std::ostringstream _out;
    std::ostringstream _checks;
    platform::Debug _debug;
    platform::Warning _warning;
    platform::Error _error;
};

} // namespace kmr::test
