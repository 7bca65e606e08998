// A movie's pictures drawn for real: generated clips decoded by the platform layer, their planes
// uploaded into the three plane textures and drawn by the video quad into the 64 x 64 test
// window, read back from the top-left corner (within 2 of the expected values).

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/ext/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "foundation/Stream.h"
#include "media/VideoBuffer.h"
#include "platform/video.h"
#include "platform/videotestclip.h"
#include "render/Presentation.h"
#include "render/RenderMgr.h"
#include "render/ResourceRelease.h"
#include "render/ShaderVideoBuffer.h"
#include "render/VideoBufferImpl.h"
#include "render_gl/GlDrawSupport.h"
#include "render_gl/GlRenderWorld.h"
#include "runtime/CoreHelper.h"
#include "runtime/Clock.h"
#include "runtime/CoreVars.h"
#include "runtime/TimeMgr.h"
#include "scene/Colour.h"
#include "scene/Renderable.h"
#include "scene/Root.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "support/VideoClips.h"
#include "world3d/CameraMgr.h"

namespace kmr {
namespace {

namespace gl = platform::gl;
using Colour = CoreMath::Colour;
using test::WindowPixels;

// Two fixtures check movie drawing at two levels. The first encodes a one-picture clip from a
// paint function, decodes it, uploads the planes and draws them straight through VideoBufferImpl;
// the second plays a whole clip through VideoBuffer with a camera, a render target and a clock
// moved by hand. Expected colours are computed on the CPU from the decoded samples, because
// encoding changes the painted ones. Both fixtures need their base world set up first, since the
// managers and textures use its GL context, and both check on teardown that no GL error is left.
constexpr int kVideoSide = 64;
// Fragments land in the window as written: no blending.
constexpr BlendMode kVideoReplaceBlend{BlendMode::kOne, BlendMode::kZero, BlendMode::kFuncAdd};

// The first picture of a 64 x 64 clip painted by `paint`, as decoded.
struct DecodedVideoPicture {
    // Its plane pointers lead into the vectors below. Moving the struct keeps the vectors' buffers
    // and so the pointers; a copy would still point into the struct it was copied from.
    platform::VideoPicture picture;
    std::vector<std::uint8_t> planes[3];
    // Takes full-size coordinates for all three planes and halves them for the chroma ones.
    // Sample(1, 32, 32) reads index 16 * 32 + 16 = 528 of the 32-wide plane.
    int Sample(int plane, int x, int y) const {
        const int width = plane == 0 ? kVideoSide : kVideoSide / 2;
        if (plane != 0) {
            x /= 2;
            y /= 2;
        }
        return planes[plane][static_cast<std::size_t>(y * width + x)];
    }
};

// Colours are given as 0xRRGGBB. Failures are reported with EXPECT, since ASSERT cannot be used in
// a function that returns a value; callers must test the result before they use it.
std::optional<DecodedVideoPicture> DecodeVideoPicture(const std::function<std::uint32_t(int x, int y)>& colourAt) {
    platform::TestClipSpec spec;
    spec.width = kVideoSide;
    spec.height = kVideoSide;
    spec.pictureCount = 1;
    spec.channels = 0;
    spec.paint = [&](int, int width, int height, std::uint8_t* rgb) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t c = colourAt(x, y);
                // Three bytes to a pixel, rows from the top and without padding.
                std::uint8_t* p = rgb + (static_cast<std::size_t>(y) * width + x) * 3;
                p[0] = static_cast<std::uint8_t>(c >> 16);
                p[1] = static_cast<std::uint8_t>(c >> 8);
                p[2] = static_cast<std::uint8_t>(c);
            }
        }
    };
    std::string error;
    const auto bytes = platform::encodeTestClip(spec, &error);
    EXPECT_FALSE(bytes.empty()) << error;
    auto decoder = platform::VideoDecoder::createWithMemory(bytes, &error);
    EXPECT_TRUE(decoder) << error;
    if (!decoder) return std::nullopt;
    std::optional<DecodedVideoPicture> out;
    decoder->setPictureCallback([&](const platform::VideoPicture& p) {
        // Only the first picture is kept; later calls must not overwrite it.
        if (out) return;
        out.emplace();
        out->picture = p;
        const platform::VideoPlane* planes[3] = {&p.y, &p.cb, &p.cr};
        for (int i = 0; i < 3; ++i) {
            // The samples are copied because the decoder is destroyed when this function returns.
            // One run of width * height bytes is enough as the rows follow each other without
            // gaps.
            out->planes[i].assign(planes[i]->data,
                                  planes[i]->data + static_cast<std::size_t>(planes[i]->width) * planes[i]->height);
        }
        // The copied picture still points at the decoder's planes, so its pointers are turned to
        // the copies.
        out->picture.y.data = out->planes[0].data();
        out->picture.cb.data = out->planes[1].data();
        out->picture.cr.data = out->planes[2].data();
    });
    // The callback runs inside this call, so the result can be tested right after it.
    decoder->decode(1.0);
    EXPECT_TRUE(out) << "the clip gave no picture";
    return out;
}

