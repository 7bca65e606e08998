// Image objects drawn through their sprite buffer into the render manager's off-screen target
// (16 x 16, a 2D camera of that size), read back pixel by pixel from the top-left corner.

#include <GLES3/gl3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <glm/ext/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "objects/Image.h"
#include "platform/gl.h"
#include "platform/glmesh.h"
#include "platform/gltexture.h"
#include "platform/image.h"
#include "render/BufferMgr.h"
#include "render/RenderMgr.h"
#include "render/GlMatrix.h"
#include "render/ShaderGlyphImpl.h"
#include "render/ShaderMgr.h"
#include "render/ShaderSpriteAnimationImpl.h"
#include "render/ShaderSpriteImpl.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/SpriteBuffer.h"
#include "render/SpriteBufferImpl.h"
#include "render/Texture.h"
#include "render_gl/GlDrawSupport.h"
#include "render_gl/GlRenderWorld.h"
#include "scene/Colour.h"
#include "scene/Mask.h"
#include "scene/Node.h"
#include "scene/Renderable.h"
#include "scene/Root.h"
#include "scene/Shader.h"
#include "scene/ShaderCtrl.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "state/DisplayVars.h"
#include "world3d/CameraMgr.h"
#include "support/TestColours.h"

namespace kmr {
namespace {

namespace gl = platform::gl;
using Colour = CoreMath::Colour;
using test::kBlack;
using test::kBlue;
using test::kGreen;
using test::kRed;
using test::kWhite;

// The backbuffer size, the off-screen target and the readback share this one number, which is what
// lets the tests name object positions directly as pixels.
constexpr int kSpriteWindow = 16;

// A texture of rows given top row first, sampled nearest.
std::shared_ptr<Texture> MakeTexture(int width, const std::vector<std::vector<Colour>>& rows) {
    // Each row must hold at least `width` colours, since the loops below index without checking.
    const int height = static_cast<int>(rows.size());
    platform::Image image(platform::PixelFormat::RGBA8, {width, height}, 1);
    for (int y = 0; y < height; ++y) {
        // Image rows are filled bottom up: of two given rows, the first goes into image row 1 and
        // the second into row 0.
        std::uint8_t* row = image.row(height - 1 - y).data();
        for (int x = 0; x < width; ++x) {
            const Colour& c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            // The cast drops fractions and has no defined result outside the range of a byte, so
            // colours given here must lie between 0 and 255.
            row[x * 4 + 0] = static_cast<std::uint8_t>(c.r);
            row[x * 4 + 1] = static_cast<std::uint8_t>(c.g);
            row[x * 4 + 2] = static_cast<std::uint8_t>(c.b);
            row[x * 4 + 3] = static_cast<std::uint8_t>(c.a);
        }
    }
    auto texture = std::make_shared<Texture>();
    // The function returns a value, which rules out a fatal assertion here; a failed load is
    // recorded and the test goes on.
    EXPECT_TRUE(texture->loadFromData(std::move(image)));
    // Nearest sampling keeps texel colours exact, so a picture drawn 1:1 can be compared pixel by
    // pixel. Tests that want mixing turn smoothing on afterwards.
    texture->setSmooth(false);
    return texture;
}

std::shared_ptr<Texture> SolidTexture(int width, int height, const Colour& colour) {
    return MakeTexture(width, std::vector<std::vector<Colour>>(static_cast<std::size_t>(height),
                                                               std::vector<Colour>(static_cast<std::size_t>(width), colour)));
}

// A program that turns the picture's colour c into out(c), times "colour".
class TestProgram : public NShader_SpriteImpl {
public:
    // The expression is pasted into the shader source and must be a GLSL vec4 that may use `c`. A
    // mistake in it appears when the program is built, so tests with expressions of their own
    // check ok() before drawing.
    explicit TestProgram(const std::string& expression)
        : NShader_SpriteImpl(SpriteVertexSource(), Fragment(expression)) {
        // Points the sampler at unit 0, the unit bindTexture binds to. The two numbers must stay
        // equal.
        setUniform(uniformLocation("textureData"), 0);
    }
    NShader_SpriteImpl& bindTexture(gl::Texture2D& texture) override {
        texture.bind(0);
        return *this;
    }

private:
    // Static because it produces an argument for the base constructor, at a time when there is no
    // finished object to call it on.
    static std::string Fragment(const std::string& expression) {
        return "precision mediump float;\nin vec4 v_texCoords;\nin vec4 v_colour;\nuniform sampler2D textureData;\n"
               "out vec4 FragColor;\nvoid main() {\n    vec4 c = texture(textureData, v_texCoords.xy);\n"
               "    FragColor = v_colour * " +
               expression + ";\n}\n";
    }
};

// Counts how often it is advanced and how often its values are written.
class CountingEffect : public NShader {
public:
    // The expression "c" passes the picture through unchanged, so the effect takes part in a real
    // draw while the test looks at the two counters.
    CountingEffect() : NShader(L"counting") { m_shaderfile = std::make_shared<TestProgram>("c"); }
    bool Update(float) override {
        ++updates;
        return false;
    }
    void UpdateShaderVars() override { ++writes; }
    int updates = 0;
    int writes = 0;
};

// Sets up the scene root, the camera and the four managers that an object's Draw goes through,
// with a camera whose units are the pixels of the 16 x 16 target. Objects are drawn directly by
// the tests; no frame loop runs, so time passes only where a test calls Update or writes the
// passed time itself.
class SpriteBufferGlTest : public test::GlRenderWorld {
protected:
    void SetUp() override {
        GlRenderWorld::SetUp();
        if (HasFatalFailure()) return;
        Ents().pRoot = std::make_shared<NRoot>();
        // The camera manager is built around the camera entity, so that entity must already exist
        // in the world.
        CCameraMgr::CreateInstance(Ents().pCamera);
        kmr::RegisterCameraSeams();
        CCameraMgr::GetInstance().setBackbufferSize({kSpriteWindow, kSpriteWindow});
        // The matrices depend on the backbuffer size, so they are computed after it is set;
        // positions would otherwise not match target pixels.
        CCameraMgr::GetInstance().UpdateMatrices();
        CShaderMgr::CreateInstance();
        ASSERT_TRUE(CShaderMgr::GetInstance().Init());
        CBufferMgr::CreateInstance();
        CRenderMgr::CreateInstance();
        // Creates the off-screen target in the size given to the camera. Clear below binds that
        // target, so it has to wait for this call.
        ASSERT_TRUE(Render().Init(kSpriteWindow, kSpriteWindow));
        Clear(kBlack);
    }
    // The managers go in the reverse order of their creation, then the entities, and last the base
    // world with the context they were built on.
    void TearDown() override {
        CRenderMgr::DestroyInstance();
        CBufferMgr::DestroyInstance();
        CShaderMgr::DestroyInstance();
        CCameraMgr::DestroyInstance();
        kmr::RemoveCameraSeams();
        Ents().pRoot.reset();
        Ents().pCamera.reset();
        GlRenderWorld::TearDown();
    }

