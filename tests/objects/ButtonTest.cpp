// The button headless: its pictures and sounds through the pointer states, the highlight, wait
// groups and the release of a parser waiting for a selection, its hit test, creation and saved
// form. The pointer comes from the input manager's fake feed, sounds from a fake sound-effect
// handler installed in the command table.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "core/ObjFactory.h"
#include "runtime/Clock.h"
#include "runtime/TimeMgr.h"
#include "input/Clickable.h"
#include "input/InputTestSupport.h"
#include "objects/Button.h"
#include "platform/image.h"
#include "text/BacklogLink.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/TextureMgr.h"
#include "scene/Location.h"
#include "scene/ObjMgr.h"
#include "scene/Transform.h"
#include "script/Command.h"
#include "script/CommandTable.h"
#include "script/ParseHandler.h"

namespace kmr {
namespace {

// One run of the fake soundEffect command. The defaulted equality lets a test compare the whole
// list at once, so number, order, file and parse source of the sounds are checked together.
struct PlayedSound {
    std::wstring object;
    std::wstring path;
    // Taken from GetCurParseSource() while the handler runs, so it shows on behalf of which button
    // the command was executed.
    std::wstring source;
    bool operator==(const PlayedSound&) const = default;
};

// A test shapes set, calls Make, then drives the pointer through Do or ClickOnce, which end in
// Frame. Frame ticks what Make put in buttons, and the fake handler fills played. Tests that look
// at a single moment call played.clear() first, since the list otherwise grows through the whole
// test.
class ButtonTest : public test::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // The source goes in before the time manager is created, so time read from then on comes
        // from _nowNs. The lambda holds this, which is why TearDown replaces it before the fixture
        // dies.
        SetClockSource([this] { return _nowNs; });
        CTimeMgr::CreateInstance();
        CTextureMgr::CreateInstance();
        CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        // The pictures must be on disk before Make, because creating a button loads them. Their
        // 100 x 50 size is what the hit tests count with: 50 to each side of the centre, 25 above
        // and below.
        for (const char* name : {"up", "over", "down", "hi"}) WriteImage(std::string(name) + ".png", 100, 50);
        createCommand(
            L"soundEffect",
            [this](const ParseInfo& info) {
                // These checks run inside the command, so each sound played in a test also proves
                // the form of its call: three tokens, parse type 1 and no source parser (-1).
                EXPECT_EQ(info.tokens.size(), 3u);
                EXPECT_EQ(info.tokens.at(0), L"sound");
                EXPECT_EQ(info.parse_type, 1);
                EXPECT_EQ(info.source_parser_unique_id, -1);
                played.push_back({info.tokens.at(1), info.tokens.at(2), GetCurParseSource()});
                return CommandResult::success;
            },
            {}, 3, 4, 0);
        // The default resources for Make. A test that needs other pictures or sounds changes this
        // set, or a copy of it, before it creates the button.
        set.image_untouched = L"up.png";
        set.image_touched = L"over.png";
        set.image_clicked = L"down.png";
        set.image_highlighted = L"hi.png";
        set.sound_touched = L"se_over.ogg";
        set.sound_clicked = L"se_down.ogg";
    }
    void TearDown() override {
        // The fixture's own references go first, while the managers that the buttons worked with
        // still exist. The managers then go in the reverse order of SetUp, and the clock source
        // after the time manager that may read it.
        buttons.clear();
        SetBacklogLink({});
        CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        CTextureMgr::DestroyInstance();
        CTimeMgr::DestroyInstance();
        SetClockSource({});
        InputTest::TearDown();
    }

