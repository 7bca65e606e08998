// Voice buttons of the backlog headless: their place beside the shown voiced lines, and the
// replay handed to the voice command's play routine. The backlog is a fake behind its link, the
// play routine a recorder; the pointer comes from the input manager's fake feed.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/Clock.h"
#include "runtime/TimeMgr.h"
#include "input/InputTestSupport.h"
#include "objects/Button.h"
#include "objects/Image.h"
#include "platform/image.h"
#include "text/BacklogLink.h"
#include "render/TextureMgr.h"
#include "scene/Colour.h"
#include "scene/ObjMgr.h"
#include "scene/Transform.h"
#include "script/ParseInfo.h"
#include "state/Entities.h"
#include "text/Textbox.h"
#include "text/TextboxState.h"

namespace kmr {
namespace {

// One call of the voice player as the fixture's recorder saw it; recorded and stopped hold the
// record and stop flags it was passed.
struct Replay {
    std::vector<std::wstring> tokens;
    std::int32_t parse_type;
    bool recorded;
    bool stopped;
};

// The tests steer the buttons through page, textbox and the reading settings, and read the outcome
// from replays. The fakes capture the fixture by pointer, so a test may change page between two
// updates and the button sees the new lines at once.
class BacklogVoiceButtonTest : public test::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // The clock stands still at five seconds, since no test here advances it.
        SetClockSource([this] { return _nowNs; });
        CTimeMgr::CreateInstance();
        CTextureMgr::CreateInstance();
        CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        // The picture must be on disk before Make creates a button from it. All three looks share
        // it, so the button is 24 x 24 whatever the pointer does, and the expected positions count
        // on that size.
        WriteImage("voice.png", 24, 24);
        set.image_untouched = set.image_touched = set.image_clicked = L"voice.png";

        textbox = std::make_shared<NTextbox>(NType::textbox, L"layout", 400, 300);
        sTextbox& text = textbox->GetState(NStateGetMethod::CURRENT);
        text.textLineSize = 30;
        text.GetComponent<CTransform>()->SetPositionXY({100.0f, 50.0f});
        // Whatever object is asked about, the answer is this one text box. The pointer is a plain
        // one and the fixture stays the owner, so TearDown clears the lookup before it resets
        // textbox.
        SetBacklogTextboxLookup([this](NObj&) { return textbox.get(); });
        CoreHelper::Entities().pBacklog = std::make_shared<NSprite>(NType::sysBacklog, L"vn_backlog");
        BacklogLink link;
        // The index is a place in page, not a row: with the default page, index 1 gives the line
        // in row 2. An index outside page gives a default ShownLineVoice, which the buttons take
        // as no voiced line.
        link.GetShownLineVoice = [this](NObj&, std::int32_t index) {
            return index >= 0 && index < static_cast<std::int32_t>(page.size()) ? page[static_cast<std::size_t>(index)]
                                                                              : ShownLineVoice{};
        };
        SetBacklogLink(link);
        SetBacklogVoicePlayer([this](const ParseInfo& info, bool record, bool stop) {
            replays.push_back({info.tokens, info.parse_type, record, stop});
        });
        Sys().reading.backlogShowing.getCurValForWrite() = true;
        Sys().reading.backlog_voice_button_offset.getCurValForWrite() = {-4, 2};
    }
    // The player, link and lookup hold this fixture's address, so they are emptied before the
    // members they reach go away, and the clock source is cleared for the same reason.
    void TearDown() override {
        buttons.clear();
        SetBacklogVoicePlayer({});
        SetBacklogLink({});
        SetBacklogTextboxLookup({});
        CoreHelper::Entities().pBacklog.reset();
        textbox.reset();
        CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        CTextureMgr::DestroyInstance();
        CTimeMgr::DestroyInstance();
        SetClockSource({});
        InputTest::TearDown();
    }

