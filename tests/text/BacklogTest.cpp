// The backlog headless: rows wrapped by the formatting textbox, headers and speakers, voices
// attached to rows, paging and the scroll fraction, the voice buttons, and finding the textbox
// again by name. Play mode unless a test says otherwise; DejaVu at 20 px gives 30 px rows.

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "core/NovelStateSwitch.h"
#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "objects/Button.h"
#include "platform/image.h"
#include "text/BacklogLink.h"
#include "render/TextureMgr.h"
#include "scene/Location.h"
#include "scene/ObjHelper.h"
#include "scene/ObjMgr.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/SysVars.h"
#include "text/Backlog.h"
#include "text/TextScene.h"
#include "vars/VariableSources.h"
#include "script/ParserServices.h"

namespace {

using namespace kmr;

// Shared ground for the tests. SetUp leaves the scene in play mode with a wide textbox that is not
// yet attached to the backlog, and three button pictures on disk. A test then calls Configure()
// itself, so it can first change the textbox, which is what the width, location and line-number
// tests rely on.
class BacklogTest : public text_test::TextScene {
protected:
    // The font check comes before the texture manager is created, so a skipped test has created no
    // texture manager. GoogleTest still runs TearDown after a skip here.
    void SetUp() override {
        TextScene::SetUp();
        if (!font) GTEST_SKIP() << "fonts-dejavu-core is missing";
        CTextureMgr::CreateInstance();
        // What the core's start-up installs; the backlog itself installs nothing.
        InstallBacklogOperations();
        // Init makes its buttons through this maker. It is reinstalled for each test because
        // InitFailures takes it away in one of its cases.
        SetBacklogVoiceButtonMaker(&NButton::MakeBacklogVoiceButton);
        for (const char* name : {"up", "over", "down"}) WriteImage(std::string(name) + ".png");
        resources.image_untouched = L"up.png";
        resources.image_touched = L"over.png";
        resources.image_clicked = L"down.png";
        // Made while editing at line 1, so that it exists at every line the tests visit.
        textbox = MakeTextbox(L"blog", 2000, 150);
        // ASSERT_TRUE leaves SetUp at once on failure, and GoogleTest then does not run the test
        // body.
        ASSERT_TRUE(ObjMgr().AddToEntities(textbox));
        SetPlay(true);
    }
    // The fixture's own reference to the textbox goes first, then the managers, and the base scene
    // last, the reverse of how SetUp built them up.
    void TearDown() override {
        textbox.reset();
        // Only the paging test creates a parser manager, and a skipped test has no texture manager
        // either, so both are asked for before they are destroyed.
        if (CParserMgr::Exists()) CParserMgr::DestroyInstance();
        RemoveScriptSeams();
        if (CTextureMgr::Exists()) CTextureMgr::DestroyInstance();
        CoreHelper::CoreVars(true);
        TextScene::TearDown();
    }

    // Switches the mode flag and the play itself together. The flag is what makes the difference
    // visible to the backlog: outside play mode, pushed lines and updates empty it.
    static void SetPlay(bool play) {
        CoreHelper::CoreVars().gameplaymode = play;
        if (play) {
            StartPlay(1);
        } else {
            StopPlay();
        }
    }
    // The entity list holds the backlog under a base type. The reference cast throws std::bad_cast
    // if the object is of another type, so a wrong object can't pass unnoticed as a null pointer.
    static NBacklog& Backlog() { return dynamic_cast<NBacklog&>(*Entities().pBacklog); }
    static SysVars& Sys() { return CoreHelper::SysVars(); }