    // Writes an evenly grey PNG into the project's image folder under the test's own root. An
    // existing file of that name is replaced, since the stream truncates it on opening.
    void WriteImage(const std::string& name, int width, int height, std::uint8_t alpha = 255) {
        platform::Image image(platform::PixelFormat::RGBA8, {width, height}, 1);
        for (int y = 0; y < height; ++y) {
            auto row = image.row(y);
            // Four bytes make a pixel: indexes 3, 7, 11 and so on take the alpha, the three before
            // each take 120. With the default alpha of 255 the picture is opaque.
            for (std::size_t i = 0; i < row.size(); ++i) row[i] = (i % 4 == 3) ? alpha : 120;
        }
        const std::vector<std::uint8_t> png = platform::encodePng(image);
        const auto file = log.Root() / "read" / "Data" / "Images" / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                    static_cast<std::streamsize>(png.size()));
    }

    // A 100 x 50 button centred on (cx, cy), made by the main script and in the scene.
    std::shared_ptr<NButton> Make(const std::wstring& name, float cx = 200.0f, float cy = 100.0f) {
        auto button = NButton::Create(name, set);
        // ASSERT macros return without a value, so they can't be used in a function that returns a
        // pointer. The failure is recorded here and null handed back, and the tests stop with
        // their own ASSERT_TRUE.
        EXPECT_TRUE(button);
        if (!button) return nullptr;
        sButton& state = button->GetState(NStateGetMethod::PUSH);
        state.GetComponent<CTransform>()->SetPosition(Vec3(cx, cy, 0.0f));
        // Gives the button the main parser as its maker. A selection ends that parser's button
        // wait only when the ids match, which the release test shows by writing 9999 here instead.
        state.GetComponent<CLocation>()->parser_unique_id = Main().info.unique_id;
        NButton::BindClickableCallbacks(*button);
        EXPECT_TRUE(CObjMgr::GetInstance().AddToEntities(button));
        // Frame updates just the buttons in this list, in the order they were made. One created
        // directly through NButton::Create gets no ticks.
        buttons.push_back(button);
        return button;
    }

    // HitTest sees the new position at once, so the hit tests call it straight after this without
    // a Frame between.
    static void MoveMouse(float x, float y) { Input().UpdateMouseKmrPosition({x, y}); }

    // One tick: input frame, the buttons' update (their clickables call the callbacks), the
    // next input frame and the deferred functions (where the sounds play).
    void Frame() {
        // Adds 16 ms in nanoseconds, about one frame at 60 Hz.
        _nowNs += 16'000'000;
        Input().EndFrame();
        for (const auto& button : buttons) button->Update();
        CPickingMgr::GetInstance().Update();
        Input().StartFrame();
        // With true the queue is worked off completely, so the sounds of this tick are in played
        // when Frame returns. The stacked-buttons test repeats the steps above by hand to keep
        // this work waiting.
        CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    }

    // The animation name is the file name of the picture, so tests can compare it with the names
    // in set.
    static std::wstring Shown(NButton& button) {
        return button.GetState(NStateGetMethod::CURRENT).GetComponent<CSpriteAnimationCtrl>()->GetAnimName();
    }
    // Returns the live component, not a copy: tests write touch_mode and state_forced through it.
    static CClickable& Click(NButton& button) {
        return *button.GetState(NStateGetMethod::CURRENT).GetComponent<CClickable>();
    }

    static void SetGroup(const std::wstring& prefix, std::vector<std::wstring> names) {
        InputVars::ButtonWaitGroup group;
        group.prefix = prefix;
        group.names.insert(names.begin(), names.end());
        // Replaces a group already stored under this prefix, including its one_clicked mark.
        Sys().input.btn_wait_group_prefixes.getCurValForWrite().Write()[prefix] = group;
    }
    static const InputVars::ButtonWaitGroup& Group(const std::wstring& prefix) {
        // Throws when no group has this prefix, so it can't be used after the groups were cleared.
        // The reference points into the game's own variable and shows later changes.
        return Sys().input.btn_wait_group_prefixes.getCurVal(true).Get().at(prefix);
    }

    // Pointer over (or far off) the button at (200, 100), with a press, a release or neither.
    enum class Act { off, over, press, hold, release };
    // The position and the key event are fed before Frame, so the button meets both in the same
    // tick. Acts over and hold feed exactly the same input; what sets them apart is whether a
    // press came before.
    void Do(Act act) {
        const bool over = act != Act::off;
        MoveMouse(over ? 200.0f : 900.0f, over ? 100.0f : 600.0f);
        if (act == Act::press) Press(L"l.click");
        if (act == Act::release) Release(L"l.click");
        Frame();
    }
    // A whole click over the button at (200, 100).
    void ClickOnce() {
        // The pointer arrives one frame before the press, so a fresh button goes through touched,
        // clicked and selected and may play both of its sounds on the way.
        for (Act act : {Act::over, Act::press, Act::release}) Do(act);
    }

    UIBasicRes set;
    std::vector<std::shared_ptr<NButton>> buttons;
    std::vector<PlayedSound> played;