    void WriteImage(const std::string& name, int width, int height) {
        platform::Image image(platform::PixelFormat::RGBA8, {width, height}, 1);
        for (int y = 0; y < height; ++y) {
            for (auto& byte : image.row(y)) byte = 255;
        }
        const std::vector<std::uint8_t> png = platform::encodePng(image);
        const auto file = log.Root() / "read" / "Data" / "Images" / name;
        std::filesystem::create_directories(file.parent_path());
        // The stream is a temporary, so the file is flushed and closed when this statement ends
        // and can be read straight after.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                    static_cast<std::streamsize>(png.size()));
    }

    // The index serves both as the voice index and as the end of the object's name, so two buttons
    // in one test need different indexes to have different names. ASSERT cannot be used in a
    // function that returns a value; failure gives null and the caller has to check it.
    std::shared_ptr<NButton> Make(std::int32_t index) {
        auto button = NButton::Create(L"~vn_backlog_btn" + std::to_wstring(index), set);
        EXPECT_TRUE(button);
        if (!button) return nullptr;
        button->triggerType = 1;
        button->SetBacklogVoiceIndex(index);
        NButton::BindClickableCallbacks(*button);
        EXPECT_TRUE(CObjMgr::GetInstance().AddToEntities(button));
        buttons.push_back(button);
        return button;
    }
    static CoreMath::Vector2<float> Position(NButton& button) {
        return button.GetState(NStateGetMethod::CURRENT).GetComponent<CTransform>()->GetPositionXY();
    }
    // A replay asked for by a button reaches the recorder only when this queue runs.
    static bool RunQueue() { return CoreMgr::GetInstance().ProcessEventFunctionQueues(true); }

    // The voiced lines of the page in view, by voice index: rows 0 and 2.
    std::vector<ShownLineVoice> page = {{0, L"a.ogg", L"1", L"x"}, {2, L"c.ogg", L"2", L"y"}};
    std::shared_ptr<NTextbox> textbox;
    UIBasicRes set;
    std::vector<std::shared_ptr<NButton>> buttons;
    std::vector<Replay> replays;

private:
    std::int64_t _nowNs = 5'000'000'000;
};

TEST_F(BacklogVoiceButtonTest, EachButtonSitsBesideItsVoicedLine) {
    const auto first = Make(0);
    const auto second = Make(1);
    const auto third = Make(2);
    ASSERT_TRUE(first && second && third);
    textbox->GetState(NStateGetMethod::CURRENT).GetComponent<CColour>()->SetColour(CoreMath::Colour(255, 255, 255, 128));
    // Update does the placing and takes over the text's alpha. Button 1 shows the second entry of
    // page, row 2, so its y is 50 + 3 x 30 - 24 + 2 = 118.
    for (const auto& button : buttons) button->Update();

    // x = 100 - 24 - 4; y = 50 + (row + 1) x 30 - 24 + 2.
    EXPECT_EQ(Position(*first), (CoreMath::Vector2<float>{72.0f, 58.0f}));
    EXPECT_EQ(Position(*second), (CoreMath::Vector2<float>{72.0f, 118.0f}));
    EXPECT_EQ(first->GetState(NStateGetMethod::CURRENT).GetComponent<CColour>()->GetColour().a, 128.0f)
        << "it fades with the text";
    third->Draw();
    EXPECT_EQ(third->GetSpriteBuffer(), nullptr) << "no voiced line for index 2";

    // The line in row 1 of another page.
    page = {{1, L"b.ogg", L"", L""}};
    // The button keeps index 0, but that entry now lies in row 1: y = 50 + 2 x 30 - 24 + 2 = 88.
    first->Update();
    EXPECT_EQ(Position(*first), (CoreMath::Vector2<float>{72.0f, 88.0f}));

    // A closed backlog hides them all.
    Sys().reading.backlogShowing.getCurValForWrite() = false;
    first->Draw();
    EXPECT_EQ(first->GetSpriteBuffer(), nullptr);
}

