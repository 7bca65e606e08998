// The render manager on a real OpenGL ES context: the letterboxed presentation read back from
// the window framebuffer, its filtering, the post shader, screenshots, targets and blend state.

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <memory>
#include <optional>
#include <vector>

#include <glm/ext/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "runtime/CoreHelper.h"
#include "platform/gl.h"
#include "platform/glframebuffer.h"
#include "platform/glmesh.h"
#include "platform/glprogram.h"
#include "platform/gltexture.h"
#include "platform/image.h"
#include "render/GlMatrix.h"
#include "render/Presentation.h"
#include "render/RenderMgr.h"
#include "render/ShaderSpriteImpl.h"
#include "render/SquareColoured.h"
#include "render/Texture.h"
#include "render_gl/GlDrawSupport.h"
#include "render_gl/GlRenderWorld.h"
#include "scene/ObjMgr.h"
#include "scene/Renderable.h"
#include "scene/Shader.h"
#include "scene/ShaderCtrl.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "state/SysVars.h"

namespace kmr {
namespace {

namespace gl = platform::gl;
using Colour = CoreMath::Colour;

// The hidden test window is 64 x 64; a 32 x 16 picture fills its width at scale 2, with bars
// of 16 rows above and below.
constexpr platform::Vector2i kWindow{64, 64};
constexpr int kW = 32;
constexpr int kH = 16;

struct sSquare : NState_Abstract {
    sSquare() {
        AddComponent<CTransform>();
        AddComponent<CRenderable>();
    }
};

// Fills the top-left quarter of the logical picture with green.
class NGreenCorner : public StateObj<sSquare> {
public:
    NGreenCorner() : StateObj(NType::cg, L"green") {}
    void Draw() override {
        square.Draw(ToGlMat4(WindowPixelProjection({kW, kH}) *
                           glm::scale(glm::mat4(1.0f), glm::vec3(kW / 2.0f, kH / 2.0f, 1.0f))),
                    Colour(0, 255, 0, 255));
    }
    CSquareColouredImpl square;
};

constexpr const char* kFadeFragment = R"(//#version 100
precision mediump float;
in vec4 v_texCoords;
in vec4 v_colour;
uniform sampler2D textureData;
uniform float fade;
out vec4 FragColor;
void main() {
    FragColor = v_colour * texture(textureData, v_texCoords.xy) * vec4(fade, fade, fade, 1.0);
}
)";

class FadeImpl : public NShader_SpriteImpl {
public:
    FadeImpl() : NShader_SpriteImpl(SpriteVertexSource(), kFadeFragment) {
        setUniform(uniformLocation("textureData"), 0);
        fade_location = uniformLocation("fade");
    }
    NShader_SpriteImpl& bindTexture(gl::Texture2D& texture) override {
        texture.bind(0);
        return *this;
    }
    int fade_location = -1;
};

// A screen effect that darkens the picture by a step on every update.
class FadeShader : public NShader {
public:
    explicit FadeShader(float start, float step = 0.5f) : NShader(L"fade"), fade(start), step(step) {
        m_shaderfile = std::make_shared<FadeImpl>();
    }
    bool Update(float) override {
        fade -= step;
        return false;
    }
    void UpdateShaderVars() override {
        auto* impl = static_cast<FadeImpl*>(m_shaderfile.get());
        impl->setUniform(impl->fade_location, fade);
    }
    float fade;
    float step;
};

// Paints the logical picture's top-left quarter translucent green and its top-right quarter
// wholly transparent, replacing what is there: the picture then lets the backdrop and the window
// show through.
class NSeeThroughPatches : public StateObj<sSquare> {
public:
    explicit NSeeThroughPatches(platform::Vector2i logical) : StateObj(NType::cg, L"patches"), logical(logical) {}
    void Draw() override {
        CRenderMgr::GetInstance().SetBlendMode(kBlendModeReplace);
        const glm::mat4 projection = WindowPixelProjection(logical);
        const glm::vec3 quarter(logical.x / 2.0f, logical.y / 2.0f, 1.0f);
        square.Draw(ToGlMat4(projection * glm::scale(glm::mat4(1.0f), quarter)), Colour(0, 255, 0, 100));
        square.Draw(ToGlMat4(projection * glm::translate(glm::mat4(1.0f), glm::vec3(logical.x / 2.0f, 0.0f, 0.0f)) *
                             glm::scale(glm::mat4(1.0f), quarter)),
                    Colour(0, 0, 0, 0));
        CRenderMgr::GetInstance().SetBlendMode(kBlendModeNormal);
    }
    platform::Vector2i logical;
    CSquareColouredImpl square;
};

class RenderMgrGlTest : public test::GlRenderWorld {
protected:
    void SetUp() override {
        GlRenderWorld::SetUp();
        if (HasFatalFailure()) return;
        CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        CRenderMgr::CreateInstance();
        Mgr().SetWindowViewport(kWindow);
        Sys().display.clear.getCurValForWrite() = Colour(255, 0, 0, 255);
        Sys().display.windowClearColour.getCurValForWrite() = Colour(0, 0, 255, 255);
    }
    void TearDown() override {
        CRenderMgr::DestroyInstance();
        CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        GlRenderWorld::TearDown();
    }