private:
    std::int64_t _nowNs = 5'000'000'000;
};

// The record expected when a button starts to be touched. For "btn" the object is
// vn_btn_touchedSound, and the source names the button in single quotes.
PlayedSound Touched(const std::wstring& name) {
    return {L"vn_" + name + L"_touchedSound", L"se_over.ogg", L"Execute_soundEffect from: '" + name + L"'"};
}
PlayedSound Clicked(const std::wstring& name) {
    return {L"vn_" + name + L"_clickedSound", L"se_down.ogg", L"Execute_soundEffect from: '" + name + L"'"};
}

TEST_F(ButtonTest, PointerEventsChangeThePictureStateAndSounds) {
    struct Step {
        Act act;
        BtnState state;
        const wchar_t* picture;
        std::vector<PlayedSound> sounds;  // played in this frame
    };
    // The rows form one continuous run on a single button, so each expectation rests on the rows
    // before it. Moving or removing a row changes what the later ones should see.
    const std::vector<Step> steps = {
        {Act::off, BtnState::untouched, L"up.png", {}},
        {Act::over, BtnState::touched, L"over.png", {Touched(L"btn")}},
        {Act::over, BtnState::touched, L"over.png", {}},
        // A press shows and plays at once, before the release.
        {Act::press, BtnState::clicked, L"down.png", {Clicked(L"btn")}},
        {Act::hold, BtnState::clicked, L"down.png", {}},
        {Act::hold, BtnState::clicked, L"down.png", {}},
        // The release writes selected and keeps the clicked picture.
        {Act::release, BtnState::selected, L"down.png", {}},
        // Coming from selected, not from untouched: no sound.
        {Act::over, BtnState::touched, L"over.png", {}},
        {Act::off, BtnState::untouched, L"up.png", {}},
        {Act::over, BtnState::touched, L"over.png", {Touched(L"btn")}},
    };
    const auto button = Make(L"btn");
    ASSERT_TRUE(button);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Emptied before each step, so the comparison covers this frame's sounds alone and an
        // empty list proves silence.
        played.clear();
        Do(steps[i].act);
        EXPECT_EQ(button->GetBtnState(), steps[i].state) << "step " << i;
        EXPECT_EQ(Shown(*button), steps[i].picture) << "step " << i;
        EXPECT_EQ(played, steps[i].sounds) << "step " << i;
    }
}

TEST_F(ButtonTest, ATouchAndAPressInOneTickPlayOnlyTheClickedSound) {
    const auto button = Make(L"btn");
    ASSERT_TRUE(button);
    Click(*button).touch_mode = 1;
    // Brings the button to untouched, the state from which a touch does play its sound. The next
    // act then moves the pointer in and presses in one frame, and the exact list shows that
    // se_over.ogg is left out.
    Do(Act::off);
    played.clear();
    Do(Act::press);
    EXPECT_EQ(button->GetBtnState(), BtnState::clicked);
    EXPECT_EQ(played, (std::vector<PlayedSound>{Clicked(L"btn")}));
}

TEST_F(ButtonTest, WhileHighlightedEveryStateShowsTheHighlightSilentlyAndAClickStillCounts) {
    test::SetPlayMode(true);
    Run(L"var lit = 1");
    set.sound_touched = L"se_over.ogg";
    const auto button = Make(L"choice_a");
    ASSERT_TRUE(button);
    // The condition is script text about the variable that Run declared, so changing lit later
    // switches the highlight on or off without touching the button.
    button->GetState(NStateGetMethod::PUSH).highlightCondition = L"lit == 1";
    SetGroup(L"choice_", {L"choice_a"});
    // The main parser now waits for a selection with this prefix. That makes the release visible
    // below, where its state has become PARSE_CONT.
    Main().setParserState(ParserState::WAIT_BTNSEL);
    Main().wait_btn_prefix.getCurValForWrite() = L"choice_";

    Do(Act::off);
    EXPECT_EQ(button->GetBtnState(), BtnState::highlighted);
    // The whole click is played through under the highlight: the picture must stay hi.png in each
    // frame, while the selection still marks the group and frees the parser.
    for (Act act : {Act::over, Act::press, Act::hold, Act::release}) {
        Do(act);
        EXPECT_EQ(Shown(*button), L"hi.png") << static_cast<int>(act);
    }
    EXPECT_TRUE(played.empty());
    EXPECT_TRUE(Group(L"choice_").one_clicked);
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);

    // The highlight ends: the pointer decides, without a sound.
    Run(L"var lit = 0");
    // The click froze the button through state_forced, and its group counts as clicked, which
    // quiets buttons with that prefix. Both must be undone, or the pointer would have no effect
    // and the test would say nothing about the highlight.
    Click(*button).state_forced.reset();
    Sys().input.btn_wait_group_prefixes.getCurValForWrite().Write().clear();
    Do(Act::over);
    EXPECT_EQ(button->GetBtnState(), BtnState::touched);
    EXPECT_EQ(Shown(*button), L"over.png");
    EXPECT_TRUE(played.empty());
}