TEST_F(BacklogVoiceButtonTest, OfTwoReplaysBeforeTheQueueRunsOnlyTheSecondPlaysUnrecorded) {
    const auto first = Make(0);
    const auto second = Make(1);
    ASSERT_TRUE(first && second);
    first->ReplayBacklogVoice();
    second->ReplayBacklogVoice();
    EXPECT_TRUE(replays.empty()) << "deferred to the queue";
    RunQueue();
    ASSERT_EQ(replays.size(), 1u);
    EXPECT_EQ(replays[0].tokens,
              (std::vector<std::wstring>{L"voice", L"vn_sysVoice_backlogReplay", L"c.ogg", L"2", L"y"}));
    EXPECT_EQ(replays[0].parse_type, 1);
    EXPECT_FALSE(replays[0].recorded) << "never attached to a later backlog line";
    EXPECT_TRUE(replays[0].stopped);

    // No voiced line: nothing queued.
    replays.clear();
    Make(2)->ReplayBacklogVoice();
    RunQueue();
    EXPECT_TRUE(replays.empty());
}

// Called directly, the replay reaches the player without the queue. The name with a space stays
// one token and the empty argument keeps its slot, so "last" is still the fifth token.
TEST_F(BacklogVoiceButtonTest, ArgumentsKeepTheirPlacesWhateverTheyHold) {
    page = {{0, L"my voice.ogg", L"", L"last"}};
    PlayBacklogVoice(page[0]);
    ASSERT_EQ(replays.size(), 1u);
    EXPECT_EQ(replays[0].tokens,
              (std::vector<std::wstring>{L"voice", L"vn_sysVoice_backlogReplay", L"my voice.ogg", L"", L"last"}));
}

// With overwriting on, the voice ends at the click, before the queue runs; with it off, it lives
// until the queue runs. The recorder itself stops nothing, so the end seen after RunQueue comes
// from the replay code around it.
TEST_F(BacklogVoiceButtonTest, PlayingVoicesStopAtTheClickOnlyWhenOverwriting) {
    for (const bool overwrite : {true, false}) {
        SCOPED_TRACE(overwrite ? "overwrite" : "keep");
        Sys().reading.backlog_overwrite_playing_voices.getCurValForWrite() = overwrite;
        auto voice = std::make_shared<NSprite>(NType::sound_voice, overwrite ? L"voice_a" : L"voice_b");
        ASSERT_TRUE(CObjMgr::GetInstance().AddToEntities(voice));
        // Each pass takes another index, and so another object name, as the voices do above.
        const auto button = Make(overwrite ? 0 : 1);
        ASSERT_TRUE(button);
        button->ReplayBacklogVoice();
        EXPECT_EQ(voice->GetRunState() == ALIVE, !overwrite);
        RunQueue();
        EXPECT_NE(voice->GetRunState(), ALIVE) << "the replay stops every voice";
        buttons.clear();
    }
}

TEST_F(BacklogVoiceButtonTest, AClickInPlayModeReplaysTheLine) {
    test::SetPlayMode(true);
    const auto button = Make(0);
    ASSERT_TRUE(button);
    // The pushed look is put far from the line, so a click near row 0 depends on Update having
    // moved the button there.
    button->GetState(NStateGetMethod::PUSH).GetComponent<CTransform>()->SetPosition(Vec3(300.0f, 300.0f, 0.0f));
    // Input fed between two calls is closed by EndFrame before Update looks at it. The queue runs
    // last, so a replay deferred during the frame is recorded in that same frame.
    const auto frame = [&] {
        Input().EndFrame();
        button->Update();
        Input().StartFrame();
        RunQueue();
    };
    // Update places it beside row 0 first: (72, 58) to (96, 82).
    frame();
    // The pointer lies inside the placed button and gets a frame of its own before the press;
    // press and release then fall in separate frames.
    Input().UpdateMouseKmrPosition({80.0f, 70.0f});
    frame();
    Press(L"l.click");
    frame();
    Release(L"l.click");
    frame();
    ASSERT_EQ(replays.size(), 1u);
    EXPECT_EQ(replays[0].tokens.at(2), L"a.ogg");
    test::SetPlayMode(false);
}

} // namespace
} // namespace kmr
