// image, imageQuality, imageDefaultQuality and blendMode on a scene without GL: which picture,
// filtering and blend state the targets' versions at the line hold, what a waiting "." line and
// a background fetch do to them, and rollback.

#include <GLES3/gl3.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "ObjectCommandWorld.h"
#include "commands/CmdHandlerRenderState.h"
#include "foundation/StreamLoadMgr.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/Texture.h"
#include "support/FetchWait.h"

namespace kmr {
namespace {

class CmdHandlerRenderStateTest : public test::ObjectCommandWorld {
protected:
    void SetUp() override {
        ObjectCommandWorld::SetUp();
        WriteImage("a.png", 4, 4);
        WriteImage("b.png", 4, 4);
        WriteImage("c.png", 4, 4);
        WriteImage("big.png", 8, 8);
        WriteImage("wipe.png", 4, 4);
        WriteImage("wipe2.png", 4, 4);
        ASSERT_EQ(Run(L"cg pic a.png 0 0 0"), CommandResult::success);
        ASSERT_EQ(Run(L"cg pic2 a.png 0 0 0"), CommandResult::success);
        ASSERT_EQ(Run(L"empty box 0 0 0"), CommandResult::success);
        // The main parser is the one parsing the lines, as when it reads its script.
        CParserMgr::GetInstance().SetParserIndex(0);
        log.Clear();
    }

    static CSpriteAnimationCtrl& Picture(const wchar_t* name) {
        return *Current(Find(name)).GetComponent<CSpriteAnimationCtrl>();
    }
    // The project path of the texture the object shows now.
    static std::wstring Shown(const wchar_t* name) { return Picture(name)._texture->getFilepath().GetFilepath(); }
    static bool Fading(const wchar_t* name) { return Picture(name)._image_transition_info._is_image_transition; }
    static const BlendMode& Blend(const wchar_t* name) { return Current(Find(name)).GetComponent<CRenderable>()->blendMode; }