TEST_F(ButtonTest, InPlayModeASelectionMarksItsGroupFreezesTheButtonAndQuietsThePrefix) {
    test::SetPlayMode(true);
    const auto chosen = Make(L"choice_a");
    const auto other = Make(L"choice_b", 600.0f, 300.0f);
    SetGroup(L"choice_", {L"choice_a", L"choice_b"});
    // Made after the group: not in its names, but its name has the prefix.
    const auto late = Make(L"choice_c", 900.0f, 500.0f);
    ASSERT_TRUE(chosen && other && late);

    ClickOnce();
    EXPECT_TRUE(Group(L"choice_").one_clicked);
    // The forced touch state is what freezes the choice: it stands in for the pointer, so the
    // button stays selected with its clicked picture after the pointer has left.
    EXPECT_EQ(Click(*chosen).state_forced, TouchState::clicked_up);
    // Act::off puts the pointer at (900, 600). That is 100 below the centre of choice_c, whose
    // half height is 25, so none of the three buttons is touched.
    Do(Act::off);
    EXPECT_EQ(chosen->GetBtnState(), BtnState::selected);
    EXPECT_EQ(Shown(*chosen), L"down.png");

    // Drops the sounds of the click itself, so that the final check speaks about the two quieted
    // buttons alone.
    played.clear();
    // The coordinates repeat those given to Make, so the pointer stands on the centre of each
    // button. The miss therefore comes from the clicked group, not from the position.
    for (const auto& [button, x, y] : {std::tuple{other, 600.0f, 300.0f}, std::tuple{late, 900.0f, 500.0f}}) {
        MoveMouse(x, y);
        Frame();
        EXPECT_FALSE(button->HitTest()) << NHelper::WStringToUtf8(button->GetName());
        EXPECT_EQ(button->GetBtnState(), BtnState::untouched);
    }
    EXPECT_TRUE(played.empty());
}

TEST_F(ButtonTest, OutsidePlayModeASelectionNeitherMarksNorFreezes) {
    const auto chosen = Make(L"choice_a");
    ASSERT_TRUE(chosen);
    SetGroup(L"choice_", {L"choice_a"});
    // The same click as in the play mode test, with SetPlayMode(true) left out. The button still
    // becomes selected, but without a forced state it returns to untouched once the pointer
    // leaves.
    ClickOnce();
    EXPECT_EQ(chosen->GetBtnState(), BtnState::selected);
    EXPECT_FALSE(Group(L"choice_").one_clicked);
    EXPECT_FALSE(Click(*chosen).state_forced.has_value());
    Do(Act::off);
    EXPECT_EQ(chosen->GetBtnState(), BtnState::untouched);
}

TEST_F(ButtonTest, AButtonMissingFromTheGroupNamesDoesNotMarkIt) {
    test::SetPlayMode(true);
    SetGroup(L"choice_", {L"choice_a"});
    // Its name begins with the group's prefix but isn't listed in names. The prefix alone is
    // enough to be quieted, as the test before last shows, but not to mark the group or be frozen.
    const auto late = Make(L"choice_c");
    ASSERT_TRUE(late);
    ClickOnce();
    EXPECT_EQ(late->GetBtnState(), BtnState::selected);
    EXPECT_FALSE(Group(L"choice_").one_clicked);
    EXPECT_FALSE(Click(*late).state_forced.has_value());
}