    // Writes a 20 x 20 picture with every byte 200, alpha included, as a real PNG. The path
    // carries the suite name, the test name and the process id, so tests running side by side in
    // separate processes don't overwrite each other's pictures.
    void WriteImage(const std::string& name) {
        platform::Image image(platform::PixelFormat::RGBA8, {20, 20}, 1);
        for (int y = 0; y < 20; ++y) {
            for (auto& byte : image.row(y)) byte = 200;
        }
        const std::vector<std::uint8_t> png = platform::encodePng(image);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto file = std::filesystem::temp_directory_path() /
                          (std::string("kmr_scene_") + info->test_suite_name() + "_" + info->name() + "_" +
                           std::to_string(::getpid())) /
                          "read" / "Data" / "Images" / name;
        // An ofstream does not create folders, so without this the picture would silently not be
        // written.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }

    // The formatting textbox set and the page sized (150 / 30 = 5 rows), with its buttons.
    void Configure() {
        // The textbox has to be attached before Init, which refuses to run without one (the first
        // case of InitFailures). The helper returns void because the ASSERT macros need that.
        ASSERT_TRUE(Backlog().SetTextboxForFormatting(textbox));
        ASSERT_TRUE(Backlog().Init(resources));
    }
    // Lines "r0", "r1", ... each on a row of its own.
    void PushRows(int count) {
        // The prefix is the two characters backslash and n, as a script would write it, and the
        // backlog turns it into a line feed. The first line gets no prefix, so PushRows(12) gives
        // exactly the rows r0 to r11 with no empty row on top.
        Sys().reading.backlog_new_page_prefix.getCurValForWrite() = L"\\n";
        for (int i = 0; i < count; ++i) ASSERT_TRUE(Backlog().pushNewLine(L"r" + std::to_wstring(i), true));
    }
    // The text of a page, both ends included: Rows(7, 9) is "r7\nr8\nr9". The first row gets no
    // line feed before it, and a first greater than last gives an empty text.
    static std::wstring Rows(int first, int last) {
        std::wstring text;
        for (int i = first; i <= last; ++i) text += (i == first ? L"r" : L"\nr") + std::to_wstring(i);
        return text;
    }
    static bool Showing() { return Sys().reading.backlogShowing.getCurVal(true); }

    UIBasicRes resources;
    std::shared_ptr<NTextbox> textbox;
};

// One line of a test table. The prefix and speaker are written to the reading variables before the
// push, while text and header are the arguments of pushNewLine. With header false the line is a
// continuation and the prefix is left out: "Hello" and " again" make one row despite a "\\n"
// prefix.
struct Push {
    const wchar_t* prefix;
    const wchar_t* speaker;
    const wchar_t* text;
    bool header;
};

TEST_F(BacklogTest, HeadersPrefixesAndSpeakersMakeTheRows) {
    struct Case {
        const char* name;
        std::vector<Push> pushes;
        std::vector<std::wstring> rows;
    };
    // Both spellings of a line feed count, the real character in "\nagain" and the two characters
    // in "\\nthird". With the prefix "\\n\\n", "one" and "two" give three rows, the middle one
    // empty. The last case shows that a speaker alone is not kept.
    const Case cases[] = {
        {"the first line gets no prefix", {{L"\\n", L"A: ", L"Hello", true}}, {L"A: Hello"}},
        {"later lines get the prefix before the speaker",
         {{L"\\n", L"A: ", L"Hello", true}, {L"\\n", L"B: ", L"Bye", true}},
         {L"A: Hello", L"B: Bye"}},
        {"a prefix of two line feeds leaves an empty row",
         {{L"\\n\\n", L"", L"one", true}, {L"\\n\\n", L"", L"two", true}},
         {L"one", L"", L"two"}},
        {"without a line feed in the prefix the line continues the row",
         {{L"", L"A: ", L"Hello", true}, {L"", L" B: ", L"Bye", true}},
         {L"A: Hello B: Bye"}},
        {"a speaker ending in a line feed puts the text on its own row",
         {{L"\\n", L"A:\\n", L"Hello", true}, {L"\\n", L"B:\\n", L"Bye", true}},
         {L"A:", L"Hello", L"B:", L"Bye"}},
        {"a continuation continues the last row",
         {{L"\\n", L"", L"Hello", true}, {L"\\n", L"", L" again", false}},
         {L"Hello again"}},
        {"a continuation starting with a line feed starts a row",
         {{L"\\n", L"", L"Hello", true}, {L"\\n", L"", L"\nagain", false}, {L"\\n", L"", L"\\nthird", false}},
         {L"Hello", L"again", L"third"}},
        {"an empty text stores nothing", {{L"\\n", L"A: ", L"", true}}, {}},
    };
    Configure();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that its first push is again a first line and gets no prefix.
        Backlog().ClearLines();
        for (const Push& push : c.pushes) {
            // pushNewLine takes neither prefix nor speaker as an argument, so both must be in the
            // variables before the call.
            Sys().reading.backlog_new_page_prefix.getCurValForWrite() = push.prefix;
            Sys().reading.backlog_current_speaker.getCurValForWrite() = push.speaker;
            // True is also expected for the empty text, which stores nothing: the result does not
            // tell whether a row was added.
            EXPECT_TRUE(Backlog().pushNewLine(push.text, push.header));
        }
        EXPECT_EQ(Backlog().GetLines(), c.rows);
    }
}

TEST_F(BacklogTest, RowsAreWrappedToTheFormattingTextbox) {
    // Far narrower than the 2000 of SetUp, so that the sentence has to be broken.
    textbox->GetState(NStateGetMethod::CURRENT).width = 120;
    Configure();
    const std::wstring text = L"one two three four five six seven eight";
    ASSERT_TRUE(Backlog().pushNewLine(text, true));
    const auto& rows = Backlog().GetLines();
    ASSERT_GT(rows.size(), 1u);
    std::wstring joined;
    for (const auto& row : rows) joined += row;
    std::wstring unbroken = text;
    // A break may swallow the space it falls on, so spaces are taken out of both sides. What
    // remains shows that no letter is lost, doubled or moved, without fixing where the breaks
    // fall.
    std::erase(unbroken, L' ');
    std::erase(joined, L' ');
    EXPECT_EQ(joined, unbroken);
}

TEST_F(BacklogTest, PendingVoicesGoToTheRowWhereTheirLineStarts) {
    const BacklogVoiceInfo v1{L"/voice/a.ogg", L"x", L""};
    const BacklogVoiceInfo v2{L"/voice/b.ogg", L"", L"y"};
    struct Step {
        // These voices are queued as pending before the push, and the push then takes at most one
        // of them, the oldest first.
        std::vector<BacklogVoiceInfo> played;  // before the line
        Push push;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // Keyed by row number from 0, counting every row and not every line: with "A:\\n" and
        // "B:\\n" the rows are A:, Hi, B:, Bye, so the voice of "Bye" is at 3.
        std::map<std::int32_t, BacklogVoiceInfo> voices;
        std::size_t left_pending;
    };
    // A row holds one voice. With an empty prefix "two" would normally run on behind "one", but if
    // both are voiced it moves to row 1; if only "two" is voiced it stays in row 0 and the voice
    // goes there. In the last case "\n\ntwo" behind "one" leaves row 1 empty, so the voice is at
    // 2.
    const Case cases[] = {
        {"a voice before the first line", {{{v1}, {L"\\n", L"A: ", L"Hi", true}}}, {{0, v1}}, 0},
        {"a prefix with a line feed starts the speaker's row",
         {{{}, {L"\\n", L"A: ", L"Hi", true}}, {{v1}, {L"\\n", L"B: ", L"Bye", true}}},
         {{1, v1}},
         0},
        {"a speaker ending in a line feed: the row where the text starts",
         {{{}, {L"\\n", L"A:\\n", L"Hi", true}}, {{v1}, {L"\\n", L"B:\\n", L"Bye", true}}},
         {{3, v1}},
         0},
        {"lines without a voice played between get none",
         {{{}, {L"\\n", L"", L"one", true}}, {{}, {L"\\n", L"", L"two", true}}},
         {},
         0},
        {"a second voice before a line waits", {{{v1, v2}, {L"\\n", L"", L"one", true}}}, {{0, v1}}, 1},
        {"and goes to the next line",
         {{{v1, v2}, {L"\\n", L"", L"one", true}}, {{}, {L"\\n", L"", L"two", true}}},
         {{0, v1}, {1, v2}},
         0},
        {"a voiced line that would run on in a voiced row starts its own (the default empty prefix)",
         {{{v1}, {L"", L"", L"one", true}}, {{v2}, {L"", L"", L"two", true}}},
         {{0, v1}, {1, v2}},
         0},
        {"an unvoiced row is run on as before, the voice on the row where the line starts",
         {{{}, {L"", L"", L"one", true}}, {{v1}, {L"", L"", L"two", true}}},
         {{0, v1}},
         0},
        {"a continuation starting with line feeds counts them",
         {{{}, {L"\\n", L"", L"one", true}}, {{v1}, {L"\\n", L"", L"\n\ntwo", false}}},
         {{2, v1}},
         0},
    };
    // Set up while editing, so that leaving play mode between the cases keeps the textbox.
    SetPlay(false);
    Configure();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode is left and entered again around Update because one case ends with v2 still
        // pending. Left in place, it would be given to the first line of the next case. Play mode
        // must be back on before the pushes, or they would store nothing.
        SetPlay(false);
        Backlog().Update();  // outside play mode everything is emptied
        SetPlay(true);
        for (const Step& step : c.steps) {
            for (const BacklogVoiceInfo& voice : step.played) Backlog().AddPendingVoice(voice);
            Sys().reading.backlog_new_page_prefix.getCurValForWrite() = step.push.prefix;
            Sys().reading.backlog_current_speaker.getCurValForWrite() = step.push.speaker;
            EXPECT_TRUE(Backlog().pushNewLine(step.push.text, step.push.header));
        }
        EXPECT_EQ(Backlog().GetVoices(), c.voices);
        EXPECT_EQ(Backlog().GetPendingVoices().size(), c.left_pending);
    }
}