    static Entities& Ents() { return CoreHelper::Entities(); }
    static CRenderMgr& Render() { return CRenderMgr::GetInstance(); }

    // Binds the target first, since a GL clear acts on whatever framebuffer is bound. Depth is
    // cleared too, so an earlier draw cannot hide the next one, and the blend mode is set through
    // the manager so that its record agrees with GL.
    static void Clear(const Colour& colour) {
        Render().BindForRendering();
        gl::setClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f);
        gl::clear(gl::ClearColor | gl::ClearDepth);
        Render().SetBlendMode(kBlendModeNormal);
    }

    // A "cg" showing the texture (or the part of it) with its top-left corner at (x, y).
    static std::shared_ptr<NSprite> Image(const std::shared_ptr<Texture>& texture, float x, float y,
                                          const UVRect& uv = {0.0f, 0.0f, 1.0f, 1.0f}) {
        // The object is not added to the scene root. That is enough for a direct Draw; the mask
        // tests add theirs to the root because a mask is looked up by name.
        auto obj = std::make_shared<NSprite>(NType::cg, L"image");
        sSprite& state = obj->GetState(NStateGetMethod::PUSH);
        state.GetComponent<CSpriteAnimationCtrl>()->SetTexture(texture, uv);
        state.GetComponent<CTransform>()->SetPositionXY({x, y});
        return obj;
    }
    template <typename T>
    static T& Component(NObj& obj) {
        // Dereferences the component without a check, so it may be used only for components the
        // object's state really has.
        return *obj.GetAbstractState(NStateGetMethod::PUSH).GetComponent<T>();
    }
    // Two whole-texture frames of 100 ms that cross-fade, passed_ms into the first.
    static void SetFrames(CSpriteAnimationCtrl& picture, const std::shared_ptr<Texture>& first,
                          const std::shared_ptr<Texture>& next, float passed_ms) {
        // Takes the writable list and sizes it to two frames before filling them. The picture's
        // data is written directly, so the progress is exactly passed_ms / 100: 50 gives 0.5 and
        // 100 gives 1.
        AnimFrameList& frames = picture._data.anim_vec.Write();
        frames.resize(2);
        frames[0].texture_cached = first;
        frames[0].uv_rect = {0.0f, 0.0f, 1.0f, 1.0f};
        frames[1].texture_cached = next;
        frames[1].uv_rect = {0.0f, 0.0f, 1.0f, 1.0f};
        picture._data.frame_idx = 0;
        // 1 asks for the cross-fade; a test that wants a hard switch sets it to 0 after this call.
        picture._data.transition_type = 1;
        picture._data.frame_duration_ms = 100;
        picture._data.frame_passed_ms = passed_ms;
    }

