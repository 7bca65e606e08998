// The model shader drawn for real: one quad covering a small off-screen target, read back.
// Positions are given in clip space (identity matrices), so the quad faces the camera with its
// normal along +z unless a case says otherwise.

#include <GLES3/gl3.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "platform/gl.h"
#include "platform/glframebuffer.h"
#include "platform/glprogram.h"
#include "platform/gltexture.h"
#include "platform/image.h"
#include "platform/os.h"
#include "support/GlContext.h"
#include "support/GlEnvironment.h"
#include "world3d/Phong.h"

namespace {

namespace gl = kmr::platform::gl;
using kmr::Shaders::NPhong;
using Flag = NPhong::Flag;
using Flags = NPhong::Flags;

// Even, so the pixel Centre() reads, (4, 4), has its centre just past the middle of the target and
// not on a line through it.
constexpr int kTargetSize = 8;

// Channels on the 0 to 255 scale, held as int so that bytes read back widen without loss and
// differences can go negative.
struct Rgba {
    int r, g, b, a;
};

// One vertex of the test quad: every attribute the cases use, at the shader's locations.
struct QuadVertex {
    float position[3];
    float uv[2];
    float normal[3];
    std::uint32_t jointIds[4];
    float weights[4];
};

// A raw vertex array: the platform mesh carries positions and texture coordinates only.
class Quad {
public:
    // Needs a current GL context. glBufferData copies the vertices, so the vector may be a
    // temporary, as it is when a test passes FlatQuad() straight in.
    explicit Quad(const std::vector<QuadVertex>& vertices) : _count(static_cast<GLsizei>(vertices.size())) {
        glGenVertexArrays(1, &_vao);
        glGenBuffers(1, &_vbo);
        // Bound before the attribute calls, because the enables and pointers below are recorded in
        // whichever vertex array is bound at that moment.
        glBindVertexArray(_vao);
        // Each pointer call below captures the buffer bound here, so this binding must come before
        // them.
        glBindBuffer(GL_ARRAY_BUFFER, _vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(QuadVertex)), vertices.data(),
                     GL_STATIC_DRAW);
        // With a buffer bound, GL reads the pointer argument as a byte offset into it. With 4-byte
        // floats the offsets run position 0, uv 12, normal 20, jointIds 32, weights 48, and the
        // stride is 64.
        const auto at = [](std::size_t offset) { return reinterpret_cast<const void*>(offset); };
        constexpr GLsizei stride = sizeof(QuadVertex);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(QuadVertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(QuadVertex, uv)));
        // Locations 2 to 4 stay disabled. A shader reading one of them would get the context's
        // current constant value for it, not data from the buffer.
        glEnableVertexAttribArray(5);
        glVertexAttribPointer(5, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(QuadVertex, normal)));
        glEnableVertexAttribArray(6);
        glVertexAttribIPointer(6, 4, GL_UNSIGNED_INT, stride, at(offsetof(QuadVertex, jointIds)));
        glEnableVertexAttribArray(7);
        glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(QuadVertex, weights)));
        glBindVertexArray(0);
    }
    // The context must still be current here. The tests hold their quads as locals, so these are
    // gone before TearDown() runs.
    ~Quad() {
        glDeleteBuffers(1, &_vbo);
        glDeleteVertexArrays(1, &_vao);
    }
    // The object owns its two GL names; a copy would delete the same names a second time.
    Quad(const Quad&) = delete;
    Quad& operator=(const Quad&) = delete;

    // Draws into whichever framebuffer is bound, so tests go through the fixture's Draw(), which
    // binds the target first.
    void Draw(NPhong& shader) const {
        shader.program().use();
        glBindVertexArray(_vao);
        // Four vertices as a strip give two triangles, 0-1-2 and 2-1-3, both with the same
        // winding.
        glDrawArrays(GL_TRIANGLE_STRIP, 0, _count);
        glBindVertexArray(0);
    }

private:
    GLuint _vao = 0;
    GLuint _vbo = 0;
    GLsizei _count;
};

