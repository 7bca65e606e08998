#pragma once
// A throw-away novel project for the command manager: a read folder with "settings.xml" and the
// command file, a write folder, the stream loader over them, and a log manager whose in-memory
// log the tests read (info, warnings, errors and failed checks alike).

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/LogHost.h"
#include "foundation/LogMgr.h"
#include "foundation/StreamLoadMgr.h"
#include "commands/CommandHandlers.h"
#include "platform/os.h"
#include "scene/SceneHooks.h"
#include "script/CommandMgr.h"
#include "script/ParserServices.h"
#include "support/LogFlush.h"

namespace kmr::test {

// Hosted by the editor, so the log keeps an in-memory copy; nothing is shown.
class QuietLogHost : public DefaultLogHost {
public:
    int RunMode() const override { return 2; }
};

inline std::string ReadWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

inline int CommandProjectCount(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The shipped command file, as the engine's data folder holds it.
inline std::filesystem::path ShippedCommandFile() {
    return std::filesystem::path(KMR_SOURCE_DIR) / "data" / "Config" / "Commands.xml";
}

class CommandProject {
public:
    CommandProject() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kmr_cmdmgr_XXXXXX").string();
        _root = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(ReadDir());
        std::filesystem::create_directories(WriteDir());
        SetLogHost(&_host);
        // The table takes the handlers the core's start-up installs; the scene asks the script
        // layer's registration for type words.
        NCommands::InstallCommandHandlers();
        RegisterScriptSeams();
        // Every log line also goes to the debugger output; the tests read the memory log.
        platform::os::setDebugOutputSink([](std::string_view) {});
    }
    ~CommandProject() {
        Stop();
        SetCommandHandlers(nullptr);
        RemoveScriptSeams();
        GetSceneHooks() = {};
        SetLogHost(nullptr);
        platform::os::setDebugOutputSink({});
        std::error_code error;
        std::filesystem::remove_all(_root, error);
    }
    CommandProject(const CommandProject&) = delete;
    CommandProject& operator=(const CommandProject&) = delete;

    std::filesystem::path ReadDir() const { return _root / "read"; }
    std::filesystem::path WriteDir() const { return _root / "write"; }

    // "settings.xml" with the given attributes on "Settings" (the log's own settings added).
    void WriteSettings(const std::string& attributes) {
        WriteWholeFile(ReadDir() / "settings.xml",
                       "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<Settings disableDebugLog=\"true\" "
                       "logDuringSkip=\"false\" " +
                           attributes + " />\n\t<GameSettings />\n</Quintaro>\n");
    }
    void WriteCommandFile(const std::string& text, const std::string& name = "Commands.xml") {
        WriteWholeFile(ReadDir() / "Config" / name, text);
    }

    // The stream loader and the log manager over the two folders, then a new command manager.
    void Start() {
        Stop();
        ASSERT_TRUE(CStreamLoadMgr::CreateInstance(std::uint8_t{1})
                        .Init(ReadDir().wstring() + L"/", WriteDir().wstring() + L"/"));
        CLogMgr::CreateInstance(CStreamLoadMgr::GetInstance());
        TakeLog();  // the log's header
        CCommandMgr::CreateInstance();
    }
    void Stop() {
        CCommandMgr::DestroyInstance();
        CLogMgr::DestroyInstance();
        CStreamLoadMgr::DestroyInstance();
        NHelperXML::ResetCachedState();
    }

    // Every line logged since the last call (UTF-8).
    std::string TakeLog() {
        if (!CLogMgr::Exists()) return {};
        CLogMgr& log = CLogMgr::GetInstance();
        FlushLog();
        return NHelper::WStringToUtf8(log.TakeMemoryLog(true));
    }

private:
    std::filesystem::path _root;
    QuietLogHost _host;
};

} // namespace kmr::test
