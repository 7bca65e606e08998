// The runtime-texture and sprite-animation commands without GL: textures are decoded and never
// uploaded, so composing is checked only up to its refusals here (the GL tests compose).

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "ObjectCommandWorld.h"
#include "runtime/Clock.h"
#include "runtime/TimeMgr.h"
#include "foundation/StreamLoadMgr.h"
#include "render/SpriteAnimationCtrl.h"
#include "support/FetchWait.h"

namespace kmr {
namespace {

using Tokens = std::vector<std::wstring>;

// Runs script lines for runtime textures and sprite animations through the command world and
// checks the returned result, the log and what is left behind: recipes, animation definitions and
// pooled textures. Recipes and definitions belong to the script line set by SetLine, so moving
// back undoes them, while the texture pool keeps its own contents. Tests that switch on play mode
// with parseType 0 see commands ask for a fetch first, and run the line again once the files have
// arrived. Playback runs on a fake clock: this nanosecond counter is read by the clock source and
// moved on by Tick.
std::int64_t g_now = 0;

class CmdHandlerEffectsTest : public test::ObjectCommandWorld {
protected:
    void SetUp() override {
        ObjectCommandWorld::SetUp();
        // Reset for each test, so time added by an earlier test's ticks does not carry over. The
        // clock source goes in before the time manager is created, which leaves the manager no
        // moment on another clock.
        g_now = 1'000'000'000;
        SetClockSource([] { return g_now; });
        CTimeMgr::CreateInstance();
        // These four share one size so that they can be frames of one animation; big.png differs
        // on purpose, to break the size check.
        for (const char* name : {"a.png", "b.png", "base.png", "eyes.png"}) WriteImage(name, 4, 4);
        WriteImage("big.png", 8, 8);
        // Holds 4 columns and 2 rows of 64 x 64 cells, the numbers the sheet test counts with.
        WriteImage("sheet.png", 256, 128);
        for (int i = 1; i <= 10; ++i) WriteImage(fmt::format("walk_{:02}.png", i), 4, 4);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the time manager goes first, while the clock it was created on
        // is still in place.
        CTimeMgr::DestroyInstance();
        SetClockSource({});
        ObjectCommandWorld::TearDown();
    }

    // Runs the line until it no longer waits for a fetch (each run may queue the next file).
    CommandResult RunFetching(const std::wstring& line) {
        CommandResult result = Run(line);
        // The bound keeps a fetch that never settles from hanging the test: after 20 repeats the
        // waiting result itself is returned, and the caller's expectation fails on it.
        for (int i = 0; i < 20 && result == CommandResult::wait_threaded_resource_fetch; ++i) {
            WaitForFetches();
            result = Run(line);
        }
        return result;
    }
    static void WaitForFetches() { test::WaitForFetches(); }