// The full-target quad in the plane z = 0 with the normal given; counter-clockwise (front
// facing) unless `back` turns it around.
std::vector<QuadVertex> FlatQuad(glm::vec3 normal, bool back = false) {
    // Order is lower left, lower right, upper left, upper right, as the strip needs. The normals
    // are filled in below, and the full weight lies on joint 0.
    std::vector<QuadVertex> v = {
        {{-1, -1, 0}, {0, 0}, {}, {0, 0, 0, 0}, {1, 0, 0, 0}},
        {{1, -1, 0}, {1, 0}, {}, {0, 0, 0, 0}, {1, 0, 0, 0}},
        {{-1, 1, 0}, {0, 1}, {}, {0, 0, 0, 0}, {1, 0, 0, 0}},
        {{1, 1, 0}, {1, 1}, {}, {0, 0, 0, 0}, {1, 0, 0, 0}},
    };
    // Swapping the middle two vertices reverses the winding of both triangles while the strip
    // still covers the same square. The normal is not affected; the caller chooses it separately.
    if (back) std::swap(v[1], v[2]);
    for (QuadVertex& q : v) {
        q.normal[0] = normal.x;
        q.normal[1] = normal.y;
        q.normal[2] = normal.z;
    }
    return v;
}

// All texels are equal, so the sampled colour does not depend on texture coordinates or filtering,
// and the tests can compare it directly.
gl::Texture2D SolidTexture(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    kmr::platform::Image image(kmr::platform::PixelFormat::RGBA8, {2, 2});
    auto bytes = image.data();
    // Steps over whole 4-byte pixels. Writing the bound as i + 3 < size avoids the unsigned wrap
    // that size - 3 would give on a very short buffer.
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        bytes[i] = r;
        bytes[i + 1] = g;
        bytes[i + 2] = b;
        bytes[i + 3] = a;
    }
    return gl::Texture2D::fromImage(image);
}

// Rounds to the nearest 8-bit step: 0.25 gives 63.75 + 0.5, cut to 64, and 0.5 gives 128. There is
// no clamping, so callers must pass values from 0 to 1.
int Channel(float value) { return static_cast<int>(value * 255.0f + 0.5f); }
Rgba Expected(glm::vec4 c) { return {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)}; }

// The failed-check reports made while it lives (there is no log manager or core here, so they
// reach the debugger output).
class CheckCapture {
public:
    // The sink holds a pointer to this object, so the object must stay where it is for as long as
    // the sink is installed.
    CheckCapture() {
        kmr::platform::os::setDebugOutputSink([this](std::string_view text) { _text.append(text); });
    }
    // Installs an empty sink so that no later report writes to the destroyed string. An earlier
    // sink is not put back, so captures must not be nested.
    ~CheckCapture() { kmr::platform::os::setDebugOutputSink({}); }
    const std::string& Text() const { return _text; }

private:
    std::string _text;
};

class PhongGlTest : public kmr_test::GlTest {
protected:
    // Builds an 8 by 8 target with colour and depth, and clears it to a known background before
    // each test.
    void SetUp() override {
        GlTest::SetUp();
        // A failed ASSERT in the base only returns from the base's function, so the failure has to
        // be checked here before any GL object is made.
        if (HasFatalFailure()) return;
        // Made here, once the context is current.
        _colour.emplace();
        _depth.emplace();
        _target.emplace(kmr::platform::Vector2i{kTargetSize, kTargetSize});
        ASSERT_TRUE(_colour->setStorage(kmr::platform::PixelFormat::RGBA8, {kTargetSize, kTargetSize}));
        _depth->setStorage(gl::RenderbufferFormat::DepthComponent32F, {kTargetSize, kTargetSize});
        // Both attachments get their storage first; without it the completeness check below could
        // not pass.
        _target->attachTexture(0, *_colour).attachDepthRenderbuffer(*_depth);
        ASSERT_EQ(_target->checkStatus(gl::FramebufferTarget::Draw), gl::FramebufferStatus::Complete);
        // A background that is not black and has three different colour channels. A test can tell
        // "nothing drawn" from "drew black", and swapped channels would show.
        Clear(0.25f, 0.5f, 0.75f, 1.0f);
    }
    void TearDown() override {
        // The target is unbound, then the framebuffer goes before its attachments, and all of it
        // before the base tears down. Resetting an optional that was never filled does nothing, so
        // this also suits a SetUp() that stopped early.
        gl::bindDefaultFramebuffer();
        _target.reset();
        _depth.reset();
        _colour.reset();
        GlTest::TearDown();
    }

