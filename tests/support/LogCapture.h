#pragma once
// A real log manager on a temporary project folder whose lines are read back from the debugger
// output: what a script author would see in "debug.txt".

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/LogMgr.h"
#include "foundation/StreamLoadMgr.h"
#include "platform/os.h"
#include "support/LogFlush.h"

namespace kmr::test {

class LogCapture {
public:
    // The temporary project: "read" and "write" folders below it.
    const std::filesystem::path& Root() const { return _root; }

    LogCapture() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        _root = std::filesystem::temp_directory_path() /
                (std::string("kmr_test_") + info->test_suite_name() + "_" + info->name() + "_" +
                 std::to_string(::getpid()));
        std::filesystem::remove_all(_root);
        std::filesystem::create_directories(_root / "read");
        std::filesystem::create_directories(_root / "write");
        std::ofstream(_root / "read" / "settings.xml")
            << "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<Settings NovelTitle=\"t\" disableDebugLog=\"true\" "
               "logDuringSkip=\"false\"/>\n\t<GameSettings/>\n</Quintaro>\n";
        platform::os::setDebugOutputSink([this](std::string_view text) {
            std::lock_guard lock(_mutex);
            _text.append(text);
        });
        CStreamLoadMgr::CreateInstance(std::uint8_t{1});
        CStreamLoadMgr::GetInstance().Init(Dir("read"), Dir("write"));
        CLogMgr::CreateInstance(CStreamLoadMgr::GetInstance());
    }

    ~LogCapture() {
        CLogMgr::DestroyInstance();
        CStreamLoadMgr::DestroyInstance();
        NHelperXML::ResetCachedState();
        platform::os::setDebugOutputSink({});
        std::filesystem::remove_all(_root);
    }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything logged so far, once the writer has caught up.
    std::wstring Text() {
        FlushLog();
        std::lock_guard lock(_mutex);
        return NHelper::Utf8ToWString(_text);
    }
    bool Contains(std::wstring_view part) { return Text().find(part) != std::wstring::npos; }
    // Forgets what was logged so far.
    void Clear() {
        Text();
        std::lock_guard lock(_mutex);
        _text.clear();
    }

private:
    std::wstring Dir(const char* name) const { return (_root / name).wstring() + L"/"; }

    std::filesystem::path _root;
    std::mutex _mutex;
    std::string _text;
};

} // namespace kmr::test
