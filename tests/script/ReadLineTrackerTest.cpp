// The read-line tracker: its ranges and join rule, their stored form in the global data
// document, the read check that sets the text read method, and how jumps carry the ranges.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <sstream>

#include "JumpTestSupport.h"
#include "script/ScriptStateHooks.h"

namespace kmr::test {
namespace {

using Ranges = std::map<int, int>;

class ReadLineTrackerTest : public ::testing::Test {
protected:
    // A script of 200 numbered lines.
    static std::wstring Lines() {
        std::wstring text;
        for (int i = 1; i <= 200; ++i) text += L"line " + std::to_wstring(i) + L"\n";
        return text;
    }
    // The text is the same for every call, so a test can make a second parser for the same script
    // path and stand in for a later visit or session.
    std::shared_ptr<Parser> Main() { return project.MainParser(L"story.txt", Lines()); }

    // Moves to the line as the reading loop does and runs the read check there.
    static void ReadAt(Parser& parser, int line) {
        // The line number is set directly and no text is read, which lets a test visit lines in
        // any order. CheckReadSkip works from this number alone.
        parser.info.readlineno = line;
        parser.CheckReadSkip();
    }
    static void ReadThrough(Parser& parser, int from, int to) {
        for (int line = from; line <= to; ++line) ReadAt(parser, line);
    }

    static CGameStateMgr& GameState() { return CGameStateMgr::GetInstance(); }
    // With no tracker element yet, pugixml returns a null node, whose children are an empty range.
    // Stored then gives an empty list and needs no check of its own.
    pugi::xml_node TrackerNode() { return GameState().GetGlobalDoc().child("ReadTracker"); }
    // The stored ranges of a script, in document order, as "start-end" texts.
    std::vector<std::string> Stored(const std::wstring& path) {
        std::vector<std::string> ranges;
        for (pugi::xml_node script : TrackerNode().children("Script")) {
            // The walk does not stop at the first match. If a save left a second element for the
            // same script behind, its ranges would show up in the result and fail the comparison.
            if (NHelper::Utf8ToWString(script.attribute("name").value()) != path) continue;
            for (pugi::xml_node range : script.children())
                ranges.push_back(std::string(range.attribute("start").value()) + "-" + range.attribute("end").value());
        }
        return ranges;
    }