    static CTextureMgr& Textures() { return CTextureMgr::GetInstance(); }
    static NFilepath Image(const std::wstring& name) { return NFilepath(L"/images/" + name); }
    static bool Pooled(const std::wstring& name) { return Textures().IsPooled(Image(name)); }
    // Gives the record filed under the name's /images/ path, or null if there is none. The pointer
    // leads into the stored map, not to a copy, so look it up again after a command or SetLine
    // instead of keeping it.
    static const CustomTextureRecord* Recipe(const std::wstring& name) {
        const auto& records = *Sys().assets.CustomTextures.getCurVal(true);
        const auto found = records.find(L"/images/" + name);
        return found == records.end() ? nullptr : &found->second;
    }
    // Definitions are keyed by the bare animation name, unlike recipes, which are keyed by path.
    // Null means not defined; the pointer has the same short life as Recipe's.
    static const AssetVars::AnimResInfo* Definition(const std::wstring& name) {
        const auto& cache = *Sys().assets.Animations.getCurVal(true);
        const auto found = cache.find(name);
        return found == cache.end() ? nullptr : &found->second;
    }
    // The numbered files of walk_01..walk_10 that are pooled.
    static std::vector<int> PooledWalkFrames() {
        // Filled in ascending file number, so the result tells which frames were loaded but not
        // the order in which they play.
        std::vector<int> pooled;
        for (int i = 1; i <= 10; ++i) {
            if (Pooled(fmt::format(L"walk_{:02}.png", i))) pooled.push_back(i);
        }
        return pooled;
    }
    // Resolves the object anew on each call, so a test can keep its NObjPtr across commands and
    // rollbacks. The component is dereferenced unchecked: the object must have one.
    static CSpriteAnimationCtrl& Animation(const NObjPtr& obj) {
        return *Current(obj).GetComponent<CSpriteAnimationCtrl>();
    }
    // One tick of `ms` for the object's animation.
    static void Tick(const NObjPtr& obj, double ms) {
        // Milliseconds to nanoseconds: a tick of 100 adds 100,000,000. The order matters: the
        // clock moves, then the time manager takes the frame, then the animation updates;
        // otherwise the animation would not see this tick's time.
        g_now += static_cast<std::int64_t>(ms * 1'000'000.0);
        CTimeMgr::GetInstance().AddUpdateFrame();
        Animation(obj).Update();
    }
};

// ---- runtime textures ----

TEST_F(CmdHandlerEffectsTest, RectanglesAreRecordedWithTheWholeLineAndBuiltAgainAfterARelease) {
    ASSERT_EQ(Run(L"textureCreateRect black 1280 720 #000000"), CommandResult::success);
    // The colour may be one hex token or four separate numbers, the last being alpha; the record
    // keeps whichever form was written.
    ASSERT_EQ(Run(L"textureCreateRect half 64 64 255 0 0 128"), CommandResult::success);
    ASSERT_TRUE(Recipe(L"black"));
    EXPECT_EQ(*Recipe(L"black"), (Tokens{L"textureCreateRect", L"black", L"1280", L"720", L"#000000"}));
    EXPECT_EQ(*Recipe(L"half"), (Tokens{L"textureCreateRect", L"half", L"64", L"64", L"255", L"0", L"0", L"128"}));
    EXPECT_EQ(Textures().GetPooled(Image(L"black"))->getSize(), (CoreMath::Vector2<int>{1280, 720}));
    const auto half = Textures().GetPooled(Image(L"half"))->getPixel({3, 3});
    ASSERT_TRUE(half);
    EXPECT_EQ(*half, CoreMath::Colour(255, 0, 0, 128));

    // After a forced release the texture is built again from its record.
    Textures().ReleaseUnused(true);
    // Nothing here holds on to the texture: the checks above used it for one expression only and
    // kept just a pixel value.
    EXPECT_FALSE(Pooled(L"half"));
    const auto rebuilt = Textures().GetResource(Image(L"half"), StreamLifetime::temporary);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->getSize(), (CoreMath::Vector2<int>{64, 64}));
    // The alpha of 128 has to survive the rebuild, so the colour really comes from the recorded
    // tokens.
    EXPECT_EQ(*rebuilt->getPixel({0, 0}), CoreMath::Colour(255, 0, 0, 128));

