// The wait-for-input icon of a textbox drawn for real: a picture object under the text that
// appears only once the reveal is over and the script waits for the player, and whose
// animation starts again from its first frame for each new text.

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "runtime/Clock.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "foundation/Filepath.h"
#include "objects/Image.h"
#include "render/SpriteAnimationCtrl.h"
#include "render_gl/PictureObjectGlWorld.h"
#include "render_gl/TextboxGlSupport.h"
#include "scene/LineContext.h"
#include "scene/ObjMgr.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "text/TextTestSupport.h"
#include "text/Textbox.h"
#include "script/ParserServices.h"

namespace kmr {
namespace {

constexpr float kBoxX = 4.0f;
constexpr float kBoxY = 4.0f;
// Where the icon sits in the textbox (position type 1), well away from the two glyphs.
constexpr float kIconX = 40.0f;
constexpr float kIconY = 30.0f;

std::int64_t gIconNow = 0;

class TextboxWaitIconGlTest : public test::PictureObjectGlWorld {
protected:
    const Colour kBlack{0, 0, 0, 255};
    const Colour kRed{255, 0, 0, 255};
    const Colour kGreen{0, 255, 0, 255};
    const Colour kBlue{0, 0, 255, 255};

    void SetUp() override {
        PictureObjectGlWorld::SetUp();
        if (HasFatalFailure()) return;
        if (!text_test::HaveDejaVu()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        // Play mode for the scene and for the parsers, which read it from the core's flags.
        SceneLineContext().gameplaymode = true;
        CoreHelper::CoreVars().gameplaymode = true;
        gIconNow = 1'000'000'000;
        SetClockSource([] { return gIconNow; });
        CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        CParserMgr::CreateInstance();
        RegisterScriptSeams();
        ASSERT_TRUE(CParserMgr::GetInstance().InitWithParser(
            Parser::CreateFromText(L"main.txt", NFilepath(L"Scripts/main.txt"), L"a\nb\n", 2)));
        WriteSolid("green.png", 4, 4, kGreen);
        WriteSolid("blue.png", 4, 4, kBlue);
        // A blinking icon: green, then blue, each shown long enough never to step by itself.
        Sys().assets.Animations.getCurValForWrite().Write()[L"blink"] = {
            static_cast<std::int32_t>(AnimResType::FRAME_LIST),
            {L"1", L"green.png", L"100000", L"blue.png", L"100000"},
            false};
        SetWaitIconMaker([](const std::wstring& name) { return NSprite::CreateFromExpanded(NType::cg, L"", name); });

        font = text_test::LoadDejaVu();
        ASSERT_NE(font, nullptr);
        box = test::MakeDrawnTextbox(L"tb", font, kRed, kBoxX, kBoxY);
        Sys().reading.curUseTextareaName.getCurValForWrite() = L"tb";
    }
    void TearDown() override {
        box.reset();
        font.reset();
        SetWaitIconMaker({});
        if (CParserMgr::Exists()) CParserMgr::DestroyInstance();
        RemoveScriptSeams();
        if (CObjMgr::Exists()) CObjMgr::DestroyInstance();
        SetClockSource({});
        // The remembered wait-icon text goes with the flags, as at a new engine's start.
        CoreHelper::CoreVars(true);
        PictureObjectGlWorld::TearDown();
    }

    sTextbox& State() { return box->GetState(NStateGetMethod::CURRENT); }
    Parser& Main() { return *CParserMgr::GetInstance().MainParser(); }
    CSpriteAnimationCtrl& IconPicture() {
        return Component<CSpriteAnimationCtrl>(*State().waitIcons.front().icon);
    }
    // Draws a frame `ms` after the previous one and reads the target back.
    Pixels DrawAfter(std::int64_t ms) {
        gIconNow += ms * 1'000'000;
        Clear(kBlack);
        box->PrepareFrame();
        box->Draw();
        return Pixels();
    }
    // The middle of the icon and of the i-th glyph in the target.
    static Colour IconAt(const Pixels& pixels) {
        return pixels.At(static_cast<int>(kBoxX + kIconX) + 2, static_cast<int>(kBoxY + kIconY) + 2);
    }
    Colour GlyphAt(const Pixels& pixels, std::size_t i) {
        const auto middle = test::GlyphMiddle(*box, i, kBoxX, kBoxY);
        return pixels.At(middle.x(), middle.y());
    }

    std::shared_ptr<Font> font;
    std::shared_ptr<NTextbox> box;
};

const std::wstring kTwoBlocks = L"\u2588\u2588";

TEST_F(TextboxWaitIconGlTest, TheIconShowsAfterTheRevealWhileTheScriptWaitsForThePlayer) {
    ASSERT_TRUE(State().SetWaitIcon(0, 1, L"green.png", {kIconX, kIconY}));
    ASSERT_TRUE(box->SetNewText(kTwoBlocks, true, false));
    Main().setParserState(ParserState::PARSE_FIN);

    Pixels pixels = DrawAfter(0);
    ExpectColour(IconAt(pixels), kBlack, "no icon at the start of the reveal");
    pixels = DrawAfter(1);
    ExpectColour(GlyphAt(pixels, 0), kRed, "the first letter shows");
    ExpectColour(GlyphAt(pixels, 1), kBlack, "the second does not yet");
    ExpectColour(IconAt(pixels), kBlack, "no icon during the reveal");
    // The frame that shows the last letter whole ends the reveal; the icon follows.
    pixels = DrawAfter(30);
    ExpectColour(GlyphAt(pixels, 1), kRed, "the last letter");
    ASSERT_FALSE(box->IsTextFlowing());
    pixels = DrawAfter(16);
    ExpectColour(IconAt(pixels), kGreen, "the icon once the text is shown");
    ExpectColour(GlyphAt(pixels, 0), kRed, "the text stays");

    Main().setParserState(ParserState::PARSE_CONT);
    ExpectColour(IconAt(DrawAfter(16)), kBlack, "no icon while the script reads on");
    Main().setParserState(ParserState::PARSE_FIN);
    ExpectColour(IconAt(DrawAfter(16)), kGreen, "back while it waits again");
    Sys().reading.curUseTextareaName.getCurValForWrite() = L"other";
    ExpectColour(IconAt(DrawAfter(16)), kBlack, "only the current textbox shows its icon");
    EXPECT_TRUE(Component<CNode>(*box).GetChildren().empty()) << "the icon is a child only while drawn";
}

TEST_F(TextboxWaitIconGlTest, TheIconAnimationStartsAgainForEachNewText) {
    ASSERT_TRUE(State().SetWaitIcon(0, 1, L"blink", {kIconX, kIconY}));
    ASSERT_TRUE(IconPicture().IsAnimation());
    Main().setParserState(ParserState::PARSE_FIN);
    ASSERT_TRUE(box->SetNewText(L"one", false, false));
    ExpectColour(IconAt(DrawAfter(16)), kGreen, "the first frame");

    // The animation has moved on while the player reads.
    ASSERT_TRUE(IconPicture().SetAnimationIndex(1));
    ExpectColour(IconAt(DrawAfter(16)), kBlue, "the same text keeps the frame reached");

    ASSERT_TRUE(box->SetNewText(L"two", false, false));
    ExpectColour(IconAt(DrawAfter(16)), kGreen, "a new text starts the animation again");
    EXPECT_EQ(CoreHelper::CoreVars().waitIconText, L"two");
}

} // namespace
} // namespace kmr
