// The picture component without GL (textures decoded, never uploaded): animation definitions,
// loop types, pausing, skipping and image transitions, on a clock the test moves.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/Clock.h"
#include "runtime/TimeMgr.h"
#include "foundation/FoundationHooks.h"
#include "foundation/Helper.h"
#include "render/AnimationDefinition.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/TextureMgr.h"
#include "scene/ComponentContainer.h"
#include "scene/LineContext.h"
#include "scene/Node.h"
#include "scene/ObjMgr.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "script/ParserServices.h"
#include "support/RenderWorld.h"
#include "vars/VarParserMgr.h"

namespace kmr {
namespace {

using platform::PixelFormat;
using Tokens = std::vector<std::wstring>;

// Drives CSpriteAnimationCtrl by hand and compares its public data, textures and log text. A test
// writes a definition with Define, loads it by name, then calls Tick, which moves this nanosecond
// clock, lets CTimeMgr measure it and updates the controller. Transitions take the same path: they
// fade from the old picture to the new, load the destination at the end, and hold and release a
// script parser on request. Managers and the clock are set up anew for each test.
std::int64_t g_now = 0;

struct sPictured : NState_Abstract {
    sPictured() {
        AddComponent<CTransform>();
        AddComponent<CNode>();
        AddComponent<CSpriteAnimationCtrl>();
    }
};
class NPictured : public StateObj<sPictured> {
public:
    explicit NPictured(std::wstring name) : StateObj(NType::cg, std::move(name)) {}
};

class SpriteAnimationTest : public test::RenderWorld {
protected:
    void SetUp() override {
        RenderWorld::SetUp();
        SceneLineContext() = {};
        g_now = 1'000'000'000;
        // Installed before CTimeMgr exists, so that the manager has no reading from the real
        // clock. The lambda reads g_now at each call, which is why Tick only has to add to it.
        SetClockSource([] { return g_now; });
        CTimeMgr::CreateInstance();
        CTextureMgr::CreateInstance();
        CVarParserMgr::CreateInstance();
        // What the core's start-up installs for lines that wait for an animation.
        SetAnimationRunningQuery(&IsPictureAnimationRunning);
        // All 4x4, so they can replace or fade into each other; big.png below trips the size
        // check. The 256x128 sheet holds four columns and two rows of 64-pixel cells.
        for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png", "mask.png"}) Image(name, 4, 4);
        Image("big.png", 8, 8);
        Image("sheet.png", 256, 128);
        for (int i = 1; i <= 10; ++i) Image(fmt::format("walk_{:02}.png", i), 4, 4);
    }
    void TearDown() override {
        main.reset();
        SetAnimationRunningQuery(nullptr);
        if (CParserMgr::Exists()) CParserMgr::DestroyInstance();
        CVarParserMgr::DestroyInstance();
        CTextureMgr::DestroyInstance();
        CTimeMgr::DestroyInstance();
        SetClockSource({});
        SceneLineContext() = {};
        RenderWorld::TearDown();
    }

    void Image(const std::string& name, int width, int height) {
        // Four bytes per pixel. The folder is written as Images, while the controller reports
        // lower-case paths such as /images/a.png.
        WriteData("Images/" + name,
                  Png(PixelFormat::RGBA8, width, height,
                      std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4), 90)));
    }
    static void Define(const std::wstring& name, AnimResType type, Tokens tokens, bool cacheLight = false) {
        // Replaces a definition of the same name, so case tables can reuse one. Each case needs a
        // new controller, because loading a running name again keeps its place.
        Sys().assets.Animations.getCurValForWrite().Write()[name] = {static_cast<std::int32_t>(type), std::move(tokens),
                                                               cacheLight};
    }
    // One engine tick of `ms` for the controller.
    static void Tick(CSpriteAnimationCtrl& pic, double ms) {
        // Milliseconds become nanoseconds, so 100 adds 100,000,000. The clock has to move before
        // AddUpdateFrame and that has to run before Update, or the controller would work with the
        // previous tick's time.
        g_now += static_cast<std::int64_t>(ms * 1'000'000.0);
        CTimeMgr::GetInstance().AddUpdateFrame();
        pic.Update();
    }
    // The frame indices seen over `ticks` ticks of `ms`, the starting one first.
    static std::vector<int> Walk(CSpriteAnimationCtrl& pic, int ticks, double ms) {
        std::vector<int> seen{pic._data.frame_idx};
        for (int i = 0; i < ticks; ++i) {
            Tick(pic, ms);
            seen.push_back(pic._data.frame_idx);
        }
        return seen;
    }
    static std::vector<std::wstring> FrameNames(const CSpriteAnimationCtrl& pic) {
        std::vector<std::wstring> names;
        for (const AnimFrame& frame : *pic._data.anim_vec) names.push_back(frame.texture_name.GetFilepath());
        return names;
    }
    static std::shared_ptr<Texture> Tex(const wchar_t* name) {
        // Asks for the same path the controller builds. Tests compare the returned pointer with
        // the controller's, so equality means one shared cached texture, not equal pixels.
        return CTextureMgr::GetInstance().GetResource(anim_def::ImagePath(name), StreamLifetime::temporary);
    }
    void StartMainParser() {
        CParserMgr::CreateInstance();
        main = Parser::CreateFromText(L"main.txt", NFilepath(L"/Scripts/main.txt"), L"a\n", 1);
        // An ASSERT in a helper leaves only the helper, so a failure here is recorded but the test
        // body goes on.
        ASSERT_TRUE(main && CParserMgr::GetInstance().InitWithParser(main));
        CParserMgr::GetInstance().SetParserIndex(0);
    }

    // Kept so tests can set and read the parser's state. It stays null until StartMainParser runs.
    std::shared_ptr<Parser> main;
};

// ---- definitions ----