// The rec601 conversion of the shader, for studio-range samples, as 0..255 values.
Colour VideoRec601(int y, int cb, int cr) {
    const float fy = y / 255.0f;
    const float fb = cb / 255.0f;
    const float fr = cr / 255.0f;
    // The constant terms below take out the sample offsets 16 and 128. For y 16 with both chroma
    // samples at 128, red is 0.0731 + 0.8011 - 0.8708, about 0.003 and so nearly black; for y 235
    // it is about 1.003, which the clamp brings back to 1.
    auto channel = [](float v) { return std::clamp(v, 0.0f, 1.0f) * 255.0f; };
    return Colour(channel(1.16438f * fy + 1.59603f * fr - 0.87079f),
                  channel(1.16438f * fy - 0.39176f * fb - 0.81297f * fr + 0.52959f),
                  channel(1.16438f * fy + 2.01723f * fb - 1.08139f), 255.0f);
}

void ExpectVideoNear(const Colour& actual, const Colour& expected, const std::string& where, float tolerance = 2.0f) {
    EXPECT_NEAR(actual.r, expected.r, tolerance) << where;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << where;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << where;
    EXPECT_NEAR(actual.a, expected.a, tolerance) << where;
}

class VideoBufferGlTest : public test::GlRenderWorld {
protected:
    void SetUp() override {
        GlRenderWorld::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // looked for here before a manager is created without a context.
        if (HasFatalFailure()) return;
        CRenderMgr::CreateInstance();
    }
    void TearDown() override {
        // The manager goes first, so that GL errors raised while it is destroyed are still caught
        // by the next check, and the base world goes last because the check needs the context.
        CRenderMgr::DestroyInstance();
        EXPECT_TRUE(gl::drainErrors().empty());
        GlRenderWorld::TearDown();
    }

    static CRenderMgr& Mgr() { return CRenderMgr::GetInstance(); }

    // The window cleared to transparent black, and the picture drawn over all of it.
    static void Draw(const DecodedVideoPicture& decoded, VideoDraw draw, VideoBufferImpl* quad = nullptr) {
        test::ClearWindow({0, 0, 0, 0});
        // The manager is put into a known mode, so a replacing blend seen in the pixels must come
        // from the draw's own setting.
        Mgr().SetBlendMode(kBlendModeNormal);
        VideoPlaneTextures planes;
        ASSERT_TRUE(planes.Create({kVideoSide, kVideoSide}));
        ASSERT_TRUE(planes.Upload(decoded.picture));
        std::unique_ptr<VideoBufferImpl> own;
        // Without a quad from the caller, one that covers the whole window is made; own keeps it
        // alive until the draw is done.
        if (!quad) {
            own = std::make_unique<VideoBufferImpl>(static_cast<float>(kVideoSide), static_cast<float>(kVideoSide), false, true);
            quad = own.get();
        }
        ASSERT_TRUE(quad->IsUsable()) << quad->GetProgramLog();
        // draw is a copy, so callers need not set a matrix and do not see this one. It lets the
        // quad be measured in window pixels.
        draw.matrix = WindowPixelProjection(test::kTestWindow);
        quad->Render(draw, planes, {kVideoSide, kVideoSide});
    }
};