    struct Pixels {
        // Binds the target before reading, because a draw may have left another framebuffer bound.
        // The result is a copy, so later draws do not change it.
        Pixels() {
            Render().BindForRendering();
            image = gl::readPixels({0, 0}, {kSpriteWindow, kSpriteWindow});
        }
        Colour At(int x, int y) const {
            // GL returns the bottom row first, so y is turned over. At(4, 6) reads row 16 - 1 - 6
            // = 9, byte (9 * 16 + 4) * 4 = 592. Coordinates are not checked and must lie between 0
            // and 15.
            const std::uint8_t* p = image.data().data() + (static_cast<std::size_t>(kSpriteWindow - 1 - y) * kSpriteWindow + x) * 4;
            return Colour(p[0], p[1], p[2], p[3]);
        }
        platform::Image image;
    };
};

// One step per channel is allowed for rounding in the blend and the 8-bit target. The `where` text
// names the case, as most callers run in loops.
void ExpectSpriteColour(const Colour& actual, const Colour& expected, const std::string& where) {
    EXPECT_NEAR(actual.r, expected.r, 1.0f) << where;
    EXPECT_NEAR(actual.g, expected.g, 1.0f) << where;
    EXPECT_NEAR(actual.b, expected.b, 1.0f) << where;
    EXPECT_NEAR(actual.a, expected.a, 1.0f) << where;
}

TEST_F(SpriteBufferGlTest, AnImageLandsAtItsPixelsTopRowFirstAndIsCountedOnce) {
    auto obj = Image(MakeTexture(2, {{kRed, kGreen}, {kBlue, kWhite}}), 4.0f, 6.0f);
    const std::int32_t before = Render().GetRenderCount();
    obj->Draw();
    EXPECT_EQ(Render().GetRenderCount(), before + 1);
    const Pixels pixels;
    struct Case {
        int x, y;
        Colour expected;
    };
    // The 2 x 2 picture at (4, 6) covers columns 4 to 5 and rows 6 to 7. The four black pixels lie
    // one step to its left, right, top and bottom, so a picture shifted or stretched by one pixel
    // fails.
    const Case cases[] = {{4, 6, kRed},   {5, 6, kGreen}, {4, 7, kBlue},  {5, 7, kWhite},
                          {3, 6, kBlack}, {6, 7, kBlack}, {4, 5, kBlack}, {5, 8, kBlack}};
    for (const Case& c : cases) ExpectSpriteColour(pixels.At(c.x, c.y), c.expected, std::to_string(c.x) + "," + std::to_string(c.y));
    // Drawing again reuses the object's buffer and the shared quad.
    const auto buffer = obj->GetSpriteBuffer();
    obj->Draw();
    EXPECT_EQ(obj->GetSpriteBuffer(), buffer);
    // The quad is the one kept under (1, 1) although the picture is 2 x 2, so pictures of
    // different sizes can share it.
    EXPECT_EQ(buffer->GetImpl(), CBufferMgr::GetInstance().GetSpriteBufferImpl(1, 1));
}

TEST_F(SpriteBufferGlTest, TintAlphaAndBlendModesMeetTheTarget) {
    struct Case {
        const char* name;
        BlendMode blend;
        Colour texture, tint, clear, expected;
    };
    // Texture times tint meets the clear colour through the blend mode. For "multiply" the red is
    // 128 * 200 / 255 = 100, then times white; for "add" it is 100 + 100 = 200; for "alpha" white
    // at 128 / 255 over black gives 128. "replace" writes the tint as it is, its alpha of 128
    // included.
    const Case cases[] = {
        {"tint", kBlendModeNormal, kWhite, Colour(255, 128, 0, 255), kBlue, Colour(255, 128, 0, 255)},
        {"alpha", kBlendModeNormal, kWhite, Colour(255, 255, 255, 128), kBlack, Colour(128, 128, 128, 255)},
        {"add", kBlendModeAdd, kWhite, Colour(100, 50, 0, 255), Colour(100, 100, 100, 255), Colour(200, 150, 100, 255)},
        {"multiply", kBlendModeMultiply, Colour(128, 255, 0, 255), kWhite, Colour(200, 100, 50, 255),
         Colour(100, 100, 0, 255)},
        {"replace", kBlendModeReplace, kWhite, Colour(10, 20, 30, 128), kWhite, Colour(10, 20, 30, 128)},
    };
    for (const Case& c : cases) {
        Clear(c.clear);
        auto obj = Image(SolidTexture(2, 2, c.texture), 2.0f, 2.0f);
        Component<CColour>(*obj).SetColour(c.tint);
        Component<CRenderable>(*obj).blendMode = c.blend;
        obj->Draw();
        // The picture covers pixels (2, 2) to (3, 3), so (3, 3) is inside it.
        ExpectSpriteColour(Pixels().At(3, 3), c.expected, c.name);
        // The manager's own blend mode is back for the next drawer.
        GLint source = 0;
        glGetIntegerv(GL_BLEND_SRC_RGB, &source);
        EXPECT_EQ(static_cast<std::uint32_t>(source), Render().GetBlendMode().rgbSrcFactor) << c.name;
    }
}

TEST_F(SpriteBufferGlTest, FramesCrossFadeAndSwitchPerPixelWithAnAlphaTexture) {
    auto first = SolidTexture(2, 1, kRed);
    auto next = SolidTexture(2, 1, kBlue);
    auto obj = Image(first, 0.0f, 0.0f);
    CSpriteAnimationCtrl& picture = Component<CSpriteAnimationCtrl>(*obj);
    // 50 of 100 ms puts both halves of the test at progress 0.5.
    SetFrames(picture, first, next, 50.0f);

    obj->Draw();
    const Colour faded = Pixels().At(0, 0);
    // The bounds ask only that both pictures show clearly. The sum is the strict part: two opaque
    // pictures must not let the black behind them through, so red and blue together still make
    // 255.
    EXPECT_GT(faded.r, 40.0f);
    EXPECT_GT(faded.b, 40.0f);
    EXPECT_NEAR(faded.r + faded.b, 255.0f, 2.0f);

    // Red at or below the progress switches to the next frame, above it keeps the current one.
    picture._alpha_transition_texture = MakeTexture(2, {{Colour(0, 0, 0, 255), Colour(255, 0, 0, 255)}});
    // The faded picture is still in the target and has to go before the second draw is judged.
    Clear(kBlack);
    obj->Draw();
    const Pixels pixels;
    // The left texel's red is 0, below the progress of 0.5, so that pixel switches to blue; the
    // right one's is 255, or 1.0, so it stays red.
    ExpectSpriteColour(pixels.At(0, 0), kBlue, "switched");
    ExpectSpriteColour(pixels.At(1, 0), kRed, "kept");
}

// Adds a 4 x 4 white target and a 2 x 2 mask to the scene. White over a black clear makes the
// result easy to read: white means the target showed, black means the mask hid it.
class SpriteBufferMaskGlTest : public SpriteBufferGlTest {
protected:
    void SetUp() override {
        SpriteBufferGlTest::SetUp();
        if (HasFatalFailure()) return;
        // The target covers (4..7, 4..7), the mask its top-left quarter (4..5, 4..5).
        target = Image(SolidTexture(4, 4, kWhite), 4.0f, 4.0f);
        mask = std::make_shared<test::NMaskProbe>(L"m");
        Component<CSpriteAnimationCtrl>(*mask).SetTexture(SolidTexture(2, 2, kWhite), {0.0f, 0.0f, 1.0f, 1.0f});
        Component<CTransform>(*mask).SetPositionXY({4.0f, 4.0f});
        // The mask has to hang below the root for the target to find it by name while drawing.
        Component<CNode>(*Ents().pRoot).AddChild(mask);
        Component<CNode>(*Ents().pRoot).AddChild(target);
        // Setting the name alone leaves the mask object unresolved; the tests see mask_obj filled
        // in after a draw.
        Component<CMask>(*target).mask_name = L"m";
    }
    // Inside the mask, inside the target only, after one fresh draw.
    std::pair<Colour, Colour> DrawAndSample() {
        // Starts from black each time, so a target hidden by its mask cannot be mistaken for the
        // white of an earlier draw.
        Clear(kBlack);
        target->Draw();
        const Pixels pixels;
        return {pixels.At(4, 4), pixels.At(6, 6)};
    }
    std::shared_ptr<NSprite> target;
    std::shared_ptr<test::NMaskProbe> mask;
};

TEST_F(SpriteBufferMaskGlTest, MultiplyAndInverseWithOpaqueAndTransparentMasks) {
    struct Case {
        const char* name;
        std::int32_t apply_type;
        float mask_alpha;
        Colour inside, outside;
    };
    // Multiply keeps the target where the mask is opaque and inverse keeps the rest. With mask
    // alpha 0 the mask counts as empty everywhere: multiply then hides the whole target and
    // inverse shows the whole target.
    const Case cases[] = {
        {"multiply", 0, 255.0f, kWhite, kBlack},
        {"inverse", 1, 255.0f, kBlack, kWhite},
        {"multiply, mask alpha 0", 0, 0.0f, kBlack, kBlack},
        {"inverse, mask alpha 0", 1, 0.0f, kWhite, kWhite},
    };
    for (const Case& c : cases) {
        // One target and one mask serve the four cases, so each draw must pick up the mode and
        // mask alpha as they are now, even though the mask object is already known.
        Component<CMask>(*target).apply_type = c.apply_type;
        Component<CColour>(*mask).SetColour(Colour(255, 255, 255, c.mask_alpha));
        const auto [inside, outside] = DrawAndSample();
        ExpectSpriteColour(inside, c.inside, std::string(c.name) + " inside");
        ExpectSpriteColour(outside, c.outside, std::string(c.name) + " outside");
    }
    // The name has been resolved by drawing, and the object found stays with the component.
    EXPECT_EQ(Component<CMask>(*target).mask_obj, mask);
}

TEST_F(SpriteBufferMaskGlTest, AMultiplyMaskScaledToNothingHidesTheTargetButItIsCounted) {
    // Scales are percentages, and an x scale of 0 flattens the mask to a matrix without an
    // inverse. The lookup that maps target pixels back into the mask cannot work with that, so a
    // draw has to treat this as a special case.
    Component<CTransform>(*mask).SetScale({0.0f, 100.0f, 100.0f});
    const std::int32_t before = Render().GetRenderCount();
    const auto [inside, outside] = DrawAndSample();
    ExpectSpriteColour(inside, kBlack, "inside");
    ExpectSpriteColour(outside, kBlack, "outside");
    // The hidden target still adds one to the render count, just as a visible one would.
    EXPECT_EQ(Render().GetRenderCount(), before + 1);
    // Inverse still draws.
    Component<CMask>(*target).apply_type = 1;
    ExpectSpriteColour(DrawAndSample().second, kWhite, "inverse");
}

TEST_F(SpriteBufferMaskGlTest, ATerminatedMaskIsForgottenAndTheTargetDrawsUnmasked) {
    DrawAndSample();
    // Makes sure the first draw really stored the mask; without that, the test would not show a
    // stored mask being dropped.
    ASSERT_EQ(Component<CMask>(*target).mask_obj, mask);
    // The fixture and the root still refer to the mask, so the object is alive in memory. The
    // target has to notice that it was terminated, not that its pointer ran out.
    mask->Destroy();
    const auto [inside, outside] = DrawAndSample();
    ExpectSpriteColour(inside, kWhite, "inside");
    ExpectSpriteColour(outside, kWhite, "outside");
    // The object and the name are both cleared. With the name left in place, the target would
    // still ask for a mask at its next draw.
    EXPECT_EQ(Component<CMask>(*target).mask_obj, nullptr);
    EXPECT_TRUE(Component<CMask>(*target).mask_name.empty());
}

TEST_F(SpriteBufferMaskGlTest, AMaskNameWithoutAMaskObjectIsReportedOnceAndNothingIsDrawn) {
    // Changed before the first draw, so the real mask was not yet looked up or stored.
    Component<CMask>(*target).mask_name = L"nobody";
    // Drops what SetUp logged, so the count below covers the three draws alone.
    log->Clear();
    // Drawing repeatedly is the point: the target stays undrawn every time, yet the failed lookup
    // may be reported once only.
    for (int i = 0; i < 3; ++i) {
        const auto [inside, outside] = DrawAndSample();
        ExpectSpriteColour(outside, kBlack, "undrawn");
    }
    const std::wstring text = log->Text();
    int reports = 0;
    const std::wstring report = L"FAILED CHECK: result.is_valid_search && result.foundEntity";
    // Counts the reports by searching on from one character after the last hit until nothing is
    // found.
    for (auto at = text.find(report); at != std::wstring::npos; at = text.find(report, at + 1)) ++reports;
    EXPECT_EQ(reports, 1);
    // Once the name is found the target is drawn.
    Component<CMask>(*target).mask_name = L"m";
    ExpectSpriteColour(DrawAndSample().first, kWhite, "found");
}

TEST_F(SpriteBufferMaskGlTest, AGlyphIsMaskedWithItsRowsTopDown) {
    auto& glyph = static_cast<NShader_GlyphImpl&>(*CShaderMgr::GetInstance().loadShader(CShaderMgr::kGlyph));
    platform::Image coverage(platform::PixelFormat::R8, {1, 1}, 1);
    coverage.data()[0] = 255;
    // A single texel of full coverage, so the glyph is a solid square and the mask alone decides
    // what shows.
    const gl::Texture2D coverage_texture = gl::Texture2D::fromImage(coverage);
    // Glyph quads carry v = 0 at their top edge.
    CSpriteBufferImpl quad(1.0f, 1.0f, false, true);
    CTransform place;
    place.SetPositionXY({4.0f, 4.0f});
    const glm::mat4 wvp = CCameraMgr::GetInstance().GetWVPMatrix(place, 0);
    // This local component hides the fixture's member of the same name. The probe it refers to is
    // still the fixture's, found under the root by the name "m".
    CMask mask;
    mask.mask_name = L"m";
    // 0 is multiply and 1 is inverse, the same values the sprite tests use.
    for (const std::int32_t apply_type : {0, 1}) {
        mask.apply_type = apply_type;
        Clear(kBlack);
        // A 1 x 1 glyph texture drawn at scale 4.
        ASSERT_TRUE(glyph.set_mask_variables({1, 1}, 4.0f, 4.0f, wvp, mask));
        coverage_texture.bind(NShader_GlyphImpl::kFontTextureUnit);
        glyph.setColour0Stop(1.0f);
        // The mask setup got the matrix without the scale, along with the texture size and the
        // factor 4 as separate arguments. For drawing, the unit quad needs that factor in its
        // matrix, which makes it cover pixels (4, 4) to (7, 7), the same area as the sprite
        // target.
        glyph.setColour({1.0f, 1.0f, 1.0f, 1.0f})
            .setTransformationProjectionMatrix(ToGlMat4(wvp * glm::scale(glm::mat4(1.0f), glm::vec3(4.0f, 4.0f, 1.0f))));
        quad.GetMesh().draw(glyph);
        const Pixels pixels;
        ExpectSpriteColour(pixels.At(4, 4), apply_type == 0 ? kWhite : kBlack, "inside");
        ExpectSpriteColour(pixels.At(6, 6), apply_type == 0 ? kBlack : kWhite, "outside");
    }
}

// A texture of varied colours and alphas, sampled smoothly so that drawn at an odd scale every
// pixel mixes texels. One row is too transparent to draw (the program discards it).
std::shared_ptr<Texture> VariedTexture(int seed) {
    std::vector<std::vector<Colour>> rows;
    // Runs from opaque down to 2 and 0, so a texture holds solid, translucent and nearly invisible
    // texels side by side.
    const float alphas[] = {255.0f, 200.0f, 131.0f, 77.0f, 2.0f, 0.0f, 255.0f, 18.0f};
    for (int y = 0; y < 4; ++y) {
        std::vector<Colour>& row = rows.emplace_back();
        for (int x = 0; x < 4; ++x) {
            // Odd multipliers modulo 256 spread neighbouring indices over the whole range without
            // repeats in the 16 texels. With seed 0, the texel at x = 1, y = 0 has i = 1 and
            // becomes (73, 191, 229) with alpha alphas[3] = 77. The bottom row takes alpha 0 or 2
            // instead.
            const int i = y * 4 + x + seed;
            row.emplace_back(static_cast<float>((i * 73) % 256), static_cast<float>((i * 151 + 40) % 256),
                             static_cast<float>((i * 29 + 200) % 256),
                             y == 3 ? static_cast<float>((x % 2) * 2) : alphas[(i * 3 + seed) % 8]);
        }
    }
    auto texture = MakeTexture(4, rows);
    // MakeTexture leaves smoothing off, so it is turned on after the call.
    texture->setSmooth(true);
    return texture;
}

// Draws the same object twice, once with the leaner variants of the sprite-animation program
// allowed and once with the full program forced, and compares the bytes. The id of the program in
// use shows which variant was chosen, because equal pixels alone would not.
class PictureVariantGlTest : public SpriteBufferGlTest {
protected:
    void SetUp() override {
        SpriteBufferGlTest::SetUp();
        if (HasFatalFailure()) return;
        // A raw pointer into the shader manager, which owns the program; it is valid until the
        // base TearDown destroys that manager.
        full = static_cast<NShader_SpriteAnimationImpl*>(
            CShaderMgr::GetInstance().loadShader(CShaderMgr::kSpriteAnimation).get());
        ASSERT_NE(full, nullptr);
        // A variant that failed to build would be null. It is caught here, before the tests ask
        // one for its id.
        ASSERT_NE(full->variant(NShader_SpriteAnimationImpl::Variant::picture), nullptr);
        ASSERT_NE(full->variant(NShader_SpriteAnimationImpl::Variant::single_picture), nullptr);
        ASSERT_NE(full->variant(NShader_SpriteAnimationImpl::Variant::plain), nullptr);
        ASSERT_NE(full->variant(NShader_SpriteAnimationImpl::Variant::plain_tinted), nullptr);
    }
    void TearDown() override {
        // SetUp may have stopped before `full` was set, hence the check. The switch is put back
        // before the base TearDown destroys the program.
        if (full) full->setVariantsEnabled(true);
        SpriteBufferGlTest::TearDown();
    }