    static CRenderMgr& Mgr() { return CRenderMgr::GetInstance(); }
    static SysVars& Sys() { return CoreHelper::SysVars(); }

    // One window pixel, x from the left and y from the top.
    static std::optional<Colour> WindowPixel(int x, int y) {
        gl::bindDefaultFramebuffer();
        const platform::Image image = gl::readPixels({0, 0}, kWindow);
        const std::uint8_t* p = image.data().data() + (static_cast<std::size_t>(kWindow.y - 1 - y) * kWindow.x + x) * 4;
        return Colour(p[0], p[1], p[2], p[3]);
    }
    static GLint Filter(GLenum which) {
        GLint value = 0;
        glBindTexture(GL_TEXTURE_2D, Mgr().GetRenderTexture()->id());
        glGetTexParameteriv(GL_TEXTURE_2D, which, &value);
        return value;
    }
};

TEST_F(RenderMgrGlTest, RenderPresentsThePictureLetterboxedInTheWindow) {
    ASSERT_TRUE(Mgr().Init(kW, kH));
    ASSERT_TRUE(CObjMgr::GetInstance().AddToEntities(std::make_shared<NGreenCorner>()));
    EXPECT_TRUE(Mgr().Render());
    const Colour red(255, 0, 0, 255), green(0, 255, 0, 255), blue(0, 0, 255, 255);
    struct Case {
        int x, y;
        Colour expected;
    };
    const Case cases[] = {
        {32, 4, blue},    // bar above
        {4, 20, green},   // the picture's top-left quarter
        {60, 20, red},    // its top-right quarter
        {4, 44, red},     // its bottom-left quarter
        {32, 60, blue},   // bar below
    };
    for (const Case& c : cases) EXPECT_EQ(WindowPixel(c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST_F(RenderMgrGlTest, OnlyAScaledPictureIsSampledSmoothly) {
    ASSERT_TRUE(Mgr().Init(kW, kH));
    struct Case {
        platform::Vector2i window;
        ImageQuality quality;
        GLint mag;
    };
    const Case cases[] = {
        {{kW, kH}, ImageQuality::smooth, GL_NEAREST},
        {kWindow, ImageQuality::smooth, GL_LINEAR},
        {kWindow, static_cast<ImageQuality>(0), GL_NEAREST},
    };
    for (const Case& c : cases) {
        Mgr().SetWindowViewport(c.window);
        Sys().assets.imageDefaultQuality.getCurValForWrite() = c.quality;
        Mgr().Render();
        EXPECT_EQ(Filter(GL_TEXTURE_MAG_FILTER), c.mag) << c.window.x;
    }
}

TEST_F(RenderMgrGlTest, WithoutAllowRenderTheLastPictureStaysWhileThePostShaderMoves) {
    ASSERT_TRUE(Mgr().Init(kW, kH));
    ASSERT_TRUE(Mgr().AddPostShader(std::make_shared<FadeShader>(1.5f), {}));  // one update at once: 1.0
    Mgr().Render();
    EXPECT_EQ(WindowPixel(32, 32), Colour(255, 0, 0, 255));

    Sys().display.allow_render.getCurValForWrite() = false;
    Sys().display.clear.getCurValForWrite() = Colour(0, 255, 0, 255);
    EXPECT_TRUE(Mgr().UpdatePostShaders());  // 0.5
    EXPECT_FALSE(Mgr().Render());
    const auto dimmed = WindowPixel(32, 32);
    ASSERT_TRUE(dimmed);
    EXPECT_NEAR(dimmed->r, 128, 2);
    EXPECT_EQ(dimmed->g, 0);
}

TEST_F(RenderMgrGlTest, APostShaderWithoutAProgramIsSkippedAndASecondReplacesTheFirst) {
    ASSERT_TRUE(Mgr().Init(kW, kH));
    ASSERT_TRUE(Mgr().AddPostShader(std::make_shared<NShader>(L"no_program"), {}));
    Mgr().Render();
    EXPECT_EQ(WindowPixel(32, 32), Colour(255, 0, 0, 255));

    ASSERT_TRUE(Mgr().AddPostShader(std::make_shared<FadeShader>(0.5f, 0.5f), {}));  // black
    auto second = std::make_shared<FadeShader>(1.5f, 0.5f);                          // unchanged
    ASSERT_TRUE(Mgr().AddPostShader(second, {}));
    ASSERT_EQ(Mgr().GetPostShaders()->GetShaderList().size(), 1u);
    EXPECT_EQ(Mgr().GetPostShaders()->GetShaderList().front(), second);
    Mgr().Render();
    EXPECT_EQ(WindowPixel(32, 32), Colour(255, 0, 0, 255));
}

TEST_F(RenderMgrGlTest, AScreenshotAfterClearingIsTheClearColour) {
    ASSERT_TRUE(Mgr().Init(kW, kH));
    Sys().display.clear.getCurValForWrite() = Colour(10, 20, 30, 255);
    ASSERT_TRUE(Mgr().ClearRender());
    Texture shot = Mgr().GetScreenshot();
    EXPECT_EQ(shot.getSize(), (CoreMath::Vector2<int>{kW, kH}));
    EXPECT_EQ(shot.getPixel({0, 0}), Colour(10, 20, 30, 255));
    EXPECT_EQ(shot.getPixel({kW - 1, kH - 1}), Colour(10, 20, 30, 255));
}

TEST_F(RenderMgrGlTest, InitTwiceLeavesOneSetOfTargetsAndNoPostShader) {
    const std::size_t framebuffers = gl::liveNameCount(gl::ObjectKind::Framebuffer);
    const std::size_t textures = gl::liveNameCount(gl::ObjectKind::Texture);
    ASSERT_TRUE(Mgr().Init(kW, kH));
    ASSERT_TRUE(Mgr().AddPostShader(std::make_shared<FadeShader>(1.5f), {}));
    ASSERT_TRUE(Mgr().HasPostShaders());
    ASSERT_TRUE(Mgr().Init(kW, kH));
    EXPECT_EQ(gl::liveNameCount(gl::ObjectKind::Framebuffer) - framebuffers, 2u);
    EXPECT_EQ(gl::liveNameCount(gl::ObjectKind::Texture) - textures, 2u);
    EXPECT_FALSE(Mgr().HasPostShaders());
}

TEST_F(RenderMgrGlTest, TheBlendModeReachesGLOnceAndAgainAfterANewContextState) {
    ASSERT_TRUE(Mgr().Init(kW, kH));
    const std::uint64_t start = gl::stateChangeCount();
    Mgr().SetBlendMode(kBlendModeAdd);
    const std::uint64_t after_first = gl::stateChangeCount();
    Mgr().SetBlendMode(kBlendModeAdd);
    EXPECT_GT(after_first, start);
    EXPECT_EQ(gl::stateChangeCount(), after_first);
    GLint dst = 0;
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    EXPECT_EQ(dst, GL_ONE);

    // The editor made a new engine on a fresh context state: blending is on again after Init.
    gl::resetState();
    ASSERT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    ASSERT_TRUE(Mgr().Init(kW, kH));
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(gl::drainErrors().size(), 0u);
}

// Drawing tests clear the window before each draw; the mode they then ask for must be in force
// every time, not only the first.
TEST_F(RenderMgrGlTest, EveryDrawAfterClearingTheTestWindowIsBlendedAsAsked) {
    ASSERT_TRUE(Mgr().Init(kW, kH));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        test::ClearWindow({0, 0, 0, 255});
        GLint dst = 0;
        glGetIntegerv(GL_BLEND_DST_RGB, &dst);
        EXPECT_TRUE(glIsEnabled(GL_BLEND) == GL_FALSE || dst == GL_ZERO) << "fragments land as written";
        Mgr().SetBlendMode(kBlendModeNormal);
        EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
        glGetIntegerv(GL_BLEND_DST_RGB, &dst);
        EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    }
    EXPECT_EQ(gl::drainErrors().size(), 0u);
}

// Fills the off-screen target with a picture in which every pixel differs from its neighbours
// (odd rows and columns included), so a row or column picked one off shows.
void FillTargetWithDetail(platform::Vector2i size) {
    platform::Image detail(platform::PixelFormat::RGBA8, size, 4);
    for (int y = 0; y < size.y; ++y) {
        std::uint8_t* p = detail.row(y).data();
        for (int x = 0; x < size.x; ++x, p += 4) {
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y * 3 + (x >> 8));
            p[2] = static_cast<std::uint8_t>((x * 7 + y * 13) ^ (x & 1 ? 0x80 : 0) ^ (y & 1 ? 0x40 : 0));
            p[3] = 255;
        }
    }
    ASSERT_TRUE(CRenderMgr::GetInstance().GetRenderTexture()->setSubImage({0, 0}, detail));
}

// The slot picture read in bands is what reading the whole frame and scaling it gave, byte for
// byte: shrinking by whole and broken ratios, one pixel, one row or column, the target's own
// size and sizes larger than the target. The wide target is read in many bands.
TEST_F(RenderMgrGlTest, TheScaledReadBackIsTheWholeReadBackScaled) {
    struct Case {
        platform::Vector2i target;
        std::vector<platform::Vector2i> sizes;
    };
    const Case cases[] = {
        {{97, 61}, {{1, 1}, {32, 18}, {33, 17}, {48, 30}, {96, 60}, {97, 61}, {97, 1}, {1, 61}, {195, 183}, {300, 62}}},
        {{1283, 181}, {{320, 180}, {321, 45}, {1283, 90}, {640, 181}, {1, 1}, {2000, 400}, {1283, 181}}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Mgr().Init(c.target.x, c.target.y));
        FillTargetWithDetail(c.target);
        if (HasFatalFailure()) return;
        const platform::Image whole = Mgr().ReadScreenshot();
        ASSERT_EQ(whole.size(), c.target);
        for (const platform::Vector2i size : c.sizes) {
            SCOPED_TRACE(testing::Message() << c.target.x << "x" << c.target.y << " -> " << size.x << "x" << size.y);
            const platform::Image expected = ScaledNearest(whole, {size.x, size.y});
            const platform::Image read = Mgr().ReadScreenshotScaled(size);
            ASSERT_EQ(read.size(), size);
            EXPECT_EQ(read.format(), expected.format());
            ASSERT_EQ(read.byteSize(), expected.byteSize());
            for (int y = 0; y < size.y; ++y) {
                const auto a = read.row(y);
                const auto b = expected.row(y);
                ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "row " << y;
            }
        }
    }
    EXPECT_TRUE(Mgr().ReadScreenshotScaled({0, 5}).empty());
}

// The window is filled before the picture with fewer full-window draws where they change no
// pixel; every case must show exactly what the full composition shows: the window's clear
// colour, the backdrop quad in the off-screen clear colour, the picture blended over both.
class PresentationGlTest : public RenderMgrGlTest {
protected:
    static platform::Image WholeWindow() {
        gl::bindDefaultFramebuffer();
        return gl::readPixels({0, 0}, kWindow);
    }
    // The full composition of the picture drawn last, as the presentation made it before.
    static platform::Image FullComposition(platform::Vector2i viewport, platform::Vector2i logical, Colour clear,
                                           Colour window) {
        gl::bindDefaultFramebuffer();
        gl::setViewport({0, 0}, viewport);
        gl::setClearColor(window.r / 255.0f, window.g / 255.0f, window.b / 255.0f, window.a / 255.0f);
        gl::clear(gl::ClearColor);
        Mgr().SetBlendMode(kBlendModeNormal);
        const glm::mat4 m = PresentationMatrix(viewport, logical);
        CSquareColouredImpl backdrop;
        backdrop.Draw(ToGlMat4(m * glm::scale(glm::mat4(1.0f), glm::vec3(logical.x, logical.y, 1.0f))), clear);
        const float w = static_cast<float>(logical.x);
        const float h = static_cast<float>(logical.y);
        const float vertices[] = {0, 0, 0, 0, 1, w, 0, 0, 1, 1, w, h, 0, 1, 0,
                                  0, 0, 0, 0, 1, w, h, 0, 1, 0, 0, h, 0, 0, 0};
        gl::Buffer buffer;
        buffer.setData(std::span<const float>(vertices), gl::BufferUsage::StaticDraw);
        gl::Mesh quad{gl::MeshPrimitive::Triangles};
        quad.addVertexBuffer(std::move(buffer), 3, true).setCount(6);
        gl::FlatProgram program(gl::BuiltinProgram::TexturedFlat);
        program.setColor({1, 1, 1, 1}).setTransformationProjectionMatrix(ToGlMat4(m)).bindTexture(*Mgr().GetRenderTexture());
        quad.draw(program);
        return WholeWindow();
    }
};

TEST_F(PresentationGlTest, TheWindowShowsWhatTheFullCompositionShows) {
    const Colour red(255, 0, 0, 255), blue(0, 0, 255, 255), black(0, 0, 0, 255);
    struct Case {
        const char* what;
        platform::Vector2i viewport;
        platform::Vector2i logical;
        Colour clear;
        Colour window;
    };
    const Case cases[] = {
        {"bars of another colour", kWindow, {kW, kH}, red, blue},
        {"bars of the same colour", kWindow, {kW, kH}, black, black},
        {"the picture covers the window at scale 2", kWindow, {32, 32}, red, blue},
        {"the picture covers the window at scale 1.5", {48, 48}, {32, 32}, red, blue},
        {"the viewport is smaller than the window", {kW, kH}, {kW, kH}, red, blue},
        {"a pillarbox", {48, 16}, {kW, kH}, red, blue},
        {"a translucent backdrop", kWindow, {32, 32}, Colour(255, 0, 0, 128), blue},
        {"a backdrop in fractions", kWindow, {32, 32}, Colour(100.5f, 0, 0, 255), blue},
        {"a translucent window colour", kWindow, {32, 32}, red, Colour(0, 0, 255, 60)},
        {"the same colour, but translucent", kWindow, {kW, kH}, Colour(0, 0, 255, 60), Colour(0, 0, 255, 60)},
    };
    auto patches = std::make_shared<NSeeThroughPatches>(platform::Vector2i{kW, kH});
    ASSERT_TRUE(CObjMgr::GetInstance().AddToEntities(patches));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Mgr().Init(c.logical.x, c.logical.y));
        patches->logical = c.logical;
        Mgr().SetWindowViewport(c.viewport);
        Sys().display.clear.getCurValForWrite() = c.clear;
        Sys().display.windowClearColour.getCurValForWrite() = c.window;
        // A window left over from an earlier case must not matter.
        test::ClearWindow({7, 7, 7, 7});
        Mgr().Render();
        const platform::Image shown = WholeWindow();
        const platform::Image full = FullComposition(c.viewport, c.logical, c.clear, c.window);
        ASSERT_EQ(shown.data().size(), full.data().size());
        for (std::size_t i = 0; i < shown.data().size(); i += 4) {
            const auto pixel = static_cast<int>(i / 4);
            ASSERT_TRUE(std::equal(shown.data().begin() + i, shown.data().begin() + i + 4, full.data().begin() + i))
                << "window pixel " << pixel % kWindow.x << "," << kWindow.y - 1 - pixel / kWindow.x << ": "
                << int(shown.data()[i]) << " " << int(shown.data()[i + 1]) << " " << int(shown.data()[i + 2]) << " "
                << int(shown.data()[i + 3]) << " instead of " << int(full.data()[i]) << " " << int(full.data()[i + 1])
                << " " << int(full.data()[i + 2]) << " " << int(full.data()[i + 3]);
        }
    }
    EXPECT_EQ(gl::drainErrors().size(), 0u);
}

