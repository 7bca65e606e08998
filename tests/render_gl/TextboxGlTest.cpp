// A textbox drawn into the test window on a stepped clock: its letters appear in order, the
// outline passes of all glyphs lie under their fills, the reveal ends with the last letter
// whole, and the editor's bounding box shows only when switched on.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <GLES3/gl3.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "runtime/Clock.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "commands/CommandHandlers.h"
#include "render/BufferMgr.h"
#include "render/FaceBufferImpl.h"
#include "render/Font.h"
#include "render/FontMgr.h"
#include "render/RenderMgr.h"
#include "render/ShaderGlyphImpl.h"
#include "render/ShaderMgr.h"
#include "render/Texture.h"
#include "render_gl/GlDrawSupport.h"
#include "render_gl/GlRenderWorld.h"
#include "render_gl/TextboxGlSupport.h"
#include "platform/image.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/LineContext.h"
#include "scene/Mask.h"
#include "scene/Node.h"
#include "scene/Root.h"
#include "scene/ObjMgr.h"
#include "script/CommandMgr.h"
#include "script/CommandTable.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "text/Face.h"
#include "text/TextTestSupport.h"
#include "text/Textbox.h"
#include "world3d/CameraMgr.h"
#include "support/TestColours.h"

namespace kmr {
namespace {

using test::WindowPixels;
using Colour = CoreMath::Colour;
using test::kGreen;
using test::kRed;

constexpr test::Rgba kBlackPixel{0, 0, 0, 255};
constexpr Colour kTextboxClearColour{0, 0, 0, 255};
constexpr float kTextboxX = 8.0f;
constexpr float kTextboxY = 8.0f;

std::int64_t gTextboxNow = 0;

class TextboxGlTest : public test::GlRenderWorld {
protected:
    void SetUp() override {
        GlRenderWorld::SetUp();
        if (HasFatalFailure()) return;
        if (!text_test::HaveDejaVu()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        SceneLineContext().gameplaymode = true;
        gTextboxNow = 1'000'000'000;
        SetClockSource([] { return gTextboxNow; });
        CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        CRenderMgr::CreateInstance();
        CShaderMgr::CreateInstance();
        ASSERT_TRUE(CShaderMgr::GetInstance().Init());
        CBufferMgr::CreateInstance();
        CCameraMgr::CreateInstance(CoreHelper::Entities().pCamera);
        kmr::RegisterCameraSeams();
        CCameraMgr::GetInstance().setBackbufferSize({test::kTestWindow.x, test::kTestWindow.y});
        CCameraMgr::GetInstance().UpdateMatrices();
        font = text_test::LoadDejaVu();
        ASSERT_NE(font, nullptr);
        box = test::MakeDrawnTextbox(L"tb", font, kRed, kTextboxX, kTextboxY);
    }
    void TearDown() override {
        CFaceBufferImpl::SetRunsEnabledForTesting(true);
        box.reset();
        font.reset();
        if (CFontMgr::Exists()) CFontMgr::DestroyInstance();
        CoreHelper::CoreVars().editorBoundingBoxDisplay = false;
        CoreHelper::CoreVars().runMode = 0;
        if (CCameraMgr::Exists()) CCameraMgr::DestroyInstance();
        if (CBufferMgr::Exists()) CBufferMgr::DestroyInstance();
        if (CShaderMgr::Exists()) CShaderMgr::DestroyInstance();
        if (CRenderMgr::Exists()) CRenderMgr::DestroyInstance();
        if (CObjMgr::Exists()) CObjMgr::DestroyInstance();
        SetClockSource({});
        SceneLineContext() = {};
        GlRenderWorld::TearDown();
    }

    sTextbox& State() { return box->GetState(NStateGetMethod::CURRENT); }
    // Draws a frame `ms` after the previous one and reads the window back.
    WindowPixels DrawAfter(std::int64_t ms) {
        gTextboxNow += ms * 1'000'000;
        test::ClearWindow(kBlackPixel);
        box->PrepareFrame();
        box->Draw();
        return WindowPixels();
    }
    // The window pixel at the middle of the i-th glyph.
    // A fresh box whose letters fade in over four delays; outlined (green, shadow one pixel off)
    // or not.
    void MakeStyledBox(bool outline) {
        box = test::MakeDrawnTextbox(L"tb", font, kRed, 2.0f, 2.0f);
        State().textFlowStrength = 4;
        State().textShadow = outline ? 1 : 0;
        if (outline) {
            State().default_face.setOutlineThickness(2.0f);
            State().default_face.setShadowOffset({1, 1});
            State().default_face.setOutlineColor(kGreen);
        }
    }
    // Three lines, mixed: a gradient with alpha on every other letter and plain blue on some of
    // the rest; shown reveal_ms into their reveal (-1: whole at once).
    void ShowMixedText(bool mixed_colours, std::int64_t reveal_ms) {
        constexpr Colour kGradientTop{250, 200, 40, 255};
        constexpr Colour kGradientBottom{30, 90, 220, 200};
        ASSERT_TRUE(box->SetNewText(L"Mixed AB\ncolour Wq\nlines yz", reveal_ms >= 0, false));
        std::size_t faces = 0;
        for (const auto& line : State().lines) {
            for (const auto& face : line) {
                if (mixed_colours && faces % 2 == 1) {
                    face->GetFaceBuffer().setFillColor({kGradientTop, 0.4f, kGradientBottom});
                } else if (mixed_colours && faces % 3 == 2) {
                    face->GetFaceBuffer().setFillColor({kBlue, 1.0f, kBlue});
                }
                ++faces;
            }
        }
        ASSERT_GE(faces, 16u);
        box->PrepareFrame();  // the reveal starts here
        gTextboxNow += std::max<std::int64_t>(reveal_ms, 0) * 1'000'000;
        box->PrepareFrame();
        if (reveal_ms >= 0) {
            ASSERT_TRUE(box->IsTextFlowing()) << "some letters are still to come";
        }
    }
    // Compares two drawings pixel for pixel, reporting the first difference; also says that the
    // glyphs were drawn at all.
    static void ExpectSamePixels(const WindowPixels& expected, const WindowPixels& actual) {
        int lit = 0;
        int differing = 0;
        for (int y = 0; y < test::kTestWindow.y; ++y) {
            for (int x = 0; x < test::kTestWindow.x; ++x) {
                if (!(expected.At(x, y) == kTextboxClearColour)) ++lit;
                if (expected.At(x, y) == actual.At(x, y)) continue;
                if (differing++ == 0) ADD_FAILURE() << "first difference at " << x << "," << y;
            }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(lit, 100) << "the glyphs were drawn";
    }

    Colour Middle(const WindowPixels& pixels, std::size_t i) {
        const auto middle = test::GlyphMiddle(*box, i, kTextboxX, kTextboxY);
        return pixels.At(middle.x(), middle.y());
    }

    std::shared_ptr<Font> font;
    std::shared_ptr<NTextbox> box;
};

const std::wstring kThreeBlocks = L"\u2588\u2588\u2588";

TEST_F(TextboxGlTest, LettersAppearInOrderAndTheRevealEndsWithTheLast) {
    ASSERT_TRUE(box->SetNewText(kThreeBlocks, true, false));
    WindowPixels pixels = DrawAfter(0);
    EXPECT_EQ(Middle(pixels, 0), kTextboxClearColour) << "nothing at the start";
    pixels = DrawAfter(1);
    EXPECT_EQ(Middle(pixels, 0), kRed);
    EXPECT_EQ(Middle(pixels, 1), kTextboxClearColour);
    pixels = DrawAfter(30);
    EXPECT_EQ(Middle(pixels, 1), kRed);
    EXPECT_EQ(Middle(pixels, 2), kTextboxClearColour);
    EXPECT_TRUE(box->IsTextFlowing());
    pixels = DrawAfter(30);
    EXPECT_EQ(Middle(pixels, 2), kRed);
    EXPECT_FALSE(box->IsTextFlowing()) << "the last letter is whole";
}

TEST_F(TextboxGlTest, OutlinesOfAllGlyphsLieUnderTheFills) {
    CFaceBuffer& style = State().default_face;
    style.setOutlineThickness(3.0f);
    style.setShadowOffset({3, 0});
    style.setOutlineColor(kGreen);
    ASSERT_TRUE(box->SetNewText(kThreeBlocks, false, false));
    const WindowPixels pixels = DrawAfter(0);
    // Each outline reaches into the next glyph; the next fill covers it.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(Middle(pixels, i), kRed) << i;
    NFace& last = *State().lines.front().back();
    const int right = static_cast<int>(kTextboxX + last.GetTransform().GetPositionXY().x() +
                                       last.GetFaceBuffer().getGlyph().textureRect.w);
    const int mid_y = static_cast<int>(kTextboxY + last.GetTransform().GetPositionXY().y() +
                                       last.GetFaceBuffer().getGlyph().textureRect.h / 2);
    EXPECT_EQ(pixels.At(right + 1, mid_y), kGreen) << "the outline shows past the last fill";

    State().textShadow = 0;
    EXPECT_NE(DrawAfter(0).At(right + 1, mid_y), kGreen) << "no outline pass without the shadow mode";
}

// Drawing a box's glyphs as one run (state set once, colours sent only when they change) gives
// the pixels of each glyph drawn alone with all its state: outlines under fills, a gradient and
// a plain colour on alternate letters, letters still fading in, the editor's boxes on top.
TEST_F(TextboxGlTest, GlyphsDrawnAsOneRunGiveThePixelsOfGlyphsDrawnAlone) {
    struct Case {
        const char* name;
        bool outline;
        bool mixed_colours;
        std::int64_t reveal_ms;  // -1: the whole text at once
        bool wire_boxes;
    };
    const Case cases[] = {
        {"plain", false, false, -1, false},
        {"outlined", true, false, -1, false},
        {"outlined, mixed colours", true, true, -1, false},
        {"outlined, mixed colours, half revealed", true, true, 130, false},
        {"mixed colours, half revealed", false, true, 100, false},
        {"outlined, mixed colours, editor boxes", true, true, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeStyledBox(c.outline);
        CoreHelper::CoreVars().editorBoundingBoxDisplay = c.wire_boxes;
        ShowMixedText(c.mixed_colours, c.reveal_ms);
        if (HasFatalFailure()) return;

        auto draw = [&](bool runs) {
            CFaceBufferImpl::SetRunsEnabledForTesting(runs);
            test::ClearWindow(kBlackPixel);
            box->Draw();
            return WindowPixels();
        };
        const WindowPixels alone = draw(false);
        ExpectSamePixels(alone, draw(true));
    }
}

// With no mask set the glyphs are drawn by the program without the mask code; its pixels are
// those of the full program: outlines, gradients, fading letters. With a mask the full program
// draws.
TEST_F(TextboxGlTest, TheUnmaskedGlyphProgramGivesTheFullProgramsPixels) {
    auto& glyph_program = static_cast<NShader_GlyphImpl&>(*CShaderMgr::GetInstance().loadShader(CShaderMgr::kGlyph));
    NShader_GlyphImpl* unmasked = glyph_program.variant(NShader_GlyphImpl::Variant::unmasked);
    ASSERT_NE(unmasked, nullptr);
    const bool own_root = !CoreHelper::Entities().pRoot;
    if (own_root) CoreHelper::Entities().pRoot = std::make_shared<NRoot>();
    // A mask of stepped alphas over the middle of the text, so that it cuts some letters partly.
    auto mask = std::make_shared<test::NMaskProbe>(L"m");
    {
        platform::Image image(platform::PixelFormat::RGBA8, {4, 4}, 1);
        std::uint8_t* p = image.data().data();
        for (int i = 0; i < 16; ++i, p += 4) {
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<std::uint8_t>((i * 85) % 256);
        }
        auto texture = std::make_shared<Texture>();
        ASSERT_TRUE(texture->loadFromData(std::move(image)));
        texture->setSmooth(true);
        test::sMaskProbe& state = mask->GetState(NStateGetMethod::PUSH);
        state.GetComponent<CSpriteAnimationCtrl>()->SetTexture(texture, {0.0f, 0.0f, 1.0f, 1.0f});
        state.GetComponent<CTransform>()->SetPositionXY({10.0f, 6.0f});
        state.GetComponent<CTransform>()->SetScale({900.0f, 1100.0f, 100.0f});
        CoreHelper::Entities().pRoot->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(mask);
    }
    struct Case {
        const char* name;
        bool outline;
        bool mixed_colours;
        std::int64_t reveal_ms;  // -1: the whole text at once
        int mask;                // -1 none, else the apply type
    };
    const Case cases[] = {
        {"plain", false, false, -1, -1},
        {"outlined, mixed colours", true, true, -1, -1},
        {"mixed colours, half revealed", false, true, 100, -1},
        {"outlined, mixed colours, half revealed", true, true, 130, -1},
        {"multiply mask, outlined, mixed colours", true, true, -1, 0},
        {"inverse mask, mixed colours, half revealed", false, true, 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeStyledBox(c.outline);
        if (c.mask >= 0) {
            CMask& box_mask = *State().GetComponent<CMask>();
            box_mask.mask_name = L"m";
            box_mask.apply_type = c.mask;
        }
        ShowMixedText(c.mixed_colours, c.reveal_ms);
        if (HasFatalFailure()) break;

        struct Drawn {
            WindowPixels pixels;
            GLint program = 0;
        };
        auto draw = [&](bool variants) {
            glyph_program.setVariantsEnabled(variants);
            test::ClearWindow(kBlackPixel);
            box->Draw();
            GLint program = 0;
            glGetIntegerv(GL_CURRENT_PROGRAM, &program);
            glyph_program.setVariantsEnabled(true);
            return Drawn{WindowPixels(), program};
        };
        const Drawn full = draw(false);
        const Drawn lean = draw(true);
        EXPECT_EQ(full.program, static_cast<GLint>(glyph_program.id()));
        EXPECT_EQ(lean.program, static_cast<GLint>((c.mask >= 0 ? &glyph_program : unmasked)->id()));
        ExpectSamePixels(full.pixels, lean.pixels);
    }
    CoreHelper::Entities().pRoot->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->RemoveChildrenIf(
        [&](const std::shared_ptr<NObj>& child) { return child == mask; });
    if (own_root) CoreHelper::Entities().pRoot.reset();
}

TEST_F(TextboxGlTest, TheBoundingBoxShowsOnlyWithTheEditorSwitch) {
    ASSERT_TRUE(box->SetNewText(L"", false, false));
    CoreHelper::CoreVars().runMode = 0;
    // The box's left edge, within a pixel of the textbox's left side.
    auto edge_shown = [](const WindowPixels& pixels) {
        for (int x = static_cast<int>(kTextboxX) - 1; x <= static_cast<int>(kTextboxX) + 1; ++x) {
            if (pixels.At(x, static_cast<int>(kTextboxY) + 20) == Colour(153, 50, 204, 255)) return true;
        }
        return false;
    };
    EXPECT_FALSE(edge_shown(DrawAfter(0)));
    CoreHelper::CoreVars().editorBoundingBoxDisplay = true;
    EXPECT_TRUE(edge_shown(DrawAfter(0)));
    CoreHelper::CoreVars().runMode = 1;
    EXPECT_FALSE(edge_shown(DrawAfter(0))) << "never in the stand-alone game";
}

// A textbox saved and loaded draws what the saved one drew, pixel for pixel (within one step
// of colour), its reading over the word included: the load keeps every glyph where it stood.
TEST_F(TextboxGlTest, ALoadedTextboxDrawsAsTheSavedOne) {
    WriteData("Fonts/dejavu.ttf", text_test::ReadFile(text_test::kDejaVu));
    CFontMgr::CreateInstance();
    const std::shared_ptr<Font> project_font =
        CFontMgr::GetInstance().GetResource(NFilepath(L"/Fonts/dejavu.ttf"), StreamLifetime::temporary);
    ASSERT_NE(project_font, nullptr);
    // The ruby tag is read through the command table, as a script line's tags are.
    NCommands::InstallCommandHandlers();
    CCommandMgr::CreateInstance();
    struct TableAround {
        std::unique_ptr<CommandTable> table = std::make_unique<CommandTable>();
        ~TableAround() {
            table.reset();
            CCommandMgr::DestroyInstance();
            SetCommandHandlers(nullptr);
        }
    } commands;
    box = test::MakeDrawnTextbox(L"tb", project_font, kRed, kTextboxX, kTextboxY + 16.0f);
    // Large enough for the reading's first letter to stand off its box's left edge; laid out
    // as the editor lays it out, where a save is made.
    State().SetSize(120, 60);
    State().default_face.setFontSize(20);
    SceneLineContext().gameplaymode = false;
    SceneLineContext().curScriptLine = 1;
    ASSERT_TRUE(box->SetNewText(L"\u2588<ruby ka>\u2588\u2588</>\u2588", false, false));
    ASSERT_EQ(State().ruby_texts.size(), 1u);
    // Clearing the window turns blending off behind the render manager's back: each textbox is
    // drawn by a fresh one, which sets its blending again.
    const auto draw_fresh = [this] {
        CRenderMgr::DestroyInstance();
        CRenderMgr::CreateInstance();
        return DrawAfter(0);
    };
    const WindowPixels saved_pixels = draw_fresh();

    pugi::xml_document doc;
    ASSERT_TRUE(CObjMgr::SaveObjToDataDFS(doc, box));
    const std::shared_ptr<NTextbox> saved = box;
    box = NTextbox::CreateFromData(doc.child("obj"));
    ASSERT_NE(box, nullptr);
    const WindowPixels loaded_pixels = draw_fresh();

    // The reading is drawn above the line: red pixels there, in both.
    const int line_top = test::GlyphMiddle(*saved, 0, kTextboxX, kTextboxY + 16.0f).y() - 4;
    int reading_pixels = 0;
    int differing = 0;
    for (int y = 0; y < test::kTestWindow.y; ++y) {
        for (int x = 0; x < test::kTestWindow.x; ++x) {
            const Colour a = saved_pixels.At(x, y);
            const Colour b = loaded_pixels.At(x, y);
            const bool near = std::abs(a.r - b.r) <= 1.0f && std::abs(a.g - b.g) <= 1.0f &&
                              std::abs(a.b - b.b) <= 1.0f && std::abs(a.a - b.a) <= 1.0f;
            if (!near) ++differing;
            if (y < line_top && a == kRed) ++reading_pixels;
        }
    }
    EXPECT_GT(reading_pixels, 0) << "the reading is drawn";
    EXPECT_EQ(differing, 0);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto middle = test::GlyphMiddle(*box, i, kTextboxX, kTextboxY + 16.0f);
        EXPECT_EQ(loaded_pixels.At(middle.x(), middle.y()), kRed) << i;
    }
}

} // namespace
} // namespace kmr