// A clash loses only the voice: the line is still kept.
TEST_F(BacklogTest, AVoiceForARowThatHasOneIsDroppedButTheLineIsKept) {
    Configure();
    const BacklogVoiceInfo first{L"/voice/a.ogg", L"", L""};
    const BacklogVoiceInfo second{L"/voice/b.ogg", L"", L""};
    Backlog().AddPendingVoice(first);
    ASSERT_TRUE(Backlog().pushNewLine(L"Hello", true));
    TakeLog();
    Backlog().AddPendingVoice(second);
    // A continuation may not start a row of its own as a voiced header line does, so the text
    // joins row 0, where the first voice already is, and the two clash.
    EXPECT_TRUE(Backlog().pushNewLine(L" there", false));
    EXPECT_TRUE(Contains(TakeLog(), L"backlog voice already exists at line: 0"));
    EXPECT_EQ(Backlog().GetLines(), std::vector<std::wstring>{L"Hello there"});
    EXPECT_EQ(Backlog().GetVoices(), (std::map<std::int32_t, BacklogVoiceInfo>{{0, first}}));
    // The second voice is used up by the clash. It does not wait for the next line, where it would
    // be heard with the wrong text.
    EXPECT_TRUE(Backlog().GetPendingVoices().empty());
}

TEST_F(BacklogTest, WhatIsNotStored) {
    Configure();
    ASSERT_TRUE(Backlog().pushNewLine(L"kept", true));
    TakeLog();

    // Refused lines answer differently: while the backlog is open the push returns false and logs,
    // while with _addLines off it returns true and drops the line silently.
    Backlog().ShowBacklog(true);
    EXPECT_FALSE(Backlog().pushNewLine(L"while open", true));
    EXPECT_TRUE(Contains(TakeLog(), L"attempting to log to backlog when backlog showing. likely you faded it out."));
    Backlog().ShowBacklog(false);

    Backlog()._addLines = false;
    EXPECT_TRUE(Backlog().pushNewLine(L"switched off", true));
    Backlog()._addLines = true;
    EXPECT_EQ(Backlog().GetLines(), std::vector<std::wstring>{L"kept"});

    // Outside play mode a line empties the rows, and so does every update.
    Backlog().AddPendingVoice({L"/voice/a.ogg", L"", L""});
    SetPlay(false);
    // Also true, although the line is not kept and the earlier rows are lost.
    EXPECT_TRUE(Backlog().pushNewLine(L"edit", true));
    EXPECT_TRUE(Backlog().GetLines().empty());
    SetPlay(true);
    ASSERT_TRUE(Backlog().pushNewLine(L"again", true));
    SetPlay(false);
    Backlog().Update();
    EXPECT_TRUE(Backlog().GetLines().empty());
    EXPECT_TRUE(Backlog().GetVoices().empty());
    EXPECT_TRUE(Backlog().GetPendingVoices().empty());
}

