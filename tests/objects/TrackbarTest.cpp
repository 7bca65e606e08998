// The trackbar headless: the value under the pointer written to its variable while the ball is
// held, the ball placed from the value, the hit test with transparent pixels, the ball's sounds,
// the backlog binding, and the saved form. The pointer comes from the input manager's fake feed,
// sounds from a fake sound-effect handler installed in the command table.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "core/ObjFactory.h"
#include "runtime/Clock.h"
#include "runtime/TimeMgr.h"
#include "input/Clickable.h"
#include "input/InputTestSupport.h"
#include "objects/Image.h"
#include "objects/Trackbar.h"
#include "platform/image.h"
#include "text/BacklogLink.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/TextureMgr.h"
#include "scene/Colour.h"
#include "scene/ObjMgr.h"
#include "scene/Transform.h"
#include "script/Command.h"
#include "script/CommandTable.h"
#include "state/Entities.h"
#include "vars/Token.h"

namespace kmr {
namespace {

struct TrackbarPlayedSound {
    std::wstring object;
    std::wstring path;
    bool operator==(const TrackbarPlayedSound&) const = default;
};

class TrackbarTest : public test::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        SetClockSource([this] { return _nowNs; });
        CTimeMgr::CreateInstance();
        CTextureMgr::CreateInstance();
        CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        const auto opaque = [](int, int) { return 255; };
        for (const char* name : {"ball.png", "ball_over.png", "ball_down.png"}) WriteImage(name, 20, 20, opaque);
        WriteImage("tall.png", 20, 40, opaque);
        // Transparent in its left half.
        WriteImage("half.png", 20, 20, [](int x, int) { return x < 10 ? 0 : 255; });
        // Two 8 x 4 frames side by side; the right frame's left half is transparent.
        WriteImage("sheet.png", 16, 4, [](int x, int) { return x >= 8 && x < 12 ? 0 : 255; });
        createCommand(
            L"soundEffect",
            [this](const ParseInfo& info) {
                played.push_back({info.tokens.at(1), info.tokens.at(2)});
                return CommandResult::success;
            },
            {}, 3, 4, 0);
        set.image_untouched = L"ball.png";
        set.image_touched = L"ball_over.png";
        set.image_clicked = L"ball_down.png";
        set.sound_touched = L"se_over.ogg";
        set.sound_clicked = L"se_down.ogg";
    }
    void TearDown() override {
        bars.clear();
        SetBacklogLink({});
        CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        CTextureMgr::DestroyInstance();
        CTimeMgr::DestroyInstance();
        SetClockSource({});
        InputTest::TearDown();
    }

    template <typename Alpha>
    void WriteImage(const std::string& name, int width, int height, Alpha alpha) {
        platform::Image image(platform::PixelFormat::RGBA8, {width, height}, 1);
        for (int y = 0; y < height; ++y) {
            auto row = image.row(y);
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) row[static_cast<std::size_t>(x * 4 + c)] = 120;
                row[static_cast<std::size_t>(x * 4 + 3)] = static_cast<std::uint8_t>(alpha(x, y));
            }
        }
        const std::vector<std::uint8_t> png = platform::encodePng(image);
        const auto file = log.Root() / "read" / "Data" / "Images" / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                    static_cast<std::streamsize>(png.size()));
    }

    void SetVar(const std::wstring& assignment) {
        ASSERT_EQ(Run(L"globalvar " + assignment), CommandResult::success) << log.Text();
    }
    static const Calc::Token& Var(const std::wstring& name) { return *Find(name)->value; }

    // A horizontal trackbar at (100, 200) whose track runs to x = 300, bound to "pos".
    std::shared_ptr<NTrackbar> Make(int from, int to, bool horizontal = true, const std::wstring& name = L"bar",
                                    const std::wstring& var = L"pos") {
        auto bar = NTrackbar::Create(name, 100, 200, 0, horizontal, 200, var, from, to, set, 1);
        if (bar) {
            EXPECT_TRUE(CObjMgr::GetInstance().AddToEntities(bar));
            bars.push_back(bar);
        }
        return bar;
    }

    static void MoveMouse(float x, float y) { Input().UpdateMouseKmrPosition({x, y}); }

    // One tick: input frame, the trackbars' update, the next input frame and the deferred
    // functions (where the sounds play).
    void Frame() {
        _nowNs += 16'000'000;
        Input().EndFrame();
        for (const auto& bar : bars) bar->Update();
        CPickingMgr::GetInstance().Update();
        Input().StartFrame();
        CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    }

    static CTransform& BallTransform(NTrackbar& bar) {
        return *bar.GetTrackball()->GetState(NStateGetMethod::CURRENT).GetComponent<CTransform>();
    }
    static CoreMath::Vector2<float> BallPosition(NTrackbar& bar) { return BallTransform(bar).GetPositionXY(); }
    static std::wstring BallPicture(NTrackbar& bar) {
        return bar.GetTrackball()->GetState(NStateGetMethod::CURRENT).GetComponent<CSpriteAnimationCtrl>()->GetAnimName();
    }
    static TouchState Touch(NTrackbar& bar) {
        return bar.GetState(NStateGetMethod::CURRENT).GetComponent<CClickable>()->state;
    }
    // The pointer on the ball's centre (the trackbar at y = 200), pressed.
    void Grab(NTrackbar& bar) {
        MoveMouse(100.0f + BallPosition(bar).x() + 10.0f, 200.0f);
        Frame();
        Press(L"l.click");
        Frame();
    }
    void DragTo(float x) {
        MoveMouse(x, 200.0f);
        Frame();
    }

    UIBasicRes set;
    std::vector<std::shared_ptr<NTrackbar>> bars;
    std::vector<TrackbarPlayedSound> played;