    void Clear(float r, float g, float b, float a) {
        _target->clearColor(0, r, g, b, a);
        // Depth 1.0 is the far end of the range; a quad at z = 0 lands at 0.5, in front of it.
        _target->clearDepth(1.0f);
    }

    // Does not clear, so a draw lands on top of the previous picture. Tests that must tell two
    // draws apart call Clear() in between.
    void Draw(NPhong& shader, const Quad& quad) {
        _target->bind();
        quad.Draw(shader);
    }

    Rgba Centre() {
        // Pixel (4, 4) has its centre at 4.5 / 8, which is 0.125 in clip space on both axes. That
        // lies off the diagonal x + y = 0 where the strip's two triangles meet.
        const kmr::platform::Image image = _target->read(0, {kTargetSize / 2, kTargetSize / 2}, {1, 1});
        const auto p = image.data();
        return {p[0], p[1], p[2], p[3]};
    }

    static void ExpectNear(const Rgba& actual, const Rgba& expected, const std::string& where) {
        // One step of tolerance absorbs differences in rounding to 8 bits: 0.5 is 127.5 steps and
        // may be stored as 127 or 128.
        EXPECT_NEAR(actual.r, expected.r, 1) << where;
        EXPECT_NEAR(actual.g, expected.g, 1) << where;
        EXPECT_NEAR(actual.b, expected.b, 1) << where;
        EXPECT_NEAR(actual.a, expected.a, 1) << where;
    }

    // Optional because gtest constructs the fixture before SetUp() runs, when there may be no
    // context to create GL objects in.
    std::optional<gl::Texture2D> _colour;
    std::optional<gl::Renderbuffer> _depth;
    std::optional<gl::Framebuffer> _target;
};

TEST_F(PhongGlTest, ModelBufferConfigurationsAndTheRareFlagsCompileAndLink) {
    struct Case {
        Flags flags;
        std::uint32_t lights, joints, perVertex, secondary;
        const char* what;
    };
    const Flags dynamic = Flag::DynamicPerVertexJointCount;
    // The four numbers follow the order of the constructor's arguments: lights, joints, then the
    // primary and secondary joints per vertex.
    const Case cases[] = {
        {Flags{}, 12, 0, 0, 0, "coloured, lit"},
        {Flag::DiffuseTexture, 12, 0, 0, 0, "textured, lit"},
        {Flags{}, 0, 0, 0, 0, "coloured, unlit"},
        {Flag::AmbientTexture, 0, 0, 0, 0, "textured, unlit"},
        {dynamic, 12, 35, 4, 4, "coloured, lit, skinned"},
        {Flag::DiffuseTexture | dynamic, 12, 35, 4, 4, "textured, lit, skinned"},
        {dynamic, 0, 35, 4, 4, "coloured, unlit, skinned"},
        {Flag::AmbientTexture | dynamic, 0, 35, 4, 4, "textured, unlit, skinned"},
        {Flag::TextureTransformation | Flag::AlphaMask | Flag::ObjectId | Flag::VertexColor | Flag::NormalTexture |
             Flag::SpecularTexture,
         12, 0, 0, 0, "texture transformation, alpha mask, object id, vertex colour, normal texture"},
        {Flag::InstancedTransformation | Flag::InstancedObjectId | Flag::InstancedTextureOffset | Flag::AmbientTexture, 3,
         0, 0, 0, "instanced"},
        {Flags{}, 2, 3, 2, 0, "static skin of two joints per vertex"},
    };
    // Empties the error queue first, so that an error found in the loop belongs to the case being
    // traced.
    EXPECT_TRUE(gl::drainErrors().empty()) << "before";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NPhong shader(c.flags, c.lights, c.joints, c.perVertex, c.secondary);
        EXPECT_TRUE(shader.isValid()) << shader.errorMessage();
        EXPECT_EQ(shader.errorMessage(), "");
        EXPECT_TRUE(gl::drainErrors().empty());
    }
}