// The picture's left half in one colour and blend mode over the target's clear colour, with a
// gradient on the right so that a pixel copied from the wrong place shows. Optionally it first
// draws into a target of its own, as effect drawers do, and comes back to the frame's.
class NModePatch : public StateObj<sSquare> {
public:
    explicit NModePatch(platform::Vector2i logical) : StateObj(NType::cg, L"mode_patch"), logical(logical) {}
    void Draw() override {
        CRenderMgr& mgr = CRenderMgr::GetInstance();
        if (detour) {
            gl::Texture2D texture;
            texture.setStorage(platform::PixelFormat::RGBA8, {4, 4});
            gl::Framebuffer own({4, 4});
            own.attachTexture(0, texture);
            own.bind();
            mgr.SetBlendMode(kBlendModeReplace);
            square.Draw(ToGlMat4(WindowPixelProjection({4, 4}) * glm::scale(glm::mat4(1.0f), glm::vec3(4, 4, 1))),
                        Colour(0, 0, 0, 0));
            mgr.BindForRendering();
        }
        const glm::mat4 projection = WindowPixelProjection(logical);
        mgr.SetBlendMode(kBlendModeNormal);
        const float column = logical.x / 8.0f;
        for (int i = 4; i < 8; ++i) {
            square.Draw(ToGlMat4(projection * glm::translate(glm::mat4(1.0f), glm::vec3(column * i, 0.0f, 0.0f)) *
                                 glm::scale(glm::mat4(1.0f), glm::vec3(column, logical.y, 1.0f))),
                        Colour(static_cast<float>(i * 30), 200.0f, static_cast<float>(255 - i * 20), 255.0f));
        }
        mgr.SetBlendMode(mode);
        square.Draw(ToGlMat4(projection * glm::scale(glm::mat4(1.0f), glm::vec3(logical.x / 2.0f, logical.y, 1.0f))),
                    colour);
    }
    platform::Vector2i logical;
    BlendMode mode = kBlendModeNormal;
    Colour colour{0, 255, 0, 255};
    bool detour = false;
    CSquareColouredImpl square;
};