TEST_F(ButtonTest, ASelectionReleasesTheParserThatMadeItWhenItsNameHasThePrefix) {
    struct Case {
        const char* name;
        const wchar_t* button;
        const wchar_t* prefix;
        bool madeByTheWaitingParser;
        bool released;
    };
    // Both conditions must hold for a release: the waiting parser made the button, and the
    // button's name starts with the prefix. The last two rows break one condition each.
    const std::vector<Case> cases = {
        {"name with the prefix", L"choice_a", L"choice_", true, true},
        {"an empty prefix takes any button", L"menu_x", L"", true, true},
        {"name without the prefix", L"menu_x", L"choice_", true, false},
        {"made by another parser", L"choice_a", L"choice_", false, false},
    };
    test::SetPlayMode(true);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // A name of its own each time: destroyed buttons stay in the scene.
        const auto button = Make(c.button + std::to_wstring(i));
        ASSERT_TRUE(button);
        if (!c.madeByTheWaitingParser)
            button->GetState(NStateGetMethod::PUSH).GetComponent<CLocation>()->parser_unique_id = 9999;
        ASSERT_TRUE(Main().setParserState(ParserState::WAIT_BTNSEL));
        Main().wait_btn_prefix.getCurValForWrite() = c.prefix;

        ClickOnce();
        EXPECT_EQ(button->GetBtnState(), BtnState::selected) << c.name;
        EXPECT_EQ(Main().getParserState() == ParserState::PARSE_CONT, c.released) << c.name;
        // A release also empties the stored prefix, while a wait that goes on keeps it. In the row
        // with the empty prefix it is empty either way, hence the second half of the condition.
        EXPECT_EQ(Main().wait_btn_prefix.getCurVal(true).empty(), c.released || std::wstring(c.prefix).empty())
            << c.name;

        // Ends the wait of the rows that weren't released, so the next row starts from the same
        // parser state as the first.
        Main().setParserState(ParserState::PARSE_CONT);
        button->Destroy();
        // Takes the destroyed button out of the list, so Frame doesn't update it during the next
        // row's click.
        buttons.clear();
    }
}

TEST_F(ButtonTest, OneClickOnStackedButtonsEndsOneButtonWaitOnly) {
    test::SetPlayMode(true);
    // Both buttons take the default centre of (200, 100) and cover each other exactly, so one
    // pointer position touches, presses and releases both.
    const auto low = Make(L"choice_a");
    const auto high = Make(L"choice_b");
    ASSERT_TRUE(low && high);
    ASSERT_TRUE(Main().setParserState(ParserState::WAIT_BTNSEL));
    Main().wait_btn_prefix.getCurValForWrite() = L"choice_";
    Do(Act::over);
    Do(Act::press);

    // The release selects both in one update; their deferred work is left queued.
    MoveMouse(200.0f, 100.0f);
    Release(L"l.click");
    // The steps of Frame, without moving the clock and without working off the queue. Calling
    // Frame here would run the deferred work of both buttons together and hide the moment between
    // them.
    Input().EndFrame();
    for (const auto& button : buttons) button->Update();
    CPickingMgr::GetInstance().Update();
    Input().StartFrame();
    EXPECT_EQ(low->GetBtnState(), BtnState::selected);
    EXPECT_EQ(high->GetBtnState(), BtnState::selected);

    // A long frame cuts the queue after each function; in between, the released parser reads on
    // to the next choice and waits again. The same click must not end that wait as well.
    for (int i = 0; i < 10 && Main().getParserState() == ParserState::WAIT_BTNSEL; ++i)
        CoreMgr::GetInstance().ProcessEventFunctionQueues(false);
    ASSERT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
    ASSERT_TRUE(Main().setParserState(ParserState::WAIT_BTNSEL));
    Main().wait_btn_prefix.getCurValForWrite() = L"choice_";
    // Runs what is left of the click. The new wait has the same prefix and the same parser, so
    // neither of them can tell the old click from a new one; the wait must survive all the same.
    CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    EXPECT_EQ(Main().getParserState(), ParserState::WAIT_BTNSEL);
    EXPECT_EQ(Main().wait_btn_prefix.getCurVal(true), L"choice_");
}