TEST_F(SpriteAnimationTest, FrameListsReadTheirHeadDurationsAndTransitionType) {
    struct Case {
        Tokens tokens;
        AnimLoopType type;
        int loop_count, loops_done, transition_type, frames, duration_ms;
    };
    // Tokens are the loop type, an optional x count, pairs of image and duration, and an optional
    // last token with the transition type, 1 when left out. Play-once counts one loop; a repeating
    // type without a count gets -1 for both loop_count and loops_done, meaning endless. A duration
    // may be an expression: 25 * 2 is read as 50.
    const Case cases[] = {
        {{L"0", L"a.png", L"100", L"b.png", L"100"}, AnimLoopType::PLAY_ONCE, 1, 0, 1, 2, 100},
        {{L"0", L"a.png", L"100", L"b.png", L"100", L"0"}, AnimLoopType::PLAY_ONCE, 1, 0, 0, 2, 100},
        {{L"1", L"x3", L"a.png", L"50", L"b.png", L"50"}, AnimLoopType::REPEAT, 3, 0, 1, 2, 50},
        {{L"1", L"a.png", L"50", L"b.png", L"50"}, AnimLoopType::REPEAT, -1, -1, 1, 2, 50},
        {{L"0", L"a.png", L"50"}, AnimLoopType::PLAY_ONCE, 1, 0, 1, 1, 50},
        {{L"2", L"x2", L"a.png", L"25 * 2"}, AnimLoopType::REPEAT_BACK_AND_FORTH, 2, 0, 1, 1, 50},
    };
    for (const Case& c : cases) {
        Define(L"anim", AnimResType::FRAME_LIST, c.tokens);
        CSpriteAnimationCtrl pic;
        ASSERT_TRUE(pic.loadTextureFromFile(L"anim")) << c.tokens.size();
        EXPECT_EQ(pic._data.anim_type, c.type);
        EXPECT_EQ(pic._data.loop_count, c.loop_count);
        EXPECT_EQ(pic._data.loops_done, c.loops_done);
        EXPECT_EQ(pic._data.transition_type, c.transition_type);
        EXPECT_EQ(pic._data.anim_vec->size(), static_cast<std::size_t>(c.frames));
        EXPECT_EQ(pic._data.frame_idx, 0);
        EXPECT_EQ(pic._data.frame_duration_ms, c.duration_ms);
        EXPECT_EQ(pic.GetAnimName(), L"anim");
        EXPECT_EQ((*pic._data.anim_vec)[0].texture_name.GetFilepath(), L"/images/a.png");
    }
}

TEST_F(SpriteAnimationTest, AFrameListEndingOnAnImageFailsWithoutAMessage) {
    // After the a.png pair one token is left, where only a transition type may stand, so b.png
    // makes the whole list fail and the controller stays empty.
    Define(L"anim", AnimResType::FRAME_LIST, {L"0", L"a.png", L"100", L"b.png"});
    log->Clear();
    CSpriteAnimationCtrl pic;
    EXPECT_FALSE(pic.loadTextureFromFile(L"anim"));
    EXPECT_EQ(log->Text().find(L"anim"), std::wstring::npos);
    EXPECT_FALSE(pic.IsAnimation());
    EXPECT_EQ(pic.GetAnimName(), L"");
}

TEST_F(SpriteAnimationTest, NumberedFramesWalkTheirNumbersOnceAndConvertFps) {
    struct Case {
        Tokens numbers;  // first, last, start, end, step, duration
        std::vector<int> expected;
        int duration_ms;
    };
    // Walks from start to end in steps; a number beyond last continues at first without carrying
    // the excess: 10 + 2 goes to 1, not 2. The duration is multiplied by the step, so the walk
    // keeps its pace: step 2 at 40 ms shows each frame for 80. A rate becomes 1000 / fps, so 25fps
    // is 40 ms and a quoted 10fps is 100.
    const Case cases[] = {
        {{L"1", L"10", L"3", L"7", L"1", L"25fps"}, {3, 4, 5, 6, 7}, 40},
        {{L"1", L"10", L"8", L"3", L"1", L"40"}, {8, 9, 10, 1, 2, 3}, 40},
        {{L"1", L"10", L"3", L"7", L"2", L"40"}, {3, 5, 7}, 80},
        // Every pass beyond the last number used to wrap again, for ever.
        {{L"1", L"10", L"10", L"9", L"2", L"40"}, {10, 1, 3, 5, 7, 9}, 80},
        {{L"1", L"10", L"5", L"5", L"1", L"\"10fps\""}, {5}, 100},
        // Starting at first: the wrap after last ends the walk (it used to start again at first).
        {{L"1", L"10", L"1", L"10", L"3", L"40"}, {1, 4, 7, 10}, 120},
    };
    for (const Case& c : cases) {
        Tokens tokens{L"1", L"walk_{:02}.png"};
        tokens.insert(tokens.end(), c.numbers.begin(), c.numbers.end());
        Define(L"walk", AnimResType::NUMBERED_FRAMES, tokens);
        CSpriteAnimationCtrl pic;
        ASSERT_TRUE(pic.loadTextureFromFile(L"walk")) << c.numbers[2];
        std::vector<std::wstring> expected;
        for (int n : c.expected) expected.push_back(fmt::format(L"/images/walk_{:02}.png", n));
        EXPECT_EQ(FrameNames(pic), expected);
        EXPECT_EQ(pic._data.frame_duration_ms, c.duration_ms);
    }
}

TEST(NumberWalk, ListsAtMostTheFrameCap) {
    // A walk as long as the cap is still listed, while a longer one returns nothing rather than a
    // shortened list. Step 0, which would never advance, also returns nothing.
    EXPECT_EQ(anim_def::WalkFrameNumbers(1, 10000, 1, 10000, 1)->size(), anim_def::kMaxNumberedFrames);
    EXPECT_FALSE(anim_def::WalkFrameNumbers(1, 99999999, 1, 99999999, 1));
    EXPECT_FALSE(anim_def::WalkFrameNumbers(1, 10, 1, 10, 0));
}