// With twelve rows and five to a page, the last full page starts at row 12 - 5 = 7, and the
// fraction is the page's first row divided by 7.
TEST_F(BacklogTest, PagesOfFiveRowsOverTwelve) {
    Configure();
    ASSERT_EQ(Backlog().GetMaxLinesInView(), 5);
    PushRows(12);
    CParserMgr::CreateInstance();
    RegisterScriptSeams();
    ASSERT_TRUE(CParserMgr::GetInstance().InitWithParser(
        Parser::CreateFromText(L"/scripts/main.txt", NFilepath(L"Scripts/main.txt"), L"line\n", 2)));
    Parser& parser = *CParserMgr::GetInstance().CurParser();
    // The parser waits here while the backlog is opened and scrolled. By the end of the steps,
    // after the backlog has closed, it must be running on again.
    parser.setParserState(ParserState::WAIT_BTNSEL);

    struct Step {
        std::int32_t rows;
        bool showing;
        std::wstring page;
        float fraction;
    };
    // Each step starts from the page the one before it left. Three rows up from 7 gives row 4 and
    // 4/7. Ten up stops at 0. Ten down from there gives row 10, beyond 7, which closes the
    // backlog; the view text then holds the two rows left from 10 on, and the fraction is 1.
    const Step steps[] = {
        {-1, true, Rows(7, 11), 1.0f},   // opening shows the last page, whatever the amount
        {-3, true, Rows(4, 8), 4.0f / 7.0f},
        {-10, true, Rows(0, 4), 0.0f},   // limited at the first row
        {+10, false, Rows(10, 11), 1.0f},  // past the end: closed
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.rows);
        Backlog().scrollBacklog(step.rows, true);
        EXPECT_EQ(Showing(), step.showing);
        EXPECT_EQ(Backlog().GetViewText(), step.page);
        EXPECT_FLOAT_EQ(Backlog().GetScrollFraction(), step.fraction);
        // Flushing hands the page over to the textbox and empties the view text, so a page is
        // passed on once.
        Backlog().FlushViewText();
        EXPECT_TRUE(Backlog().GetViewText().empty());
        EXPECT_EQ(textbox->GetState(NStateGetMethod::CURRENT).text, step.page);
    }
    EXPECT_EQ(parser.getParserState(), ParserState::PARSE_CONT);
}