TEST_F(ButtonTest, TheHitRectangleHasItsLeftAndTopEdgesOnly) {
    const auto button = Make(L"btn");
    ASSERT_TRUE(button);
    const Vec3 centre = button->GetState(NStateGetMethod::CURRENT).GetComponent<CTransform>()->GetWorldCentre();
    const float left = centre.x() - 50.0f;
    const float top = centre.y() - 25.0f;
    struct Case {
        float x, y;
        bool hit;
    };
    // The rectangle includes its left and top edges and excludes the right and bottom ones: left +
    // 99.9 hits and left + 100 misses, top + 49.9 hits and top + 50 misses. Buttons laid edge to
    // edge thus don't share a point.
    const std::vector<Case> cases = {
        {left, top, true},          {left + 99.9f, top + 49.9f, true}, {left + 100.0f, top + 10.0f, false},
        {left + 10.0f, top + 50.0f, false}, {left - 0.1f, top + 10.0f, false}, {left + 10.0f, top - 0.1f, false},
    };
    // A scale of 100 keeps the picture at its own size. The negative one mirrors it and must give
    // the same rectangle, not one with its edges swapped or a negative width.
    for (const float scaleX : {100.0f, -100.0f}) {
        button->GetState(NStateGetMethod::PUSH).GetComponent<CTransform>()->SetScale(Vec3(scaleX, 100.0f, 100.0f));
        for (const Case& c : cases) {
            MoveMouse(c.x, c.y);
            EXPECT_EQ(button->HitTest(), c.hit) << "scale " << scaleX << " at " << c.x << ", " << c.y;
        }
    }
}

TEST_F(ButtonTest, ARotatedButtonIsTestedAsIfItWereNotRotated) {
    const auto button = Make(L"btn");
    ASSERT_TRUE(button);
    CTransform& transform = *button->GetState(NStateGetMethod::PUSH).GetComponent<CTransform>();
    transform.SetRotation(Vec3(0.0f, 0.0f, 45.0f));
    const Vec3 centre = transform.GetWorldCentre();
    // A corner that the turned picture no longer covers.
    MoveMouse(centre.x() - 49.0f, centre.y() - 24.0f);
    EXPECT_TRUE(button->HitTest());
    // One unit past the half width of 50, so the upright rectangle ends where it should.
    MoveMouse(centre.x() + 51.0f, centre.y());
    EXPECT_FALSE(button->HitTest());
}

TEST_F(ButtonTest, TheScreenTouchAreaLimitsHitsEvenOverThePicture) {
    const auto button = Make(L"btn");
    ASSERT_TRUE(button);
    sButton& state = button->GetState(NStateGetMethod::PUSH);
    state.useTouchAreaScreen = true;
    state.touchAreaScreen = CoreMath::Rect<float>(0.0f, 0.0f, 190.0f, 720.0f);
    const Vec3 centre = state.GetComponent<CTransform>()->GetWorldCentre();
    MoveMouse(centre.x() - 20.0f, centre.y());
    // Computed from the centre instead of written as true. With the centre at x = 200 the point is
    // at 180, left of the limit of 190, and hits; the next point, at 220, is still on the picture
    // but past the limit.
    EXPECT_EQ(button->HitTest(), centre.x() - 20.0f < 190.0f);
    MoveMouse(centre.x() + 20.0f, centre.y());
    EXPECT_FALSE(button->HitTest());
}

TEST_F(ButtonTest, TransparentPixelsAreLookedUpFromThePictureCornerWhenTheTouchAreaIsInset) {
    // The left 40 columns of every picture are transparent.
    for (const char* name : {"up", "over", "down"}) {
        platform::Image image(platform::PixelFormat::RGBA8, {100, 50}, 1);
        for (int y = 0; y < 50; ++y) {
            auto row = image.row(y);
            for (int x = 0; x < 100; ++x) {
                for (int c = 0; c < 3; ++c) row[x * 4 + c] = 120;
                row[x * 4 + 3] = x < 40 ? 0 : 255;
            }
        }
        const std::vector<std::uint8_t> png = platform::encodePng(image);
        const auto file = log.Root() / "read" / "Data" / "Images" / (std::string(name) + ".png");
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                    static_cast<std::streamsize>(png.size()));
    }
    const auto button = Make(L"btn");
    ASSERT_TRUE(button);
    button->_ignore_trans = true;
    sButton& state = button->GetState(NStateGetMethod::PUSH);
    // The area starts at column 30, which gives the two possible corners different answers.
    // Counted from the area, picture column 45 would be looked up as 15 and be transparent;
    // counted from the picture it is 45 and opaque. The second check below is the one that tells
    // them apart.
    state.touchArea = CoreMath::Rect<float>(30.0f, 0.0f, 70.0f, 50.0f);
    const Vec3 centre = state.GetComponent<CTransform>()->GetWorldCentre();
    const float left = centre.x() - 50.0f;
    MoveMouse(left + 35.0f, centre.y());
    EXPECT_FALSE(button->HitTest()) << "column 35 is transparent";
    MoveMouse(left + 45.0f, centre.y());
    EXPECT_TRUE(button->HitTest()) << "column 45 is opaque";
}