    // A size no texture can have is refused and nothing is recorded.
    log.Clear();
    EXPECT_EQ(Run(L"textureCreateRect huge 99999999 4 #FF0000"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"texture size refused"));
    EXPECT_FALSE(Recipe(L"huge"));
    // The size is valid here, so the refusal can only come from the colour, whose G is no hex
    // digit.
    EXPECT_EQ(Run(L"textureCreateRect bad 4 4 #GG0000"), CommandResult::failed);
    EXPECT_FALSE(Recipe(L"bad"));
}

TEST_F(CmdHandlerEffectsTest, ComposedTexturesAreRefusedBeforeAnythingIsRecorded) {
    struct Case {
        std::wstring line;
        CommandResult result;
        std::wstring logged;
    };
    // Offset indices count the tokens after the texture name from 0: base.png is 0, eyes.png 1,
    // its offsets 2 and 3. A pair is refused as a whole, so "forty 30" reports 2 and 3 although 30
    // is a number, and a lone "40" gives the same text.
    const Case cases[] = {
        {L"textureCreate face base.png eyes.png forty 30", CommandResult::failed,
         L"[CreateKmrCustomTexture] no valid offset for indices: 2 3"},
        {L"textureCreate face base.png eyes.png 40", CommandResult::failed,
         L"[CreateKmrCustomTexture] no valid offset for indices: 2 3"},
        {L"textureCreate face missing.png eyes.png 0 0", CommandResult::failed, L"missing.png"},
        // Every refusal says why, the ones without a builder message of their own included.
        {L"textureCreate face base.png", CommandResult::failed,
         L"[overlayTexture] cannot compose over /images/base.png: the renderer is not running"},
        {L"textureCreate face base.png eyes.png 1 2", CommandResult::failed,
         L"[overlayTexture] cannot compose over /images/base.png: the renderer is not running"},
        {L"textureCreateRect face four 4 #000000", CommandResult::failed,
         L"texture size is not a number: 'textureCreateRect face four 4 #000000'"},
        {L"textureCreateRect face 4 4 #GG0000", CommandResult::failed,
         L"texture colour is missing or malformed: 'textureCreateRect face 4 4 #GG0000'"},
        // Names that would leave Images/ or are no name at all.
        {L"textureCreate \"\" base.png", CommandResult::failed, L"invalid texture name: '\"\"' (refused: the name is empty)"},
        {L"textureCreate ../face base.png", CommandResult::failed, L"invalid texture name: '../face'"},
        {L"textureCreate a/../../face base.png", CommandResult::failed, L"invalid texture name: 'a/../../face'"},
        {L"textureCreate /face base.png", CommandResult::failed, L"invalid texture name: '/face' (refused: it is an absolute path)"},
        {L"textureCreate c:face base.png", CommandResult::failed, L"invalid texture name: 'c:face'"},
        {L"textureCreate a\\face base.png", CommandResult::failed, L"(refused: it has a backslash)"},
        {L"textureCreateRect ../black 4 4 #000000", CommandResult::failed, L"invalid texture name: '../black'"},
        // A recipe that names its own texture, directly or through another recipe.
        {L"textureCreate face face eyes.png 0 0", CommandResult::failed,
         L"cannot create custom texture: '/images/face'. its images reach the texture itself (through '/images/face')"},
        {L"textureCreate face base.png mid 0 0", CommandResult::failed,
         L"cannot create custom texture: '/images/face'. its images reach the texture itself (through '/images/mid')"},
    };
    // Planted straight into the records, because composing cannot succeed without a renderer. It
    // makes mid from eyes.png with face laid over it, so a face that uses mid closes a circle:
    // face, mid, face.
    Sys().assets.CustomTextures.getCurValForWrite().Write()[L"/images/mid"] = {L"eyes.png", L"face", L"1", L"1"};
    for (const Case& c : cases) {
        // Cleared per case, or a message from an earlier line could satisfy this one.
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << c.line;
        EXPECT_TRUE(log.Contains(c.logged)) << c.line << "\n" << log.Text();
        EXPECT_FALSE(Recipe(L"face")) << c.line;
    }
    // Just the planted mid may remain. The count also catches records filed under another name,
    // such as an empty one or ../face, which the lookup of face would miss.
    EXPECT_EQ(Sys().assets.CustomTextures.getCurVal(true)->size(), 1u);
}

TEST_F(CmdHandlerEffectsTest, AScriptLineWaitsForTheImagesOfItsRecipe) {
    // These two settings make the difference: the same line without them fails at once in the
    // refusals test above. Here the fetch comes before the offsets are judged, so the bad "forty"
    // shows up only after the images are in.
    test::SetPlayMode(true);
    parseType = 0;
    EXPECT_EQ(Run(L"textureCreate face base.png eyes.png forty 30"), CommandResult::wait_threaded_resource_fetch);
    EXPECT_FALSE(Recipe(L"face"));
    EXPECT_EQ(RunFetching(L"textureCreate face base.png eyes.png forty 30"), CommandResult::failed);
}

TEST_F(CmdHandlerEffectsTest, AnImageNameIsExpandedOnceBeforeItIsFetched) {
    // The variable's value still holds braces: it names that file, not the one they expand to.
    // Paths expand as the core has them expand.
    FoundationHooks hooks = GetFoundationHooks();
    // With this hook a path that passes through expansion a second time really would turn
    // b{{n}}.png into b1.png, so a double expansion cannot go unnoticed.
    hooks.expandScriptText = [](const std::wstring& text) { return CVarParserMgr::GetInstance().GetExpanded(text); };
    SetFoundationHooks(hooks);
    WriteImage("b{{n}}.png", 4, 4);
    // The wrong file exists as well, so a double expansion would pool it and be caught by the last
    // check instead of ending as a missing file.
    WriteImage("b1.png", 4, 4);
    ASSERT_EQ(Run(L"var n = 1"), CommandResult::success);
    // Joined from pieces so that the line itself contains no complete {{n}}, which would be
    // replaced by 1 when the line is read. "b{" + "{n}" + "}" yields b{{n}}.
    ASSERT_EQ(Run(L"var part = \"b{\" + \"{n}\" + \"}\""), CommandResult::success);
    ASSERT_EQ(Value(L"part"), L"b{{n}}");
    test::SetPlayMode(true);
    parseType = 0;
    // Unexpanded, as from the main parser's script: the handler's own expansion is the only one.
    ParseInfo info;
    info.tokens = {L"textureCreate", L"face", L"{{part}}.png"};
    info.line = JoinTokens(info.tokens);
    info.source_parser_unique_id = 0;
    // Dispatched once: the request for a fetch is enough, since the pool then shows which file was
    // asked for.
    EXPECT_EQ(DispatchCommand(info), CommandResult::wait_threaded_resource_fetch) << log.Text();
    WaitForFetches();
    EXPECT_TRUE(Pooled(L"b{{n}}.png"));
    EXPECT_FALSE(Pooled(L"b1.png"));
}

TEST_F(CmdHandlerEffectsTest, TheSameRecipeAgainKeepsTheTextureAnObjectShows) {
    SetLine(2);
    ASSERT_EQ(Run(L"textureCreateRect dot 4 4 #FF0000"), CommandResult::success);
    // Kept for comparison: equality with it tells the same texture from a new one with equal
    // content.
    const auto first = Textures().GetPooled(Image(L"dot"));
    SetLine(3);
    ASSERT_EQ(Run(L"cg pic dot 0 0 0"), CommandResult::success);

    // The line read again (a replay, the editor reading the script again) keeps the texture.
    SetLine(2);
    log.Clear();
    EXPECT_EQ(Run(L"textureCreateRect dot 4 4 #FF0000"), CommandResult::success);
    EXPECT_EQ(Textures().GetPooled(Image(L"dot")), first);
    // Rolled back before the recipe, the replay finds the texture built from it.
    SetLine(1);
    EXPECT_FALSE(Recipe(L"dot"));
    EXPECT_EQ(Run(L"textureCreateRect dot 4 4 #FF0000"), CommandResult::success);
    EXPECT_EQ(Textures().GetPooled(Image(L"dot")), first);
    EXPECT_TRUE(Recipe(L"dot"));

    // Another recipe under the name while the object shows it is refused.
    log.Clear();
    EXPECT_EQ(Run(L"textureCreateRect dot 8 8 #FF0000"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"cannot create custom texture: '/images/dot'. previous creation still in use"));
    // The refused line must leave the earlier record whole, or a rebuild after a release would
    // give an 8 x 8 texture.
    EXPECT_EQ(*Recipe(L"dot"), (Tokens{L"textureCreateRect", L"dot", L"4", L"4", L"#FF0000"}));
}

TEST_F(CmdHandlerEffectsTest, ARecipeRollsBackWithItsLine) {
    SetLine(4);
    ASSERT_EQ(Run(L"textureCreateRect dot 4 4 #FF0000"), CommandResult::success);
    SetLine(7);
    ASSERT_EQ(Run(L"textureCreateRect dot2 4 4 #00FF00"), CommandResult::success);
    SetLine(5);
    EXPECT_TRUE(Recipe(L"dot"));
    EXPECT_FALSE(Recipe(L"dot2"));
    SetLine(3);
    EXPECT_FALSE(Recipe(L"dot"));
}

// ---- animation definitions ----

TEST_F(CmdHandlerEffectsTest, FrameListsAreStoredAsTheLineGivesThem) {
    struct Case {
        std::wstring line;
        CommandResult result;
        Tokens stored;
        bool light = false;
    };
    // Stored tokens keep durations as written ("50*2" is not worked out), give images their
    // /images/ path and drop the trailing keywords. The number after the name is checked against
    // the frame count: with two frames 2 passes and 3 does not. Malformed lines give
    // invalid_tokens; a broken duration formula or an unfit image gives failed.
    const Case cases[] = {
        {L"animation walk 1 a.png 100 b.png 100", CommandResult::success,
         {L"1", L"/images/a.png", L"100", L"/images/b.png", L"100"}},
        {L"animation walk 1 x3 a.png 100 b.png 100 0", CommandResult::success,
         {L"1", L"x3", L"/images/a.png", L"100", L"/images/b.png", L"100", L"0"}},
        {L"animation walk 2 a.png 50*2 b.png 100 forever cacheLight", CommandResult::success,
         {L"2", L"/images/a.png", L"50*2", L"/images/b.png", L"100"}, true},
        // The last token on an image position must be the blend switch.
        {L"animation walk 1 a.png 100 b.png", CommandResult::invalid_tokens, {}},
        // In the other order only "forever" is taken; "cacheLight" is then no blend switch.
        {L"animation walk 1 a.png 100 b.png 100 cacheLight forever", CommandResult::invalid_tokens, {}},
        {L"animation walk one a.png 100 b.png 100", CommandResult::invalid_tokens, {}},
        {L"animation walk 3 a.png 100 b.png 100", CommandResult::invalid_tokens, {}},
        {L"animation walk 1.5 a.png 100 b.png 100", CommandResult::invalid_tokens, {}},
        {L"animation walk 1 a.png 100+ b.png 100", CommandResult::failed, {}},
        {L"animation walk 1 a.png 100 big.png 100", CommandResult::failed, {}},
        {L"animation walk 1 a.png 100 missing.png 100", CommandResult::failed, {}},
    };
    for (const Case& c : cases) {
        // A refused line leaves an existing definition in place, so without this a walk from an
        // earlier case would still be found after a refusal.
        Sys().assets.Animations.getCurValForWrite().Write().clear();
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << c.line;
        if (c.result != CommandResult::success) {
            EXPECT_FALSE(Definition(L"walk")) << c.line;
            continue;
        }
        ASSERT_TRUE(Definition(L"walk")) << c.line;
        EXPECT_EQ(Definition(L"walk")->type, 0);
        EXPECT_EQ(Definition(L"walk")->tokens, c.stored) << c.line;
        EXPECT_EQ(Definition(L"walk")->cacheLight, c.light) << c.line;
    }
    // Run once more for its message, because the loop clears the log and its last case fails for a
    // different reason.
    Run(L"animation walk 1 a.png 100 big.png 100");
    EXPECT_TRUE(log.Contains(L"animation textures are not of same size"));
}

TEST_F(CmdHandlerEffectsTest, RuntimeTextureFramesAreNeitherFetchedNorSizeChecked) {
    // 8 x 8 against the 4 x 4 of a.png: two image files with these sizes would be refused.
    ASSERT_EQ(Run(L"textureCreateRect dot 8 8 #FFFFFF"), CommandResult::success);
    Textures().ReleaseUnused(true);
    ASSERT_FALSE(Pooled(L"dot"));
    test::SetPlayMode(true);
    parseType = 0;
    // With dot released, the wait is for a.png alone; the last check shows that dot was not even
    // built along the way.
    EXPECT_EQ(Run(L"animation blink 1 dot 100 a.png 100"), CommandResult::wait_threaded_resource_fetch);
    ASSERT_EQ(RunFetching(L"animation blink 1 dot 100 a.png 100"), CommandResult::success);
    EXPECT_EQ(Definition(L"blink")->tokens, (Tokens{L"1", L"/images/dot", L"100", L"/images/a.png", L"100"}));
    EXPECT_FALSE(Pooled(L"dot"));
}

TEST_F(CmdHandlerEffectsTest, LightCachingDropsDecodedFramesAndForeverPinsThem) {
    // Puts the frame into the pool beforehand, so that its absence afterwards is the command's
    // doing. The line also says forever, and cacheLight wins over it.
    Textures().GetResource(Image(L"a.png"), StreamLifetime::temporary);
    ASSERT_TRUE(Pooled(L"a.png"));
    ASSERT_EQ(Run(L"animation light 1 a.png 100 b.png 100 forever cacheLight"), CommandResult::success);
    EXPECT_FALSE(Pooled(L"a.png"));
    EXPECT_FALSE(Pooled(L"b.png"));

    // Pooled before for a while only, the frames are kept from now on.
    Textures().GetResource(Image(L"a.png"), StreamLifetime::temporary);
    ASSERT_EQ(Run(L"animation kept 1 a.png 100 b.png 100 forever"), CommandResult::success);
    EXPECT_FALSE(Definition(L"kept")->cacheLight);
    // An unforced release spares the pinned frames; the forced one below takes them too, which
    // also gives the plain case a pool without them.
    Textures().ReleaseUnused(false);
    EXPECT_TRUE(Pooled(L"a.png"));
    EXPECT_TRUE(Pooled(L"b.png"));
    Textures().ReleaseUnused(true);
    EXPECT_FALSE(Pooled(L"a.png"));

    // Without either, nothing stays.
    ASSERT_EQ(Run(L"animation plain 1 a.png 100 b.png 100"), CommandResult::success);
    Textures().ReleaseUnused(false);
    EXPECT_FALSE(Pooled(L"a.png"));
}

TEST_F(CmdHandlerEffectsTest, NumberedFramesWalkOnceAndAreBounded) {
    struct Case {
        std::wstring numbers;  // first last start end step
        CommandResult result;
        std::vector<int> frames;
    };
    // Trace of "1 10 8 3 2": start at 8, then 10; 12 is past the last number, so counting resumes
    // at the first, 1, then 3, the end. The overshoot is not carried over, or it would resume at
    // 2. The step may be at most the number of files in the range: 10 passes for 1 to 10 and 11 is
    // refused.
    const Case cases[] = {
        {L"1 10 8 3 2", CommandResult::success, {1, 3, 8, 10}},
        {L"1 10 2 9 3", CommandResult::success, {2, 5, 8}},
        // Wraps once only: 10, 1, 3, 5, 7, 9 and no second pass.
        {L"1 10 10 9 2", CommandResult::success, {1, 3, 5, 7, 9, 10}},
        // A step of the whole range: 8, then 1 after the wrap.
        {L"1 10 8 3 10", CommandResult::success, {1, 8}},
        {L"5 5 5 5 1", CommandResult::success, {5}},
        {L"1 10 8 3 11", CommandResult::invalid_tokens, {}},
        {L"1 10 8 3 0", CommandResult::invalid_tokens, {}},
        {L"5 4 5 4 1", CommandResult::invalid_tokens, {}},
        {L"2 10 1 3 1", CommandResult::invalid_tokens, {}},
        {L"1 10 3 11 1", CommandResult::invalid_tokens, {}},
        {L"1 10 3 x 1", CommandResult::invalid_tokens, {}},
    };
    for (const Case& c : cases) {
        // Has to be forced, since the frames of the case before were pinned by forever and would
        // be counted again.
        Textures().ReleaseUnused(true);
        Sys().assets.Animations.getCurValForWrite().Write().clear();
        // The keyword makes the command load its frames, so the pool reveals which numbers the
        // walk reached. Refused lines must load none.
        const std::wstring line = L"animationEx walk 1 walk_{:02}.png " + c.numbers + L" 100 forever";
        EXPECT_EQ(Run(line), c.result) << line;
        EXPECT_EQ(PooledWalkFrames(), c.frames) << line;
        EXPECT_EQ(Definition(L"walk") != nullptr, c.result == CommandResult::success) << line;
    }
}

TEST_F(CmdHandlerEffectsTest, NumberedDefinitionsKeepTheirTokensAndCapTheirLength) {
    // The file pattern is stored unformatted and without a path, and the duration keeps its
    // "12fps" form; forever and cacheLight are taken off the end.
    ASSERT_EQ(Run(L"animationEx walk 1 x2 walk_{:02d}.png 1 10 1 10 1 12fps 0 forever cacheLight"),
              CommandResult::success);
    EXPECT_EQ(Definition(L"walk")->type, 1);
    EXPECT_EQ(Definition(L"walk")->tokens,
              (Tokens{L"1", L"x2", L"walk_{:02d}.png", L"1", L"10", L"1", L"10", L"1", L"12fps", L"0"}));
    EXPECT_TRUE(Definition(L"walk")->cacheLight);
    // The keywords may not take the duration's place.
    EXPECT_EQ(Run(L"animationEx short 1 walk_{:02}.png 1 10 1 10 1 forever"), CommandResult::invalid_tokens);

    // Exactly the limit still passes. SetUp writes no f_ images, so without forever this
    // definition goes through with its frames unread.
    ASSERT_EQ(Run(L"animationEx most 1 f_{}.png 1 10000 1 10000 1 100"), CommandResult::success);
    log.Clear();
    EXPECT_EQ(Run(L"animationEx huge 1 f_{}.png 1 99999999 1 99999999 1 100"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"animation 'huge' lists more than 10000 frames"));
    EXPECT_FALSE(Definition(L"huge"));
}

TEST_F(CmdHandlerEffectsTest, SheetsMustHoldTheirCellsWhenTheImageIsRead) {
    test::SetPlayMode(true);
    parseType = 0;
    // The start is given in cells: column 2, row 0. Three cells to the right end at column 5, and
    // 5 x 64 = 320 exceeds the width of 256; two end at 4 x 64 = 256 and fit. That cannot be
    // judged until the image is read, hence the wait first.
    EXPECT_EQ(Run(L"animationSheet run 1 sheet.png 64 64 2 0 horizontal 3 100"),
              CommandResult::wait_threaded_resource_fetch);
    WaitForFetches();
    log.Clear();
    EXPECT_EQ(Run(L"animationSheet run 1 sheet.png 64 64 2 0 horizontal 3 100"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"texture size: (256, 128) smaller than defined parameters"));
    EXPECT_FALSE(Definition(L"run"));
    EXPECT_EQ(Run(L"animationSheet run 1 sheet.png 64 64 2 0 horizontal 2 100"), CommandResult::success);
    EXPECT_EQ(Run(L"animationSheet up 1 x2 sheet.png 64 64 0 0 vertical 2 100 0"), CommandResult::success);
    // The same sum downwards: row 1 plus two cells is 3 x 64 = 192, more than the height of 128.
    EXPECT_EQ(Run(L"animationSheet tall 1 sheet.png 64 64 0 1 vertical 2 100"), CommandResult::failed);
    // A sheet's image name is stored as written, while the frames of a plain animation line get
    // their /images/ path.
    EXPECT_EQ(Definition(L"up")->tokens,
              (Tokens{L"1", L"x2", L"sheet.png", L"64", L"64", L"0", L"0", L"vertical", L"2", L"100", L"0"}));
    EXPECT_EQ(Definition(L"up")->type, 2);

    // One fault per line: an unknown direction, a cell height that is no number, a word in the
    // place of the blend switch, and a missing duration.
    for (const wchar_t* line : {L"animationSheet bad 1 sheet.png 64 64 0 0 sideways 2 100",
                                L"animationSheet bad 1 sheet.png 64 x 0 0 vertical 2 100",
                                L"animationSheet bad 1 sheet.png 64 64 0 0 vertical 2 100 blend",
                                L"animationSheet bad 1 x2 sheet.png 64 64 0 0 vertical 2"}) {
        EXPECT_EQ(Run(line), CommandResult::invalid_tokens) << line;
    }
    EXPECT_FALSE(Definition(L"bad"));

    // A missing sheet is a failed check of the handler.
    log.Clear();
    EXPECT_EQ(RunFetching(L"animationSheet gone 1 gone.png 64 64 0 0 vertical 1 100"), CommandResult::failed);
    EXPECT_FALSE(Definition(L"gone"));
}

TEST_F(CmdHandlerEffectsTest, SheetsFromOtherLinesAreStoredUnreadAndKeepLightCaching) {
    // With this parse type the sheet is not opened: a missing image and three cells of unknown fit
    // are accepted, and the log does not mention the file.
    parseType = 1;
    ASSERT_EQ(Run(L"animationSheet run 1 missing.png 64 64 0 0 horizontal 3 100"), CommandResult::success);
    EXPECT_FALSE(log.Contains(L"missing.png"));
    EXPECT_FALSE(Definition(L"run")->cacheLight);

    ASSERT_EQ(Run(L"animation run 1 a.png 100 b.png 100 forever cacheLight"), CommandResult::success);
    // The line has no cacheLight of its own; the flag comes from the definition it replaces, while
    // the type changes from 0 to 2.
    ASSERT_EQ(Run(L"animationSheet run 1 sheet.png 64 64 0 0 horizontal 3 100"), CommandResult::success);
    EXPECT_EQ(Definition(L"run")->type, 2);
    EXPECT_TRUE(Definition(L"run")->cacheLight);
}

TEST_F(CmdHandlerEffectsTest, DefinitionsRollBackWithTheirLine) {
    SetLine(5);
    ASSERT_EQ(Run(L"animation walk 1 a.png 100 b.png 100"), CommandResult::success);
    SetLine(8);
    ASSERT_EQ(Run(L"animation walk 0 b.png 100 a.png 100"), CommandResult::success);
    EXPECT_EQ(Definition(L"walk")->tokens[0], L"0");
    SetLine(9);
    EXPECT_EQ(Run(L"animation walk 1 a.png 100 big.png 100"), CommandResult::failed);
    EXPECT_EQ(Definition(L"walk")->tokens[0], L"0");
    SetLine(6);
    EXPECT_EQ(Definition(L"walk")->tokens[0], L"1");
    SetLine(4);
    EXPECT_FALSE(Definition(L"walk"));
}

// ---- playback control ----

TEST_F(CmdHandlerEffectsTest, PauseStopsAtOnceOrAtItsFrameAndPlayGoesOnOrJumps) {
    ASSERT_EQ(Run(L"animationEx walk 1 walk_{:02}.png 1 10 1 10 1 100"), CommandResult::success);
    ASSERT_EQ(Run(L"cg hero walk 0 0 0"), CommandResult::success);
    const NObjPtr hero = Find(L"hero");
    ASSERT_TRUE(Animation(hero).IsAnimation());
    // A frame lasts 100 ms, so one such tick moves one frame, from index 0 to 1.
    Tick(hero, 100);
    ASSERT_EQ(Animation(hero)._data.frame_idx, 1);

    // Stops where it is.
    ASSERT_EQ(Run(L"animationPause hero"), CommandResult::success);
    // Three ticks would have reached frame 4 if the animation were still running.
    for (int i = 0; i < 3; ++i) Tick(hero, 100);
    EXPECT_EQ(Animation(hero)._data.frame_idx, 1);

    // Runs on to frame 4 and stops there.
    ASSERT_EQ(Run(L"animationPause hero 4"), CommandResult::success);
    // More ticks than needed: from 1 it takes three to reach 4, and running on would end at 7. The
    // paused animation had to start moving again to get there.
    for (int i = 0; i < 6; ++i) Tick(hero, 100);
    EXPECT_EQ(Animation(hero)._data.frame_idx, 4);
    EXPECT_FALSE(Animation(hero)._data.play_animation);

    ASSERT_EQ(Run(L"animationPlay hero"), CommandResult::success);
    // Goes on by a single frame, from 4 to 5: the ticks spent standing still are not made up for.
    Tick(hero, 100);
    EXPECT_EQ(Animation(hero)._data.frame_idx, 5);
    EXPECT_TRUE(Animation(hero)._data.play_animation);

    ASSERT_EQ(Run(L"animationPlay hero 8"), CommandResult::success);
    // Checked without a tick, since the jump takes effect within the command.
    EXPECT_EQ(Animation(hero)._data.frame_idx, 8);

    // A frame the animation does not have: logged, the line still succeeds.
    log.Clear();
    // The animation has ten frames, so index 40 does not exist and the current frame stays.
    EXPECT_EQ(Run(L"animationPlay hero 40"), CommandResult::success);
    EXPECT_TRUE(log.Contains(L"cannot update animation to idx: 40"));
    EXPECT_EQ(Animation(hero)._data.frame_idx, 8);
    // Names that select nothing are no failure either.
    EXPECT_EQ(Run(L"animationPause nobody"), CommandResult::success);
}

TEST_F(CmdHandlerEffectsTest, PlaybackChangesRollBackWithTheirLine) {
    SetLine(1);
    ASSERT_EQ(Run(L"animationEx walk 1 walk_{:02}.png 1 10 1 10 1 100"), CommandResult::success);
    ASSERT_EQ(Run(L"cg hero walk 0 0 0"), CommandResult::success);
    const NObjPtr hero = Find(L"hero");
    SetLine(3);
    ASSERT_EQ(Run(L"animationPause hero"), CommandResult::success);
    EXPECT_FALSE(Animation(hero)._data.play_animation);
    SetLine(2);
    EXPECT_TRUE(Animation(hero)._data.play_animation);
}

} // namespace
} // namespace kmr
