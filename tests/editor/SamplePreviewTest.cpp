// The editor over the sample novel as an author first opens it: the interface in English with the
// command list filled, and with the cursor moved down the start script, a preview that has read
// every line above and on it, the scenes those lines call included, and shows what they left
// behind, without one error.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QComboBox>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "app_gl/AppTestSupport.h"
#include "editor/CodeEditor.h"
#include "editor/MainWindowForm.h"
#include "editor/StringMgr.h"
#include "runtime/CoreHelper.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/ScriptVars.h"
#include "vars/Token.h"

namespace KmrEditor::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> ReadLines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class SamplePreviewTest : public HostedEditorTest<kmr::test::AppFixture> {
protected:
    // The sample novel as shipped, its start script in the one tab.
    void OpenSample() {
        const fs::path source(KMR_SOURCE_DIR);
        const fs::path sample = source / "samples" / "novel";
        fs::copy(sample / "Data", readDir / "Data", fs::copy_options::recursive);
        fs::create_directories(readDir / "Config");
        for (const char* file : {"Commands.xml", "EditorStrings.xml"}) {
            fs::copy_file(source / "data" / "Config" / file, readDir / "Config" / file);
        }
        fs::copy_file(sample / "settings.xml", readDir / "settings.xml");
        WriteTextFile(readDir / "settings_dev.xml",
                      "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<EditorSettings ScriptList=\"start.txt\"/>\n</Quintaro>\n");
        CaptureDebugOutput();
        OpenWindow();
        ASSERT_EQ(Form().kmr_scriptTabs->count(), 1);
        ASSERT_EQ(Form().kmr_scriptTabs->tabText(0), QStringLiteral("start.txt"));
        shown.clear();  // the note that the read and write folders differ
        // The sample's settings give the English interface and the shipped command file.
        EXPECT_EQ(CStringMgr::GetInstance()._lang, L"eng");
        EXPECT_GE(Form().CmdComboBox->findText(QStringLiteral("textboxSkin"), Qt::MatchContains), 0);
    }

    // Puts the cursor on the 1-based line and waits until the preview's main script has read it:
    // a picture or a font loaded on a worker may hold a line for some frames.
    bool MoveCursorTo(int line) {
        CodeEditor& editor = *Form().script_editor;
        editor.setTextCursor(QTextCursor(editor.document()->findBlockByNumber(line - 1)));
        return ProcessEventsUntil([this, line] {
            return OnEngine([line] {
                const auto main = kmr::CParserMgr::GetInstance().MainParser();
                return main && main->info.readlineno >= line;
            });
        });
    }

    std::wstring Global(const std::wstring& name) {
        return OnEngine([name] {
            const auto& vars = kmr::CoreHelper::ScriptVars().Variables.getCurVal(true).Get();
            const auto found = vars.find(name);
            return found == vars.end() || !found->second.value ? std::wstring() : found->second.value->ToString();
        });
    }

    // The names among `names` that an object of the scene still bears.
    std::vector<std::wstring> Remaining(const std::vector<std::wstring>& names) {
        return OnEngine([names] {
            std::vector<std::wstring> left;
            for (const std::wstring& name : names) {
                if (const auto obj = kmr::getObjWithName(name); obj && obj->GetRunState() == kmr::ALIVE) {
                    left.push_back(name);
                }
            }
            return left;
        });
    }

    // The log's lines that start with "check: ", in the order written (the stack dump after each
    // quotes the command line that wrote it, further into its line).
    std::vector<std::string> CheckLines() {
        std::vector<std::string> checks;
        std::istringstream log(DebugOutput());
        for (std::string line; std::getline(log, line);) {
            if (line.rfind("check: ", 0) == 0) checks.push_back(line);
        }
        return checks;
    }
};

TEST_F(SamplePreviewTest, TheCursorFurtherDownTheStartScriptShowsWhatTheLinesAboveBuilt) {
    OpenSample();
    // Every object a scene of the sample makes; each scene takes its own down before the next.
    const std::vector<std::wstring> sceneObjects = {
        L"backdrop", L"hero",     L"panel",    L"face",   L"eyes",       L"renderback",   L"chara",
        L"spark",    L"lamp",     L"maskback", L"maskhero", L"heromask", L"clouds",       L"sparks",
        L"meadow",   L"dusk",     L"ball",     L"window", L"room",       L"box",          L"menu_title",
        L"choice_stay", L"choice_leave", L"menu_track", L"menu_speed", L"film", L"talk"};

    struct Case {
        int line;               // the cursor's line, 1-based
        const char* lastCheck;  // written by the last line read
        const char* notYet;     // written only below the cursor
    };
    const Case cases[] = {
        {43, "check: 11 end", "check: pictures"},
        {49, "check: effects: taken down", "check: render"},
        {55, "check: scene: the window is down", "check: camera"},
        {59, "check: voices: taken down", nullptr},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(MoveCursorTo(c.line)) << c.line;
        const auto lastIs = [&](const std::vector<std::string>& checks) {
            return !checks.empty() && checks.back().rfind(c.lastCheck, 0) == 0;
        };
        EXPECT_TRUE(ProcessEventsUntil([&] { return lastIs(CheckLines()); })) << c.line;
        const std::vector<std::string> checks = CheckLines();
        ASSERT_TRUE(lastIs(checks)) << c.line << ": " << (checks.empty() ? std::string() : checks.back());
        if (c.notYet) {
            for (const std::string& check : checks) EXPECT_NE(check.rfind(c.notYet, 0), 0u) << c.line << ": " << check;
        }
        EXPECT_EQ(Remaining(sceneObjects), std::vector<std::wstring>()) << c.line;
    }

    // The opening lines leave the trace they leave when the novel is played, in the same order,
    // but for the jump: it does not move the preview's main script (which stays on the author's
    // line), so the line it skips is read and the bookmark gets no values.
    const std::vector<std::string> played =
        ReadLines(fs::path(KMR_SOURCE_DIR) / "tests" / "app_sample" / "sample-checks.expected");
    ASSERT_GE(played.size(), 11u);
    std::vector<std::string> expected(played.begin(), played.begin() + 11);
    std::erase_if(expected, [](const std::string& line) { return line.starts_with("check: 5 "); });
    expected.insert(expected.begin() + 4, "check: skipped by the jump");
    std::vector<std::string> opening = CheckLines();
    std::erase_if(opening, [](const std::string& line) { return line.starts_with("check: 5 "); });
    ASSERT_GE(opening.size(), expected.size());
    opening.resize(expected.size());
    EXPECT_EQ(opening, expected);
    EXPECT_EQ(Global(L"session"), L"day one");
    EXPECT_EQ(Global(L"result"), L"4");
    EXPECT_EQ(Global(L"from_lua"), L"20");
    // A shared value a called scene set stays after the scene.
    EXPECT_EQ(Global(L"reading_speed"), L"40");

    const std::string log = DebugOutput();
    for (const char* bad : {"FAILED CHECK", "unmatched line", "invalid script end state", "not found"}) {
        EXPECT_EQ(log.find(bad), std::string::npos) << bad;
    }
    EXPECT_TRUE(shown.empty()) << (shown.empty() ? std::string() : shown.front().toStdString());
}

} // namespace
} // namespace KmrEditor::test