TEST(VideoKeyChromaTest, KeyColoursAreBroughtIntoTheStudioRangeOfThePlanes) {
    struct Case {
        Colour key;
        float cb;
        float cr;
    };
    // Chroma runs from 16 to 240, so a full-range value v becomes (16 + 224 * v) / 255. Green has
    // Cb 0.5 - 0.3313 = 0.1687, which gives 53.8 / 255 = 0.2109. White and black both have 0.5 and
    // land on 128 / 255 = 0.5020, so brightness and alpha play no part.
    const Case cases[] = {
        {Colour(0, 255, 0, 255), 0.2109f, 0.1342f},
        {Colour(255, 255, 255, 255), 0.5020f, 0.5020f},
        {Colour(0, 0, 0, 0), 0.5020f, 0.5020f},
        // Full-range 0 and 1 land on the studio range's ends, 16 and 240.
        {Colour(0, 0, 255, 255), 240.0f / 255.0f, (16.0f + 224.0f * (0.5f - 0.0813f)) / 255.0f},
    };
    for (const Case& c : cases) {
        const platform::Vector2f chroma = VideoKeyChroma(c.key);
        EXPECT_NEAR(chroma.x, c.cb, 1e-4f) << c.key.r << "," << c.key.g << "," << c.key.b;
        EXPECT_NEAR(chroma.y, c.cr, 1e-4f) << c.key.r << "," << c.key.g << "," << c.key.b;
    }
}

TEST_F(VideoBufferGlTest, AFlatPictureShowsItsColourThroughRec601TimesTheObjectColour) {
    struct Case {
        std::uint32_t rgb;
        Colour object; // 0..1
    };
    const Case cases[] = {
        {0xFF0000, Colour(1, 1, 1, 1)},
        {0x20C040, Colour(1, 1, 1, 1)},
        {0x808080, Colour(1.0f, 0.5f, 0.25f, 1.0f)},
        {0x3060F0, Colour(0.5f, 1.0f, 1.0f, 0.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rgb));
        // A flat picture makes the place of the sample unimportant, both for the chroma planes and
        // for texture filtering.
        const auto decoded = DecodeVideoPicture([&](int, int) { return c.rgb; });
        ASSERT_TRUE(decoded);
        VideoDraw draw;
        draw.colour = c.object;
        draw.blend_mode = kVideoReplaceBlend;
        Draw(*decoded, draw);
        const Colour plain = VideoRec601(decoded->Sample(0, 32, 32), decoded->Sample(1, 32, 32), decoded->Sample(2, 32, 32));
        // The object colour multiplies after the conversion and its alpha becomes the pixel's
        // alpha: 0.5 is expected as 127.5. The replacing blend brings these values into the window
        // unchanged.
        const Colour expected(plain.r * c.object.r, plain.g * c.object.g, plain.b * c.object.b, 255.0f * c.object.a);
        const WindowPixels pixels;
        // The centre and a point near two opposite corners, to show that the quad fills the
        // window.
        for (const auto& [x, y] : {std::pair{32, 32}, std::pair{2, 2}, std::pair{61, 61}}) {
            ExpectVideoNear(pixels.At(x, y), expected, std::to_string(x) + "," + std::to_string(y));
        }
        // And near the encoded colour itself.
        ExpectVideoNear(Colour(plain.r, plain.g, plain.b, 255.0f),
                   Colour(float(c.rgb >> 16), float((c.rgb >> 8) & 0xFF), float(c.rgb & 0xFF), 255.0f), "decoded", 6.0f);
    }
}

