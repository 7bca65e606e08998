// The live preview's update job on the engine of a throw-away project hosted as the editor hosts
// it. Every line of the scripts sets a variable of its own, so the variables after a job show
// which lines were read and which were rolled back.

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NovelWorld.h"
#include "editorlink/CoreConnectorEngine.h"
#include "editorlink/EditorScriptUpdate.h"
#include "foundation/Helper.h"
#include "render/ResourceRelease.h"
#include "vars/Token.h"

namespace kmr {
namespace {

using KmrCoreConnector::oldNewScriptSameUntilLine;
using KmrCoreConnector::PendingScriptUpdate;
using KmrCoreConnector::ScriptUpdateResult;
using KmrCoreConnector::UpdateEditorScript_Internal;

TEST(OldNewScriptSameUntilLine, LastEqualLineEndedByALineFeedInBoth) {
    struct Case {
        const wchar_t* oldText;
        const wchar_t* newText;
        int readlineno;
        int expected;
    };
    const Case cases[] = {
        {L"a\nb\nc\n", L"a\nb\nc\n", 10, 3},  // equal, final line feed
        {L"a\nb\nc", L"a\nb\nc", 10, 2},      // equal, no final line feed: line 3 is read again
        {L"a\nb\nc\n", L"a\nb\nc", 10, 2},    // only one ends with a line feed
        {L"x\nb\nc\n", L"a\nb\nc\n", 10, 0},  // the first line differs
        {L"a\nb\nc\n", L"a\nB\nc\n", 10, 1},  // case counts
        {L"", L"a\nb\n", 10, 0},               // empty old text
        {L"a\nb\n", L"", 10, 0},               // empty new text
        {L"", L"", 10, 0},
        {L"a\nb\nc\nd\n", L"a\nb\nc\nX\n", 2, 2},  // the difference lies past the read limit
        {L"a\nb\nc\n", L"a\nb\nc\n", 0, 0},
        {L"a\r\nb\r\n", L"a\r\nb\r\n", 10, 2},  // carriage returns stay in their lines
        {L"a\r\nb\r\n", L"a\nb\n", 10, 0},
        {L"a\nb\r\nc\n", L"a\nb\nc\n", 10, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(oldNewScriptSameUntilLine(c.oldText, c.newText, c.readlineno), c.expected)
            << "old '" << NHelper::WStringToUtf8(c.oldText) << "' new '" << NHelper::WStringToUtf8(c.newText)
            << "' limit " << c.readlineno;
    }
}

// Lines "temp_globalvar s1 = 1" ... "temp_globalvar s10 = 10", each ending with a line feed unless told otherwise.
std::wstring Numbered(const wchar_t* prefix, int count = 10, bool finalLineFeed = true) {
    std::wstring text;
    for (int line = 1; line <= count; ++line) {
        if (line > 1) text += L"\n";
        text += L"temp_globalvar " + std::wstring(prefix) + std::to_wstring(line) + L" = " + std::to_wstring(line);
    }
    return finalLineFeed ? text + L"\n" : text;
}

class EditorScriptUpdateTest : public test::NovelWorld {
protected:
    void SetUp() override {
        NovelWorld::SetUp();
        std::ofstream(ReadDir() / "Data" / "Scripts" / "start.txt") << NHelper::WStringToUtf8(Numbered(L"s"));
        std::ofstream(ReadDir() / "Data" / "Scripts" / "other.txt") << NHelper::WStringToUtf8(Numbered(L"o"));
        ASSERT_TRUE(StartEngine(kEditor));
    }

    ScriptUpdateResult Update(const std::wstring& name, const std::wstring& text, int line, bool force) {
        return UpdateEditorScript_Internal({name, text, line, force}, pending, releaseCache);
    }

    // The lines of one script whose variable is set, and the values that differ from the line
    // number (an edited line).
    static std::wstring Read(const wchar_t* prefix) {
        std::wstring lines;
        for (int line = 1; line <= 10; ++line) {
            const auto found = Vars().find(std::wstring(prefix) + std::to_wstring(line));
            if (found == Vars().end()) continue;
            const std::wstring value = found->second.value ? found->second.value->ToString() : std::wstring();
            if (!lines.empty()) lines += L",";
            lines += std::to_wstring(line);
            if (value != std::to_wstring(line)) lines += L"=" + value;
        }
        return lines;
    }

    static int ReadLine() { return MainParser().info.readlineno; }

    // The log without the markers that reading it leaves.
    std::string Log() const {
        std::string text = Logged();
        for (auto at = text.find("flush\n"); at != std::string::npos; at = text.find("flush\n", at)) text.erase(at, 6);
        return text;
    }

    std::unique_ptr<PendingScriptUpdate> pending;
    bool releaseCache = false;
};

TEST_F(EditorScriptUpdateTest, CursorMovesInTheSameScriptReadOnOrRollBack) {
    ASSERT_EQ(Update(L"start.txt", Numbered(L"s"), 4, false), ScriptUpdateResult::applied);
    ASSERT_EQ(Read(L"s"), L"1,2,3,4");

    // Forward: nothing rolls back, lines 5 to 9 are read.
    EXPECT_EQ(Update(L"start.txt", Numbered(L"s"), 9, false), ScriptUpdateResult::applied);
    EXPECT_EQ(Read(L"s"), L"1,2,3,4,5,6,7,8,9");
    EXPECT_EQ(ReadLine(), 9);
    EXPECT_EQ(CountLogged("[CoreConnector::UpdateEditorScript:same-script] dest filename:start.txt, dest lineno:9"), 1);
    EXPECT_EQ(CountLogged("read until line:9 (from:4)"), 1);

    // Back from 9 to 4: rolled back to line 3, then line 4 alone is read.
    EXPECT_EQ(Update(L"start.txt", Numbered(L"s"), 4, false), ScriptUpdateResult::applied);
    EXPECT_EQ(Read(L"s"), L"1,2,3,4");
    EXPECT_EQ(ReadLine(), 4);
    EXPECT_EQ(CountLogged("read until line:4 (from:3)"), 1);
    EXPECT_EQ(CountLogged("reset-script"), 0);
}

TEST_F(EditorScriptUpdateTest, TheLineAlreadyReadChangesNothing) {
    ASSERT_EQ(Update(L"start.txt", Numbered(L"s"), 6, false), ScriptUpdateResult::applied);
    const std::string before = Log();
    EXPECT_EQ(Update(L"start.txt", Numbered(L"s"), 6, false), ScriptUpdateResult::unchanged);
    EXPECT_EQ(Log(), before);
    EXPECT_EQ(Read(L"s"), L"1,2,3,4,5,6");
}

TEST_F(EditorScriptUpdateTest, AnInvalidLineOnlyLogsTheError) {
    ASSERT_EQ(Update(L"start.txt", Numbered(L"s"), 6, false), ScriptUpdateResult::applied);
    for (const int line : {0, -2}) {
        const std::string before = Log();
        EXPECT_EQ(Update(L"other.txt", Numbered(L"o"), line, false), ScriptUpdateResult::invalidLine) << line;
        // The error line and nothing else.
        const std::string added = Log().substr(before.size());
        EXPECT_NE(added.find("[CoreConnector::UpdateEditorScript] Invalid lineno argument: " + std::to_string(line) +
                             " [return]"),
                  std::string::npos)
            << added;
        EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
    }
    EXPECT_EQ(Read(L"s"), L"1,2,3,4,5,6");
    EXPECT_EQ(Read(L"o"), L"");
    EXPECT_EQ(MainParser()._filepath_from_kmr_top.GetFilepath(), L"/scripts/start.txt");
}

TEST_F(EditorScriptUpdateTest, TypingKeepsTheLinesAboveTheFirstDifference) {
    ASSERT_EQ(Update(L"start.txt", Numbered(L"s"), 8, false), ScriptUpdateResult::applied);
    std::wstring edited = Numbered(L"s");
    edited.replace(edited.find(L"s5 = 5"), 6, L"s5 = 50");

    EXPECT_EQ(Update(L"start.txt", edited, 5, true), ScriptUpdateResult::applied);
    EXPECT_EQ(CountLogged("[CoreConnector::UpdateEditorScript:reset-script] dest filename:/scripts/start.txt, dest "
                          "lineno:5, CurParser.readlineno:8"),
              1);
    EXPECT_EQ(CountLogged("[CoreConnector::UpdateEditorScript] oldNewScriptSameUntilLine:4"), 1);
    EXPECT_EQ(Read(L"s"), L"1,2,3,4,5=50");
    EXPECT_EQ(ReadLine(), 5);
}

TEST_F(EditorScriptUpdateTest, TheSameTextForcedWithoutAFinalLineFeedReadsTheLastLineAgain) {
    const std::wstring text = Numbered(L"s", 10, false);
    ASSERT_EQ(Update(L"start.txt", text, 10, true), ScriptUpdateResult::applied);
    ASSERT_EQ(ReadLine(), 10);
    EXPECT_EQ(Update(L"start.txt", text, 10, true), ScriptUpdateResult::applied);
    EXPECT_EQ(CountLogged("oldNewScriptSameUntilLine:9"), 1);
    EXPECT_EQ(CountLogged("read until line:10 (from:9)"), 1);
    EXPECT_EQ(Read(L"s"), L"1,2,3,4,5,6,7,8,9,10");
}

// A replace-all, an undo or a reload may change a line below the cursor while the parser has
// read past it: the preview must still show the state after the cursor line.
TEST_F(EditorScriptUpdateTest, ADifferenceBelowTheCursorRollsBackToTheCursor) {
    ASSERT_EQ(Update(L"start.txt", Numbered(L"s"), 9, false), ScriptUpdateResult::applied);
    std::wstring edited = Numbered(L"s");
    edited.replace(edited.find(L"s8 = 8"), 6, L"s8 = 80");

    EXPECT_EQ(Update(L"start.txt", edited, 3, true), ScriptUpdateResult::applied);
    EXPECT_EQ(CountLogged("oldNewScriptSameUntilLine:7"), 1);
    EXPECT_EQ(Read(L"s"), L"1,2,3");
    EXPECT_EQ(ReadLine(), 3);
}

TEST_F(EditorScriptUpdateTest, AnotherScriptRollsEverythingBackAndMayReleaseTheCache) {
    for (const bool release : {false, true}) {
        SCOPED_TRACE(release);
        releaseCache = release;
        std::vector<bool> releases;
        ResourceReleaser releaser(ReleaseOrder::textures, [&](bool force) { releases.push_back(force); });
        ASSERT_EQ(Update(L"start.txt", Numbered(L"s"), 7, false), ScriptUpdateResult::applied);

        EXPECT_EQ(Update(L"other.txt", Numbered(L"o"), 3, false), ScriptUpdateResult::applied);
        EXPECT_EQ(Read(L"s"), L"");
        EXPECT_EQ(Read(L"o"), L"1,2,3");
        EXPECT_EQ(MainParser()._filepath_from_kmr_top.GetFilepath(), L"/scripts/other.txt");
        EXPECT_EQ(releases, release ? std::vector<bool>{false} : std::vector<bool>{});

        // Back to the first script, whose first line differs from the other's.
        releases.clear();
        EXPECT_EQ(Update(L"start.txt", Numbered(L"s"), 2, false), ScriptUpdateResult::applied);
        EXPECT_EQ(Read(L"o"), L"");
        EXPECT_EQ(Read(L"s"), L"1,2");
    }
    EXPECT_EQ(CountLogged("oldNewScriptSameUntilLine:0"), 4);
}

TEST_F(EditorScriptUpdateTest, TabNamesArePathsBelowScriptsOrProjectPaths) {
    struct Case {
        const wchar_t* name;
        ScriptUpdateResult result;
        const wchar_t* path;
    };
    const Case cases[] = {
        {L"other.txt", ScriptUpdateResult::applied, L"/scripts/other.txt"},
        {L"/Plugins/p.txt", ScriptUpdateResult::applied, L"/plugins/p.txt"},
        {L"../settings.xml", ScriptUpdateResult::refusedName, L"/plugins/p.txt"},
        {L"/Scripts/../../x.txt", ScriptUpdateResult::refusedName, L"/plugins/p.txt"},
        {L"C:/x.txt", ScriptUpdateResult::refusedName, L"/plugins/p.txt"},
        {L"{{name}}.txt", ScriptUpdateResult::applied, L"/scripts/{{name}}.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Update(c.name, Numbered(L"o", 2), 1, false), c.result) << NHelper::WStringToUtf8(c.name);
        EXPECT_EQ(MainParser()._filepath_from_kmr_top.GetFilepath(), c.path) << NHelper::WStringToUtf8(c.name);
    }
    EXPECT_EQ(CountLogged("[CoreConnector::UpdateEditorScript] script name refused: '../settings.xml'"), 1);
}

TEST_F(EditorScriptUpdateTest, RealtimePreviewOffDropsEditModeUpdates) {
    ASSERT_EQ(Update(L"start.txt", Numbered(L"s"), 3, false), ScriptUpdateResult::applied);
    Layer()._realtimePreviewOn = false;
    const std::string before = Log();
    EXPECT_EQ(Update(L"start.txt", Numbered(L"s"), 8, true), ScriptUpdateResult::previewOff);
    EXPECT_EQ(Update(L"other.txt", Numbered(L"o"), 8, false), ScriptUpdateResult::previewOff);
    EXPECT_EQ(Log(), before);
    EXPECT_EQ(Read(L"s"), L"1,2,3");
    EXPECT_FALSE(pending);
}

TEST_F(EditorScriptUpdateTest, DuringTestPlayRequestsMergeIntoOnePendingUpdate) {
    ASSERT_EQ(Update(L"start.txt", Numbered(L"s"), 3, false), ScriptUpdateResult::applied);
    ASSERT_TRUE(KmrCoreConnector::TogglePlay_Internal(KmrCoreConnector::kPlayRunning));
    struct Step {
        const wchar_t* name;
        int line;
        bool force;
        bool pendingForce;
    };
    const Step steps[] = {
        {L"start.txt", 4, false, false},
        {L"start.txt", 5, true, true},
        {L"start.txt", 6, false, true},  // a text change survives a later cursor move
        {L"other.txt", 2, false, false},  // another script replaces it
        {L"other.txt", 3, true, true},
    };
    const std::string before = Log();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        const std::wstring text = L"text " + std::to_wstring(step.line);
        EXPECT_EQ(Update(step.name, text, step.line, step.force), ScriptUpdateResult::kept);
        ASSERT_TRUE(pending);
        EXPECT_EQ(pending->scriptName, step.name);
        EXPECT_EQ(pending->scriptText, text);
        EXPECT_EQ(pending->line, step.line);
        EXPECT_EQ(pending->force, step.pendingForce);
    }
    // Kept only: nothing logged, nothing read.
    EXPECT_EQ(Log(), before);
    EXPECT_EQ(MainParser()._filepath_from_kmr_top.GetFilepath(), L"/scripts/start.txt");
    ASSERT_TRUE(KmrCoreConnector::TogglePlay_Internal(KmrCoreConnector::kPlayEditing));
}

} // namespace
} // namespace kmr