// Another backlog (a loaded save's, a second engine's) takes nothing over: lines go where the
// installed operations send them, and each backlog keeps only the lines pushed to it.
TEST_F(BacklogTest, AnotherBacklogChangesNeitherTheOperationsNorWhereLinesGo) {
    Configure();
    std::vector<std::wstring> seen;
    BacklogLink observing = GetBacklogLink();
    // Kept apart before the entry is replaced, so that the observer below can call the real
    // operation rather than itself.
    const auto push = observing.PushNewLine;
    observing.PushNewLine = [&seen, push](NObj& backlog, const std::wstring& text, bool newLine) {
        seen.push_back(text);
        return push(backlog, text, newLine);
    };
    SetBacklogLink(observing);

    // Made after the observer is installed: if a new backlog installed operations of its own, the
    // push below would bypass the observer and seen would stay empty.
    const auto other = std::make_shared<NBacklog>();
    const BacklogLink& link = GetBacklogLink();
    ASSERT_TRUE(link.PushNewLine);
    EXPECT_TRUE(link.PushNewLine(Backlog(), L"Hello.", true));
    EXPECT_EQ(seen, std::vector<std::wstring>{L"Hello."});
    EXPECT_EQ(Backlog().GetLines(), std::vector<std::wstring>{L"Hello."});
    EXPECT_TRUE(other->GetLines().empty());
    // The observer refers to the local list seen, so it must not stay installed once this test has
    // returned.
    InstallBacklogOperations();
}

// The fraction runs over the first rows 0 to 7 of the page. It is limited to 1, so 1.5 shows the
// last page, rows 7 to 11, whereas scrolling past the end would close the backlog.
TEST_F(BacklogTest, TheScrollFractionMovesBetweenFirstAndLastPage) {
    Configure();
    PushRows(12);
    const BacklogLink& link = GetBacklogLink();
    ASSERT_TRUE(link.SetScrollFraction && link.GetScrollFraction && link.ScrollBacklog);
    EXPECT_FLOAT_EQ(link.GetScrollFraction(Backlog()), 1.0f);  // closed

    link.ScrollBacklog(Backlog(), -1, true);  // as the fade-in command opens it
    EXPECT_TRUE(Showing());
    EXPECT_EQ(Backlog().GetViewText(), Rows(7, 11));
    link.SetScrollFraction(Backlog(), 0.0f);
    EXPECT_EQ(Backlog().GetViewText(), Rows(0, 4));
    EXPECT_FLOAT_EQ(link.GetScrollFraction(Backlog()), 0.0f);
    // The variable read by scripts must give the same position as the link does.
    EXPECT_EQ(variable_sources::BacklogScrollFraction(), std::optional<float>(0.0f));

    link.SetScrollFraction(Backlog(), 1.5f);
    EXPECT_EQ(Backlog().GetViewText(), Rows(7, 11));
    EXPECT_TRUE(Showing());  // the trackbar never closes it
    EXPECT_FLOAT_EQ(link.GetScrollFraction(Backlog()), 1.0f);
}

