// The message box: the dialog script started as the script command starts it, the question in
// "vn_msg_str", the answer running the confirmation once, the release of a dialog script waiting
// for the answer, and leaving play mode. Also the backlog of a text-collection run, which needs
// the same engine with an application.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "commands/CommandTestSupport.h"
#include "state/Entities.h"
#include "text/Backlog.h"
#include "text/Dialog.h"

namespace kmr::test {
namespace {

class DialogTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        SetPlayMode(true);
        WriteScript("dialog.txt", L"msg_line\n");
        UseScript(L"Scripts/dialog.txt");
    }

    static void UseScript(const std::wstring& path) { Sys().script.sysMsgboxScript.getCurValForWrite() = NFilepath(path); }
    static std::shared_ptr<Parser> DialogParser(const NDialog& dialog) {
        return CParserMgr::GetInstance().FindParserById(dialog.GetDialogParserId());
    }
    // Opens a box whose confirmation counts its runs.
    bool Open(const std::wstring& question, int& runs) { return dialog.Open(question, [&runs] { ++runs; }); }

    NDialog dialog;
};

TEST_F(DialogTest, OpeningRunsTheDialogScriptWithTheQuestion) {
    int runs = 0;
    ASSERT_TRUE(Open(L"Return to the title?", runs));
    EXPECT_EQ(Value(L"vn_msg_str"), L"Return to the title?");
    EXPECT_EQ(Find(L"vn_msg_str")->range, VNVarRange::TEMP_LOCAL);
    const auto parser = DialogParser(dialog);
    ASSERT_TRUE(parser);
    EXPECT_EQ(parser->_filepath_from_kmr_top.GetFilepath(), L"/scripts/dialog.txt");
    EXPECT_EQ(dialog.IsActive(), parser->getParserState() != ParserState::PARSE_SCRIPT_FIN);
    EXPECT_EQ(runs, 0);
}

TEST_F(DialogTest, TheAnswerEndsTheBoxAndOnlyYesRunsTheConfirmationOnce) {
    struct Case {
        std::uint8_t answer;
        int runs;
    };
    for (const Case c : {Case{1, 1}, Case{2, 0}}) {
        SCOPED_TRACE(c.answer);
        int runs = 0;
        ASSERT_TRUE(Open(L"Sure?", runs));
        const auto parser = DialogParser(dialog);
        ASSERT_TRUE(parser);
        parser->setParserState(ParserState::WAIT_MSGBOXSEL);  // the script's "wait msgboxSelect"
        log.Clear();

        dialog.FinishImmediate(c.answer);
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(parser->getParserState(), ParserState::PARSE_CONT);
        EXPECT_TRUE(log.Contains(L"WAIT_MSGBOXSEL COMPLETE: RELEASING WAIT_MSGBOXSEL"));
        EXPECT_FALSE(dialog.IsActive());
        EXPECT_EQ(dialog.GetDialogParserId(), -1);

        // A stray second answer runs nothing: the confirmation went with the first.
        dialog.FinishImmediate(1);
        EXPECT_EQ(runs, c.runs);
        EXPECT_FALSE(dialog.HasTrueFunction());
        CParserMgr::GetInstance().PopParser();  // the dialog script is done
    }
}

TEST_F(DialogTest, ASecondBoxWhileOneIsOpenIsRefused) {
    int first = 0;
    int second = 0;
    ASSERT_TRUE(Open(L"First?", first));
    const auto parser = DialogParser(dialog);
    ASSERT_TRUE(parser);
    parser->setParserState(ParserState::WAIT_MSGBOXSEL);
    // The box opens its script on this thread, with no fetch; the script stops at its text line.
    ASSERT_TRUE(dialog.IsActive());

    EXPECT_FALSE(Open(L"Second?", second));
    EXPECT_TRUE(log.Contains(L"dialog: a message box is already open. 'Second?' is not shown."));
    EXPECT_EQ(Value(L"vn_msg_str"), L"First?");
    dialog.FinishImmediate(1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

// Without a usable dialog script the box counts as answered no.
TEST_F(DialogTest, WithoutADialogScriptNothingRuns) {
    struct Case {
        const char* name;
        std::wstring path;
        const wchar_t* logged;
    };
    WriteScript("noext", L"msg_line\n");
    const Case cases[] = {
        {"missing file", L"Scripts/missing.txt", L"[NDialog] dialog script: '/scripts/missing.txt' does not exist."},
        {"not startable", L"Scripts/noext", L"dialog script: /scripts/noext could not be run."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseScript(c.path);
        log.Clear();
        int runs = 0;
        EXPECT_FALSE(Open(L"Quit?", runs));
        EXPECT_EQ(runs, 0);
        EXPECT_FALSE(dialog.IsActive());
        EXPECT_FALSE(dialog.HasTrueFunction());
        EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
    }
}

// The stored path is the script's one file argument: a blank in it cannot split it.
TEST_F(DialogTest, APathWithABlankStaysOneArgument) {
    WriteScript("my dialog.txt", L"msg_line\n");
    UseScript(L"Scripts/my dialog.txt");
    int runs = 0;
    ASSERT_TRUE(Open(L"Sure?", runs));
    const auto parser = DialogParser(dialog);
    ASSERT_TRUE(parser);
    EXPECT_EQ(parser->_filepath_from_kmr_top.GetFilepath(), L"/scripts/my dialog.txt");
}

TEST_F(DialogTest, LeavingPlayModeClosesTheBox) {
    int runs = 0;
    ASSERT_TRUE(Open(L"Sure?", runs));
    const auto parser = DialogParser(dialog);
    ASSERT_TRUE(parser);
    parser->setParserState(ParserState::WAIT_MSGBOXSEL);
    // The box opens its script on this thread, with no fetch; the script stops at its text line.
    ASSERT_TRUE(dialog.IsActive());

    dialog.Update();
    EXPECT_TRUE(dialog.IsActive());
    SetPlayMode(false);
    dialog.Update();
    EXPECT_FALSE(dialog.IsActive());
    SetPlayMode(true);
    CParserMgr::GetInstance().PopParser();  // the dialog script is done
    EXPECT_TRUE(Open(L"Again?", runs));
}

// A text-collection run stores no rows: every piece goes to the application's text.
TEST_F(DialogTest, ATextCollectionRunCollectsTheBacklogText) {
    auto& backlog = dynamic_cast<NBacklog&>(*CoreHelper::Entities().pBacklog);
    CoreHelper::CoreVars().runMode = 4;
    SetPlayMode(false);
    Sys().reading.backlog_current_speaker.getCurValForWrite() = L"A: ";
    Sys().reading.backlog_new_page_prefix.getCurValForWrite() = L"\\n";
    EXPECT_TRUE(backlog.pushNewLine(L"Hello\\nthere", true));
    EXPECT_TRUE(backlog.pushNewLine(L" more", false));
    EXPECT_TRUE(backlog.GetLines().empty());
    EXPECT_EQ(app.GetCollectedText(), L"\nA: \nHello\nthere\n more");
}

} // namespace
} // namespace kmr::test