// The presentation copies the picture into the window where it provably gives the pixels the
// blended quad gives, and draws the quad everywhere else: every scene is presented both ways
// (the copy allowed and forbidden) and the windows must match byte for byte, also when the next
// frame keeps the picture (allow_render off).
class PresentByCopyGlTest : public PresentationGlTest {
protected:
    // The window after one frame with the copy allowed or not; `by_copy` tells the way taken.
    static platform::Image Present(bool copy_allowed, bool& by_copy) {
        // A window left over from an earlier frame must not matter; the last frame's presentation
        // left the normal mode, as in the game.
        test::ClearWindow({7, 7, 7, 7});
        Mgr().SetBlendMode(kBlendModeNormal);
        Mgr().SetPresentByCopyEnabled(copy_allowed);
        Mgr().Render();
        by_copy = Mgr().PresentedByCopy();
        Mgr().SetPresentByCopyEnabled(true);
        return WholeWindow();
    }
    // What the copy would show of the target as it is now, proven opaque or not.
    static platform::Image UncheckedCopy(Colour window) {
        gl::bindDefaultFramebuffer();
        gl::setViewport({0, 0}, kWindow);
        gl::setClearColor(window.r / 255.0f, window.g / 255.0f, window.b / 255.0f, window.a / 255.0f);
        gl::clear(gl::ClearColor);
        gl::Texture2D* target = Mgr().GetRenderTexture();
        gl::Framebuffer frame(target->size());
        frame.attachTexture(0, *target);
        frame.blitToDefaultFramebuffer(target->size());
        return WholeWindow();
    }
    static std::optional<std::size_t> FirstDifference(const platform::Image& a, const platform::Image& b) {
        if (a.data().size() != b.data().size()) return 0;
        const auto at = std::mismatch(a.data().begin(), a.data().end(), b.data().begin());
        if (at.first == a.data().end()) return std::nullopt;
        return static_cast<std::size_t>(at.first - a.data().begin()) / 4;
    }
};