// The page is laid out unwrapped and the textbox's size is never touched, in any version.
TEST_F(BacklogTest, FlushingAPageLeavesTheTextboxSizeAlone) {
    Configure();
    PushRows(3);
    Backlog().scrollBacklog(-1, true);
    // At this width any wrapping would break the rows further, so equal text below shows that only
    // the page's own line feeds were used.
    textbox->GetState(NStateGetMethod::CURRENT).width = 10;  // narrower than any row
    Backlog().FlushViewText();
    const sTextbox& state = textbox->GetState(NStateGetMethod::CURRENT);
    EXPECT_EQ(state.laid_out_text, Rows(0, 2));
    EXPECT_EQ(state.width, 10);
    EXPECT_EQ(state.height, 150);
}

// The voices are on rows 0, 3, 6 and 9. The entries are counted within the page shown, and their
// row is relative to its top: on the page from row 4, the voice at row 6 has row 6 - 4 = 2.
TEST_F(BacklogTest, VoiceEntriesOfThePage) {
    Configure();
    Sys().reading.backlog_new_page_prefix.getCurValForWrite() = L"\\n";
    for (int i = 0; i < 12; ++i) {
        if (i % 3 == 0) Backlog().AddPendingVoice({L"v" + std::to_wstring(i), L"", L""});
        ASSERT_TRUE(Backlog().pushNewLine(L"r" + std::to_wstring(i), true));
    }
    Backlog().scrollBacklog(-1, true);  // rows 7 to 11: voices at 9 only
    Backlog().scrollBacklog(-3, true);  // rows 4 to 8: voice at 6
    const BacklogLink& link = GetBacklogLink();
    const ShownLineVoice first = link.GetShownLineVoice(Backlog(), 0);
    EXPECT_EQ(first.row, 2);
    EXPECT_EQ(first.file, L"v6");
    // An index past the page's last voice gives row -1 and an empty file, which is how a button
    // can tell that it has nothing to play.
    EXPECT_EQ(link.GetShownLineVoice(Backlog(), 1).row, -1);
    EXPECT_TRUE(link.GetShownLineVoice(Backlog(), 1).file.empty());
}

TEST_F(BacklogTest, InitMakesOneVoiceButtonPerRow) {
    // The screen space, depth and camera setting are changed before Configure, because Init passes
    // them on to the buttons it makes.
    CLocation& location = *textbox->GetState(NStateGetMethod::CURRENT).FindComponent<CLocation>();
    location.screenspace_name = L"menu";
    location.screenspace_index = 1;
    textbox->GetState(NStateGetMethod::CURRENT).FindComponent<CTransform>()->SetZ(40.0f);
    textbox->GetState(NStateGetMethod::CURRENT).FindComponent<CRenderable>()->_camera_relationship =
        CRenderable::camera_on_camera;
    Configure();
    // Attaching changes the textbox's type and records its name, and the box stays hidden until
    // the backlog is shown.
    EXPECT_EQ(textbox->GetType(), NType::sysBacklogTextbox);
    EXPECT_FALSE(textbox->GetState(NStateGetMethod::CURRENT).draw_enabled);
    EXPECT_EQ(Sys().reading.curBacklogUseTextboxName.getCurVal(true), L"blog");

    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        auto button = std::dynamic_pointer_cast<NButton>(getObjWithName(L"~vn_backlog_btn" + std::to_wstring(n)));
        ASSERT_TRUE(button);
        sButton& state = button->GetState(NStateGetMethod::CURRENT);
        EXPECT_EQ(state.FindComponent<CLocation>()->screenspace_name, L"menu");
        EXPECT_EQ(state.FindComponent<CLocation>()->screenspace_index, 1);
        // One above the textbox's 40, so each button differs in depth from the text it belongs to.
        EXPECT_FLOAT_EQ(state.FindComponent<CTransform>()->GetZ(), 41.0f);
        EXPECT_EQ(state.FindComponent<CRenderable>()->_camera_relationship, CRenderable::camera_on_camera);
        EXPECT_EQ(button->triggerType, 1);
        EXPECT_EQ(button->GetBacklogVoiceIndex(), n);
    }
    EXPECT_FALSE(getObjWithName(L"~vn_backlog_btn5"));

    // A second Init replaces the buttons.
    auto old = getObjWithName(L"~vn_backlog_btn0");
    ASSERT_TRUE(Backlog().Init(resources));
    EXPECT_NE(getObjWithName(L"~vn_backlog_btn0"), old);
    // The old pointer keeps the replaced button alive, so its run state can still be read.
    EXPECT_TRUE(is_terminated_state(old->GetRunState()));
}