TEST_F(SpriteAnimationTest, DefinitionsThatCannotBeWalkedAreRefusedByName) {
    struct Case {
        AnimResType type;
        Tokens tokens;
        const wchar_t* message;
    };
    // Each row spoils one token of a definition or cuts it short. Fractions are refused, not
    // rounded: 10.5 is no last number and 64.5 no cell height.
    const Case cases[] = {
        {AnimResType::NUMBERED_FRAMES, {L"1", L"walk_{:02}.png", L"1", L"10", L"3", L"7", L"0", L"40"}, L"step below 1"},
        {AnimResType::NUMBERED_FRAMES, {L"1", L"walk_{:02}.png", L"1", L"10", L"3", L"7", L"-2", L"40"}, L"step below 1"},
        {AnimResType::NUMBERED_FRAMES, {L"1", L"walk_{:02}.png", L"1", L"10.5", L"3", L"7", L"1", L"40"}, L"not a whole number"},
        {AnimResType::NUMBERED_FRAMES, {L"1", L"walk_{:02}.png", L"1", L"10"}, L"too few tokens"},
        {AnimResType::NUMBERED_FRAMES, {L"1", L"walk_{:02}.png", L"1", L"10", L"3", L"7", L"1", L"abcfps"},
         L"abcfps is not a valid duration token"},
        {AnimResType::SPRITE_SHEET, {L"1", L"sheet.png", L"64", L"64.5", L"0", L"0", L"horizontal", L"3", L"50"}, L"not a whole number"},
        {AnimResType::SPRITE_SHEET, {L"1", L"sheet.png", L"64"}, L"too few tokens"},
        {AnimResType::FRAME_LIST, {L"7", L"a.png", L"50"}, L"unknown loop type"},
    };
    for (const Case& c : cases) {
        Define(L"bad", c.type, c.tokens);
        log->Clear();
        CSpriteAnimationCtrl pic;
        EXPECT_FALSE(pic.loadTextureFromFile(L"bad")) << c.message;
        EXPECT_TRUE(log->Contains(c.message)) << c.message;
        // The duration message is checked only for the token it quotes; the others must also name
        // the definition.
        if (std::wstring(c.message).find(L"fps") == std::wstring::npos) {
            EXPECT_TRUE(log->Contains(L"'bad'")) << c.message;
        }
    }
}

TEST_F(SpriteAnimationTest, HostilePatternsAreNamesNotFormats) {
    struct Case {
        const wchar_t* pattern;
        const wchar_t* expected;
        bool refused;
    };
    // A pattern is accepted when it has a single number field, plain or with a small zero-padded
    // width; doubled braces stand for literal ones. The refused ones come back unchanged and are
    // logged: a huge width, which would build a string of that length, hexadecimal, an explicit
    // index, two fields, a lone brace or no field.
    const Case cases[] = {
        {L"walk_{:02}.png", L"walk_07.png", false},
        {L"walk_{:03d}.png", L"walk_007.png", false},
        {L"{}", L"7", false},
        {L"{{x}}_{}", L"{x}_7", false},
        {L"{:999999999}", L"{:999999999}", true},
        {L"{:010}", L"{:010}", true},
        {L"{:x}", L"{:x}", true},
        {L"{0}", L"{0}", true},
        {L"{}{}", L"{}{}", true},
        {L"a{", L"a{", true},
        {L"a}", L"a}", true},
        {L"plain.png", L"plain.png", true},
    };
    for (const Case& c : cases) {
        log->Clear();
        EXPECT_EQ(anim_def::FormatPatternNumber(c.pattern, 7), c.expected) << c.pattern;
        EXPECT_EQ(log->Contains(std::wstring(L"could not format: '") + c.pattern + L"'"), c.refused) << c.pattern;
    }
    // Through a definition: the pattern is used as the file name, which does not exist.
    Define(L"huge", AnimResType::NUMBERED_FRAMES, {L"1", L"{:999999999}", L"1", L"3", L"1", L"3", L"1", L"40"});
    log->Clear();
    CSpriteAnimationCtrl pic;
    EXPECT_FALSE(pic.loadTextureFromFile(L"huge"));
    EXPECT_TRUE(log->Contains(L"could not format: '{:999999999}'"));
    EXPECT_TRUE(log->Contains(L"animation texture does not exist: "));
}

TEST_F(SpriteAnimationTest, ASpriteSheetStepsAlongItsRowFromTheTop) {
    // Tokens after the image are cell width, cell height, column, row, direction, count and
    // duration.
    Define(L"sheet", AnimResType::SPRITE_SHEET, {L"1", L"sheet.png", L"64", L"64", L"0", L"0", L"horizontal", L"3", L"50"});
    CSpriteAnimationCtrl pic;
    ASSERT_TRUE(pic.loadTextureFromFile(L"sheet"));
    // Rects are left, bottom, width and height as fractions of the 256x128 sheet, with v counted
    // from the bottom. A 64-pixel cell is 0.25 wide and 0.5 high, so the top row starts at 1 - 0.5
    // = 0.5 and each step adds 0.25 to the left edge.
    const std::vector<UVRect> expected{{0.0f, 0.5f, 0.25f, 0.5f}, {0.25f, 0.5f, 0.25f, 0.5f}, {0.5f, 0.5f, 0.25f, 0.5f}};
    std::vector<UVRect> rects;
    for (const AnimFrame& frame : *pic._data.anim_vec) rects.push_back(frame.uv_rect);
    EXPECT_EQ(rects, expected);
    EXPECT_EQ(pic.GetCurrentTextureInfo().size, (CoreMath::Vector2<int>{64, 64}));

    Define(L"down", AnimResType::SPRITE_SHEET, {L"1", L"sheet.png", L"64", L"64", L"1", L"0", L"vertical", L"2", L"50"});
    CSpriteAnimationCtrl column;
    ASSERT_TRUE(column.loadTextureFromFile(L"down"));
    // Column 1 starts at 64 / 256 = 0.25; the second frame is one row down, which lowers v from
    // 0.5 to 0.
    EXPECT_EQ((*column._data.anim_vec)[1].uv_rect, (UVRect{0.25f, 0.0f, 0.25f, 0.5f}));
}