TEST_F(PhongGlTest, UnlitDrawsAmbientTimesModelColourAndAFreshShaderDrawsTransparentBlack) {
    const Quad quad(FlatQuad({0, 0, 1}));
    {
        NPhong fresh(Flags{}, 0);
        ASSERT_TRUE(fresh.isValid()) << fresh.errorMessage();
        // No setter has been called. The background is not black, so reading back all zeros proves
        // the quad was drawn, not skipped.
        Draw(fresh, quad);
        ExpectNear(Centre(), {0, 0, 0, 0}, "model colour never set");
    }
    NPhong unlit(Flags{}, 0);
    // Expected is the product per channel: 0.2 × 0.5 = 0.1, 0.4 × 1 = 0.4, 0.6 × 1 = 0.6, and
    // alpha 0.8 × 0.5 = 0.4.
    unlit.setAmbientColor({0.2f, 0.4f, 0.6f, 0.8f}).setModelColour({0.5f, 1.0f, 1.0f, 0.5f});
    // Calls without effect on an unlit shader change nothing.
    unlit.setDiffuseColor({1, 1, 1, 1}).setNormalMatrix(glm::mat3(2.0f)).setDoubleSided(true);
    Draw(unlit, quad);
    ExpectNear(Centre(), Expected({0.1f, 0.4f, 0.6f, 0.4f}), "unlit");
    EXPECT_TRUE(gl::drainErrors().empty());
}

TEST_F(PhongGlTest, LightsAddDiffuseByAngleAndColourAlphaButNeverAlpha) {
    struct Case {
        // With w = 0 the xyz part is a direction towards the light; with w = 1 it is a point. The
        // point lights stand 1000 units away, so their rays meet the small quad almost exactly
        // along its normal.
        glm::vec4 position;
        glm::vec4 colour;
        float lit;  // the share of the light's colour that reaches the picture
        const char* what;
    };
    const Case cases[] = {
        {{0, 0, 1, 0}, {0.8f, 0.5f, 0.25f, 1.0f}, 1.0f, "directional light in front"},
        {{0, 0, 1000, 1}, {0.8f, 0.5f, 0.25f, 1.0f}, 1.0f, "point light in front"},
        {{0, 0, 1, 0}, {0.8f, 0.5f, 0.25f, 0.5f}, 0.5f, "colour alpha 0.5"},
        {{0, 0, 1, 0}, {0.8f, 0.5f, 0.25f, 0.0f}, 0.0f, "colour alpha 0"},
        {{0, 0, -1, 0}, {0.8f, 0.5f, 0.25f, 1.0f}, 0.0f, "light behind the surface"},
        {{0, 0, -1000, 1}, {0.8f, 0.5f, 0.25f, 1.0f}, 0.0f, "point light behind the surface"},
    };
    const Quad quad(FlatQuad({0, 0, 1}));
    const glm::vec4 ambient(0.1f, 0.1f, 0.1f, 0.6f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NPhong shader(Flags{}, 2);
        ASSERT_TRUE(shader.isValid()) << shader.errorMessage();
        // The second light is off: its colour alpha is 0, wherever it stands.
        shader.setAmbientColor(ambient)
            .setModelColour({1.0f, 1.0f, 1.0f, 0.5f})
            .setLightPositions({c.position, {0, 0, 1, 0}})
            .setLightColors({c.colour, {1, 1, 1, 0}});
        // Clears for each case, so a draw that fails cannot pass on the picture left by the case
        // before.
        Clear(0, 0, 0, 0);
        Draw(shader, quad);
        // First case: red is 0.1 + 0.8 × 1 = 0.9. With colour alpha 0.5 it is 0.1 + 0.4 = 0.5.
        // Alpha is ambient times model colour, 0.6 × 0.5 = 0.3, whatever the light does.
        const glm::vec3 rgb = glm::vec3(ambient) + glm::vec3(c.colour) * c.lit;
        ExpectNear(Centre(), Expected({rgb, ambient.a * 0.5f}), c.what);
    }
    EXPECT_TRUE(gl::drainErrors().empty());
}