TEST_F(VideoBufferGlTest, ThePicturesTopRowIsDrawnAtYZero) {
    const auto decoded = DecodeVideoPicture([](int, int y) { return y < kVideoSide / 2 ? 0xFF0000u : 0x0000FFu; });
    ASSERT_TRUE(decoded);
    VideoDraw draw;
    draw.blend_mode = kVideoReplaceBlend;
    Draw(*decoded, draw);
    const WindowPixels pixels;
    // Rows 4 and 59 lie far from the colour change at row 32, and the limits are wide because the
    // clip has been through encoding.
    EXPECT_GT(pixels.At(32, 4).r, 200);
    EXPECT_LT(pixels.At(32, 4).b, 60);
    EXPECT_GT(pixels.At(32, 59).b, 200);
    EXPECT_LT(pixels.At(32, 59).r, 60);
}

// Columns: key green, a green near the key, and red far from it.
std::uint32_t GreenScreenColumn(int x, int) { return x < 20 ? 0x00FF00u : x < 44 ? 0x50B050u : 0xFF0000u; }

TEST_F(VideoBufferGlTest, TheKeyDiscardsKeyPixelsKeepsTheOthersAndGreysTheSpill) {
    // The strips are x 0 to 19, 20 to 43 and 44 to 63; the probes at 8, 32 and 56 stay clear of
    // their borders, where encoding mixes the colours.
    const auto decoded = DecodeVideoPicture(GreenScreenColumn);
    ASSERT_TRUE(decoded);
    VideoDraw draw;
    draw.blend_mode = kVideoReplaceBlend;
    draw.key.use = true;
    draw.key.colour = Colour(0, 255, 0, 255);
    // In the chroma plane the near green lies about 0.29 from the key and red about 0.82. The
    // three strips therefore fall below 0.1, between 0.1 and 0.1 + 0.5, and beyond that sum.
    draw.key.similarity = 0.1f;
    draw.key.smoothness = 0.5f;
    draw.key.spill = 0.5f;
    Draw(*decoded, draw);
    // The window is read when the object is constructed, so this must stand between the two draws;
    // the second one clears the window.
    const WindowPixels keyed;
    draw.key.use = false;
    Draw(*decoded, draw);
    const WindowPixels plain;

    // Discarded: the cleared window shows through.
    EXPECT_EQ(keyed.At(8, 32), Colour(0, 0, 0, 0));
    // Far from the key: as without it.
    ExpectVideoNear(keyed.At(56, 32), plain.At(56, 32), "red");
    // Near the key: partly transparent, and closer to grey than without the key.
    const Colour near = keyed.At(32, 32);
    const Colour near_plain = plain.At(32, 32);
    EXPECT_GT(near.a, 10);
    EXPECT_LT(near.a, 200);
    // The spread between the strongest and the weakest channel, 0 for a pure grey.
    auto saturation = [](const Colour& c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); };
    EXPECT_LT(saturation(near), saturation(near_plain) / 2) << near.r << "," << near.g << "," << near.b;
}

TEST_F(VideoBufferGlTest, TheDebugViewShowsTheChromaDistanceAsGrey) {
    const auto decoded = DecodeVideoPicture(GreenScreenColumn);
    ASSERT_TRUE(decoded);
    VideoDraw draw;
    draw.blend_mode = kVideoReplaceBlend;
    draw.key.use = true;
    draw.key.debug = true;
    draw.key.colour = Colour(0, 255, 0, 255);
    // This would discard the key strip at x 8 in a normal keyed draw; in the debug view it must
    // come out opaque.
    draw.key.similarity = 0.1f;
    Draw(*decoded, draw);
    const WindowPixels pixels;
    const platform::Vector2f key = VideoKeyChroma(draw.key.colour);
    for (const int x : {8, 32, 56}) {
        const float cb = decoded->Sample(1, x, 32) / 255.0f;
        const float cr = decoded->Sample(2, x, 32) / 255.0f;
        // The same distance the key works with, cut at 1 and scaled to 255: almost black on the
        // key strip and about 209 on the red one. It is taken from the decoded samples, so
        // encoding losses do not count as drawing errors.
        const float d = std::min(1.0f, std::hypot(cb - key.x, cr - key.y)) * 255.0f;
        // Nothing is discarded in the debug view.
        ExpectVideoNear(pixels.At(x, 32), Colour(d, d, d, 255.0f), "x " + std::to_string(x));
    }
}