private:
    std::int64_t _nowNs = 5'000'000'000;
};

TEST_F(TrackbarTest, DraggingWritesTheValueUnderThePointer) {
    struct Case {
        int from, to;
        float x;
        const wchar_t* start;  // the variable before, an integer or a float
        double written;
    };
    const std::vector<Case> cases = {
        {0, 100, 150, L"0", 25},       {0, 100, 50, L"0", 0},         {0, 100, 400, L"0", 100},
        {100, 0, 150, L"100", 75},     {100, 0, 50, L"100", 100},     {100, 0, 400, L"100", 0},
        {-10, 10, 200, L"-10", 0},
        // An integer variable stays an integer: the nearest one.
        {0, 100, 151, L"0", 26},       {0, 100, 150.8f, L"0", 25},
        // A float variable takes the value as it is.
        {0, 100, 151, L"0.5", 25.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "range (" << c.from << ", " << c.to << "), x " << c.x << ", from " << c.start);
        SetVar(std::wstring(L"pos = ") + c.start);
        const Calc::TokenType type = Var(L"pos").type;
        const auto bar = Make(c.from, c.to);
        ASSERT_TRUE(bar);
        Grab(*bar);
        DragTo(c.x);
        EXPECT_EQ(Touch(*bar), TouchState::clicking) << "held off the ball, the press lasts";
        EXPECT_DOUBLE_EQ(Var(L"pos").number, c.written);
        EXPECT_EQ(Var(L"pos").type, type);
        // The ball follows in the same frame: its centre under the pointer, within the track.
        const float centre = 100.0f + BallPosition(*bar).x() + 10.0f;
        EXPECT_NEAR(centre, std::clamp(c.x, 100.0f, 300.0f), 1.0f);
        Release(L"l.click");
        Frame();
        bar->Destroy();
        bars.clear();
    }
}