    static void WaitForFetches() { test::WaitForFetches(); }
    int Count(const std::wstring& part) {
        const std::wstring text = log.Text();
        int n = 0;
        for (auto at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
};

TEST_F(CmdHandlerRenderStateTest, ImageSwapsAtOnceOrFadesAndARefusalChangesNothing) {
    // Edit mode: at once, whatever the duration.
    ASSERT_EQ(Run(L"image pic b.png 400"), CommandResult::success);
    EXPECT_EQ(Shown(L"pic"), L"/images/b.png");
    EXPECT_FALSE(Fading(L"pic"));

    test::SetPlayMode(true);
    ASSERT_EQ(Run(L"image pic c.png 400 wipe.png"), CommandResult::success);
    EXPECT_TRUE(Fading(L"pic"));
    EXPECT_EQ(Picture(L"pic")._image_transition_info.dest_texture_name_in_images, L"c.png");
    EXPECT_EQ(Picture(L"pic")._image_transition_info.alpha_texture_name_in_images, L"wipe.png");
    EXPECT_EQ(Picture(L"pic")._data.frame_duration_ms, 400);
    EXPECT_TRUE(Picture(L"pic").GetAlphaTransitionTexture());

    // Another size cannot fade: reported by the picture, and the object keeps what it showed.
    log.Clear();
    EXPECT_EQ(Run(L"image pic2 big.png 400"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"texture sizes not equal")) << log.Text();
    EXPECT_EQ(Shown(L"pic2"), L"/images/a.png");
    EXPECT_FALSE(Fading(L"pic2"));

    // No image after the targets.
    EXPECT_EQ(RunTokens({L"image", L"pic,", L"pic2"}), CommandResult::invalid_tokens);
    // A target without a picture is passed over.
    EXPECT_EQ(Run(L"image box b.png"), CommandResult::success);
}

TEST_F(CmdHandlerRenderStateTest, ASyncLineFadesEveryTargetAndWaitsOnTheFirstOnly) {
    test::SetPlayMode(true);
    Main().setParserState(ParserState::TRY_WAIT_CMDFIN);
    ASSERT_EQ(Run(L"image pic, pic2 b.png 300"), CommandResult::success) << log.Text();
    EXPECT_EQ(Main().getParserState(), ParserState::WAIT_CMDFIN);
    EXPECT_TRUE(Fading(L"pic"));
    EXPECT_TRUE(Fading(L"pic2"));
    EXPECT_TRUE(Picture(L"pic")._image_transition_info.sync_cmd);
    EXPECT_FALSE(Picture(L"pic2")._image_transition_info.sync_cmd);
    EXPECT_FALSE(log.Contains(L"FAILED CHECK"));
}

TEST_F(CmdHandlerRenderStateTest, ImageWaitsForBothFetchesBeforeChangingAnything) {
    test::SetPlayMode(true);
    parseType = 0;
    // The new image first, then the alpha image: each run that waits leaves the object alone.
    int waits = 0;
    CommandResult result = CommandResult::wait_threaded_resource_fetch;
    for (; waits < 5 && result == CommandResult::wait_threaded_resource_fetch; ++waits) {
        result = Run(L"image pic b.png 300 wipe.png");
        if (result != CommandResult::wait_threaded_resource_fetch) break;
        EXPECT_EQ(Shown(L"pic"), L"/images/a.png");
        EXPECT_FALSE(Fading(L"pic"));
        WaitForFetches();
    }
    EXPECT_EQ(waits, 2);
    ASSERT_EQ(result, CommandResult::success);
    EXPECT_TRUE(Fading(L"pic"));

    // A duration that is no number swaps at once; the alpha image is still read after it.
    EXPECT_EQ(Run(L"image pic2 b.png soft wipe2.png"), CommandResult::wait_threaded_resource_fetch);
    EXPECT_EQ(Shown(L"pic2"), L"/images/a.png");
    WaitForFetches();
    ASSERT_EQ(Run(L"image pic2 b.png soft wipe2.png"), CommandResult::success);
    EXPECT_EQ(Shown(L"pic2"), L"/images/b.png");
    EXPECT_FALSE(Fading(L"pic2"));
}

TEST_F(CmdHandlerRenderStateTest, ImageShowsADefinedAnimationAndRollsBack) {
    ASSERT_EQ(Run(L"animation walk 1 b.png 100 c.png 100"), CommandResult::success);
    SetLine(9);
    ASSERT_EQ(Run(L"image pic walk"), CommandResult::success);
    EXPECT_TRUE(Picture(L"pic").IsAnimation());
    EXPECT_EQ(Picture(L"pic").GetAnimName(), L"walk");
    EXPECT_EQ(Shown(L"pic"), L"/images/b.png");

    SetLine(5);
    EXPECT_FALSE(Picture(L"pic").IsAnimation());
    EXPECT_EQ(Shown(L"pic"), L"/images/a.png");
}

TEST_F(CmdHandlerRenderStateTest, QualityPerObjectAndAsTheDefault) {
    struct Case {
        const wchar_t* line;
        bool smooth;
    };
    // The default is smooth: 0 forces sharp on the object, any other number smooth.
    const Case cases[] = {
        {L"imageQuality pic 0", false},
        {L"imageQuality pic -1", true},
        {L"imageQuality pic 0.7", false},
        {L"imageQuality pic 2", true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(c.line), CommandResult::success) << NHelper::WStringToUtf8(c.line);
        EXPECT_EQ(Picture(L"pic")._data.texture_smooth, c.smooth) << NHelper::WStringToUtf8(c.line);
        EXPECT_EQ(Picture(L"pic").GetCurrentTextureInfo().texture->isSmooth(), c.smooth);
    }
    EXPECT_EQ(Run(L"imageQuality box 1"), CommandResult::success);
    EXPECT_EQ(Run(L"imageQuality pic soft"), CommandResult::invalid_tokens);
    EXPECT_EQ(RunTokens({L"imageQuality", L"pic,", L"pic2"}), CommandResult::invalid_tokens);

    // The default: above 0 smooth, else sharp (-1 too); written at the line.
    const Case defaults[] = {
        {L"imageDefaultQuality 1", true},
        {L"imageDefaultQuality -1", false},
        {L"imageDefaultQuality 5", true},
        {L"imageDefaultQuality 0", false},
    };
    SetLine(4);
    for (const Case& c : defaults) {
        ASSERT_EQ(Run(c.line), CommandResult::success) << NHelper::WStringToUtf8(c.line);
        EXPECT_EQ(Sys().assets.imageDefaultQuality.getCurVal(true) == ImageQuality::smooth, c.smooth)
            << NHelper::WStringToUtf8(c.line);
    }
    EXPECT_EQ(Run(L"imageDefaultQuality sharp"), CommandResult::invalid_tokens);
    SetLine(3);
    EXPECT_EQ(Sys().assets.imageDefaultQuality.getCurVal(true), ImageQuality::smooth);
}

TEST_F(CmdHandlerRenderStateTest, BlendNamesAreTheGlEnumerants) {
    const struct {
        const wchar_t* name;
        std::uint32_t value;
    } factors[] = {
        {L"Zero", GL_ZERO},
        {L"One", GL_ONE},
        {L"SrcColor", GL_SRC_COLOR},
        {L"OneMinusSrcColor", GL_ONE_MINUS_SRC_COLOR},
        {L"SrcAlpha", GL_SRC_ALPHA},
        {L"OneMinusSrcAlpha", GL_ONE_MINUS_SRC_ALPHA},
        {L"DstAlpha", GL_DST_ALPHA},
        {L"OneMinusDstAlpha", GL_ONE_MINUS_DST_ALPHA},
        {L"DstColor", GL_DST_COLOR},
        {L"OneMinusDstColor", GL_ONE_MINUS_DST_COLOR},
    };
    for (const auto& f : factors) EXPECT_EQ(NCommands::BlendFactorFromName(f.name), f.value);
    EXPECT_EQ(NCommands::BlendEquationFromName(L"Add"), static_cast<std::uint32_t>(GL_FUNC_ADD));
    EXPECT_EQ(NCommands::BlendEquationFromName(L"Subtract"), static_cast<std::uint32_t>(GL_FUNC_SUBTRACT));
    EXPECT_EQ(NCommands::BlendEquationFromName(L"ReverseSubtract"), static_cast<std::uint32_t>(GL_FUNC_REVERSE_SUBTRACT));
    EXPECT_FALSE(log.Contains(L"(warning)"));

    // Exact text only; the fallback says which token it replaced.
    EXPECT_EQ(NCommands::BlendFactorFromName(L"zero"), static_cast<std::uint32_t>(GL_ZERO));
    EXPECT_TRUE(log.Contains(L"unknown blend factor 'zero'"));
    EXPECT_EQ(NCommands::BlendEquationFromName(L"Max"), static_cast<std::uint32_t>(GL_FUNC_ADD));
    EXPECT_TRUE(log.Contains(L"unknown blend equation 'Max'"));
}

TEST_F(CmdHandlerRenderStateTest, BlendModeTakesAPresetOrFactorsAndEquations) {
    const std::uint32_t Add = GL_FUNC_ADD;
    struct Case {
        const wchar_t* line;
        BlendMode expected;
        int warnings;
    };
    const Case cases[] = {
        {L"blendMode pic BlendAlpha", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, Add, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, Add}, 0},
        {L"blendMode pic BlendAdd", {GL_SRC_ALPHA, GL_ONE, Add, GL_ONE, GL_ONE, Add}, 0},
        {L"blendMode pic BlendMultiply", {GL_DST_COLOR, GL_ZERO, Add, GL_DST_COLOR, GL_ZERO, Add}, 0},
        {L"blendMode pic BlendNone", {GL_ONE, GL_ZERO, Add, GL_ONE, GL_ZERO, Add}, 0},
        // One word that is no preset: the default.
        {L"blendMode pic BlendScreen", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, Add, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, Add}, 1},
        {L"blendMode pic Foo Bar", {GL_ZERO, GL_ZERO, Add, GL_ZERO, GL_ZERO, Add}, 2},
        {L"blendMode pic One OneMinusSrcColor", {GL_ONE, GL_ONE_MINUS_SRC_COLOR, Add, GL_ONE, GL_ONE_MINUS_SRC_COLOR, Add}, 0},
        {L"blendMode pic DstColor One Subtract",
         {GL_DST_COLOR, GL_ONE, GL_FUNC_SUBTRACT, GL_DST_COLOR, GL_ONE, GL_FUNC_SUBTRACT}, 0},
        // Four or five tokens: the alpha still repeats the colour.
        {L"blendMode pic One Zero ReverseSubtract SrcAlpha",
         {GL_ONE, GL_ZERO, GL_FUNC_REVERSE_SUBTRACT, GL_ONE, GL_ZERO, GL_FUNC_REVERSE_SUBTRACT}, 0},
        {L"blendMode pic One Zero Add SrcAlpha DstAlpha", {GL_ONE, GL_ZERO, Add, GL_ONE, GL_ZERO, Add}, 0},
        {L"blendMode pic SrcColor OneMinusDstColor Subtract DstAlpha OneMinusDstAlpha ReverseSubtract",
         {GL_SRC_COLOR, GL_ONE_MINUS_DST_COLOR, GL_FUNC_SUBTRACT, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
          GL_FUNC_REVERSE_SUBTRACT},
         0},
        {L"blendMode pic One One Max Zero Zero Min", {GL_ONE, GL_ONE, Add, GL_ZERO, GL_ZERO, Add}, 2},
        // A trailing screen-space keyword is no mode token.
        {L"blendMode pic One SrcAlpha allScreenSpaces", {GL_ONE, GL_SRC_ALPHA, Add, GL_ONE, GL_SRC_ALPHA, Add}, 0},
    };
    for (const Case& c : cases) {
        const std::string line = NHelper::WStringToUtf8(c.line);
        log.Clear();
        ASSERT_EQ(Run(c.line), CommandResult::success) << line;
        EXPECT_EQ(Blend(L"pic"), c.expected) << line;
        EXPECT_EQ(Count(L"(warning) blendMode"), c.warnings) << line << "\n" << NHelper::WStringToUtf8(log.Text());
    }

    // A target list that ends the line names no mode; nothing changes.
    ASSERT_EQ(Run(L"blendMode pic, pic2 BlendAdd"), CommandResult::success);
    EXPECT_EQ(Blend(L"pic2"), kBlendModeAdd);
    EXPECT_EQ(RunTokens({L"blendMode", L"pic,", L"pic2"}), CommandResult::invalid_tokens);
    EXPECT_EQ(Blend(L"pic2"), kBlendModeAdd);

    // Written at the line: a rollback brings the earlier mode back.
    SetLine(8);
    ASSERT_EQ(Run(L"blendMode pic2 BlendMultiply"), CommandResult::success);
    SetLine(7);
    EXPECT_EQ(Blend(L"pic2"), kBlendModeAdd);
}

} // namespace
} // namespace kmr