// Each case spoils one thing Init needs. Not every fault makes Init return false: a box 20 high
// holds no 30 px row, which fails a check and makes no buttons, yet the result is true.
TEST_F(BacklogTest, InitFailures) {
    struct Case {
        const char* name;
        // Gets a textbox made for this case and a copy of the resources, so its changes don't
        // reach the next case.
        std::function<void(NTextbox&, UIBasicRes&)> arrange;
        bool set_textbox;
        bool result;
        const wchar_t* logged;        // or null
        const char* failed_check;     // or null
        bool buttons;
    };
    const Case cases[] = {
        {"no formatting textbox", [](NTextbox&, UIBasicRes&) {}, false, false, nullptr,
         "_textbox_for_formatting.getCurVal()", false},
        {"no font",
         [](NTextbox& t, UIBasicRes&) { t.GetState(NStateGetMethod::CURRENT).default_face.setFont(nullptr); }, true,
         false, L"no font set", nullptr, false},
        {"no clicked picture", [](NTextbox&, UIBasicRes& r) { r.image_clicked.clear(); }, true, false,
         L"button resources not set", nullptr, false},
        {"lower than one row",
         [](NTextbox& t, UIBasicRes&) { t.GetState(NStateGetMethod::CURRENT).height = 20; }, true, true, nullptr,
         "_max_lines_to_display_in_view > 0", false},
        {"a line size of 0",
         [](NTextbox& t, UIBasicRes&) { t.GetState(NStateGetMethod::CURRENT).textLineSize = 0; }, true, false,
         nullptr, "_max_lines_to_display_in_view > 0", false},
        // The buttons are made by the objects area through the maker the core installs.
        {"no voice button maker", [](NTextbox&, UIBasicRes&) { SetBacklogVoiceButtonMaker({}); }, true, false,
         nullptr, "voice button maker installed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop variable refers into the array, so the subtraction gives the case's index and
        // each box its own name, box_0, box_1 and so on.
        auto box = MakeTextbox(std::wstring(L"box_") + std::to_wstring(&c - cases), 2000, 150);
        UIBasicRes set = resources;
        c.arrange(*box, set);
        // Without this, a case would start with the textbox attached by the one before it.
        Backlog().DetachTextbox();
        if (c.set_textbox) {
            ASSERT_TRUE(Backlog().SetTextboxForFormatting(box));
        }
        // Compared as a difference, since the same check fails in more than one case and its count
        // may already be above zero.
        const int checks_before = c.failed_check ? FailedChecks(c.failed_check) : 0;
        TakeLog();
        EXPECT_EQ(Backlog().Init(set), c.result);
        if (c.logged) {
            EXPECT_TRUE(Contains(TakeLog(), c.logged));
        }
        if (c.failed_check) {
            EXPECT_EQ(FailedChecks(c.failed_check), checks_before + 1);
        }
        EXPECT_EQ(static_cast<bool>(getObjWithName(L"~vn_backlog_btn0")), c.buttons);
        // The last case removes the maker, which is shared by the whole process and not held by
        // the backlog.
        SetBacklogVoiceButtonMaker(&NButton::MakeBacklogVoiceButton);
    }
}

// The refusal leaves everything as it was: the box keeps its ordinary type and the backlog has no
// formatting textbox.
TEST_F(BacklogTest, AnAutoIndentTextboxCannotFormat) {
    textbox->GetState(NStateGetMethod::CURRENT).auto_indent_offset = 2;
    TakeLog();
    EXPECT_FALSE(Backlog().SetTextboxForFormatting(textbox));
    EXPECT_TRUE(Contains(TakeLog(), L"cannot apply auto indent on backlog textbox"));
    EXPECT_EQ(textbox->GetType(), NType::textbox);
    EXPECT_FALSE(Backlog().GetTextboxForFormatting());
}

TEST_F(BacklogTest, ButtonsWaitForTheLockedTree) {
    ASSERT_TRUE(Backlog().SetTextboxForFormatting(textbox));
    {
        // While the tree is locked, Init still succeeds but only queues the making of the buttons.
        // They appear when the queues are processed after the lock's scope has ended.
        ObjMgrLock lock = TryLockObjMgr(L"test");
        ASSERT_TRUE(lock);
        ASSERT_TRUE(Backlog().Init(resources));
        EXPECT_FALSE(getObjWithName(L"~vn_backlog_btn0"));
    }
    CoreMgr::GetInstance().ProcessEventFunctionQueues(false);
    for (int n = 0; n < 5; ++n) EXPECT_TRUE(getObjWithName(L"~vn_backlog_btn" + std::to_wstring(n))) << n;
}

// In edit mode: the backlog is set up at line 5, detached at line 10 (a jump), and the editor
// goes back to line 7, where the name is "blog" again but the textbox has no version.
TEST_F(BacklogTest, TheFormattingTextboxIsFoundAgainByName) {
    SetPlay(false);
    SetLine(5);
    Configure();
    SetLine(10);
    Backlog().DetachTextbox();
    EXPECT_FALSE(Backlog().GetTextboxForFormatting());
    EXPECT_EQ(Sys().reading.curBacklogUseTextboxName.getCurVal(true), L"");
    // With an empty name there is nothing to look up, so Update must leave the backlog detached.
    Backlog().Update();
    EXPECT_FALSE(Backlog().GetTextboxForFormatting());

    SetLine(7);
    Backlog().Update();
    EXPECT_EQ(Backlog().GetTextboxForFormatting(), textbox);
    EXPECT_EQ(Backlog().GetMaxLinesInView(), 5);
    EXPECT_TRUE(getObjWithName(L"~vn_backlog_btn4"));
}

TEST_F(BacklogTest, ADeadTextboxIsDetachedAndTheShowingFlagDrivesDrawing) {
    Configure();
    Backlog().ShowBacklog(true);
    Backlog().Update();
    EXPECT_TRUE(textbox->GetState(NStateGetMethod::CURRENT).draw_enabled);
    // Written directly, as a restored state would be, and not through ShowBacklog. Drawing follows
    // at the next Update, not at the write.
    Sys().reading.backlogShowing.getCurValForWrite() = false;
    Backlog().Update();
    EXPECT_FALSE(textbox->GetState(NStateGetMethod::CURRENT).draw_enabled);

    ASSERT_TRUE(textbox->Destroy());
    Backlog().Update();
    EXPECT_FALSE(Backlog().GetTextboxForFormatting());
}

// Stopping a test play drops its rows; the editor's jump to the top detaches the textbox.
TEST_F(BacklogTest, TheEndOfATestPlayAndTheJumpToTheTopEmptyTheBacklog) {
    Configure();
    // The copy is taken before any row is pushed, so going back to it is the end of the test play.
    CoreHelper::PushVNStateCopy();
    PushRows(3);
    Backlog().AddPendingVoice({L"v", L"", L""});
    CoreHelper::RevertVNState();
    EXPECT_TRUE(Backlog().GetLines().empty());
    EXPECT_EQ(Backlog().GetPendingVoices().size(), 1u);  // not rows: they wait for a line

    // The voice left pending goes to the first of these rows. The reset then has rows to empty and
    // a textbox to detach.
    PushRows(3);
    const auto& reset = GetBacklogLink().ResetBacklog;
    ASSERT_TRUE(reset);
    reset(Backlog());
    EXPECT_TRUE(Backlog().GetLines().empty());
    EXPECT_FALSE(Backlog().GetTextboxForFormatting());
}

TEST_F(BacklogTest, TheSavedFormKeepsTheResources) {
    Configure();
    pugi::xml_document doc;
    pugi::xml_node obj = doc.append_child("obj");
    Backlog().SaveToData(obj);
    // Comparing with a filled optional covers both failures: data that can't be loaded gives an
    // empty optional, and a lost picture name gives unequal resources.
    EXPECT_EQ(UIBasicRes::LoadFromXml(obj.child("properties")), std::optional<UIBasicRes>(resources));
}

} // namespace