TEST_F(TrackbarTest, TheBallIsPlacedFromTheValue) {
    struct Case {
        int from, to;
        const wchar_t* value;
        bool horizontal;
        CoreMath::Vector2<float> ball;  // top-left corner relative to the trackbar
    };
    int placed = 0;
    const std::vector<Case> cases = {
        {0, 100, L"25", true, {40.0f, -10.0f}},
        // Backwards: 75 sits 50 pixels from the start.
        {100, 0, L"75", true, {40.0f, -10.0f}},
        // Past the end of the range: the ball stops at the end of the track.
        {0, 100, L"150", true, {190.0f, -10.0f}},
        {0, 100, L"-5", true, {-10.0f, -10.0f}},
        // Equal ends: the ball stays at the start.
        {7, 7, L"7", true, {-10.0f, -10.0f}},
        // Vertical, a 20 x 40 ball: its top edge 20 pixels before L x t.
        {0, 100, L"50", false, {-10.0f, 80.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "range (" << c.from << ", " << c.to << "), value " << c.value);
        set.image_untouched = c.horizontal ? L"ball.png" : L"tall.png";
        SetVar(std::wstring(L"pos = ") + c.value);
        const auto bar = Make(c.from, c.to, c.horizontal, L"bar" + std::to_wstring(bars.size() + placed++));
        ASSERT_TRUE(bar);
        EXPECT_EQ(BallPosition(*bar), c.ball);
        Frame();
        EXPECT_EQ(BallPosition(*bar), c.ball);
        EXPECT_EQ(Var(L"pos").ToString(), c.value) << "placing writes nothing";
        bars.clear();
    }
}

TEST_F(TrackbarTest, AScriptChangeMovesTheBallOnTheNextFrame) {
    SetVar(L"pos = 0");
    const auto bar = Make(0, 100);
    ASSERT_TRUE(bar);
    SetVar(L"pos = 50");
    Frame();
    EXPECT_EQ(BallPosition(*bar).x(), 90.0f);
}

TEST_F(TrackbarTest, AZeroLengthTrackWritesTheLowValue) {
    for (const auto& [from, to] : {std::pair{0, 100}, std::pair{100, 0}, std::pair{5, 5}}) {
        SCOPED_TRACE(testing::Message() << "range (" << from << ", " << to << ")");
        SetVar(L"pos = 60");
        auto bar = NTrackbar::Create(L"flat", 100, 200, 0, true, 0, L"pos", from, to, set, 1);
        ASSERT_TRUE(bar);
        bars = {bar};
        EXPECT_EQ(BallPosition(*bar).x(), -10.0f);
        Grab(*bar);
        DragTo(140.0f);
        EXPECT_EQ(Var(L"pos").number, static_cast<double>(std::min(from, to)));
        EXPECT_EQ(BallPosition(*bar).x(), -10.0f);
        Release(L"l.click");
        Frame();
        bars.clear();
    }
}

TEST_F(TrackbarTest, TheBallChangesItsPictureAndPlaysOneSoundPerTrackbar) {
    SetVar(L"pos = 0");
    const auto bar = Make(0, 100);
    ASSERT_TRUE(bar);
    EXPECT_EQ(BallPicture(*bar), L"ball.png");
    const std::wstring owner = L"vn_bar_sound";

    MoveMouse(100.0f, 200.0f);
    Frame();
    EXPECT_EQ(BallPicture(*bar), L"ball_over.png");
    EXPECT_EQ(played, (std::vector<TrackbarPlayedSound>{{owner, L"se_over.ogg"}}));

    played.clear();
    Press(L"l.click");
    Frame();
    EXPECT_EQ(BallPicture(*bar), L"ball_down.png");
    EXPECT_EQ(played, (std::vector<TrackbarPlayedSound>{{owner, L"se_down.ogg"}}));

    played.clear();
    Release(L"l.click");
    Frame();
    Frame();
    // Released (4) and touched again (1): silent.
    EXPECT_EQ(Touch(*bar), TouchState::touched);
    EXPECT_TRUE(played.empty());

    // A touch and a press in one tick (touch input): the newer sound replaces the waiting one.
    Release(L"l.click");
    MoveMouse(900.0f, 600.0f);
    Frame();
    played.clear();
    bar->GetState(NStateGetMethod::CURRENT).GetComponent<CClickable>()->touch_mode = 1;
    MoveMouse(100.0f, 200.0f);
    Press(L"l.click");
    Frame();
    EXPECT_EQ(played, (std::vector<TrackbarPlayedSound>{{owner, L"se_down.ogg"}}));
}

TEST_F(TrackbarTest, ATrackbarDestroyedInTheTickOfItsTouchPlaysNothing) {
    SetVar(L"pos = 0");
    const auto bar = Make(0, 100);
    ASSERT_TRUE(bar);
    MoveMouse(100.0f, 200.0f);
    Input().EndFrame();
    bar->Update();
    bar->Destroy();
    Input().StartFrame();
    CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    EXPECT_TRUE(played.empty());
}

TEST_F(TrackbarTest, TransparentPixelsOfTheBallAreNotGrabbed) {
    SetVar(L"pos = 50");
    set.image_untouched = set.image_touched = set.image_clicked = L"half.png";
    const auto bar = Make(0, 100);
    ASSERT_TRUE(bar);
    bar->SetIgnoreTransparentPixels(true);
    // The ball spans x 190 to 210 on screen; its left half is transparent.
    MoveMouse(195.0f, 200.0f);
    EXPECT_FALSE(bar->IsPointerOnTrackball());
    Press(L"l.click");
    Frame();
    MoveMouse(250.0f, 200.0f);
    Frame();
    EXPECT_EQ(Var(L"pos").number, 50.0) << "no drag began";
    Release(L"l.click");
    Frame();

    MoveMouse(205.0f, 200.0f);
    EXPECT_TRUE(bar->IsPointerOnTrackball());

    // A sheet frame is read at its own place in the sheet: the right frame's left half is clear.
    NSprite& ball = *bar->GetTrackball();
    CSpriteAnimationCtrl& picture = *ball.GetState(NStateGetMethod::CURRENT).GetComponent<CSpriteAnimationCtrl>();
    // Another frame size than the ball's: shown, though reported.
    picture.loadTextureFromFile(L"sheet.png");
    std::shared_ptr<Texture> sheet = picture._texture;
    ASSERT_TRUE(sheet);
    picture.SetTexture(sheet, UVRect{0.5f, 0.0f, 0.5f, 1.0f});
    BallTransform(*bar).SetPositionXY({96.0f, -2.0f});  // the 8 x 4 frame over x 196 to 204
    BallTransform(*bar).SetSizeCentred({8.0f, 4.0f});
    BallTransform(*bar).InvalidateWorldMatrix();
    for (const auto& [x, hit] : {std::pair{197.5f, false}, std::pair{199.5f, false}, std::pair{200.5f, true},
                                 std::pair{203.5f, true}}) {
        MoveMouse(x, 199.5f);
        EXPECT_EQ(bar->IsPointerOnTrackball(), hit) << x;
    }
}

TEST_F(TrackbarTest, ATrackbarBelowTheAlphaThresholdIsNotGrabbedButFollowsItsVariable) {
    SetVar(L"pos = 0");
    const auto bar = Make(0, 100);
    ASSERT_TRUE(bar);
    bar->GetState(NStateGetMethod::PUSH).GetComponent<CColour>()->SetColour(CoreMath::Colour(255, 255, 255, 0));
    Grab(*bar);
    DragTo(250.0f);
    EXPECT_EQ(Var(L"pos").number, 0.0);
    SetVar(L"pos = 100");
    Frame();
    EXPECT_EQ(BallPosition(*bar).x(), 190.0f);
}

TEST_F(TrackbarTest, AMissingOrNonNumberVariableMakesNoTrackbar) {
    SetVar(L"word = \"abc\"");
    EXPECT_EQ(Make(0, 100, true, L"bar", L"nowhere"), nullptr);
    EXPECT_TRUE(log.Contains(L"(ExecuteTrackbar) var:'nowhere' doesn't exist!"));
    EXPECT_EQ(Make(0, 100, true, L"bar", L"word"), nullptr);
    EXPECT_TRUE(log.Contains(L"(ExecuteTrackbar) var:'word' is not a number!"));
    // A missing untouched picture makes none either.
    SetVar(L"pos = 0");
    set.image_untouched = L"gone.png";
    EXPECT_EQ(Make(0, 100), nullptr);
}

TEST_F(TrackbarTest, AVariableThatStopsBeingANumberLeavesBallAndVariable) {
    SetVar(L"pos = 50");
    const auto bar = Make(0, 100);
    ASSERT_TRUE(bar);
    // Made text by a change the script commands would refuse; only the lookup sees it.
    const_cast<Calc::Token&>(Var(L"pos")) = Calc::Token(Calc::TokenType::STRING, std::wstring(L"text"));
    log.Clear();
    Frame();
    EXPECT_EQ(BallPosition(*bar).x(), 90.0f);
    EXPECT_TRUE(log.Contains(L"var_val && var_val->IsNumber()"));
}

TEST_F(TrackbarTest, BoundToTheBacklogPositionItScrollsAndFollowsTheBacklog) {
    float fraction = 0.25f;
    std::vector<float> scrolled;
    BacklogLink link;
    link.GetScrollFraction = [&](NObj&) { return fraction; };
    link.SetScrollFraction = [&](NObj&, float to) {
        scrolled.push_back(to);
        fraction = to;
    };
    SetBacklogLink(link);
    CoreHelper::Entities().pBacklog = std::make_shared<NSprite>(NType::sysBacklog, L"vn_backlog");

    // Until the backlog is there the binding reads 0 and writes nothing.
    const auto bar = Make(0, 100, true, L"scroll", L"vn_backlog_pos");
    ASSERT_TRUE(bar);
    EXPECT_EQ(BallPosition(*bar).x(), 40.0f);
    fraction = 0.5f;
    Frame();
    EXPECT_EQ(BallPosition(*bar).x(), 90.0f);
    Grab(*bar);
    DragTo(250.0f);
    ASSERT_FALSE(scrolled.empty());
    EXPECT_FLOAT_EQ(scrolled.back(), 0.75f);
    EXPECT_EQ(BallPosition(*bar).x(), 140.0f);
    CoreHelper::Entities().pBacklog.reset();
}

TEST_F(TrackbarTest, TheSavedTrackbarComesBackButTheBacklogScrollBarIsNotSaved) {
    SetVar(L"pos = 30");
    const auto bar = Make(10, 90, false);
    ASSERT_TRUE(bar);
    bar->SetIgnoreTransparentPixels(true);

    pugi::xml_document document;
    CObjMgr::SaveObjToDataDFS(document, bar);
    const pugi::xml_node saved = document.child("obj");
    ASSERT_TRUE(saved.child("properties").child("UIBasicRes"));
    const auto loaded = std::dynamic_pointer_cast<NTrackbar>(CreateFromData_DFS(saved));
    ASSERT_TRUE(loaded);
    const sTrackbar& back = loaded->GetState(NStateGetMethod::CURRENT);
    EXPECT_EQ(back.resources, set);
    EXPECT_EQ(back.position_range, (CoreMath::Vector2<int>{200, 400}));
    EXPECT_FALSE(back.is_horizontal);
    EXPECT_EQ(back.trackVarName, L"pos");
    EXPECT_EQ(back.trackVarRange, (CoreMath::Vector2<int>{10, 90}));
    EXPECT_TRUE(back.ignore_transparent_pixels);
    EXPECT_EQ(BallPosition(*loaded), BallPosition(*bar));

    // Saves without "is_horizontal" were vertical.
    pugi::xml_document older;
    older.append_copy(saved);
    older.child("obj").child("properties").remove_attribute("is_horizontal");
    const auto vertical = std::dynamic_pointer_cast<NTrackbar>(CreateFromData_DFS(older.child("obj")));
    ASSERT_TRUE(vertical);
    EXPECT_FALSE(vertical->GetState(NStateGetMethod::CURRENT).is_horizontal);

    // A picture or sound name that would leave the project refuses the track bar.
    pugi::xml_document outside;
    outside.append_copy(saved);
    outside.child("obj").child("properties").child("UIBasicRes").attribute("image_touched").set_value("a/../../b.png");
    log.Clear();
    EXPECT_EQ(CreateFromData_DFS(outside.child("obj")), nullptr);
    EXPECT_TRUE(log.Contains(L"refused: image_touched 'a/../../b.png'")) << NHelper::WStringToUtf8(log.Text());

    // No resources: nothing loaded.
    older.child("obj").child("properties").remove_child("UIBasicRes");
    EXPECT_EQ(CreateFromData_DFS(older.child("obj")), nullptr);
    EXPECT_TRUE(log.Contains(L"FAILED CHECK: resources"));

    // The backlog makes its scroll bar again: it is not saved at all, so a load never meets it.
    const auto ball = Make(0, 100, true, NTrackbar::kBacklogScrollBarName);
    ASSERT_TRUE(ball);
    pugi::xml_document none;
    CObjMgr::SaveObjToDataDFS(none, ball);
    EXPECT_FALSE(none.child("obj"));
}

} // namespace
} // namespace kmr