TEST_F(VideoBufferGlTest, ColourAlphaZeroDrawsNothingButStillOffersTheWireBox) {
    const auto decoded = DecodeVideoPicture([](int, int) { return 0xFF0000u; });
    ASSERT_TRUE(decoded);
    CoreHelper::CoreVars().editorBoundingBoxDisplay = true;
    // A quad a little smaller than the window, so its outline lies inside it.
    VideoBufferImpl quad(48.0f, 48.0f, false, true);
    VideoDraw draw;
    draw.colour = Colour(1, 1, 1, 0);
    draw.blend_mode = kVideoReplaceBlend;
    // Read before both draws: the first must leave it as it is and the second must raise it by
    // exactly one.
    const std::int32_t count = Mgr().GetRenderCount();
    GLint blend_before = 0;
    Mgr().SetBlendMode(kBlendModeNormal);
    // Asked from GL rather than from the manager, to catch a blend mode that was changed in GL and
    // not put back.
    glGetIntegerv(GL_BLEND_SRC_RGB, &blend_before);
    Draw(*decoded, draw, &quad);
    GLint blend_after = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &blend_after);
    EXPECT_EQ(blend_after, blend_before);
    EXPECT_EQ(Mgr().GetRenderCount(), count);
    const WindowPixels pixels;
    EXPECT_EQ(pixels.At(24, 24), Colour(0, 0, 0, 0));
    // The outline of the 48-unit quad runs near rows 0 and 48. Either edge is enough, while the
    // middle checked above must stay empty.
    EXPECT_TRUE(pixels.Near(24, 1, VideoBufferImpl::kWireBoxColour) || pixels.Near(24, 47, VideoBufferImpl::kWireBoxColour))
        << "no wire box";

    // With alpha the quad is drawn and counted once, and the blend mode goes back to the manager's.
    draw.colour = Colour(1, 1, 1, 1);
    Draw(*decoded, draw, &quad);
    // The outline is still switched on here, so this also shows that the wire box does not count
    // as a render.
    EXPECT_EQ(Mgr().GetRenderCount(), count + 1);
    glGetIntegerv(GL_BLEND_SRC_RGB, &blend_after);
    EXPECT_EQ(blend_after, blend_before);
    EXPECT_GT(WindowPixels().At(24, 24).r, 200);
    CoreHelper::CoreVars().editorBoundingBoxDisplay = false;
}