TEST_F(PresentByCopyGlTest, TheCopyIsTakenOnlyWhereItShowsWhatTheQuadShows) {
    const Colour red(255, 0, 0, 255), blue(0, 0, 255, 255);
    const Colour translucent(0, 255, 0, 100);
    const BlendMode script_mode{BlendMode::kSrcAlpha, BlendMode::kOneMinusSrcAlpha, BlendMode::kFuncAdd};
    const platform::Vector2i logical{kW, kH};
    struct Case {
        const char* what;
        platform::Vector2i viewport;
        Colour clear;
        BlendMode mode;
        Colour colour;
        bool post_shader;
        bool detour;
        bool copy;
    };
    const Case cases[] = {
        {"an opaque picture", logical, red, kBlendModeNormal, Colour(0, 255, 0, 255), false, false, true},
        {"a translucent picture blended normally", logical, red, kBlendModeNormal, translucent, false, false, true},
        {"a translucent picture added", logical, red, kBlendModeAdd, translucent, false, false, true},
        {"a translucent display clear colour", logical, Colour(255, 0, 0, 128), kBlendModeNormal, translucent, false,
         false, false},
        {"a translucent picture multiplied", logical, red, kBlendModeMultiply, translucent, false, false, false},
        {"a translucent picture replacing", logical, red, kBlendModeReplace, translucent, false, false, false},
        {"a translucent picture in a script's mode", logical, red, script_mode, translucent, false, false, false},
        {"an opaque picture through a post shader", logical, red, kBlendModeNormal, Colour(0, 255, 0, 255), true,
         false, false},
        {"an opaque picture letterboxed", kWindow, red, kBlendModeNormal, Colour(0, 255, 0, 255), false, false, false},
        {"a drawer that replaced in its own target first", logical, red, kBlendModeNormal, translucent, false, true,
         false},
    };
    auto patch = std::make_shared<NModePatch>(logical);
    ASSERT_TRUE(CObjMgr::GetInstance().AddToEntities(patch));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Mgr().Init(kW, kH));
        Mgr().SetWindowViewport(c.viewport);
        Sys().display.clear.getCurValForWrite() = c.clear;
        Sys().display.windowClearColour.getCurValForWrite() = blue;
        Sys().display.allow_render.getCurValForWrite() = true;
        if (c.post_shader) {
            ASSERT_TRUE(Mgr().AddPostShader(std::make_shared<FadeShader>(0.5f, 0.0f), {}));
        }
        patch->mode = c.mode;
        patch->colour = c.colour;
        patch->detour = c.detour;
        for (const bool allow : {true, false}) {
            SCOPED_TRACE(allow ? "composed" : "kept (allow_render off)");
            Sys().display.allow_render.getCurValForWrite() = allow;
            bool by_copy = false;
            bool by_quad = true;
            const platform::Image copied = Present(true, by_copy);
            const platform::Image drawn = Present(false, by_quad);
            EXPECT_EQ(by_copy, c.copy);
            EXPECT_FALSE(by_quad);
            const std::optional<std::size_t> differs = FirstDifference(copied, drawn);
            EXPECT_FALSE(differs) << "window pixel " << *differs % kWindow.x << "," << kWindow.y - 1 - *differs / kWindow.x;
        }
        // The rejections are needed: where the picture lets the clear colour or the window
        // through, a copy taken anyway (the proof broken) shows other pixels.
        if (!c.copy && c.viewport == logical && !c.post_shader && !c.detour) {
            bool by_quad = true;
            const platform::Image drawn = Present(false, by_quad);
            EXPECT_TRUE(FirstDifference(UncheckedCopy(blue), drawn)) << "a copy would have shown the same";
        }
        Sys().display.allow_render.getCurValForWrite() = true;
    }
    EXPECT_EQ(gl::drainErrors().size(), 0u);
}