TEST_F(PhongGlTest, DoubleSidedLightsTheBackOfAPlaneLitFromBehind) {
    // The plane's front and normal face away from the camera; the light is on the camera's side.
    const Quad quad(FlatQuad({0, 0, -1}, true));
    for (const bool doubleSided : {true, false}) {
        SCOPED_TRACE(doubleSided);
        NPhong shader(Flags{}, 1);
        shader.setAmbientColor({0.2f, 0.2f, 0.2f, 1.0f})
            .setModelColour({1, 1, 1, 1})
            .setLightPosition(0, {0, 0, 1, 0})
            .setDoubleSided(doubleSided);
        Clear(0, 0, 0, 0);
        Draw(shader, quad);
        // Double-sided, the normal is turned towards the light, and 0.2 ambient plus full diffuse
        // is cut off at 1.0, giving 255. Single-sided, the normal points away from the light and
        // the ambient share of 0.2, or 51, is left.
        ExpectNear(Centre(), doubleSided ? Rgba{255, 255, 255, 255} : Expected({0.2f, 0.2f, 0.2f, 1.0f}),
                   doubleSided ? "double-sided" : "single-sided");
    }
}

TEST_F(PhongGlTest, AlphaMaskOfOneDiscardsEverything) {
    const Quad quad(FlatQuad({0, 0, 1}));
    NPhong shader(Flag::AlphaMask, 0);
    shader.setAmbientColor({1, 1, 1, 1}).setModelColour({1, 1, 1, 1});
    Draw(shader, quad);
    ExpectNear(Centre(), {255, 255, 255, 255}, "default mask 0.5 keeps an opaque fragment");
    // Restores the background, as the draw above left white; without this a discarded second draw
    // could not be seen.
    Clear(0.25f, 0.5f, 0.75f, 1.0f);
    // The fragment's alpha is exactly 1.0, so this also pins down the boundary: an alpha equal to
    // the mask is discarded.
    shader.setAlphaMask(1.0f);
    Draw(shader, quad);
    ExpectNear(Centre(), Expected({0.25f, 0.5f, 0.75f, 1.0f}), "mask 1.0");
}

TEST_F(PhongGlTest, SkinningMovesPositionsButLightingKeepsTheRestPose) {
    // At rest the quad stands edge-on in the plane x = 0, its normal along +x; its joint turns
    // it 90 degrees about y to face the camera. Lit from +x, the rest pose is fully lit.
    std::vector<QuadVertex> vertices = {
        {{0, -1, 1}, {}, {1, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}},
        {{0, -1, -1}, {}, {1, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}},
        {{0, 1, 1}, {}, {1, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}},
        {{0, 1, -1}, {}, {1, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}},
    };
    const Quad quad(vertices);
    NPhong shader(Flag::DynamicPerVertexJointCount, 1, 1, 4, 4);
    ASSERT_TRUE(shader.isValid()) << shader.errorMessage();
    shader.setModelColour({1, 1, 1, 1})
        .setLightPositions({{1, 0, 0, 0}})
        .setLightColors({{1.0f, 0.5f, 0.25f, 1.0f}})
        .setPerVertexJointCount(4, 0);

    // The quad has no width on screen when seen edge-on, so it covers no pixel and the background
    // from SetUp() remains.
    Draw(shader, quad);
    ExpectNear(Centre(), Expected({0.25f, 0.5f, 0.75f, 1.0f}), "edge-on at rest: nothing drawn");

    // The turn maps (x, y, z) to (z, y, -x), so corner (0, -1, 1) goes to (1, -1, 0) and the quad
    // fills the target. Had the normal turned too, it would be (0, 0, -1), at right angles to the
    // light, and the diffuse share would be 0 instead of full.
    shader.setJointMatrix(0, glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 1, 0)));
    Draw(shader, quad);
    ExpectNear(Centre(), Expected({1.0f, 0.5f, 0.25f, 1.0f}), "turned by its joint");
    EXPECT_TRUE(gl::drainErrors().empty());
}