TEST_F(ButtonTest, CreateNeedsTheFirstThreePicturesAndIsSizedByTheClickedOne) {
    // Pointers to members let one loop spoil a single picture name at a time. The flag says
    // whether the button is still made without that picture.
    const std::vector<std::pair<std::wstring UIBasicRes::*, bool>> cases = {
        {&UIBasicRes::image_untouched, false}, {&UIBasicRes::image_touched, false},
        {&UIBasicRes::image_clicked, false},   {&UIBasicRes::image_highlighted, true},
        {&UIBasicRes::image_disabled, true},
    };
    for (const auto& [member, made] : cases) {
        UIBasicRes given = set;
        given.*member = L"missing.png";
        EXPECT_EQ(NButton::Create(L"btn", given) != nullptr, made);
    }

    // Created directly, because Make also binds the callbacks. Without them the button has no
    // state yet, which the last check of this test expects as BtnState::none.
    const auto button = NButton::Create(L"btn", set);
    ASSERT_TRUE(button);
    sButton& state = button->GetState(NStateGetMethod::CURRENT);
    EXPECT_EQ(Shown(*button), L"down.png") << "the clicked picture is the last loaded";
    EXPECT_EQ(state.touchArea, CoreMath::Rect<float>(0.0f, 0.0f, 100.0f, 50.0f));
    EXPECT_EQ(state.GetComponent<CTransform>()->GetSize(), Vec3(100.0f, 50.0f, 0.0f));
    EXPECT_EQ(state.GetComponent<CTransform>()->GetAnchor(), Vec3(0.5f, 0.5f, 0.0f));
    EXPECT_EQ(button->GetBtnState(), BtnState::none);
}

TEST_F(ButtonTest, AVoiceButtonIsInertAndUndrawnWithoutAShownBacklogVoice) {
    const auto button = Make(L"voice_btn");
    ASSERT_TRUE(button);
    button->triggerType = 1;
    Do(Act::over);
    Do(Act::press);
    // The pointer is over the button and pressed, yet it stays untouched and silent, as if the
    // pointer were elsewhere.
    EXPECT_EQ(button->GetBtnState(), BtnState::untouched);
    EXPECT_TRUE(played.empty());
    EXPECT_FALSE(button->HitTest());
    button->Draw();
    // Draw was called just before, so the null buffer shows that it returned without preparing a
    // sprite.
    EXPECT_EQ(button->GetSpriteBuffer(), nullptr);

    // Shown, but nothing answers for the backlog's lines: still no voice, still inert.
    Sys().reading.backlogShowing.getCurValForWrite() = true;
    Do(Act::over);
    EXPECT_EQ(button->GetBtnState(), BtnState::untouched);
    button->Draw();
    EXPECT_EQ(button->GetSpriteBuffer(), nullptr);
}

TEST_F(ButtonTest, ATerminatedButtonLeavesItsGroupAndTakesNoState) {
    const auto button = Make(L"choice_a");
    ASSERT_TRUE(button);
    SetGroup(L"choice_", {L"choice_a", L"choice_b"});
    // Destroying takes the button's own name out of the group and leaves choice_b there. The
    // object itself still exists through the test's pointers, so SetState can be called and must
    // refuse.
    button->Destroy();
    EXPECT_EQ(Group(L"choice_").names, (InputVars::NameSet{L"choice_b"}));
    EXPECT_FALSE(button->SetState(BtnState::touched));
}

