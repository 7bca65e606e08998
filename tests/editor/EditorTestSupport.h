#pragma once
// A temporary project with a log manager and the editor string table, and recorders for the
// editor's boxes and pickers.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QMessageBox>
#include <gtest/gtest.h>

#include "editor/CoreConnector.h"
#include "editor/EditorDialogs.h"
#include "editor/MainWindowCtrl.h"
#include "editor/StringMgr.h"
#include "support/LogCapture.h"

namespace KmrEditor::test {

namespace fs = std::filesystem;

// Takes the controller, then the engine and its connector down, as the window's close does.
inline void ReleaseEditorHost() {
    if (MainWindowCtrl::Exists()) MainWindowCtrl::DestroyInstance();
    if (CoreConnector::Exists()) {
        CoreConnector::GetInstance().StopEngine();
        CoreConnector::DestroyInstance();
    }
}

// What a message box would have shown.
struct ShownBox {
    QString title;
    QString text;
    int buttons = 0;
    bool hasIcon = false;
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        _log = std::make_unique<kmr::test::LogCapture>();
        CStringMgr::CreateInstance();
        ResetDialogs();
        Dialogs().execMessageBox = [this](QMessageBox& box) {
            boxes.push_back({box.windowTitle(), box.text(), static_cast<int>(box.standardButtons()),
                             !box.iconPixmap().isNull()});
            return static_cast<int>(QMessageBox::Ok);
        };
        Dialogs().information = [this](QWidget*, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons buttons) {
            boxes.push_back({title, text, static_cast<int>(buttons), false});
            return QMessageBox::Ok;
        };
    }

    void TearDown() override {
        ResetDialogs();
        CStringMgr::DestroyInstance();
        _log.reset();
    }

    CStringMgr& Strings() { return CStringMgr::GetInstance(); }
    kmr::test::LogCapture& Log() { return *_log; }
    fs::path ReadDir() const { return _log->Root() / "read"; }
    fs::path WriteDir() const { return _log->Root() / "write"; }
    fs::path DataDir() const { return ReadDir() / "Data"; }

    static void WriteText(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string ReadText(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // settings.xml with extra "Settings" attributes; a copy saved earlier is dropped.
    void WriteSettings(const std::string& attributes) {
        WriteText(ReadDir() / "settings.xml",
                  "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<Settings NovelTitle=\"t\" disableDebugLog=\"true\" "
                  "logDuringSkip=\"false\" " +
                      attributes + "/>\n\t<GameSettings/>\n</Quintaro>\n");
        fs::remove(WriteDir() / "settings.xml");
    }

    // A string file made of `entries` in the language `lang`, loaded; what the load logged (the
    // play captions it looks up) is forgotten.
    void LoadStrings(const std::string& entries, const std::string& lang = "eng") {
        WriteText(ReadDir() / "Config" / "strings.xml", "<?xml version=\"1.0\"?>\n<Strings>\n" + entries + "</Strings>\n");
        WriteSettings("lang=\"" + lang + "\" EditorStringFile=\"strings.xml\"");
        ASSERT_NE(Strings().LoadEditorStringFile(), nullptr);
        _log->Clear();
    }

    int CountFailedChecks() {
        const std::wstring text = _log->Text();
        int count = 0;
        for (std::size_t at = text.find(L"FAILED CHECK"); at != std::wstring::npos;
             at = text.find(L"FAILED CHECK", at + 1)) {
            ++count;
        }
        return count;
    }

    std::vector<ShownBox> boxes;

private:
    std::unique_ptr<kmr::test::LogCapture> _log;
};

} // namespace KmrEditor::test