TEST_F(VideoBufferGlTest, PlaneTexturesAreMadeOnceAtTheVisibleSizeAndCountedOnce) {
    const std::uint64_t before = GetTrackedMemoryBytes();
    {
        VideoPlaneTextures planes;
        ASSERT_TRUE(planes.Create({72, 40}));
        // A second Create is refused even with the same size, and the planes keep their first
        // textures.
        EXPECT_FALSE(planes.Create({72, 40}));
        EXPECT_EQ(planes.GetPlane(0).size(), (platform::Vector2i{72, 40}));
        EXPECT_EQ(planes.GetPlane(1).size(), (platform::Vector2i{36, 20}));
        EXPECT_EQ(planes.GetPlane(2).size(), (platform::Vector2i{36, 20}));
        // One byte to a sample: 72 * 40 = 2880 for brightness and 2 * 36 * 20 = 1440 for chroma,
        // 4320 together.
        EXPECT_EQ(planes.GetTrackedBytes(), 72u * 40u + 2u * 36u * 20u);
        EXPECT_EQ(GetTrackedMemoryBytes(), before + planes.GetTrackedBytes());

        // A picture of another size is refused and nothing is written.
        std::vector<std::uint8_t> samples(80 * 48, 128);
        platform::VideoPicture wrong;
        wrong.width = 80;
        wrong.height = 48;
        wrong.y = {80, 48, samples.data()};
        wrong.cb = wrong.cr = {40, 24, samples.data()};
        EXPECT_FALSE(planes.Upload(wrong));
        EXPECT_EQ(planes.GetUploadCount(), 0);
        platform::VideoPicture right;
        right.width = 72;
        right.height = 40;
        right.y = {72, 40, samples.data()};
        right.cb = right.cr = {36, 20, samples.data()};
        EXPECT_TRUE(planes.Upload(right));
        EXPECT_EQ(planes.GetUploadCount(), 1);
        // An upload writes into the existing textures, so the tracked bytes stay the same.
        EXPECT_EQ(GetTrackedMemoryBytes(), before + planes.GetTrackedBytes());
    }
    EXPECT_EQ(GetTrackedMemoryBytes(), before);
    VideoPlaneTextures none;
    // A side of zero is refused, and nothing is added to the count.
    EXPECT_FALSE(none.Create({0, 40}));
    EXPECT_EQ(none.GetTrackedBytes(), 0u);
}

// A video program whose fragment stage does not compile.
class BrokenVideoProgram : public Shader_VideoBuffer {
public:
    BrokenVideoProgram() : Shader_VideoBuffer("precision mediump float;\nvoid main() { this is not glsl }\n") {}
};

TEST_F(VideoBufferGlTest, AProgramThatFailsToBuildIsRefusedWithTheDriversLog) {
    const auto decoded = DecodeVideoPicture([](int, int) { return 0xFF0000u; });
    ASSERT_TRUE(decoded);
    // The quad takes ownership of the program it is given in place of its usual one.
    VideoBufferImpl quad(static_cast<float>(kVideoSide), static_cast<float>(kVideoSide), false, true, std::make_unique<BrokenVideoProgram>());
    EXPECT_FALSE(quad.IsUsable());
    EXPECT_FALSE(quad.GetProgramLog().empty());
    // Drawing with it does nothing, and nothing stops.
    test::ClearWindow({0, 0, 0, 0});
    // The steps are written out here because the fixture's Draw asserts that the quad is usable,
    // which this one is not.
    VideoPlaneTextures planes;
    ASSERT_TRUE(planes.Create({kVideoSide, kVideoSide}));
    ASSERT_TRUE(planes.Upload(decoded->picture));
    const std::int32_t count = Mgr().GetRenderCount();
    VideoDraw draw;
    draw.matrix = WindowPixelProjection(test::kTestWindow);
    quad.Render(draw, planes, {kVideoSide, kVideoSide});
    EXPECT_EQ(Mgr().GetRenderCount(), count);
    EXPECT_EQ(WindowPixels().At(32, 32), Colour(0, 0, 0, 0));
}


// A movie played through its video buffer for real: the standard clip decoded by the platform
// decoder, drawn by the camera into the render manager's target.
class MovieStub : public StateObj<NState_Abstract> {
public:
    // It serves only to carry a state with components. Its own Draw is empty; the picture is drawn
    // when the fixture hands that state to VideoBuffer::Render.
    MovieStub() : StateObj<NState_Abstract>(NType::cg, L"movie") {}
    void Draw() override {}
};