    JumpProject project;
};

TEST_F(ReadLineTrackerTest, ReadingOnGrowsOneRangeAndALineOnlyCountsAsReadOnceReadPast) {
    auto parser = Main();
    ReadThrough(*parser, 1, 40);
    EXPECT_EQ(parser->info.readlineTracker, (Ranges{{1, 40}}));

    struct Case {
        int line;
        bool inside;
    };
    const Case cases[] = {{1, true}, {10, true}, {39, true}, {40, false}, {41, false}, {100, false}};
    for (const auto& c : cases) {
        auto probe = Main();
        probe->info.readlineTracker = {{1, 40}};
        probe->info.readlineno = c.line;
        EXPECT_EQ(probe->FindReadRange().second, c.inside) << c.line;
    }

    // A jump forward opens a range of its own beside the first.
    ReadAt(*parser, 100);
    EXPECT_EQ(parser->info.readlineTracker, (Ranges{{1, 40}, {100, 100}}));
    ReadAt(*parser, 101);
    EXPECT_EQ(parser->info.readlineTracker, (Ranges{{1, 40}, {100, 101}}));
}

TEST_F(ReadLineTrackerTest, TheFirstLineSeenOfAnUnreadScriptIsNotRead) {
    auto parser = Main();
    parser->info.readlineno = 7;
    const auto [range, inside] = parser->FindReadRange();
    EXPECT_FALSE(inside);
    // The lookup itself opens the range for the line, from 7 to 7. Its end equals the current
    // line, so by the rule above the line is not yet read.
    EXPECT_EQ(parser->info.readlineTracker, (Ranges{{7, 7}}));
}

TEST_F(ReadLineTrackerTest, ARangeThatEndsWhereTheNextBeginsJoinsIt) {
    auto parser = Main();
    parser->info.readlineTracker = {{1, 10}, {11, 20}, {30, 35}};
    parser->info.readlineno = 10;
    const auto [range, inside] = parser->FindReadRange();
    EXPECT_TRUE(inside);
    // The returned iterator points to the joined range, so the caller sees its new bounds and not
    // the erased neighbour.
    EXPECT_EQ(range->first, 1);
    EXPECT_EQ(parser->info.readlineTracker, (Ranges{{1, 20}, {30, 35}}));
}

TEST_F(ReadLineTrackerTest, NothingIsTrackedOutsidePlayModeOrBelowTheMainParser) {
    auto sub = Main();
    sub->info.parser_index = 1;
    sub->info.readlineno = 3;
    EXPECT_FALSE(sub->FindReadRange().second);
    // Saving reports false for a sub parser, but true for the main parser outside play mode
    // further down, although nothing is stored there either. The result alone does not prove that
    // the document was written.
    EXPECT_FALSE(sub->SaveCurReadlineTracker());
    sub->CheckReadSkip();
    EXPECT_TRUE(sub->info.readlineTracker.empty());

    SetPlayMode(false);
    auto main = Main();
    main->info.readlineTracker = {{1, 5}};
    main->info.readlineno = 2;
    project.Sys().reading.textReadMethod = 2;
    EXPECT_FALSE(main->FindReadRange().second);
    main->CheckReadSkip();
    EXPECT_EQ(project.Sys().reading.textReadMethod, 2);
    EXPECT_TRUE(main->SaveCurReadlineTracker());
    EXPECT_FALSE(GameState().HasGlobalDoc());
    EXPECT_FALSE(GameState().IsGlobalDocTouched());
}

TEST_F(ReadLineTrackerTest, SavedRangesGoToOneScriptElementThatTheNextSaveReplaces) {
    auto parser = Main();
    ReadThrough(*parser, 1, 40);
    ASSERT_TRUE(parser->SaveCurReadlineTracker());
    const std::wstring path = parser->_filepath_from_kmr_top.GetFilepath();
    EXPECT_EQ(Stored(path), std::vector<std::string>{"1-40"});

    auto other = project.MainParser(L"other.txt", Lines());
    other->info.readlineTracker = {{5, 6}};
    ASSERT_TRUE(other->SaveCurReadlineTracker());
    ReadAt(*parser, 100);
    ASSERT_TRUE(parser->SaveCurReadlineTracker());
    EXPECT_EQ(Stored(path), (std::vector<std::string>{"1-40", "100-100"}));
    int scripts = 0;
    for (pugi::xml_node script : TrackerNode().children("Script")) {
        (void)script;
        ++scripts;
    }
    EXPECT_EQ(scripts, 2);
    // The rewritten element now stands last, although this script was saved first: a save removes
    // the old element and appends a new one. Document order is therefore the order of the latest
    // saves.
    EXPECT_EQ(NHelper::Utf8ToWString(TrackerNode().last_child().attribute("name").value()), path);
    EXPECT_TRUE(project.env.log.Contains(L"[Parser::SaveCurReadlineTracker] saved. filename: " + path));

    // Written to "global0.xml" and read back by the next session.
    ASSERT_TRUE(GameState().SaveGlobalVariables(false));
    // Destroying the manager drops the document held in memory, so the ranges loaded below can
    // come only from the saved file.
    CGameStateMgr::DestroyInstance();
    CGameStateMgr::CreateInstance();
    auto next = Main();
    ASSERT_TRUE(next->LoadCurReadlineTracker());
    EXPECT_EQ(next->info.readlineTracker, (Ranges{{1, 40}, {100, 100}}));
}

TEST_F(ReadLineTrackerTest, LoadingTakesTheFirstOfEachStartAndReadsOddChildrenAlike) {
    pugi::xml_document& doc = GameState().GetGlobalDoc();
    // This document holds irregular entries. Start 1 appears twice and the first end, 9, wins. A
    // missing start reads as 0, giving 0 to 4. The values "x" and "y" also read as 0, but start 0
    // is already taken. The child named "other" loads like the rest, and the second Script element
    // of the same name is passed over.
    doc.load_string(
        "<ReadTracker>"
        "<Script name=\"/scripts/story.txt\">"
        "<start-end start=\"1\" end=\"9\"/><start-end start=\"1\" end=\"50\"/>"
        "<other start=\"20\" end=\"25\"/><start-end end=\"4\"/><start-end start=\"x\" end=\"y\"/>"
        "</Script>"
        "<Script name=\"/scripts/story.txt\"><start-end start=\"70\" end=\"80\"/></Script>"
        "</ReadTracker>");
    auto parser = Main();
    parser->info.readlineTracker = {{150, 160}};
    ASSERT_TRUE(parser->LoadCurReadlineTracker());
    EXPECT_EQ(parser->info.readlineTracker, (Ranges{{0, 4}, {1, 9}, {20, 25}}));

    auto unknown = project.MainParser(L"unknown.txt", Lines());
    unknown->info.readlineTracker = {{1, 2}};
    EXPECT_FALSE(unknown->LoadCurReadlineTracker());
    // A failed load still empties the ranges. Keeping the old 1 to 2 would credit this script with
    // lines it never showed.
    EXPECT_TRUE(unknown->info.readlineTracker.empty());
}

// The document and the read method come from the novel state; with none, the ranges are
// kept in the parser alone and the save says that nothing was stored.
TEST_F(ReadLineTrackerTest, WithoutTheNovelStatesAnswersOnlyTheParserKeepsItsRanges) {
    ScriptStateHooks& hooks = GetScriptStateHooks();
    // This has to be a copy: hooks is a reference to the global set, and the lines below clear two
    // of its members. The copy is put back for the second half of the test.
    const ScriptStateHooks installed = hooks;
    hooks.globalDoc = nullptr;
    hooks.textReadMethod = nullptr;
    auto parser = Main();
    parser->info.readlineTracker = {{1, 5}};
    project.Sys().reading.textReadMethod = 2;
    EXPECT_FALSE(parser->SaveCurReadlineTracker());
    EXPECT_FALSE(GameState().HasGlobalDoc());
    ReadAt(*parser, 6);
    EXPECT_EQ(parser->info.readlineTracker, (Ranges{{1, 6}}));
    EXPECT_EQ(project.Sys().reading.textReadMethod, 2);
    EXPECT_FALSE(parser->LoadCurReadlineTracker());
    EXPECT_TRUE(parser->info.readlineTracker.empty());

    hooks = installed;
    parser->info.readlineTracker = {{1, 6}};
    EXPECT_TRUE(parser->SaveCurReadlineTracker());
    EXPECT_TRUE(parser->LoadCurReadlineTracker());
    EXPECT_EQ(parser->info.readlineTracker, (Ranges{{1, 6}}));
}

TEST_F(ReadLineTrackerTest, TheReadCheckSetsTheReadMethodFromTheRangeAndTheTextReadVariables) {
    struct Case {
        const char* what;
        bool inside;
        std::uint8_t methodBefore;
        bool normalForce, skipOn, autoOn;
        int readVersion;
        std::uint8_t skipMethod;
        std::uint8_t method;
        bool skipOnAfter;
        bool skipEndLogged;
    };
    const Case cases[] = {
        {"forced normal", true, 2, true, true, true, 0, 1, 0, true, false},
        {"read, skipping", true, 0, false, true, true, 0, 1, 2, true, false},
        {"read, auto", true, 0, false, false, true, 0, 1, 1, false, false},
        {"read, normal", true, 2, false, false, false, 0, 1, 0, false, false},
        {"unread, skip goes on", false, 2, false, true, false, 0, 0, 2, true, false},
        {"unread, skip ends with a line", false, 2, false, true, true, 0, 1, 1, false, true},
        {"unread, skip ends quietly", false, 2, false, true, false, 0, 5, 0, false, false},
        {"unread, read version 1 keeps skip on", false, 2, false, true, true, 1, 1, 1, true, true},
        {"unread, not skipping", false, 0, false, false, false, 0, 1, 0, false, false},
    };
    for (const auto& c : cases) {
        // All the inputs are set again for each case, as the check itself can turn the skip switch
        // off and change the read method, and the next row would otherwise start from those
        // results.
        project.SetSystemVar(L"vn_sysTextNormalForce", VNVar(c.normalForce, VNVarRange::SYSTEM));
        project.SetSystemVar(L"vn_sysTextSkipOn", VNVar(c.skipOn, VNVarRange::SYSTEM));
        project.SetSystemVar(L"vn_sysTextAutoOn", VNVar(c.autoOn, VNVarRange::SYSTEM));
        project.SetSystemVar(L"vn_sysTextReadVersion", VNVar(static_cast<float>(c.readVersion), VNVarRange::SYSTEM));
        project.Sys().reading.textReadMethod = c.methodBefore;
        project.Sys().reading.textSkipMethod = c.skipMethod;

        auto parser = Main();
        parser->info.readlineTracker = {{1, 40}};
        const int line = c.inside ? 20 : 40;
        // Without clearing the log, the skip message of an earlier row would still be found in the
        // rows that expect none.
        project.env.log.Clear();
        ReadAt(*parser, line);
        EXPECT_EQ(project.Sys().reading.textReadMethod, c.method) << c.what;
        EXPECT_EQ(project.SystemVar(L"vn_sysTextSkipOn").GetBool(), c.skipOnAfter) << c.what;
        EXPECT_EQ(project.env.log.Contains(L"...skip fin. out of range (skipmode:1, s:" +
                                           parser->_filepath_from_kmr_top.GetFilepath() + L", l:40) (skiprange:1~40)"),
                  c.skipEndLogged)
            << c.what;
        // The range upkeep runs whatever the variables say.
        EXPECT_EQ(parser->info.readlineTracker, (Ranges{{1, 40}})) << c.what;
    }
}

TEST_F(ReadLineTrackerTest, TheSkipSwitchIsTurnedOffInTheLatestVersionWithoutANewOne) {
    project.SetSystemVar(L"vn_sysTextSkipOn", VNVar(true, VNVarRange::SYSTEM));
    project.Sys().reading.textReadMethod = 2;
    // The number of stored versions is taken before the check, so the comparison at the end shows
    // that the switch was changed in place and no new version was added.
    const std::size_t versions = project.Sys().script.Variables.size();
    auto parser = Main();
    ReadAt(*parser, 5);
    EXPECT_FALSE(project.SystemVar(L"vn_sysTextSkipOn").GetBool());
    EXPECT_EQ(project.Sys().script.Variables.size(), versions);
}

TEST_F(ReadLineTrackerTest, AScriptJumpSavesTheOldRangesAndLoadsTheNewScriptsOwn) {
    project.WriteScript("second.txt", "a\nbookmark here\nb\n");
    auto parser = Main();
    ReadThrough(*parser, 1, 12);
    const std::wstring first = parser->_filepath_from_kmr_top.GetFilepath();
    ASSERT_TRUE(parser->warp_to_script(NFilepath(L"Scripts/second.txt"), L"here"));
    EXPECT_EQ(Stored(first), std::vector<std::string>{"1-12"});
    EXPECT_TRUE(parser->info.readlineTracker.empty());
    ReadAt(*parser, 2);
    EXPECT_EQ(parser->info.readlineTracker, (Ranges{{2, 2}}));
}

// A jump to a bookmark that the other script lacks must not leave the first script's ranges
// in the tracker, where the next save would file them under the second script's name.
TEST_F(ReadLineTrackerTest, AFailedBookmarkJumpLeavesNoRangesUnderTheWrongScript) {
    project.WriteScript("second.txt", "a\nb\n");
    auto parser = Main();
    ReadThrough(*parser, 1, 30);
    EXPECT_FALSE(parser->warp_to_script(NFilepath(L"Scripts/second.txt"), L"missing"));
    EXPECT_TRUE(parser->info.readlineTracker.empty());
    // The failed jump has already stored 1 to 30 for the first script and emptied the tracker.
    // This extra save therefore has no ranges to file, and the second script's list stays empty.
    ASSERT_TRUE(parser->SaveCurReadlineTracker());
    EXPECT_TRUE(Stored(NFilepath(L"Scripts/second.txt").GetFilepath()).empty());
    EXPECT_EQ(Stored(NFilepath(L"Scripts/story.txt").GetFilepath()), std::vector<std::string>{"1-30"});
}

} // namespace
} // namespace kmr::test