// Whatever writes into the target outside the pass is not followed, so a frame that keeps the
// picture (allow_render off) then draws the quad: the clear command's clear, a drawer binding
// the target, anyone holding its texture.
TEST_F(PresentByCopyGlTest, AWriteIntoTheTargetBetweenFramesLeavesThePictureUnproven) {
    static const Colour see_through(0, 0, 255, 60);
    const Colour red(255, 0, 0, 255);
    const platform::Vector2i logical{kW, kH};
    struct Case {
        const char* what;
        void (*write)();
    };
    const Case cases[] = {
        {"the clear command's clear",
         [] {
             Sys().display.clear.getCurValForWrite() = see_through;
             Mgr().ClearRender();
         }},
        {"a drawer binding the target",
         [] {
             Mgr().BindForRendering();
             Mgr().SetBlendMode(kBlendModeReplace);
             CSquareColouredImpl square;
             square.Draw(ToGlMat4(WindowPixelProjection({kW, kH}) * glm::scale(glm::mat4(1.0f), glm::vec3(kW, kH, 1))),
                         see_through);
         }},
        {"the target's texture written",
         [] {
             platform::Image pixels(platform::PixelFormat::RGBA8, {kW, kH}, 4);
             for (int y = 0; y < kH; ++y) {
                 std::uint8_t* p = pixels.row(y).data();
                 for (int x = 0; x < kW; ++x, p += 4) p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 40;
             }
             ASSERT_TRUE(Mgr().GetRenderTexture()->setSubImage({0, 0}, pixels));
         }},
    };
    auto patch = std::make_shared<NModePatch>(logical);
    ASSERT_TRUE(CObjMgr::GetInstance().AddToEntities(patch));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Mgr().Init(kW, kH));
        Mgr().SetWindowViewport(logical);
        Sys().display.clear.getCurValForWrite() = red;
        Sys().display.allow_render.getCurValForWrite() = true;
        bool by_copy = false;
        (void)Present(true, by_copy);
        ASSERT_TRUE(by_copy);

        c.write();
        Sys().display.allow_render.getCurValForWrite() = false;
        bool by_quad = true;
        const platform::Image kept = Present(true, by_copy);
        const platform::Image drawn = Present(false, by_quad);
        EXPECT_FALSE(by_copy);
        EXPECT_FALSE(FirstDifference(kept, drawn));

        // The next composed picture is proven again.
        Sys().display.clear.getCurValForWrite() = red;
        Sys().display.allow_render.getCurValForWrite() = true;
        (void)Present(true, by_copy);
        EXPECT_TRUE(by_copy);
    }
    Sys().display.allow_render.getCurValForWrite() = true;
    EXPECT_EQ(gl::drainErrors().size(), 0u);
}