// Holds a movie object and a clock that moves only when Draw is told to move it, so the picture
// shown depends on the milliseconds passed and not on the speed of the machine. Pixels are read
// from the render manager's target, not from the window.
class VideoPlaybackGlTest : public test::GlRenderWorld {
protected:
    void SetUp() override {
        GlRenderWorld::SetUp();
        if (HasFatalFailure()) return;
        // The clock function refers to this fixture, so TearDown has to remove it before the
        // fixture is gone.
        SetClockSource([this] { return _now_ns; });
        if (!CTimeMgr::Exists()) CTimeMgr::CreateInstance();
        // The time manager may be left from an earlier case, and its clocks must begin again from
        // this fixture's time.
        CTimeMgr::GetInstance().ResetClocks();
        Ents().pRoot = std::make_shared<NRoot>();
        CCameraMgr::CreateInstance(Ents().pCamera);
        kmr::RegisterCameraSeams();
        // The size has to be known before the matrices are computed from it.
        CCameraMgr::GetInstance().setBackbufferSize({kVideoSide, kVideoSide});
        CCameraMgr::GetInstance().UpdateMatrices();
        CRenderMgr::CreateInstance();
        ASSERT_TRUE(Mgr().Init(kVideoSide, kVideoSide));
        movie = std::make_shared<MovieStub>();
        State().AddComponent<CTransform>();
        State().AddComponent<CRenderable>().blendMode = kVideoReplaceBlend;
        Clear();
    }
    void TearDown() override {
        movie.reset();
        CRenderMgr::DestroyInstance();
        CCameraMgr::DestroyInstance();
        kmr::RemoveCameraSeams();
        Ents().pRoot.reset();
        Ents().pCamera.reset();
        SetClockSource({});
        EXPECT_TRUE(gl::drainErrors().empty());
        GlRenderWorld::TearDown();
    }

    static Entities& Ents() { return CoreHelper::Entities(); }
    static CRenderMgr& Mgr() { return CRenderMgr::GetInstance(); }
    NState_Abstract& State() { return movie->GetAbstractState(NStateGetMethod::CURRENT); }

    static void Clear() {
        // A clear acts on the framebuffer bound at that moment, so the manager's target is bound
        // first.
        Mgr().BindForRendering();
        gl::setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        gl::clear(gl::ClearColor | gl::ClearDepth);
    }
    static Colour PixelAt(int x, int y) {
        Mgr().BindForRendering();
        const platform::Image image = gl::readPixels({0, 0}, {kVideoSide, kVideoSide});
        // GL delivers rows from the bottom, hence the turned y: for (10, 10) the row is 63 - 10 =
        // 53 and the byte offset (53 * 64 + 10) * 4 = 13608.
        const std::uint8_t* p = image.data().data() + (static_cast<std::size_t>(kVideoSide - 1 - y) * kVideoSide + x) * 4;
        return Colour(p[0], p[1], p[2], p[3]);
    }

    static std::shared_ptr<NStream> ClipStream() {
        const std::vector<std::uint8_t>& bytes = kmr_test::clip(kmr_test::ClipKind::Standard);
        return std::make_shared<NStream>(NFilepath(L"/Movies/clip.mpg"), std::string(bytes.begin(), bytes.end()));
    }

    // One draw `ms` after the previous one.
    void Draw(VideoBuffer& video, double ms) {
        // Time moves first, then the draw frame is counted, and only then is the movie rendered,
        // so that it sees the new time.
        _now_ns += std::llround(ms * 1e6);
        CTimeMgr::GetInstance().AddDrawFrame();
        video.Render(State(), VideoRenderSettings{});
    }

    std::shared_ptr<MovieStub> movie;

private:
    std::int64_t _now_ns = 3'000'000'000;
};

// The rec601 colour of the clip's first picture at (x, y), as the platform decoder gives it.
Colour FirstClipPictureColour(int x, int y) {
    const std::vector<std::uint8_t>& bytes = kmr_test::clip(kmr_test::ClipKind::Standard);
    auto decoder = platform::VideoDecoder::createWithMemory(bytes);
    EXPECT_TRUE(decoder);
    if (!decoder) return {};
    Colour out;
    bool seen = false;
    // A second decoder, apart from the one under test, supplies the expected colour. Only its
    // first picture is used, and chroma is read at half the coordinates.
    decoder->setPictureCallback([&](const platform::VideoPicture& p) {
        if (seen) return;
        seen = true;
        const auto at = [](const platform::VideoPlane& plane, int px, int py) {
            return plane.data[static_cast<std::size_t>(py) * plane.width + px];
        };
        out = VideoRec601(at(p.y, x, y), at(p.cb, x / 2, y / 2), at(p.cr, x / 2, y / 2));
    });
    decoder->decode(0.01);
    EXPECT_TRUE(seen);
    return out;
}