TEST_F(SpriteAnimationTest, LoadingTheRunningAnimationAgainKeepsItsFrameAndTime) {
    Define(L"anim", AnimResType::FRAME_LIST, {L"1", L"a.png", L"100", L"b.png", L"100", L"c.png", L"100"});
    CSpriteAnimationCtrl pic;
    ASSERT_TRUE(pic.loadTextureFromFile(L"anim"));
    Tick(pic, 100);
    Tick(pic, 30);
    ASSERT_EQ(pic._data.frame_idx, 1);
    EXPECT_TRUE(pic.loadTextureFromFile(L"anim"));
    EXPECT_EQ(pic._data.frame_idx, 1);
    EXPECT_FLOAT_EQ(pic._data.frame_passed_ms, 30.0f);
}

TEST_F(SpriteAnimationTest, AFailedLoadKeepsTheRunningPicture) {
    Define(L"anim", AnimResType::FRAME_LIST, {L"1", L"a.png", L"100", L"b.png", L"100"});
    // Its first picture exists and its second does not, so a controller that took frames one by
    // one would be left with half a list.
    Define(L"broken", AnimResType::FRAME_LIST, {L"1", L"c.png", L"100", L"missing.png", L"100"});
    CSpriteAnimationCtrl pic;
    ASSERT_TRUE(pic.loadTextureFromFile(L"anim"));
    Tick(pic, 100);
    for (const wchar_t* name : {L"broken", L"missing.png"}) {
        EXPECT_FALSE(pic.loadTextureFromFile(name)) << name;
        EXPECT_EQ(pic.GetAnimName(), L"anim");
        EXPECT_EQ(pic._data.anim_vec->size(), 2u);
        EXPECT_EQ(pic._data.frame_idx, 1);
        EXPECT_EQ(pic._texture, Tex(L"b.png"));
    }
    EXPECT_TRUE(log->Contains(L"animation texture does not exist: /images/missing.png"));
    EXPECT_TRUE(log->Contains(L"texture does not exist:/images/missing.png"));

    // The builders themselves take their frames only when the whole list could be built.
    EXPECT_FALSE(pic.ParseFrameList({L"1", L"c.png", L"100", L"d.png"}, 1));
    EXPECT_EQ(pic._data.anim_vec->size(), 2u);
    // The last argument is the index of the first token after the head, here the image. Five
    // 4-pixel cells fit the sheet, and the extra 0 at the end sets the transition type, as in a
    // frame list.
    EXPECT_TRUE(pic.ParseSheetFrames({L"1", L"sheet.png", L"4", L"4", L"0", L"0", L"horizontal", L"5", L"100", L"0"}, 1));
    EXPECT_EQ(pic._data.anim_vec->size(), 5u);
    EXPECT_EQ(pic._data.transition_type, 0);
}

TEST_F(SpriteAnimationTest, APictureOfAnotherSizeIsShownButReportedOnceOneIsShown) {
    CSpriteAnimationCtrl fresh;
    EXPECT_TRUE(fresh.loadTextureFromFile(L"big.png")) << "a new object takes any size";

    CSpriteAnimationCtrl pic;
    ASSERT_TRUE(pic.loadTextureFromFile(L"a.png"));
    log->Clear();
    // Here false does not mean that nothing changed: the 8x8 picture is shown and takes over the
    // name. A missing picture, in contrast, leaves the old one in place.
    EXPECT_FALSE(pic.loadTextureFromFile(L"big.png"));
    EXPECT_TRUE(log->Contains(L"texture sizes not equal. current:(4,4), new:(8,8)"));
    EXPECT_EQ(pic._texture, Tex(L"big.png"));
    EXPECT_EQ(pic.GetAnimName(), L"big.png");
}

TEST_F(SpriteAnimationTest, LightCachingFetchesFramesAsTheyAreShown) {
    Define(L"light", AnimResType::FRAME_LIST, {L"1", L"a.png", L"100", L"b.png", L"100"}, true);
    CSpriteAnimationCtrl pic;
    ASSERT_TRUE(pic.loadTextureFromFile(L"light"));
    // With the light flag no frame holds its texture after loading; the tick below has to fetch
    // b.png into _texture.
    for (const AnimFrame& frame : *pic._data.anim_vec) EXPECT_EQ(frame.texture_cached, nullptr);
    Tick(pic, 100);
    EXPECT_EQ(pic._data.frame_idx, 1);
    ASSERT_NE(pic._texture, nullptr);
    EXPECT_EQ(pic._texture->getFilepath().GetFilepath(), L"/images/b.png");
}

// ---- loop types ----

TEST_F(SpriteAnimationTest, LoopTypesVisitTheirFramesAndCountLoops) {
    struct Case {
        Tokens head;
        int ticks;
        std::vector<int> expected;
        int loops_done;
        bool waited;
    };
    // Each frame lasts one tick. Play-once and counted repeats rest on the last frame: with x2 the
    // second loop ends at the sixth tick and the index stays 2. Back and forth turns without
    // showing an end frame twice, and a counted one finishes after returning to frame 0 by setting
    // frame_idx to -1, so check the index before using it on anim_vec. Endless types keep
    // loops_done at -1.
    const Case cases[] = {
        {{L"0"}, 4, {0, 1, 2, 2, 2}, 1, false},
        {{L"1"}, 7, {0, 1, 2, 0, 1, 2, 0, 1}, -1, false},
        {{L"1", L"x2"}, 7, {0, 1, 2, 0, 1, 2, 2, 2}, 2, false},
        {{L"1", L"x2"}, 3, {0, 1, 2, 0}, 1, true},
        {{L"2"}, 9, {0, 1, 2, 1, 0, 1, 2, 1, 0, 1}, -1, false},
        {{L"2", L"x1"}, 6, {0, 1, 2, 1, 0, -1, -1}, 1, false},
    };
    for (const Case& c : cases) {
        Tokens tokens = c.head;
        for (const wchar_t* image : {L"a.png", L"b.png", L"c.png"}) tokens.insert(tokens.end(), {image, L"100"});
        Define(L"anim", AnimResType::FRAME_LIST, tokens);
        CSpriteAnimationCtrl pic;
        ASSERT_TRUE(pic.loadTextureFromFile(L"anim"));
        EXPECT_EQ(Walk(pic, c.ticks, 100), c.expected) << c.head[0] << " " << c.head.size();
        EXPECT_EQ(pic._data.loops_done, c.loops_done) << c.head[0];
        EXPECT_EQ(pic.IsWaitedAnimationRunning(), c.waited) << c.head[0];
        if (c.expected.back() == -1) {
            EXPECT_EQ(pic._texture, Tex(L"a.png")) << "frame 0 stays shown";
        }
    }
}