TEST_F(PhongGlTest, AmbientTextureSamplesUnitZeroAndDiffuseTextureUnitOne) {
    const Quad quad(FlatQuad({0, 0, 1}));
    // The two textures differ clearly in each colour channel, so sampling the wrong unit cannot
    // pass within the tolerance of one.
    const gl::Texture2D ambient = SolidTexture(200, 100, 50, 255);
    const gl::Texture2D diffuse = SolidTexture(20, 140, 240, 255);
    {
        NPhong shader(Flag::AmbientTexture, 0);
        shader.setModelColour({1, 1, 1, 1}).bindAmbientTexture(ambient);
        diffuse.bind(1);  // a decoy on the other unit
        Draw(shader, quad);
        ExpectNear(Centre(), {200, 100, 50, 255}, "ambient texture");
    }
    {
        NPhong shader(Flag::DiffuseTexture, 1);
        shader.setModelColour({1, 1, 1, 1}).setLightPositions({{0, 0, 1, 0}}).bindDiffuseTexture(diffuse);
        // The ambient texture takes the decoy's part this time: a shader sampling unit 0 would
        // return 200, 100, 50.
        ambient.bind(0);
        Draw(shader, quad);
        ExpectNear(Centre(), {20, 140, 240, 255}, "diffuse texture");
    }
    EXPECT_TRUE(gl::drainErrors().empty());
}

TEST_F(PhongGlTest, MisuseReportsItsMessageAndChangesNothing) {
    const Quad quad(FlatQuad({0, 0, 1}));
    const gl::Texture2D texture = SolidTexture(255, 0, 0, 255);
    // One item short of the 12 lights. The values are zero, so if they were applied the picture
    // would turn darker.
    const std::vector<glm::vec4> eleven(11, glm::vec4(0.0f));
    struct Case {
        const char* message;
        // A plain function pointer, which a lambda converts to only when it captures nothing; the
        // shader, list and texture therefore arrive as arguments.
        void (*misuse)(NPhong&, const std::vector<glm::vec4>&, const gl::Texture2D&);
    };
    const Case cases[] = {
        {"Shaders::NPhong::setLightColors(): expected 12 items but got 11",
         [](NPhong& s, const std::vector<glm::vec4>& e, const gl::Texture2D&) { s.setLightColors(e); }},
        {"Shaders::NPhong::setLightPosition(): light ID 12 is out of bounds for 12 lights",
         [](NPhong& s, const std::vector<glm::vec4>&, const gl::Texture2D&) { s.setLightPosition(12, {0, 0, -1, 0}); }},
        {"Shaders::NPhong::bindAmbientTexture(): the shader was not created with ambient texture enabled",
         [](NPhong& s, const std::vector<glm::vec4>&, const gl::Texture2D& t) { s.bindAmbientTexture(t); }},
        {"Shaders::PhongGL::setPerVertexJointCount(): expected at most 4 per-vertex joints, got 5",
         [](NPhong& s, const std::vector<glm::vec4>&, const gl::Texture2D&) { s.setPerVertexJointCount(5, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        NPhong shader(Flag::DynamicPerVertexJointCount, 12, 1, 4, 4);
        ASSERT_TRUE(shader.isValid()) << shader.errorMessage();
        std::vector<glm::vec4> positions(12, glm::vec4(0, 0, 1, 0));
        shader.setModelColour({1, 1, 1, 1}).setLightPositions(positions).setPerVertexJointCount(4, 0);
        // Twelve lights at 0.05 each add up to 0.6 on a white surface. That stays below the
        // cut-off at 1.0, so a lost or changed light would show in the picture.
        std::vector<glm::vec4> colours(12, glm::vec4(0.05f, 0.05f, 0.05f, 1.0f));
        shader.setLightColors(colours);
        Clear(0, 0, 0, 0);
        Draw(shader, quad);
        const Rgba before = Centre();
        GLint unitZeroBefore = 0;
        // The binding query answers for the active unit, so unit 0 is selected first. It is the
        // unit bindAmbientTexture() would change.
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &unitZeroBefore);

        // Created after the valid setup and destroyed at the end of each pass, so its text starts
        // empty and holds nothing reported by the setup calls.
        CheckCapture capture;
        c.misuse(shader, eleven, texture);
        EXPECT_NE(capture.Text().find("FAILED CHECK"), std::string::npos);
        EXPECT_NE(capture.Text().find(c.message), std::string::npos) << capture.Text();

        // Without this clear, the picture from before the misuse would still be there and the
        // comparison would pass even if nothing were drawn.
        Clear(0, 0, 0, 0);
        Draw(shader, quad);
        ExpectNear(Centre(), before, "after the misuse");
        GLint unitZeroAfter = 0;
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &unitZeroAfter);
        EXPECT_EQ(unitZeroAfter, unitZeroBefore);
        EXPECT_TRUE(gl::drainErrors().empty());
    }

    // What the shader makes silent without lights reports nothing.
    NPhong unlit(Flag::DiffuseTexture, 0);
    ASSERT_TRUE(unlit.isValid()) << unlit.errorMessage();
    glActiveTexture(GL_TEXTURE1);
    // Empties unit 1, so a texture bound by the call below would show up as a name other than 0.
    glBindTexture(GL_TEXTURE_2D, 0);
    CheckCapture capture;
    unlit.setNormalMatrix(glm::mat3(1.0f)).setDiffuseColor({1, 0, 0, 1}).bindDiffuseTexture(texture);
    EXPECT_EQ(capture.Text(), "");
    // Starts at -1 so that a query that writes nothing cannot be taken for the expected 0.
    GLint unitOne = -1;
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &unitOne);
    EXPECT_EQ(unitOne, 0);
    EXPECT_TRUE(gl::drainErrors().empty());
}