// A part frame draws the scene again only inside the box its drawers damaged, on the last shown
// frame the target keeps. Whatever else may have written into the target, or a frame that was not
// shown or not drawn, makes the next frame whole.
class PartFrameGlTest : public PresentByCopyGlTest {
protected:
    void SetUp() override {
        PresentByCopyGlTest::SetUp();
        if (HasFatalFailure()) return;
        patch = std::make_shared<NModePatch>(kLogical);
        ASSERT_TRUE(CObjMgr::GetInstance().AddToEntities(patch));
        ASSERT_TRUE(Mgr().Init(kW, kH));
        Mgr().SetWindowViewport(kLogical);
        Sys().display.allow_render.getCurValForWrite() = true;
    }
    void TearDown() override {
        Sys().display.allow_render.getCurValForWrite() = true;
        PresentByCopyGlTest::TearDown();
    }
    static void WholeFrame(bool shown = true) {
        Mgr().PlanFrame(false, shown);
        Mgr().Render();
    }
    // One planned part frame with `damage` damaged; true when it was drawn in part.
    static bool PartFrame(const glm::mat4& damage) {
        const std::uint64_t before = Mgr().PartFrameCount();
        Mgr().PlanFrame(true, true);
        Mgr().AddFrameDamage(damage);
        Mgr().Render();
        return Mgr().PartFrameCount() > before;
    }
    // The unit square over the target's pixels from `origin`, `size` wide and high.
    static glm::mat4 Box(glm::vec2 origin, glm::vec2 size) {
        return WindowPixelProjection(kLogical) * glm::translate(glm::mat4(1.0f), glm::vec3(origin, 0.0f)) *
               glm::scale(glm::mat4(1.0f), glm::vec3(size, 1.0f));
    }
    static Colour TargetPixel(const platform::Image& target, int x, int y) {
        const std::uint8_t* p = target.pixel(x, y).data();
        return Colour(p[0], p[1], p[2], p[3]);
    }
    static constexpr platform::Vector2i kLogical{kW, kH};
    std::shared_ptr<NModePatch> patch;
};

TEST_F(PartFrameGlTest, APartFrameRedrawsOnlyTheDamagedBoxAndThereShowsTheWholeFrame) {
    const Colour blue(0, 0, 255, 255), yellow(255, 255, 0, 255);
    WholeFrame();
    // The left half of the patch changes; the damage covers it all.
    patch->colour = blue;
    ASSERT_TRUE(PartFrame(Box({0, 0}, {kW / 2.0f, kH})));
    const platform::Image part = Mgr().ReadScreenshot();
    WholeFrame();
    EXPECT_FALSE(FirstDifference(part, Mgr().ReadScreenshot()));

    // A damage smaller than the change: outside its box (and the pixel kept around it) the last
    // frame stays.
    patch->colour = yellow;
    ASSERT_TRUE(PartFrame(Box({6, 6}, {3, 3})));
    const platform::Image clipped = Mgr().ReadScreenshot();
    EXPECT_EQ(TargetPixel(clipped, 7, 7), yellow);
    EXPECT_EQ(TargetPixel(clipped, 1, 1), blue);
    EXPECT_EQ(TargetPixel(clipped, 13, 13), blue);
    // Nothing damaged: the target is left as it is, and still presented.
    patch->colour = blue;
    ASSERT_TRUE(PartFrame(Box({-40, -40}, {4, 4})));
    EXPECT_FALSE(FirstDifference(clipped, Mgr().ReadScreenshot()));
    EXPECT_TRUE(Mgr().PresentedByCopy());
    EXPECT_EQ(gl::drainErrors().size(), 0u);
}