TEST_F(SpriteAnimationTest, ALineWaitingForAnAnimationWaitsForCountedLoopsOnly) {
    CObjMgr::CreateInstance();
    kmr::RegisterSceneSeams();
    auto obj = std::make_shared<NPictured>(L"hero");
    ASSERT_TRUE(CObjMgr::GetInstance().AddToEntities(obj));
    Define(L"once", AnimResType::FRAME_LIST, {L"0", L"a.png", L"100", L"b.png", L"100"});
    Define(L"endless", AnimResType::FRAME_LIST, {L"1", L"a.png", L"100", L"b.png", L"100"});
    auto& pic = *obj->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CSpriteAnimationCtrl>();
    ASSERT_TRUE(pic.loadTextureFromFile(L"once"));
    EXPECT_TRUE(IsObjectAnimationRunning(L"hero"));
    // Shows the last frame, which still has its own 100 ms to run, so the line keeps waiting until
    // the next tick ends the loop.
    Tick(pic, 100);
    EXPECT_TRUE(IsObjectAnimationRunning(L"hero"));
    Tick(pic, 100);
    EXPECT_EQ(pic._data.loops_done, 1);
    EXPECT_EQ(pic._data.frame_idx, 1);
    EXPECT_FALSE(IsObjectAnimationRunning(L"hero"));

    ASSERT_TRUE(pic.loadTextureFromFile(L"endless"));
    // An endless animation plays but counts as not running here, as a line waiting for it would
    // never go on.
    EXPECT_FALSE(IsObjectAnimationRunning(L"hero"));
    EXPECT_FALSE(IsObjectAnimationRunning(L"nobody"));

    // The parser asks whether the object exists before it asks about its animation.
    RegisterScriptSeams();
    ASSERT_TRUE(GetParserWaitHooks().objectExists);
    EXPECT_TRUE(GetParserWaitHooks().objectExists(L"hero"));
    EXPECT_FALSE(GetParserWaitHooks().objectExists(L"nobody"));
    RemoveScriptSeams();
    EXPECT_FALSE(GetParserWaitHooks().objectExists);
    obj.reset();
    CObjMgr::DestroyInstance();
    kmr::RemoveSceneSeams();
}

TEST_F(SpriteAnimationTest, TimingFollowsOverridesSkipModeAndDropsLateTime) {
    Define(L"anim", AnimResType::FRAME_LIST, {L"1", L"a.png", L"100", L"b.png", L"100", L"c.png", L"100"});
    CSpriteAnimationCtrl pic;
    ASSERT_TRUE(pic.loadTextureFromFile(L"anim"));

    // An update three frames long still advances one frame.
    EXPECT_EQ(Walk(pic, 1, 300), (std::vector<int>{0, 1}));
    // The 200 ms beyond the frame are dropped, not carried into frame 1.
    EXPECT_FLOAT_EQ(pic._data.frame_passed_ms, 0.0f);

    // The override is the length of the whole list, shared among its three frames: 1000 / 3 gives
    // 333 in whole milliseconds. After the 10 ms tick, 323 more make 333 and move to frame 2; the
    // next 323 fall short of it, so frame 2 stays.
    pic._data.frames_total_duration_ms_override = 1000;
    Tick(pic, 10);
    EXPECT_EQ(pic._data.frame_duration_ms, 333);
    EXPECT_EQ(Walk(pic, 2, 323), (std::vector<int>{1, 2, 2}));

    // Skipping: one frame per update, however short.
    Sys().reading.textReadMethod = 2;
    EXPECT_EQ(Walk(pic, 3, 0), (std::vector<int>{2, 0, 1, 2}));
    Sys().reading.textReadMethod = 0;
}

TEST_F(SpriteAnimationTest, PausingHaltsAtOnceOrAtTheChosenFrame) {
    Tokens tokens{L"1"};
    for (const wchar_t* image : {L"a.png", L"b.png", L"c.png", L"d.png", L"e.png"}) tokens.insert(tokens.end(), {image, L"100"});
    Define(L"anim", AnimResType::FRAME_LIST, tokens);
    CSpriteAnimationCtrl pic;
    ASSERT_TRUE(pic.loadTextureFromFile(L"anim"));
    // Stopping with a chosen index lets the animation run on until it shows that frame, then holds
    // it: frames 1 and 2 pass and 3 stays. With -1, set further down, no frame is chosen and it
    // halts where it is.
    pic._data.play_animation = false;
    pic._data.pause_animation_at_idx = 3;
    EXPECT_EQ(Walk(pic, 5, 100), (std::vector<int>{0, 1, 2, 3, 3, 3}));
    pic._data.pause_animation_at_idx = -1;
    pic._data.play_animation = true;
    Tick(pic, 100);
    pic._data.play_animation = false;
    EXPECT_EQ(Walk(pic, 3, 100), (std::vector<int>{4, 4, 4, 4}));
}