TEST_F(PhongGlTest, ASkinNeedingMoreVertexUniformsThanTheContextHasIsRefused) {
    const int available = gl::maxVertexUniformVectors();
    // 256 is the least that ES 3.0 allows an implementation to offer.
    ASSERT_GE(available, 256);
    // A 4 by 4 joint matrix takes four vectors, so this count is too large even before other
    // uniforms are added: with 256 available it is 65 joints, or 260 vectors.
    const auto joints = static_cast<std::uint32_t>(available / 4 + 1);
    const std::uint32_t needed = NPhong::VertexUniformVectors(Flag::DynamicPerVertexJointCount, 12, joints);
    // Counted before construction, so the check below shows that the refused shader leaves no
    // program object behind.
    const std::size_t programs = gl::liveNameCount(gl::ObjectKind::Program);
    NPhong huge(Flag::DynamicPerVertexJointCount, 12, joints, 4, 4);
    EXPECT_FALSE(huge.isValid());
    EXPECT_EQ(huge.errorMessage(), "Shaders::NPhong: " + std::to_string(joints) + " joints need " + std::to_string(needed) +
                                       " uniform vectors, the context has " + std::to_string(available));
    EXPECT_EQ(gl::liveNameCount(gl::ObjectKind::Program), programs);
    // An invalid shader takes calls and sends nothing.
    huge.setModelColour({1, 1, 1, 1}).setJointMatrix(0, glm::mat4(1.0f)).setLightPosition(0, {0, 0, 1, 0});
    EXPECT_TRUE(gl::drainErrors().empty());

    // The guaranteed minimum of ES 3.0 still holds a skin of 60 joints.
    NPhong fits(Flag::DynamicPerVertexJointCount, 12, 60, 4, 4);
    EXPECT_TRUE(fits.isValid()) << fits.errorMessage();
}

} // namespace