TEST_F(VideoPlaybackGlTest, APlayingMovieShowsItsPictureTimesTheObjectColourAtItsPlace) {
    VideoBuffer video;
    ASSERT_TRUE(video.openFromStream(ClipStream(), false));
    EXPECT_EQ(video._size, (platform::Vector2i{72, 40}));
    // Object colours are given here from 0 to 255, unlike the 0 to 1 of VideoDraw, so 127.5 halves
    // the green.
    State().AddComponent<CColour>().SetColour({255.0f, 127.5f, 255.0f, 255.0f});
    video.play();
    Draw(video, 20.0);
    const Colour plain = FirstClipPictureColour(10, 10);
    ExpectVideoNear(PixelAt(10, 10), Colour(plain.r, plain.g * 0.5f, plain.b, 255.0f), "inside");
    // The colour taken at (10, 10) is expected here too, so the clip's first picture must be flat
    // across both points.
    ExpectVideoNear(PixelAt(30, 30), Colour(plain.r, plain.g * 0.5f, plain.b, 255.0f), "inside");
    // The quad is 40 units high: below it the target stays clear.
    EXPECT_EQ(PixelAt(10, 50), Colour(0, 0, 0, 0));

    // Stopped, nothing is drawn.
    video.stop();
    // Without this the picture from the earlier draw would remain in the target and hide the
    // result.
    Clear();
    Draw(video, 20.0);
    EXPECT_EQ(PixelAt(10, 10), Colour(0, 0, 0, 0));
}

TEST_F(VideoPlaybackGlTest, OnCameraTheMovieIgnoresTheDepthTestWhichIsRestoredAfter) {
    Sys().display.use_depth_test.getCurValForWrite() = true;
    VideoBuffer video;
    ASSERT_TRUE(video.openFromStream(ClipStream(), false));
    video.play();
    Mgr().BindForRendering();
    // Fills the depth buffer with 0, the nearest value, so that an ordinary depth test hides the
    // movie. The clear value then goes back to 1 for later clears.
    glClearDepthf(0.0f);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepthf(1.0f);
    Mgr().SetDepthTest(true);
    Draw(video, 20.0);
    EXPECT_EQ(PixelAt(10, 10), Colour(0, 0, 0, 0)) << "behind the depth";
    State().GetComponent<CRenderable>()->_camera_relationship = CRenderable::camera_on_camera;
    // A paused movie still draws its picture, whereas a stopped one draws nothing.
    video.pause();
    Draw(video, 20.0);
    EXPECT_GT(PixelAt(10, 10).r, 200) << "on camera";
    // Drawing on camera may switch the test off only for its own quad.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(VideoPlaybackGlTest, AProgramThatFailsToBuildRefusesTheOpenAndNothingStops) {
    // The movie gets its GL output from this function, which lets the case put in a program that
    // cannot build.
    VideoBuffer video(nullptr, [] { return MakeVideoGlOutput(std::make_unique<BrokenVideoProgram>()); });
    EXPECT_FALSE(video.openFromStream(ClipStream(), false));
    EXPECT_TRUE(log->Contains(L"the video program did not build")) << NHelper::WStringToUtf8(log->Text());
    // Playing after a refused open must leave the movie stopped, and drawing it must leave the
    // target untouched.
    video.play();
    Draw(video, 20.0);
    EXPECT_EQ(video.getPlayState(), PlayState::stopped);
    EXPECT_EQ(PixelAt(10, 10), Colour(0, 0, 0, 0));
}

} // namespace
} // namespace kmr