TEST_F(SpriteAnimationTest, ProgressAndNextFrameFollowTheFrame) {
    CSpriteAnimationCtrl still;
    ASSERT_TRUE(still.loadTextureFromFile(L"a.png"));
    EXPECT_EQ(still.GetTransitionProgress(), 0.0f);
    EXPECT_EQ(still.GetNextTransitionTextureInfo().texture, Tex(L"a.png"));

    Define(L"anim", AnimResType::FRAME_LIST, {L"1", L"a.png", L"100", L"b.png", L"100"});
    CSpriteAnimationCtrl pic;
    ASSERT_TRUE(pic.loadTextureFromFile(L"anim"));
    Tick(pic, 25);
    EXPECT_FLOAT_EQ(pic.GetTransitionProgress(), 0.25f);
    EXPECT_EQ(pic.GetNextTransitionTextureInfo().texture, Tex(L"b.png"));
    // A frame of no length is done, not NaN.
    pic._data.frame_duration_ms = 0;
    EXPECT_EQ(pic.GetTransitionProgress(), 1.0f);

    EXPECT_FALSE(pic.SetAnimationIndex(2));
    EXPECT_TRUE(log->Contains(L"cannot update animation to idx: 2"));
    ASSERT_TRUE(pic.SetAnimationIndex(1));
    // Returns to frame 0 with the 100 ms from its definition, not the 0 forced above.
    pic.ResetAnimation();
    EXPECT_EQ(pic._data.frame_idx, 0);
    EXPECT_EQ(pic._data.frame_duration_ms, 100);
}

TEST_F(SpriteAnimationTest, WithoutAPictureTheDrawersGetAnEmptyTextureAfterACheck) {
    CSpriteAnimationCtrl pic;
    EXPECT_FALSE(pic.GetCurrentTextureInfo_Optional());
    // The optional getter answers with an empty value; this one logs a failed check and still
    // returns, with a null texture and zero size, so its callers must accept null.
    const TextureInfo info = pic.GetCurrentTextureInfo();
    EXPECT_EQ(info.texture, nullptr);
    EXPECT_EQ(info.size, (CoreMath::Vector2<int>{0, 0}));
    EXPECT_EQ(pic.GetNextTransitionTextureInfo().texture, nullptr);
    EXPECT_TRUE(log->Contains(L"val.has_value()"));
}