// Where the window can show a box of its back buffer alone, a part frame copies only its damaged
// box there and names it; the rest of the back buffer is left as it was. Any other frame is
// copied whole and names no box, so the core swaps it.
TEST_F(PartFrameGlTest, APartFrameCopiesOnlyItsBoxIntoTheWindowThatShowsABoxAlone) {
    const Colour yellow(255, 255, 0, 255);
    const auto part_shown = [](const glm::mat4& damage) {
        Mgr().PlanFrame(true, true, true);
        Mgr().AddFrameDamage(damage);
        Mgr().Render();
        return Mgr().PresentedPartOfWindow();
    };
    WholeFrame();
    ASSERT_TRUE(Mgr().PresentedByCopy());
    EXPECT_FALSE(Mgr().PresentedPartOfWindow());
    const platform::Image before = WholeWindow();

    patch->colour = yellow;
    const auto shown = part_shown(Box({6, 6}, {3, 3}));
    ASSERT_TRUE(shown);
    // The box with a pixel kept around it, from the bottom-left (the target's rows run up).
    EXPECT_EQ(shown->origin, platform::Vector2i(5, kH - 10));
    EXPECT_EQ(shown->size, platform::Vector2i(5, 5));
    const platform::Image target = Mgr().ReadScreenshot();
    const platform::Image after = WholeWindow();
    for (int y = 0; y < kWindow.y; ++y) {
        for (int x = 0; x < kWindow.x; ++x) {
            const bool inside = x >= shown->origin.x && x < shown->origin.x + shown->size.x && y >= shown->origin.y &&
                                y < shown->origin.y + shown->size.y;
            ASSERT_EQ(TargetPixel(after, x, y), TargetPixel(inside ? target : before, x, y)) << x << ", " << y;
        }
    }
    EXPECT_EQ(TargetPixel(after, 7, kH - 8), yellow);
    EXPECT_NE(TargetPixel(before, 7, kH - 8), yellow);

    // Nothing damaged: an empty box, nothing copied.
    const auto nothing = part_shown(Box({-40, -40}, {4, 4}));
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->size, platform::Vector2i(0, 0));
    // A part frame for a window that cannot show a box alone, and a whole frame: copied whole.
    ASSERT_TRUE(PartFrame(Box({6, 6}, {3, 3})));
    EXPECT_FALSE(Mgr().PresentedPartOfWindow());
    WholeFrame();
    EXPECT_FALSE(Mgr().PresentedPartOfWindow());
    // After a frame presented by the quad the window holds no copy to build on.
    Mgr().SetPresentByCopyEnabled(false);
    WholeFrame();
    Mgr().SetPresentByCopyEnabled(true);
    EXPECT_FALSE(part_shown(Box({6, 6}, {3, 3})));
    EXPECT_TRUE(part_shown(Box({6, 6}, {3, 3})));
    EXPECT_EQ(gl::drainErrors().size(), 0u);
}

TEST_F(PartFrameGlTest, WhatLeavesTheTargetUnknownMakesTheNextFrameWhole) {
    struct Case {
        const char* what;
        void (*act)();
    };
    const Case cases[] = {
        {"a drawer binding the target", [] { Mgr().BindForRendering(); }},
        {"the clear command's clear", [] { Mgr().ClearRender(); }},
        {"the target's texture handed out", [] { (void)Mgr().GetRenderTexture(); }},
        {"a save's frame, never shown", [] { WholeFrame(false); }},
        {"a frame drawn without a plan", [] { Mgr().Render(); }},
        {"a frame that kept the picture (allow_render off)",
         [] {
             Sys().display.allow_render.getCurValForWrite() = false;
             WholeFrame();
             Sys().display.allow_render.getCurValForWrite() = true;
         }},
        {"a new set of targets", [] { ASSERT_TRUE(Mgr().Init(kW, kH)); }},
    };
    const glm::mat4 damage = Box({0, 0}, {4, 4});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WholeFrame();
        ASSERT_TRUE(PartFrame(damage));
        c.act();
        EXPECT_FALSE(PartFrame(damage));
        EXPECT_TRUE(PartFrame(damage));
    }
    // A damaged square that reaches behind the camera cannot be boxed on screen.
    glm::mat4 behind(1.0f);
    behind[3][3] = -1.0f;
    EXPECT_FALSE(PartFrame(behind));
    // A frame planned whole stays whole, whatever is damaged.
    Mgr().PlanFrame(false, true);
    Mgr().AddFrameDamage(damage);
    const std::uint64_t before = Mgr().PartFrameCount();
    Mgr().Render();
    EXPECT_EQ(Mgr().PartFrameCount(), before);
}

} // namespace
} // namespace kmr