TEST_F(ButtonTest, TheSavedButtonComesBackWithItsPropertiesAndReacts) {
    const auto button = Make(L"btn");
    ASSERT_TRUE(button);
    // The values from here to the highlight condition are set apart from those of a new button, so
    // a property lost in saving or loading shows up as a difference.
    button->triggerType = 2;
    button->_ignore_trans = true;
    sButton& state = button->GetState(NStateGetMethod::PUSH);
    state.touchArea = CoreMath::Rect<float>(5.0f, 6.0f, 50.0f, 20.0f);
    state.useTouchAreaScreen = true;
    state.touchAreaScreen = CoreMath::Rect<float>(1.0f, 2.0f, 3.0f, 4.0f);
    state.highlightCondition = L"lit == 1";

    pugi::xml_document document;
    CObjMgr::SaveObjToDataDFS(document, button);
    const pugi::xml_node saved = document.child("obj");
    ASSERT_TRUE(saved.child("properties").child("UIBasicRes"));

    const auto loaded = std::dynamic_pointer_cast<NButton>(CreateFromData_DFS(saved));
    ASSERT_TRUE(loaded);
    const sButton& back = loaded->GetState(NStateGetMethod::CURRENT);
    EXPECT_EQ(loaded->triggerType, 2);
    EXPECT_TRUE(loaded->GetIgnoreTrans());
    EXPECT_EQ(back.resources, set);
    EXPECT_EQ(back.touchArea, state.touchArea);
    EXPECT_TRUE(back.useTouchAreaScreen);
    EXPECT_EQ(back.touchAreaScreen, state.touchAreaScreen);
    EXPECT_EQ(back.highlightCondition, L"lit == 1");
    EXPECT_NE(loaded->GetBtnState(), BtnState::none) << "its callbacks were bound again";

    // Without the screen area in use its keys are not written, and it stays off on load.
    state.useTouchAreaScreen = false;
    pugi::xml_document second;
    CObjMgr::SaveObjToDataDFS(second, button);
    // pugixml returns an empty handle for an attribute that isn't there, and that handle tests as
    // false.
    EXPECT_FALSE(second.child("obj").child("properties").attribute("touchAreaScreen:left"));
    const auto reloaded = std::dynamic_pointer_cast<NButton>(CreateFromData_DFS(second.child("obj")));
    ASSERT_TRUE(reloaded);
    EXPECT_FALSE(reloaded->GetState(NStateGetMethod::CURRENT).useTouchAreaScreen);
}

// The set holds names as their command expanded them; a save holds the same names. Only the
// untouched, touched and clicked pictures must still exist; a name leaving the project refuses
// the button.
TEST_F(ButtonTest, SavedPictureNamesAreUsedAsTheyStand) {
    WriteImage("{{v}} up.png", 100, 50);
    UIBasicRes braces = set;
    // The three pictures a button can't do without all carry the braces. If the name were expanded
    // again on creation or on loading, the file would not be found and the button refused.
    braces.image_untouched = braces.image_touched = braces.image_clicked = L"{{v}} up.png";
    const auto button = NButton::Create(L"btn", braces);
    ASSERT_TRUE(button) << "braces name their own file";
    pugi::xml_document document;
    CObjMgr::SaveObjToDataDFS(document, button);
    ASSERT_TRUE(CreateFromData_DFS(document.child("obj")));

    struct Case {
        const char* attribute;
        const char* value;
        bool loads;
        const wchar_t* reported;
    };
    // The rows differ in the kind of fault: a file that is gone matters for a needed picture but
    // not for the highlight, while a path that climbs out of the folder or names a drive is
    // refused, for a sound as well.
    const Case cases[] = {
        {"image_highlighted", "gone.png", true, L""},
        {"image_untouched", "gone.png", false, L"FAILED CHECK: obj"},
        {"image_clicked", "../down.png", false, L"saved button 'btn' refused: image_clicked '../down.png'"},
        {"sound_touched", "C:/se.ogg", false, L"saved button 'btn' refused: sound_touched 'C:/se.ogg'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        pugi::xml_document changed;
        // Each row spoils one attribute in a fresh copy, so faults from earlier rows don't add up.
        changed.append_copy(document.child("obj"));
        changed.child("obj").child("properties").child("UIBasicRes").attribute(c.attribute).set_value(c.value);
        // Without this a message left by an earlier row could satisfy the check below.
        log.Clear();
        EXPECT_EQ(CreateFromData_DFS(changed.child("obj")) != nullptr, c.loads);
        EXPECT_TRUE(log.Contains(c.reported)) << NHelper::WStringToUtf8(log.Text());
    }
}

} // namespace
} // namespace kmr