TEST_F(SpriteAnimationTest, OwnersAreSizedToTheirPicture) {
    CComponentContainer state;
    state.EmplaceComponent(std::make_unique<CTransform>());
    // The container owns the picture; the plain pointer is valid while state lives. The transform
    // sits in the same container, where the picture resizes it.
    auto* pic = static_cast<CSpriteAnimationCtrl*>(state.EmplaceComponent(std::make_unique<CSpriteAnimationCtrl>()));
    ASSERT_TRUE(pic->loadTextureFromFile(L"sheet.png"));
    pic->Update();
    EXPECT_EQ(state.PeekComponent<CTransform>()->GetSize(), Vec3(256.0f, 128.0f, 0.0f));
    // A sized owner keeps its size on update.
    ASSERT_TRUE(pic->SetTexture(Tex(L"a.png"), {0.0f, 0.0f, 0.5f, 1.0f}));
    // Half the width of the 4x4 texture at full height makes 2 by 4.
    EXPECT_EQ(state.PeekComponent<CTransform>()->GetSize(), Vec3(2.0f, 4.0f, 0.0f));
    // A texture from no file has no name: keeping the old one would save (and load) that picture.
    EXPECT_EQ(pic->GetAnimName(), L"");
    ASSERT_TRUE(pic->SetTexture(nullptr, {}));
    EXPECT_EQ(state.PeekComponent<CTransform>()->GetSize(), Vec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(pic->GetAnimName(), L"");
}

TEST_F(SpriteAnimationTest, AClonedVersionSharesTheFramesUntilOneChangesThem) {
    Define(L"anim", AnimResType::FRAME_LIST, {L"1", L"a.png", L"100", L"b.png", L"100"});
    CSpriteAnimationCtrl pic;
    ASSERT_TRUE(pic.loadTextureFromFile(L"anim"));
    // The clone has its own position and name but points at the same frame list until one side
    // replaces it, so stepping next leaves pic at frame 0.
    std::unique_ptr<CComponent> copy = pic.Clone();
    auto& next = static_cast<CSpriteAnimationCtrl&>(*copy);
    EXPECT_TRUE(next._data.anim_vec.SharesWith(pic._data.anim_vec));
    Tick(next, 100);
    EXPECT_TRUE(next._data.anim_vec.SharesWith(pic._data.anim_vec)) << "stepping changes no frame";
    EXPECT_EQ(pic._data.frame_idx, 0);
    ASSERT_TRUE(next.loadTextureFromFile(L"c.png"));
    EXPECT_EQ(pic._data.anim_vec->size(), 2u);
    EXPECT_EQ(pic.GetAnimName(), L"anim");
}

TEST_F(SpriteAnimationTest, CanLoadAsSpriteImageTriesTheName) {
    Define(L"anim", AnimResType::FRAME_LIST, {L"1", L"a.png", L"100"});
    EXPECT_TRUE(CanLoadAsSpriteImage(L"a.png"));
    EXPECT_TRUE(CanLoadAsSpriteImage(L"anim"));
    EXPECT_FALSE(CanLoadAsSpriteImage(L"missing.png"));
    EXPECT_FALSE(CanLoadAsSpriteImage(L""));
}

// ---- image transitions ----

class ImageTransitionTest : public SpriteAnimationTest {
protected:
    void SetUp() override {
        SpriteAnimationTest::SetUp();
        // StartImageTransition fades only in this mode; with it off, a request switches at once
        // whatever its duration, as the first test shows.
        CoreHelper::CoreVars().gameplaymode = true;
        ASSERT_TRUE(pic.loadTextureFromFile(L"a.png"));
    }
    // As a fixture member it is destroyed after TearDown, when the texture, parser and time
    // managers are already gone, so its destructor must not need them.
    CSpriteAnimationCtrl pic;
};

TEST_F(ImageTransitionTest, AnImmediateSwitchNeedsNoTime) {
    StartMainParser();
    main->setParserState(ParserState::TRY_WAIT_CMDFIN);
    // Arguments are the destination, an optional alpha mask, the duration in milliseconds and
    // whether the calling line waits. At 0 ms there is nothing to wait for, so the parser stays in
    // TRY_WAIT_CMDFIN.
    EXPECT_TRUE(pic.StartImageTransition(L"b.png", L"", 0, true));
    EXPECT_EQ(pic._texture, Tex(L"b.png"));
    EXPECT_FALSE(pic.IsAnimation());

    CoreHelper::CoreVars().gameplaymode = false;
    EXPECT_TRUE(pic.StartImageTransition(L"c.png", L"", 500, true));
    EXPECT_EQ(pic._texture, Tex(L"c.png"));
    EXPECT_FALSE(pic._image_transition_info._is_image_transition);
    EXPECT_EQ(main->getParserState(), ParserState::TRY_WAIT_CMDFIN) << "never held";
}

TEST_F(ImageTransitionTest, ATransitionFadesThenLoadsTheDestination) {
    // Until the end the controller holds two frames, the old picture and the destination, and
    // progress is elapsed time over the duration: 40 / 100 = 0.4.
    ASSERT_TRUE(pic.StartImageTransition(L"b.png", L"mask.png", 100, false));
    EXPECT_EQ(pic.GetCurrentTextureInfo().texture, Tex(L"a.png"));
    EXPECT_EQ(pic.GetNextTransitionTextureInfo().texture, Tex(L"b.png"));
    EXPECT_EQ(pic.GetAlphaTransitionTexture(), Tex(L"mask.png"));
    Tick(pic, 40);
    EXPECT_FLOAT_EQ(pic.GetTransitionProgress(), 0.4f);

    // Asking again for the running destination changes nothing.
    EXPECT_TRUE(pic.StartImageTransition(L"b.png", L"", 100, false));
    EXPECT_FLOAT_EQ(pic._data.frame_passed_ms, 40.0f);
    EXPECT_EQ(pic.GetAlphaTransitionTexture(), Tex(L"mask.png"));

    // 40 + 60 reaches the 100 ms, so the destination is loaded as an ordinary picture and the
    // two-frame list goes.
    Tick(pic, 60);
    EXPECT_FALSE(pic._image_transition_info._is_image_transition);
    EXPECT_EQ(pic._texture, Tex(L"b.png"));
    EXPECT_EQ(pic.GetAnimName(), L"b.png");
    EXPECT_FALSE(pic.IsAnimation());

    // Skipping ends a transition on the next update.
    ASSERT_TRUE(pic.StartImageTransition(L"c.png", L"", 5000, false));
    Sys().reading.textReadMethod = 2;
    Tick(pic, 0);
    Sys().reading.textReadMethod = 0;
    EXPECT_EQ(pic._texture, Tex(L"c.png"));
}

TEST_F(ImageTransitionTest, NamesAreUsedAsTheirCommandExpandedThem) {
    // Script paths expand as the core has them expand, where "{{n}}" would name the file "1".
    FoundationHooks hooks = GetFoundationHooks();
    hooks.expandScriptText = [](const std::wstring& text) { return NHelper::ReplaceAll(text, L"{{n}}", L"1"); };
    SetFoundationHooks(hooks);
    // Both spellings exist on disk, so expanding a name a second time would quietly show d1.png
    // and fail the path checks, not the load.
    for (const char* name : {"d{{n}}.png", "d1.png", "r{{n}}.png", "r1.png", "e{{n}}.png", "e1.png"}) Image(name, 4, 4);
    const auto shown = [](const std::shared_ptr<Texture>& texture) {
        return texture ? texture->getFilepath().GetFilepath() : std::wstring();
    };

    ASSERT_TRUE(pic.StartImageTransition(L"d{{n}}.png", L"r{{n}}.png", 100, false));
    EXPECT_EQ(shown(pic.GetNextTransitionTextureInfo().texture), L"/images/d{{n}}.png");
    EXPECT_EQ(shown(pic.GetAlphaTransitionTexture()), L"/images/r{{n}}.png");
    // The destination is looked up again by name when the fade ends; that lookup must not expand
    // it either.
    Tick(pic, 100);
    EXPECT_FALSE(pic._image_transition_info._is_image_transition);
    EXPECT_EQ(shown(pic._texture), L"/images/d{{n}}.png");

    ASSERT_TRUE(pic.StartImageTransition(L"e{{n}}.png", L"", 0, false));
    EXPECT_EQ(shown(pic._texture), L"/images/e{{n}}.png");
}

TEST_F(ImageTransitionTest, AFailedTransitionChangesNothing) {
    Define(L"anim", AnimResType::FRAME_LIST, {L"1", L"a.png", L"100", L"b.png", L"100"});
    ASSERT_TRUE(pic.loadTextureFromFile(L"anim"));
    Tick(pic, 100);
    struct Case {
        const wchar_t* destination;
        const wchar_t* alpha;
        std::int32_t duration;
        const wchar_t* message;
    };
    // A transition is stricter than a plain load: big.png is refused for its size and the running
    // animation stays, where loadTextureFromFile would show it. A bad destination, mask or
    // duration is found before anything changes.
    const Case cases[] = {
        {L"big.png", L"", 100, L"texture sizes not equal. current:(4,4), new:(8,8)"},
        {L"missing.png", L"", 100, L"StartImageTransition. 'missing.png' doesn't exist."},
        {L"c.png", L"nomask.png", 100, L"StartImageTransition. 'nomask.png' doesn't exist."},
        {L"c.png", L"", -1, L"StartImageTransition. duration < 0"},
    };
    for (const Case& c : cases) {
        log->Clear();
        EXPECT_FALSE(pic.StartImageTransition(c.destination, c.alpha, c.duration, false)) << c.message;
        EXPECT_TRUE(log->Contains(c.message)) << c.message;
        EXPECT_EQ(pic._data.anim_vec->size(), 2u);
        EXPECT_EQ(pic._data.frame_idx, 1);
        EXPECT_EQ(pic.GetAnimName(), L"anim");
        EXPECT_FALSE(pic._image_transition_info._is_image_transition);
    }
    // A sync transition asked for by a line that does not wait is refused the same way.
    StartMainParser();
    // A waiting transition expects TRY_WAIT_CMDFIN; in PARSE_CONT the request returns false and
    // leaves the parser's state as it was.
    main->setParserState(ParserState::PARSE_CONT);
    EXPECT_FALSE(pic.StartImageTransition(L"c.png", L"", 100, true));
    EXPECT_EQ(pic._data.anim_vec->size(), 2u);
    EXPECT_EQ(main->getParserState(), ParserState::PARSE_CONT);
}

TEST_F(ImageTransitionTest, AWaitingParserIsReleasedOnceByItsId) {
    StartMainParser();
    main->setParserState(ParserState::TRY_WAIT_CMDFIN);
    // Starting the fade moves the parser from TRY_WAIT_CMDFIN to WAIT_CMDFIN and stores its unique
    // id, which still finds it after sub is pushed above.
    ASSERT_TRUE(pic.StartImageTransition(L"b.png", L"", 100, true));
    EXPECT_EQ(main->getParserState(), ParserState::WAIT_CMDFIN);
    EXPECT_EQ(pic._image_transition_info.src_script_idx, main->info.unique_id);

    // Another parser above it waits too; only the one that started the transition goes on.
    auto sub = Parser::CreateFromText(L"sub.txt", NFilepath(L"/Scripts/sub.txt"), L"b\n", 1);
    ASSERT_TRUE(CParserMgr::GetInstance().PushParser(sub));
    sub->setParserState(ParserState::WAIT_CMDFIN);

    Tick(pic, 50);
    EXPECT_EQ(main->getParserState(), ParserState::WAIT_CMDFIN);
    log->Clear();
    Tick(pic, 50);
    EXPECT_EQ(main->getParserState(), ParserState::PARSE_CONT);
    EXPECT_EQ(sub->getParserState(), ParserState::WAIT_CMDFIN);
    EXPECT_TRUE(log->Contains(L"[CSpriteAnimationCtrl::Release] releasing unfinished parser state sync"));

    // Set waiting again by hand: the id must have been given up with the first release, or this
    // tick would wake the parser a second time.
    main->setParserState(ParserState::WAIT_CMDFIN);
    Tick(pic, 100);
    EXPECT_EQ(main->getParserState(), ParserState::WAIT_CMDFIN) << "released once";
    main->setParserState(ParserState::PARSE_CONT);
}

TEST_F(ImageTransitionTest, ReplacingThePictureEndsATransitionAndLetsItsParserGo) {
    StartMainParser();
    main->setParserState(ParserState::TRY_WAIT_CMDFIN);
    ASSERT_TRUE(pic.StartImageTransition(L"b.png", L"", 100, true));
    // A direct load ends the fade early and has to release the waiting line itself, since the end
    // of the transition will no longer come.
    ASSERT_TRUE(pic.loadTextureFromFile(L"c.png"));
    EXPECT_EQ(main->getParserState(), ParserState::PARSE_CONT);
    EXPECT_FALSE(pic._image_transition_info._is_image_transition);
    Tick(pic, 200);
    EXPECT_EQ(pic._texture, Tex(L"c.png")) << "the old destination does not come back";
}

TEST_F(ImageTransitionTest, ADestinationGoneByTheEndLeavesTheLastPictureStill) {
    Define(L"list", AnimResType::FRAME_LIST, {L"1", L"c.png", L"100"});
    ASSERT_TRUE(pic.StartImageTransition(L"list", L"", 100, false));
    // Removed while the fade runs. The end of the transition loads by name, so it now fails, logs
    // the failed check and falls back to the old a.png as a still picture, with the transition
    // flag cleared.
    Sys().assets.Animations.getCurValForWrite().Write().erase(L"list");
    Tick(pic, 100);
    EXPECT_TRUE(log->Contains(L"loadTextureFromFile(_image_transition_info.dest_texture_name_in_images)"));
    EXPECT_FALSE(pic._image_transition_info._is_image_transition);
    EXPECT_FALSE(pic.IsAnimation());
    EXPECT_EQ(pic._texture, Tex(L"a.png"));
}

TEST_F(ImageTransitionTest, DefinitionsFadeInFromTheirFirstPicture) {
    Define(L"walk", AnimResType::NUMBERED_FRAMES,
           {L"1", L"walk_{:02}.png", L"1", L"10", L"4", L"6", L"1", L"40"});
    Define(L"sheet", AnimResType::SPRITE_SHEET, {L"1", L"sheet.png", L"4", L"4", L"1", L"2", L"horizontal", L"3", L"50"});
    Define(L"list", AnimResType::FRAME_LIST, {L"1", L"x2", L"c.png", L"100"});
    struct Case {
        const wchar_t* name;
        const wchar_t* image;
        UVRect rect;
    };
    // The picture faded to is the first one shown: number 4 for walk, whose start is not its first
    // number, and c.png for list, found past the x2 count. For sheet, column 1 gives 4 / 256 and
    // row 2 from the top gives 1 - 3 * 4 / 128 = 0.90625.
    const Case cases[] = {
        {L"walk", L"walk_04.png", {0.0f, 0.0f, 1.0f, 1.0f}},
        {L"sheet", L"sheet.png", {4.0f / 256.0f, 1.0f - 3.0f * 4.0f / 128.0f, 4.0f / 256.0f, 4.0f / 128.0f}},
        {L"list", L"c.png", {0.0f, 0.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        CSpriteAnimationCtrl from;
        ASSERT_TRUE(from.loadTextureFromFile(L"a.png"));
        ASSERT_TRUE(from.StartImageTransition(c.name, L"", 100, false)) << c.name;
        // Index 0 is the picture being left, index 1 the destination's first frame.
        const AnimFrame& next = (*from._data.anim_vec)[1];
        EXPECT_EQ(next.texture_cached, Tex(c.image)) << c.name;
        EXPECT_EQ(next.uv_rect, c.rect) << c.name;
        Tick(from, 100);
        // After the fade the whole definition runs, not just the frame that was faded in.
        EXPECT_EQ(from.GetAnimName(), c.name);
        EXPECT_TRUE(from.IsAnimation()) << c.name;
    }
}

} // namespace
} // namespace kmr