    struct Drawn {
        std::vector<std::uint8_t> pixels;
        GLint program = 0;
    };
    // The caller must leave the object unchanged between a lean draw and its reference, as nothing
    // here records its state.
    Drawn DrawOnce(NObj& obj, bool variants) {
        full->setVariantsEnabled(variants);
        // An uneven colour with an alpha below 255, so that differences in what the program writes
        // to red, green, blue or alpha can show through the blend. The tests compare against these
        // numbers to tell drawn pixels from untouched ones.
        Clear(Colour(30, 60, 90, 200));
        obj.Draw();
        Drawn drawn;
        // Asked straight after the draw, while the object's program is still the current one; the
        // readback comes later.
        glGetIntegerv(GL_CURRENT_PROGRAM, &drawn.program);
        const Pixels pixels;
        drawn.pixels.assign(pixels.image.data().begin(), pixels.image.data().end());
        full->setVariantsEnabled(true);
        return drawn;
    }

    NShader_SpriteAnimationImpl* full = nullptr;
};

TEST_F(PictureVariantGlTest, EveryCaseDrawsTheFullProgramsPixelsAndThePlainPictureTheLeanest) {
    using Variant = NShader_SpriteAnimationImpl::Variant;
    enum class Setup {
        plain,
        sheet_frame,
        cross_fade,
        alpha_transition,
        multiply_mask,
        inverse_mask,
        translucent,
        translucent_white,
        replace,
        change_ended,
        frames_without_fade,
    };
    struct Case {
        const char* name;
        Setup setup;
        Variant expected;
    };
    const Case cases[] = {
        {"plain picture", Setup::plain, Variant::plain},
        {"sheet frame", Setup::sheet_frame, Variant::plain},
        {"cross-fade halfway", Setup::cross_fade, Variant::picture},
        {"alpha transition", Setup::alpha_transition, Variant::full},
        {"multiply mask", Setup::multiply_mask, Variant::full},
        {"inverse mask", Setup::inverse_mask, Variant::full},
        {"translucent colour", Setup::translucent, Variant::plain_tinted},
        {"translucent white", Setup::translucent_white, Variant::plain},
        // Writes what the program gives, so a texel too transparent to draw shows as discarded.
        {"replace blend", Setup::replace, Variant::plain},
        // Two frames of one texture at the end of their change: the progress is 1.
        {"change between frames of one texture ended", Setup::change_ended, Variant::plain},
        // Frames that switch without a fade are drawn at the progress of the frame's time.
        {"frames without a fade, midway", Setup::frames_without_fade, Variant::single_picture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rectangle is left, top, width and height: the sheet frame spans u from 0.25 to 1 and
        // v from 0.25 to 0.75, or 3 x 2 texels of the 4 x 4 texture.
        const UVRect frame =
            c.setup == Setup::sheet_frame ? UVRect{0.25f, 0.25f, 0.75f, 0.5f} : UVRect{0.0f, 0.0f, 1.0f, 1.0f};
        // Fractional position and scale keep pixel centres off the texel centres. At 330 and 310
        // percent the 4 x 4 picture is 13.2 x 12.4 pixels and ends at (14.7, 13.65), still inside
        // the target.
        auto obj = Image(VariedTexture(0), 1.5f, 1.25f, frame);
        Component<CTransform>(*obj).SetScale({330.0f, 310.0f, 100.0f});
        CSpriteAnimationCtrl& picture = Component<CSpriteAnimationCtrl>(*obj);
        // Declared outside the switch so that the mask lives through both draws and can be taken
        // off the root afterwards.
        std::shared_ptr<test::NMaskProbe> mask;
        switch (c.setup) {
        case Setup::cross_fade:
            SetFrames(picture, VariedTexture(0), VariedTexture(5), 50.0f);
            break;
        case Setup::alpha_transition:
            SetFrames(picture, VariedTexture(0), VariedTexture(5), 50.0f);
            picture._alpha_transition_texture = VariedTexture(9);
            break;
        case Setup::multiply_mask:
        case Setup::inverse_mask:
            mask = std::make_shared<test::NMaskProbe>(L"m");
            Component<CSpriteAnimationCtrl>(*mask).SetTexture(VariedTexture(3), {0.0f, 0.0f, 1.0f, 1.0f});
            Component<CTransform>(*mask).SetPositionXY({4.0f, 3.0f});
            Component<CTransform>(*mask).SetScale({250.0f, 270.0f, 100.0f});
            // A mask alpha of 230 rather than 255 makes the mask's own alpha take part in the
            // compared result.
            Component<CColour>(*mask).SetColour(Colour(255, 255, 255, 230));
            Component<CNode>(*Ents().pRoot).AddChild(mask);
            Component<CMask>(*obj).mask_name = L"m";
            Component<CMask>(*obj).apply_type = c.setup == Setup::multiply_mask ? 0 : 1;
            break;
        case Setup::translucent:
            // The colour differs from white in red and green, which calls for the tinted variant.
            // The next case changes alpha alone and stays with the plain one.
            Component<CColour>(*obj).SetColour(Colour(200, 120, 255, 140));
            break;
        case Setup::translucent_white:
            Component<CColour>(*obj).SetColour(Colour(255, 255, 255, 140));
            break;
        case Setup::replace:
            Component<CRenderable>(*obj).blendMode = kBlendModeReplace;
            break;
        case Setup::change_ended: {
            // Both frames get the same texture object. With 100 of 100 ms passed the change is
            // complete, so a single picture is left to draw.
            const std::shared_ptr<Texture> texture = VariedTexture(0);
            picture.SetTexture(texture, {0.0f, 0.0f, 1.0f, 1.0f});
            SetFrames(picture, texture, texture, 100.0f);
            break;
        }
        case Setup::frames_without_fade:
            SetFrames(picture, VariedTexture(0), VariedTexture(5), 50.0f);
            // SetFrames has just asked for a cross-fade; this overrides it and keeps the 50 ms, so
            // the progress is 0.5 without a fade.
            picture._data.transition_type = 0;
            break;
        default:
            break;
        }
        const Drawn lean = DrawOnce(*obj, true);
        // No Update runs between the two draws, so they see the same frame at the same progress.
        const Drawn reference = DrawOnce(*obj, false);
        EXPECT_EQ(reference.program, static_cast<GLint>(full->id()));
        EXPECT_EQ(lean.program, static_cast<GLint>(full->variant(c.expected)->id()));
        ASSERT_EQ(lean.pixels.size(), reference.pixels.size());
        int differing = 0;
        int drawn = 0;
        // Steps through whole pixels of four bytes, so a pixel that differs in several channels
        // counts once.
        for (std::size_t i = 0; i < lean.pixels.size(); i += 4) {
            differing += std::memcmp(&lean.pixels[i], &reference.pixels[i], 4) != 0;
            drawn += reference.pixels[i] != 30 || reference.pixels[i + 1] != 60;
        }
        EXPECT_EQ(differing, 0);
        // The case drew over a good part of the target.
        EXPECT_GT(drawn, 40);
        // Each masked case adds a probe named "m" to the shared root. Left there, it could be
        // found in place of the next case's mask.
        if (mask) {
            Component<CNode>(*Ents().pRoot).RemoveChildrenIf(
                [&](const std::shared_ptr<NObj>& child) { return child == mask; });
        }
    }
}

// The plain picture writes texel x colour where the full program writes ((rgb a) / a, a) x colour,
// which differs in the last bits of a float; the bytes must not. Every texel value against every
// alpha (red runs up, green down, blue mixed), drawn 1:1 in 16 x 16 tiles, and smoothly half a
// texel off so that each pixel mixes four texels. A tint shows the difference, so a tinted
// picture has its own variant that keeps the division.
TEST_F(PictureVariantGlTest, ThePlainPictureGivesTheFullProgramsBytesForEveryValueAndAlpha) {
    using Variant = NShader_SpriteAnimationImpl::Variant;
    std::vector<std::vector<Colour>> rows(256);
    for (int a = 0; a < 256; ++a) {
        for (int v = 0; v < 256; ++v) {
            // The row fixes alpha and the column fixes red and green, so each pair of value and
            // alpha occurs once. Blue mixes the two: v = 2, a = 3 gives 74 + 33 = 107.
            rows[static_cast<std::size_t>(a)].emplace_back(static_cast<float>(v), static_cast<float>(255 - v),
                                                           static_cast<float>((v * 37 + a * 11) % 256),
                                                           static_cast<float>(a));
        }
    }
    const std::shared_ptr<Texture> nearest = MakeTexture(256, rows);
    // Smoothing is a setting of the texture object, so the same texels are loaded twice and each
    // copy keeps its own mode.
    const std::shared_ptr<Texture> smooth = MakeTexture(256, rows);
    smooth->setSmooth(true);
    const Colour white(255, 255, 255, 255);
    const Colour translucent_white(255, 255, 255, 140);
    const Colour tint(200, 120, 255, 255);
    // A fade in progress leaves fractions in every channel.
    const Colour fading_tint(200.5f, 120.25f, 77.7f, 181.6f);
    struct Case {
        const char* name;
        Colour colour;
        BlendMode blend;
        bool smooth;
        Variant expected;
    };
    const Case cases[] = {
        {"white", white, kBlendModeNormal, false, Variant::plain},
        {"white, replace", white, kBlendModeReplace, false, Variant::plain},
        {"translucent white", translucent_white, kBlendModeNormal, false, Variant::plain},
        {"translucent white, replace", translucent_white, kBlendModeReplace, false, Variant::plain},
        {"white, smooth", white, kBlendModeNormal, true, Variant::plain},
        {"translucent white, smooth, replace", translucent_white, kBlendModeReplace, true, Variant::plain},
        {"tint", tint, kBlendModeNormal, false, Variant::plain_tinted},
        {"tint, replace", tint, kBlendModeReplace, false, Variant::plain_tinted},
        {"fading tint", fading_tint, kBlendModeNormal, false, Variant::plain_tinted},
        {"fading tint, replace", fading_tint, kBlendModeReplace, false, Variant::plain_tinted},
        {"fading tint, smooth, replace", fading_tint, kBlendModeReplace, true, Variant::plain_tinted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int differing = 0;
        int drawn = 0;
        // Gathered over the tiles of a case and checked once after them, so a wrong variant gives
        // one failure and not one for every tile.
        bool expected_drew = true;
        const float offset = c.smooth ? 0.5f : 0.0f;
        // The picture is 256 pixels wide and the target 16, so a case takes 16 x 16 = 256 tiles,
        // each drawn twice.
        for (int tile_y = 0; tile_y < 256 / kSpriteWindow; ++tile_y) {
            for (int tile_x = 0; tile_x < 256 / kSpriteWindow; ++tile_x) {
                // Moves the picture left and up until the wanted tile lies over the target. For
                // tile_x = 3 the position is -48, so target column 0 shows texture column 48.
                auto obj = Image(c.smooth ? smooth : nearest, static_cast<float>(-tile_x * kSpriteWindow) + offset,
                                 static_cast<float>(-tile_y * kSpriteWindow) + offset);
                Component<CColour>(*obj).SetColour(c.colour);
                Component<CRenderable>(*obj).blendMode = c.blend;
                const Drawn lean = DrawOnce(*obj, true);
                const Drawn reference = DrawOnce(*obj, false);
                expected_drew = expected_drew && lean.program == static_cast<GLint>(full->variant(c.expected)->id());
                ASSERT_EQ(lean.pixels.size(), reference.pixels.size());
                for (std::size_t i = 0; i < lean.pixels.size(); i += 4) {
                    differing += std::memcmp(&lean.pixels[i], &reference.pixels[i], 4) != 0;
                    // A pixel counts as drawn once one of its channels has left the clear colour.
                    // A blend that lands exactly on that colour is missed, so the bound below
                    // stays well under the 65536 pixels of a case.
                    drawn += reference.pixels[i] != 30 || reference.pixels[i + 1] != 60 ||
                             reference.pixels[i + 2] != 90 || reference.pixels[i + 3] != 200;
                }
            }
        }
        EXPECT_TRUE(expected_drew);
        EXPECT_EQ(differing, 0);
        // Only the texels too transparent to draw (alpha 0..2) leave the clear colour.
        EXPECT_GT(drawn, 200 * 256);
    }
}

TEST_F(SpriteBufferGlTest, EffectsRunLastToFirstWithTheColourAppliedOnce) {
    // Applied first: invert; then halve; last (onto the frame): as is.
    TestProgram last("c");
    TestProgram halve("vec4(c.rgb * 0.5, c.a)");
    TestProgram invert("vec4(1.0 - c.rgb, c.a)");
    ASSERT_TRUE(last.ok() && halve.ok() && invert.ok()) << invert.log();
    auto obj = Image(SolidTexture(2, 2, kRed), 2.0f, 2.0f);
    Component<CColour>(*obj).SetColour(Colour(255, 255, 255, 128));
    CSpriteBuffer buffer;
    // The list runs from back to front. Invert turns red (1, 0, 0) into (0, 1, 1), halve makes it
    // (0, 0.5, 0.5), and the last program puts that on the target at alpha 128 / 255, which over
    // black gives 64.
    buffer.RenderWithPrograms(*obj, {&last, &halve, &invert});
    // (0, 0.5, 0.5) at alpha 0.5 over black; the alpha of a chain applied at every pass would
    // darken it further.
    ExpectSpriteColour(Pixels().At(2, 2), Colour(0, 64, 64, 255), "chain");
    ExpectSpriteColour(Pixels().At(4, 4), kBlack, "outside");
}

TEST_F(SpriteBufferGlTest, ASheetFrameWithAnEffectShowsOnlyItsFrame) {
    // A 4 x 2 sheet: red on the left half, green on the right; the frame is the right half.
    auto sheet = MakeTexture(4, {{kRed, kRed, kGreen, kGreen}, {kRed, kRed, kGreen, kGreen}});
    // The frame is half of a 4 x 2 sheet, so the object is 2 x 2 pixels and covers (2, 2) to (3,
    // 3).
    auto obj = Image(sheet, 2.0f, 2.0f, {0.5f, 0.0f, 0.5f, 1.0f});
    TestProgram plain("c");
    CSpriteBuffer buffer;
    // With one program in the list, the pass that reads the sheet is also the one that writes to
    // the target, so the frame's rectangle has to hold in that single step.
    buffer.RenderWithPrograms(*obj, {&plain});
    const Pixels pixels;
    for (int y = 2; y < 4; ++y) {
        // Checks the four pixels of the frame, because a wrong rectangle could let the sheet's red
        // into just one column.
        for (int x = 2; x < 4; ++x) ExpectSpriteColour(pixels.At(x, y), kGreen, std::to_string(x) + "," + std::to_string(y));
    }
    // Column 4 would be covered if the object had taken the width of the whole sheet, columns 2 to
    // 5, instead of its frame.
    ExpectSpriteColour(pixels.At(4, 2), kBlack, "beyond the frame");
}

TEST_F(SpriteBufferGlTest, TheDrawWritesEffectValuesButOnlyTheUpdateAdvancesThem) {
    auto obj = Image(SolidTexture(2, 2, kWhite), 2.0f, 2.0f);
    auto effect = std::make_shared<CountingEffect>();
    CountingEffect& counting = *effect;
    Component<CShaderCtrl>(*obj).AddShader(effect);
    // Taken after AddShader, so an advance made while adding the effect would not upset the
    // comparison.
    const int updates = counting.updates;
    obj->Draw();
    EXPECT_EQ(counting.updates, updates);
    EXPECT_EQ(counting.writes, 1);
    // A single Update moves the effect on by exactly one step, so its speed does not depend on how
    // often the object is drawn.
    obj->Update();
    EXPECT_EQ(counting.updates, updates + 1);
}

TEST_F(SpriteBufferGlTest, AlphaZeroDrawsOnlyTheWireBox) {
    // A global switch that outlives this test's objects, so it is reset at the end. The checks in
    // between are non-fatal, and the reset is reached even when one of them fails.
    CoreHelper::CoreVars().editorBoundingBoxDisplay = true;
    auto obj = Image(SolidTexture(8, 8, kRed), 4.0f, 4.0f);
    Component<CColour>(*obj).SetColour(Colour(255, 255, 255, 0));
    // Additive on purpose: the normal blend factor found after the draw then shows that the box
    // did not take over the object's own mode.
    Component<CRenderable>(*obj).blendMode = kBlendModeAdd;
    const std::int32_t before = Render().GetRenderCount();
    obj->Draw();
    // The box does not count as a rendered object, so the render count stays where it was.
    EXPECT_EQ(Render().GetRenderCount(), before);
    GLint destination = 0;
    glGetIntegerv(GL_BLEND_DST_RGB, &destination);
    EXPECT_EQ(static_cast<std::uint32_t>(destination), kBlendModeNormal.rgbDstFactor);
    const Pixels pixels;
    ExpectSpriteColour(pixels.At(8, 8), kBlack, "inside");
    bool outlined = false;
    // A line along the edge at x = 4 may be rasterised on either side of it, so columns 3 to 5 are
    // accepted.
    for (int d = -1; d <= 1; ++d) outlined |= pixels.At(4 + d, 8) == Colour(0, 255, 0, 255);
    EXPECT_TRUE(outlined);
    CoreHelper::CoreVars().editorBoundingBoxDisplay = false;
}

TEST_F(SpriteBufferGlTest, AnOnCameraObjectIgnoresTheDepthTestWhichIsRestoredAfter) {
    // The display setting has to allow depth testing as well; the call to SetDepthTest below is
    // made with it already on.
    CoreHelper::DisplayVars().use_depth_test.getCurValForWrite() = true;
    Render().BindForRendering();
    // Fills the depth buffer with 0, the nearest value, so a picture that obeys the depth test
    // cannot get through. The clear value is GL state, so it goes back to 1 straight away for
    // later clears.
    glClearDepthf(0.0f);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepthf(1.0f);
    Render().SetDepthTest(true);
    auto obj = Image(SolidTexture(2, 2, kRed), 2.0f, 2.0f);
    obj->Draw();
    ExpectSpriteColour(Pixels().At(2, 2), kBlack, "behind the depth");
    // The same object is drawn over the same depth values, so the relationship to the camera is
    // the one thing that changed between the hidden and the visible draw.
    Component<CRenderable>(*obj)._camera_relationship = CRenderable::camera_on_camera;
    obj->Draw();
    ExpectSpriteColour(Pixels().At(2, 2), kRed, "on camera");
    // Asks GL itself, because turning the test off for one object must not leak into the draws
    // that follow it.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

} // namespace
} // namespace kmr
