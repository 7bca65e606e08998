// Model buffers loaded from in-memory glTF fixtures and drawn for real into a small target with
// the engine's camera, read back.

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "core/CoreMgr.h"
#include "core/ObjFactory.h"
#include "foundation/FoundationHooks.h"
#include "foundation/Helper.h"
#include "platform/gl.h"
#include "platform/glframebuffer.h"
#include "platform/glmesh.h"
#include "platform/glprogram.h"
#include "platform/gltexture.h"
#include "render/BufferMgr.h"
#include "render/RenderMgr.h"
#include "render/ResourceRelease.h"
#include "runtime/CoreHelper.h"
#include "scene/Colour.h"
#include "scene/LineContext.h"
#include "scene/ObjHelper.h"
#include "scene/ObjMgr.h"
#include "scene/Renderable.h"
#include "scene/SceneHooks.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"
#include "state/DisplayVars.h"
#include "state/Entities.h"
#include "state/VNState.h"
#include "support/GlContext.h"
#include "support/GltfBuilder.h"
#include "support/LogCapture.h"
#include "world3d/CameraMgr.h"
#include "world3d/Light.h"
#include "world3d/Model.h"
#include "world3d/ModelBuffer.h"
#include "world3d/Phong.h"

namespace {

namespace gl = kmr::platform::gl;
using kmr::CModelBuffer;
using kmr::NStateGetMethod;
using kmr::Vec3;
using kmr::test::AddData;
using kmr::test::AddMesh;
using kmr::test::AddNode;
using kmr::test::AddScene;
using kmr::test::GltfBuilder;

constexpr int kSide = 16;

struct ModelRgba {
    int r, g, b, a;
};

// A colour as the model's normal blending leaves it on a cleared (transparent black) target.
ModelRgba OverClear(double r, double g, double b, double a) {
    const auto channel = [a](double value) { return static_cast<int>(std::lround(value * a / 255.0)); };
    return {channel(r), channel(g), channel(b), static_cast<int>(std::lround(a))};
}

// A drawn object: what a model object's state holds for the draw.
struct sModelThing : kmr::NState_Abstract {
    sModelThing() {
        AddComponent<kmr::CTransform>();
        AddComponent<kmr::CRenderable>();
        AddComponent<kmr::CColour>();
    }
};

class NModelThing : public kmr::StateObj<sModelThing> {
public:
    explicit NModelThing(std::wstring name) : StateObj(kmr::NType::empty, std::move(name)) {}
    void Update() override { UpdateState(); }
};

// The unit square in z = 0 (two triangles, counter-clockwise from +z) and a texture coordinate
// per corner.
const std::vector<float> kUnitSquare = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
const std::vector<float> kSquareUv = {0, 0, 1, 0, 1, 1, 0, 1};
const std::vector<std::uint16_t> kSquareIndices = {0, 1, 2, 0, 2, 3};

// A model of one square node, coloured by a material or textured with a solid picture.
GltfBuilder SquareModel(const std::vector<float>& positions = kUnitSquare) {
    GltfBuilder b;
    AddMesh(b, "square",
            {{"POSITION", AddData(b, positions, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, positions.size() / 3)},
             {"TEXCOORD_0", AddData(b, kSquareUv, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 4)}},
            AddData(b, kSquareIndices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 6));
    AddNode(b, "square", {}, 0);
    AddScene(b, {0});
    return b;
}

void SetMaterialColour(GltfBuilder& b, std::vector<double> colour) {
    b.AddMaterial("paint").pbrMetallicRoughness.baseColorFactor = std::move(colour);
    b.gltf.meshes[0].primitives[0].material = static_cast<int>(b.gltf.materials.size() - 1);
}

class ModelBufferGlTest : public kmr_test::GlTest {
protected:
    void SetUp() override {
        kmr_test::GlTest::SetUp();
        kmr::SceneLineContext() = {};
        kmr::SetLineContextSource({});
        kmr::GetSceneHooks() = {};
        kmr::CoreHelper::CoreVars(true);
        kmr::CoreHelper::CoreVars().viewportSize = CoreMath::Vector2<int>{kSide, kSide};
        kmr::CoreMgr::CreateInstance(nullptr);
        kmr::CoreMgr::GetInstance().vnstates.push_back(std::make_shared<kmr::VNState>());
        kmr::CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        kmr::CCameraMgr::CreateInstance(kmr::CoreHelper::Entities().pCamera);
        kmr::RegisterCameraSeams();
        kmr::CCameraMgr::GetInstance().setBackbufferSize({kSide, kSide});
        kmr::CCameraMgr::GetInstance().UpdateMatrices();
        kmr::CRenderMgr::CreateInstance();
        kmr::CBufferMgr::CreateInstance();

        // Made here, once the context is current (the first test makes it).
        colour = std::make_unique<gl::Texture2D>();
        depth = std::make_unique<gl::Renderbuffer>();
        colour->setStorage(kmr::platform::PixelFormat::RGBA8, {kSide, kSide});
        depth->setStorage(gl::RenderbufferFormat::DepthComponent32F, {kSide, kSide});
        target = std::make_unique<gl::Framebuffer>(kmr::platform::Vector2i{kSide, kSide});
        target->attachTexture(0, *colour);
        target->attachDepthRenderbuffer(*depth);
        target->bind();
        Clear();
    }
    void TearDown() override {
        target.reset();
        depth.reset();
        colour.reset();
        kmr::CBufferMgr::DestroyInstance();
        kmr::CRenderMgr::DestroyInstance();
        kmr::CCameraMgr::DestroyInstance();
        kmr::RemoveCameraSeams();
        kmr::CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        kmr::CoreMgr::DestroyInstance();
        kmr::SceneLineContext() = {};
        kmr::GetSceneHooks() = {};
        kmr::CoreHelper::CoreVars(true);
        kmr_test::GlTest::TearDown();
    }

    static void Clear() {
        glClearColor(0, 0, 0, 0);
        glClearDepthf(1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // Writes the model into the project's Models folder; its project path.
    kmr::NFilepath Write(const GltfBuilder& b, const std::string& name) {
        const std::filesystem::path file = log.Root() / "read" / "Data" / "Models" / name;
        std::filesystem::create_directories(file.parent_path());
        const std::vector<std::uint8_t> bytes = b.Glb();
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return kmr::NFilepath(L"Models/" + NHelper::Utf8ToWString(name));
    }

    std::shared_ptr<CModelBuffer> Load(const GltfBuilder& b, const std::string& name = "model.glb") {
        return CModelBuffer::getNewResource(Write(b, name));
    }

    // A drawn object covering the whole target: the 2D camera counts pixels from the top-left
    // corner, and the model's y axis is mirrored, so a unit square scaled by the target's side
    // and placed at the bottom-left corner fills it.
    static std::shared_ptr<NModelThing> Thing(CoreMath::Colour tint = {255, 255, 255, 255}, float x = 0.0f,
                                              float side = kSide) {
        auto thing = std::make_shared<NModelThing>(L"thing");
        kmr::NState_Abstract& state = thing->GetState(NStateGetMethod::PUSH);
        kmr::CTransform& transform = *state.GetComponent<kmr::CTransform>();
        transform.SetPosition(Vec3(x, static_cast<float>(kSide), 0.0f));
        transform.SetScale(Vec3(100.0f * side, 100.0f * side, 100.0f * side));
        state.GetComponent<kmr::CColour>()->SetColour(tint);
        return thing;
    }

    static void SetLightMode(int mode) { kmr::CoreHelper::DisplayVars().light_mode.getCurValForWrite() = mode; }
    // A white light in the scene; its transform places it, null when the scene refused it.
    static kmr::CTransform* AddWhiteLamp() {
        std::shared_ptr<kmr::NLight> light = kmr::NLight::Create(L"lamp");
        kmr::NState_Abstract& state = light->GetState(NStateGetMethod::PUSH);
        state.GetComponent<kmr::CColour>()->SetColour({255, 255, 255, 255});
        if (!kmr::CObjMgr::GetInstance().AddToEntities(light)) return nullptr;
        return state.GetComponent<kmr::CTransform>();
    }

    static ModelRgba Pixel(int x, int y) {
        unsigned char p[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }
    static void ExpectPixel(int x, int y, ModelRgba expected, const std::string& what) {
        const ModelRgba got = Pixel(x, y);
        EXPECT_NEAR(got.r, expected.r, 1) << what << " red at " << x << "," << y;
        EXPECT_NEAR(got.g, expected.g, 1) << what << " green at " << x << "," << y;
        EXPECT_NEAR(got.b, expected.b, 1) << what << " blue at " << x << "," << y;
        EXPECT_NEAR(got.a, expected.a, 1) << what << " alpha at " << x << "," << y;
    }

    kmr::test::LogCapture log;
    std::unique_ptr<gl::Texture2D> colour;
    std::unique_ptr<gl::Renderbuffer> depth;
    std::unique_ptr<gl::Framebuffer> target;
};

TEST_F(ModelBufferGlTest, AnUnlitTexturedModelShowsTheTextureTimesTheModelColourTwice) {
    GltfBuilder b = SquareModel();
    const int texture = b.AddTexture(b.AddImage(4, 200));
    b.AddMaterial("textured").pbrMetallicRoughness.baseColorTexture.index = texture;
    b.gltf.meshes[0].primitives[0].material = 0;
    std::shared_ptr<CModelBuffer> model = Load(b);
    ASSERT_TRUE(model) << NHelper::WStringToUtf8(log.Text());

    auto thing = Thing({255, 128, 255, 255});
    model->Render(*thing, true);  // light mode 0: unlit
    const double g = 200.0 * (128.0 / 255.0) * (128.0 / 255.0);
    for (const auto& [x, y] : {std::pair{0, 0}, {kSide - 1, kSide - 1}, {8, 3}}) {
        ExpectPixel(x, y, OverClear(200, g, 200, 200), "textured");
    }
}

TEST_F(ModelBufferGlTest, LightModeAndTheModelsSwitchDecideWhetherItIsLit) {
    GltfBuilder b = SquareModel();
    SetMaterialColour(b, {1.0, 0.5, 0.25, 1.0});
    std::shared_ptr<CModelBuffer> model = Load(b);
    ASSERT_TRUE(model);
    auto thing = Thing({255, 255, 255, 200});
    struct Case {
        const char* what;
        int lightMode;
        bool lightApply;
        ModelRgba expected;
    };
    const Case cases[] = {
        {"light mode 0", 0, true, OverClear(255, 127.5, 63.75, 200)},
        {"the model's switch off", 1, false, OverClear(255, 127.5, 63.75, 200)},
        // Lit without a light: only the ambient term, black, with the model's alpha.
        {"lit without lights", 1, true, {0, 0, 0, 200}},
    };
    for (const Case& c : cases) {
        Clear();
        SetLightMode(c.lightMode);
        model->Render(*thing, c.lightApply);
        EXPECT_EQ(model->lightsEnabled(), c.lightMode != 0 && c.lightApply) << c.what;
        ExpectPixel(8, 8, c.expected, c.what);
    }
}

} // namespace

namespace {

// Model coordinates (0..1 on x and y, y up) of the full-target object, to read-back pixels.
ModelRgba ModelPixel(float x, float y) {
    unsigned char p[4] = {};
    glReadPixels(static_cast<GLint>(x * kSide), static_cast<GLint>(y * kSide), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

bool Covered(float x, float y) { return ModelPixel(x, y).a > 0; }


TEST_F(ModelBufferGlTest, TheModelIsMirroredOnItsYAxis) {
    // The lower half of the square in model space lands in the lower half of the target: its
    // y = 0.5 edge is where y = -0.5 would be without the mirror, below the object's origin.
    const std::vector<float> lowerHalf = {0, 0, 0, 1, 0, 0, 1, 0.5f, 0, 0, 0.5f, 0};
    std::shared_ptr<CModelBuffer> model = Load(SquareModel(lowerHalf));
    ASSERT_TRUE(model);
    model->Render(*Thing(), true);
    EXPECT_TRUE(Covered(0.5f, 0.2f));
    EXPECT_FALSE(Covered(0.5f, 0.8f));
}

TEST_F(ModelBufferGlTest, AFullyTransparentModelDrawsNothingAndCountsNoDraw) {
    std::shared_ptr<CModelBuffer> model = Load(SquareModel());
    ASSERT_TRUE(model);
    kmr::CRenderMgr& render = kmr::CRenderMgr::GetInstance();
    const std::int32_t before = render.GetRenderCount();
    model->Render(*Thing({255, 255, 255, 0}), true);
    EXPECT_EQ(render.GetRenderCount(), before);
    EXPECT_FALSE(Covered(0.5f, 0.5f));
    model->Render(*Thing(), true);
    EXPECT_EQ(render.GetRenderCount(), before + 1);
}

// The first light slot of a model program as the draw left it: position then colour.
std::pair<glm::vec4, glm::vec4> FirstLightUniforms(CModelBuffer::PhongShader& shader) {
    gl::Program& program = shader->program();
    glm::vec4 position{-1.0f}, colour{-1.0f};
    glGetUniformfv(program.id(), program.uniformLocation("lightPositions[0]"), &position[0]);
    glGetUniformfv(program.id(), program.uniformLocation("lightColors[0]"), &colour[0]);
    return {position, colour};
}

TEST_F(ModelBufferGlTest, AFullyTransparentModelStillHandsItsShadersTheLights) {
    GltfBuilder b = SquareModel();
    SetMaterialColour(b, {1.0, 1.0, 1.0, 1.0});
    std::shared_ptr<CModelBuffer> model = Load(b);
    ASSERT_TRUE(model);
    SetLightMode(1);
    std::shared_ptr<kmr::NLight> light = kmr::NLight::Create(L"lamp");
    kmr::NState_Abstract& state = light->GetState(NStateGetMethod::PUSH);
    state.GetComponent<kmr::CColour>()->SetColour({255, 0, 0, 255});
    state.GetComponent<kmr::CTransform>()->SetPosition(Vec3(2, 3, -5));
    ASSERT_TRUE(kmr::CObjMgr::GetInstance().AddToEntities(light));
    model->Render(*Thing(), true);
    ASSERT_TRUE(model->lightsEnabled());
    const auto [shownAt, shownColour] = FirstLightUniforms(model->getColoredShader());
    EXPECT_EQ(shownColour, glm::vec4(1, 0, 0, 1));

    // Moved and recoloured, then an invisible draw: the program holds the new light.
    state.GetComponent<kmr::CTransform>()->SetPosition(Vec3(6, 7, -5));
    state.GetComponent<kmr::CColour>()->SetColour({0, 255, 0, 255});
    const std::int32_t before = kmr::CRenderMgr::GetInstance().GetRenderCount();
    model->Render(*Thing({255, 255, 255, 0}), true);
    EXPECT_EQ(kmr::CRenderMgr::GetInstance().GetRenderCount(), before);
    const auto [hiddenAt, hiddenColour] = FirstLightUniforms(model->getColoredShader());
    EXPECT_EQ(hiddenColour, glm::vec4(0, 1, 0, 1));
    EXPECT_NE(hiddenAt, shownAt);
    EXPECT_FLOAT_EQ(hiddenAt.w, 1.0f);
}

TEST_F(ModelBufferGlTest, BlendingAndDepthComparisonAreTheDefaultsAfterADraw) {
    std::shared_ptr<CModelBuffer> model = Load(SquareModel());
    ASSERT_TRUE(model);
    model->Render(*Thing(), true);
    GLint function = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &function);
    EXPECT_EQ(function, GL_LEQUAL);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint source = 0, destination = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    glGetIntegerv(GL_BLEND_DST_RGB, &destination);
    EXPECT_EQ(source, GL_SRC_ALPHA);
    EXPECT_EQ(destination, GL_ONE_MINUS_SRC_ALPHA);
}

TEST_F(ModelBufferGlTest, ALightInFrontBrightensTheFaceTurnedToIt) {
    GltfBuilder b = SquareModel();
    SetMaterialColour(b, {1.0, 1.0, 1.0, 1.0});
    std::shared_ptr<CModelBuffer> model = Load(b);
    ASSERT_TRUE(model);
    SetLightMode(1);
    kmr::CTransform* const lamp = AddWhiteLamp();
    ASSERT_TRUE(lamp);

    int lit[2] = {};
    for (int side = 0; side < 2; ++side) {
        Clear();
        lamp->SetPosition(Vec3(8, 8, side == 0 ? -5.0f : 5.0f));
        model->Render(*Thing(), true);
        lit[side] = ModelPixel(0.5f, 0.5f).r;
    }
    // One side faces the square's front; the light behind it leaves it dark.
    EXPECT_GT(std::max(lit[0], lit[1]), 100) << lit[0] << " " << lit[1];
    EXPECT_EQ(std::min(lit[0], lit[1]), 0) << lit[0] << " " << lit[1];
}

TEST_F(ModelBufferGlTest, TwoObjectsOfOneFileDrawInTheirOwnColoursInOneFrame) {
    GltfBuilder b = SquareModel({0, 0, 0, 0.5f, 0, 0, 0.5f, 1, 0, 0, 1, 0});
    std::shared_ptr<CModelBuffer> model = Load(b);
    ASSERT_TRUE(model);
    model->Render(*Thing({255, 0, 0, 255}, 0.0f), true);
    model->Render(*Thing({0, 0, 255, 255}, kSide / 2.0f), true);
    const ModelRgba left = ModelPixel(0.25f, 0.5f);
    const ModelRgba right = ModelPixel(0.75f, 0.5f);
    EXPECT_EQ(left.r, 255);
    EXPECT_EQ(left.b, 0);
    EXPECT_EQ(right.r, 0);
    EXPECT_EQ(right.b, 255);
}

// A square whose top edge is bound to joint 1 and its bottom edge to joint 0; joint 1 sits
// at the middle, turned a quarter about z, so the top folds over to the left.
GltfBuilder BentSquare(bool jointInHierarchy) {
    GltfBuilder b;
    const std::vector<std::uint8_t> joints = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const std::vector<float> weights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    AddMesh(b, "bent",
            {{"POSITION", AddData(b, kUnitSquare, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4)},
             {"JOINTS_0", AddData(b, joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, 4)},
             {"WEIGHTS_0", AddData(b, weights, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, 4)}},
            AddData(b, kSquareIndices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 6));
    // A plain square that no skin moves, in the top-right quarter.
    AddMesh(b, "plain", {{"POSITION", AddData(b, kUnitSquare, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4)}},
            AddData(b, kSquareIndices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 6));
    AddNode(b, "skinned", {1}, 0);
    AddNode(b, "joint");
    AddNode(b, "plain", {}, 1);
    AddNode(b, "outside");
    b.gltf.nodes[1].translation = {0, 0.5, 0};
    b.gltf.nodes[1].rotation = {0, 0, std::sqrt(0.5), std::sqrt(0.5)};
    b.gltf.nodes[2].translation = {0.75, 0.75, 0};
    b.gltf.nodes[2].scale = {0.25, 0.25, 1};
    b.gltf.nodes[0].skin = 0;
    tinygltf::Skin skin;
    skin.joints = {0, jointInHierarchy ? 1 : 3};
    // Bind: joint 0 at the origin, joint 1 half way up.
    const std::vector<float> inverseBind = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                            1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.5f, 0, 1};
    skin.inverseBindMatrices = AddData(b, inverseBind, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4, 2);
    b.gltf.skins.push_back(skin);
    AddScene(b, {0, 2});
    return b;
}

TEST_F(ModelBufferGlTest, ASkinnedSquareFollowsItsJointsStoredRotation) {
    std::shared_ptr<CModelBuffer> model = Load(BentSquare(true));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->MaxJointCount(), 2u);
    for (int frame = 0; frame < 2; ++frame) {
        Clear();
        model->Render(*Thing({255, 255, 255, 255}), true);
        EXPECT_TRUE(Covered(0.2f, 0.2f)) << frame;
        EXPECT_FALSE(Covered(0.6f, 0.6f)) << "the top folded away, frame " << frame;
        // The mesh without joints is drawn at its own node, unskinned.
        EXPECT_TRUE(Covered(0.85f, 0.85f)) << frame;
    }
    // Two objects of half the size side by side in one frame: both folded alike.
    Clear();
    model->Render(*Thing({255, 255, 255, 255}, 0.0f, kSide / 2.0f), true);
    model->Render(*Thing({255, 255, 255, 255}, kSide / 2.0f, kSide / 2.0f), true);
    for (const float left : {0.0f, 0.5f}) {
        EXPECT_TRUE(Covered(left + 0.1f, 0.1f)) << left;
        // (0.45, 0.95) of each object: inside the square at rest, folded away now (and clear of
        // the plain square and of the other object's fold).
        EXPECT_FALSE(Covered(left + 0.225f, 0.475f)) << left;
    }
}

TEST_F(ModelBufferGlTest, AJointOutsideTheHierarchyLeavesItsVerticesAtRest) {
    std::shared_ptr<CModelBuffer> model = Load(BentSquare(false));
    ASSERT_TRUE(model);
    ASSERT_EQ(model->JointMatrices().size(), 2u);
    model->Render(*Thing(), true);
    EXPECT_TRUE(Covered(0.2f, 0.2f));
    EXPECT_TRUE(Covered(0.6f, 0.6f));
}

TEST_F(ModelBufferGlTest, AMipmappedTextureMinifiedShowsItsAverageColour) {
    GltfBuilder b = SquareModel();
    // A 16 x 16 checkerboard of black and white pixels.
    kmr::platform::Image checker(kmr::platform::PixelFormat::RGBA8, {16, 16}, 1);
    auto bytes = checker.data();
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const std::uint8_t v = (x + y) % 2 ? 255 : 0;
            for (int c = 0; c < 3; ++c) bytes[static_cast<std::size_t>((y * 16 + x) * 4 + c)] = v;
            bytes[static_cast<std::size_t>((y * 16 + x) * 4 + 3)] = 255;
        }
    }
    const std::vector<std::uint8_t> png = kmr::platform::encodePng(checker);
    tinygltf::Image image;
    image.bufferView = b.AddView(png.data(), png.size());
    image.mimeType = "image/png";
    b.gltf.images.push_back(image);
    b.AddMaterial("checker").pbrMetallicRoughness.baseColorTexture.index = b.AddTexture(0);
    b.gltf.meshes[0].primitives[0].material = 0;
    std::shared_ptr<CModelBuffer> model = Load(b);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->TextureCount(), 1u);
    EXPECT_EQ(model->TextureAt(0)->levelCount(), 5);
    // Drawn 4 x 4 pixels large: sixteen texels a pixel.
    auto thing = Thing();
    thing->GetState(NStateGetMethod::PUSH).GetComponent<kmr::CTransform>()->SetScale(Vec3(400, 400, 400));
    model->Render(*thing, true);
    const ModelRgba grey = ModelPixel(0.1f, 0.1f);
    EXPECT_NEAR(grey.r, 128, 20);
    EXPECT_EQ(grey.a, 255);
}

TEST_F(ModelBufferGlTest, AFileWithoutScenesLoadsAndDrawsNothingSilently) {
    GltfBuilder b = SquareModel();
    b.gltf.scenes.clear();
    b.gltf.defaultScene = -1;
    std::shared_ptr<CModelBuffer> model = Load(b);
    ASSERT_TRUE(model);
    log.Clear();
    model->Render(*Thing(), true);
    EXPECT_FALSE(Covered(0.5f, 0.5f));
    EXPECT_TRUE(model->Drawables().empty());
    EXPECT_EQ(log.Text(), L"");
}

TEST_F(ModelBufferGlTest, LoadsAreRefusedAsTheyMustBe) {
    std::shared_ptr<CModelBuffer> skinned = Load(BentSquare(true));
    ASSERT_TRUE(skinned);
    log.Clear();
    EXPECT_FALSE(skinned->loadModelFromFile(kmr::NFilepath(L"Models/model.glb")));
    EXPECT_TRUE(log.Contains(L"(_maxJointCount == 0)")) << log.Text();
    EXPECT_TRUE(log.Contains(L"_maxJointCount: 2")) << log.Text();

    // A model without joints is refused a second load too, rather than built twice over.
    std::shared_ptr<CModelBuffer> plain = Load(SquareModel(), "plain.glb");
    ASSERT_TRUE(plain);
    log.Clear();
    EXPECT_FALSE(plain->loadModelFromFile(kmr::NFilepath(L"Models/plain.glb")));
    EXPECT_TRUE(log.Contains(L"!_stream")) << log.Text();
    EXPECT_EQ(plain->Drawables().size(), 1u);

    Write(SquareModel(), "cube.gltf");
    log.Clear();
    EXPECT_FALSE(CModelBuffer::getNewResource(kmr::NFilepath(L"Models/cube.gltf")));
    EXPECT_TRUE(log.Contains(L"CModelBuffer::loadModelFromFile. unsupported format: /models/cube.gltf")) << log.Text();
    Write(SquareModel(), "cube.glb");
    EXPECT_TRUE(CModelBuffer::getNewResource(kmr::NFilepath(L"Models/cube.glb")));

    log.Clear();
    EXPECT_FALSE(CModelBuffer::getNewResource(kmr::NFilepath(L"Models/missing.glb")));
    EXPECT_TRUE(log.Contains(L"[CModelBuffer::getNewResource] loadFromStream FAILED. filepath:/models/missing.glb"))
        << log.Text();
}

// Why a file is refused is an error of its own, whatever the file is called: the reader of the
// message box learns what to change, not only that no model came of it.
TEST_F(ModelBufferGlTest, ARefusedModelsReasonIsAnErrorWhateverItsExtension) {
    GltfBuilder draco = SquareModel();
    draco.gltf.extensionsRequired = {"KHR_draco_mesh_compression"};
    draco.gltf.extensionsUsed = draco.gltf.extensionsRequired;
    const std::wstring dracoReason = L"it requires extension KHR_draco_mesh_compression, which is not supported";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::wstring message;
    };
    const std::string text = R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": []}]})";
    const Case cases[] = {
        {"draco.glb", draco.Glb(), L"CModelBuffer::loadModelFromFile. '/models/draco.glb' is refused: " + dracoReason},
        {"draco.gltf", draco.Glb(), L"CModelBuffer::loadModelFromFile. unsupported format: /models/draco.gltf: " + dracoReason},
        {"square.gltf", SquareModel().Glb(),
         L"unsupported format: /models/square.gltf: it is a glTF 2.0 binary file; name it with the extension .glb"},
        {"text.gltf", std::vector<std::uint8_t>(text.begin(), text.end()),
         L"unsupported format: /models/text.gltf: it is a glTF 2.0 text (JSON) file; only glTF 2.0 binary (.glb) is read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = log.Root() / "read" / "Data" / "Models" / c.name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        log.Clear();
        EXPECT_FALSE(kmr::NModel::Create(L"refused", NHelper::Utf8ToWString(c.name)));
        EXPECT_TRUE(log.Contains(c.message)) << NHelper::WStringToUtf8(log.Text());
        EXPECT_TRUE(log.Contains(L"could not create model")) << NHelper::WStringToUtf8(log.Text());
    }
}

TEST_F(ModelBufferGlTest, AMeshThatCannotBeLoadedIsAnErrorNamingTheFile) {
    // A mesh without positions cannot be loaded: beside a good one the model loads without it,
    // alone it is no model.
    GltfBuilder partly = SquareModel();
    AddMesh(partly, "broken", {{"TEXCOORD_0", AddData(partly, kSquareUv, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 4)}});
    log.Clear();
    EXPECT_TRUE(Load(partly, "partly.glb"));
    EXPECT_TRUE(log.Contains(L"model '/models/partly.glb': 1 of its 2 meshes could not be loaded and are left out"))
        << log.Text();

    GltfBuilder none;
    AddMesh(none, "broken", {{"TEXCOORD_0", AddData(none, kSquareUv, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 4)}});
    AddNode(none, "broken", {}, 0);
    AddScene(none, {0});
    Write(none, "none.glb");
    log.Clear();
    EXPECT_FALSE(CModelBuffer::getNewResource(kmr::NFilepath(L"Models/none.glb")));
    EXPECT_TRUE(log.Contains(L"model '/models/none.glb' holds no mesh that could be loaded (1 broken)")) << log.Text();
}

TEST_F(ModelBufferGlTest, TheSkinsJointsFollowEachOtherInOneArray) {
    GltfBuilder b = SquareModel();
    b.AddSkin(20, true);
    b.AddSkin(35, false);
    std::shared_ptr<CModelBuffer> model = Load(b);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->MaxJointCount(), 35u);
    EXPECT_EQ(model->JointMatrices().size(), 55u);
    EXPECT_TRUE(model->HasSkinnedShaders());
    // Joint 0 of both skins is the square's node: its joint drawables write slots 0 and 20.
    std::vector<std::size_t> slots;
    for (const CModelBuffer::JointDrawable& joint : model->JointDrawables()) slots.push_back(joint.slot);
    EXPECT_EQ(slots, (std::vector<std::size_t>{0, 20}));

    std::shared_ptr<CModelBuffer> plain = Load(SquareModel(), "plain.glb");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->HasSkinnedShaders());
    EXPECT_TRUE(plain->JointMatrices().empty());
}

TEST_F(ModelBufferGlTest, ThePoolSharesOneBufferPerPathAndReleasesItWhenUnused) {
    const kmr::NFilepath path = Write(SquareModel(), "pooled.glb");
    kmr::CBufferMgr& buffers = kmr::CBufferMgr::GetInstance();
    std::shared_ptr<CModelBuffer> first = buffers.GetModelBuffer(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(buffers.GetModelBuffer(kmr::NFilepath(L"models/POOLED.glb")), first);
    EXPECT_EQ(first->getFilepath(), path);
    kmr::Release_UnusedResources(false);
    EXPECT_EQ(buffers.CountModelBuffers(), 1u) << "still held";
    std::weak_ptr<CModelBuffer> watch = first;
    first.reset();
    kmr::Release_UnusedResources(false);
    EXPECT_EQ(buffers.CountModelBuffers(), 0u);
    EXPECT_TRUE(watch.expired());
}

} // namespace

namespace {

using kmr::NModel;

TEST_F(ModelBufferGlTest, AModelObjectSharesItsFilesBufferOrIsNotMadeAtAll) {
    Write(SquareModel(), "cube.glb");
    std::shared_ptr<NModel> bare = NModel::Create(L"a", L"cube.glb");
    std::shared_ptr<NModel> inFolder = NModel::Create(L"b", L"Models/cube.glb");
    ASSERT_TRUE(bare && inFolder) << NHelper::WStringToUtf8(log.Text());
    EXPECT_EQ(bare->Buffer(), inFolder->Buffer());
    EXPECT_EQ(bare->GetType(), kmr::NType::model);
    EXPECT_EQ(kmr::CBufferMgr::GetInstance().CountModelBuffers(), 1u);
    // 100 % draws a model unit as 100 world units; a new model is lit.
    kmr::sModel& state = bare->GetState(NStateGetMethod::CURRENT);
    EXPECT_FLOAT_EQ(state.GetComponent<kmr::CTransform>()->GetScaleMultiplier(), 100.0f);
    EXPECT_TRUE(state._light_apply);

    log.Clear();
    EXPECT_FALSE(NModel::Create(L"c", L"missing.glb"));
    EXPECT_TRUE(log.Contains(L"could not create model. filepath: '/models/missing.glb'")) << log.Text();
    EXPECT_FALSE(kmr::getObjWithName(L"c"));
}

TEST_F(ModelBufferGlTest, AModelsLightSwitchRollsBackWithTheScript) {
    GltfBuilder b = SquareModel();
    SetMaterialColour(b, {1.0, 1.0, 1.0, 1.0});
    Write(b, "cube.glb");
    SetLightMode(1);
    kmr::SceneLineContext().curScriptLine = 1;
    std::shared_ptr<NModel> model = NModel::Create(L"box", L"cube.glb");
    ASSERT_TRUE(model);
    model->GetState(NStateGetMethod::PUSH).GetComponent<kmr::CTransform>()->SetPosition(Vec3(0, kSide, 0));
    model->GetState(NStateGetMethod::PUSH).GetComponent<kmr::CTransform>()->SetScale(Vec3(kSide, kSide, kSide));
    kmr::SceneLineContext().curScriptLine = 10;
    model->Update();
    model->GetState(NStateGetMethod::PUSH)._light_apply = false;
    model->Draw();
    EXPECT_FALSE(model->Buffer()->lightsEnabled());
    EXPECT_EQ(ModelPixel(0.5f, 0.5f).r, 255) << "unlit at line 10";

    kmr::SceneLineContext().curScriptLine = 5;
    model->Update();
    Clear();
    model->Draw();
    EXPECT_TRUE(model->Buffer()->lightsEnabled());
    EXPECT_EQ(ModelPixel(0.5f, 0.5f).r, 0) << "lit without a light at line 5";
    EXPECT_EQ(ModelPixel(0.5f, 0.5f).a, 255);
}

TEST_F(ModelBufferGlTest, AModelIsSavedWithItsFileAndSwitchAndComesBack) {
    Write(SquareModel(), "cube.glb");
    struct Case {
        const char* what;
        bool lightApply;
        // Written in place of the saved switch: nullptr keeps it, "" removes it.
        const char* attribute;
        bool expected;
    };
    const Case cases[] = {
        {"lit", true, nullptr, true},
        {"unlit", false, nullptr, false},
        {"without the switch", false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<NModel> model = NModel::Create(L"box", L"cube.glb");
        ASSERT_TRUE(model);
        model->GetState(NStateGetMethod::PUSH)._light_apply = c.lightApply;
        model->GetState(NStateGetMethod::PUSH).GetComponent<kmr::CTransform>()->SetPosition(Vec3(3, 4, 5));
        pugi::xml_document doc;
        kmr::CObjMgr::SaveObjToDataDFS(doc, model);
        pugi::xml_node properties = doc.child("obj").child("properties");
        EXPECT_STREQ(properties.attribute("filepath").as_string(), "/models/cube.glb");
        EXPECT_STREQ(properties.attribute("_light_apply").as_string(), c.lightApply ? "true" : "false");
        if (c.attribute) properties.remove_attribute("_light_apply");

        for (int way = 0; way < 2; ++way) {
            SCOPED_TRACE(way == 0 ? "directly" : "through the factory");
            std::shared_ptr<kmr::NObj> back = way == 0
                                                  ? std::shared_ptr<kmr::NObj>(NModel::CreateFromData(doc.child("obj")))
                                                  : kmr::CreateFromData_DFS(doc.child("obj"));
            auto loaded = std::dynamic_pointer_cast<NModel>(back);
            ASSERT_TRUE(loaded) << NHelper::WStringToUtf8(log.Text());
            EXPECT_EQ(loaded->GetName(), L"box");
            EXPECT_EQ(loaded->Buffer(), model->Buffer());
            kmr::sModel& state = loaded->GetState(NStateGetMethod::CURRENT);
            EXPECT_EQ(state._light_apply, c.expected);
            EXPECT_EQ(state.GetComponent<kmr::CTransform>()->GetPosition(), Vec3(3, 4, 5));
            if (c.attribute) continue;
            // Saved again, the loaded model writes the same bytes.
            pugi::xml_document again;
            kmr::CObjMgr::SaveObjToDataDFS(again, loaded);
            std::ostringstream first_text;
            std::ostringstream again_text;
            doc.print(first_text, "", pugi::format_raw);
            again.print(again_text, "", pugi::format_raw);
            EXPECT_EQ(again_text.str(), first_text.str());
        }
    }

    pugi::xml_document doc;
    kmr::CObjMgr::SaveObjToDataDFS(doc, NModel::Create(L"box", L"cube.glb"));

    // A script's path prefix applies to script arguments, never to the project path a save holds.
    const kmr::FoundationHooks before = kmr::GetFoundationHooks();
    kmr::FoundationHooks prefixed = before;
    prefixed.currentScriptPathPrefix = [] { return std::wstring(L"episode2/"); };
    kmr::SetFoundationHooks(prefixed);
    std::shared_ptr<NModel> underPrefix = NModel::CreateFromData(doc.child("obj"));
    kmr::SetFoundationHooks(before);
    ASSERT_TRUE(underPrefix) << NHelper::WStringToUtf8(log.Text());
    EXPECT_EQ(underPrefix->Buffer()->getFilepath(), kmr::NFilepath(L"/models/cube.glb"));

    pugi::xml_node missing = doc.append_copy(doc.child("obj"));
    missing.child("properties").attribute("filepath") = "/models/missing.glb";
    pugi::xml_node leaving = doc.append_copy(doc.child("obj"));
    leaving.child("properties").attribute("filepath") = "/models/../../secret.glb";
    pugi::xml_node other = doc.append_child("object");
    other.append_child("properties").append_attribute("filepath") = "/models/cube.glb";
    struct Failure {
        const char* what;
        pugi::xml_node node;
        const wchar_t* check;
    };
    const Failure failures[] = {
        {"no element", pugi::xml_node(), L"obj_node"},
        {"a missing file", missing, L"could not create model"},
        {"a path leaving the project", leaving, L"refused"},
        {"another element", other, L"obj->InitFromData(obj_node)"},
    };
    for (const Failure& f : failures) {
        log.Clear();
        EXPECT_FALSE(NModel::CreateFromData(f.node)) << f.what;
        EXPECT_TRUE(log.Contains(f.check)) << f.what << ": " << log.Text();
    }
}

} // namespace

namespace {

// A ball of radius 1 about the model's origin whose normals point outward (each vertex is its
// own normal), counter-clockwise seen from outside.
GltfBuilder BallModel() {
    constexpr int kRings = 12, kSegments = 16;
    const float pi = std::acos(-1.0f);
    std::vector<float> positions;
    for (int ring = 0; ring <= kRings; ++ring) {
        const float theta = pi * static_cast<float>(ring) / kRings;
        for (int segment = 0; segment <= kSegments; ++segment) {
            const float phi = 2.0f * pi * static_cast<float>(segment) / kSegments;
            positions.insert(positions.end(), {std::sin(theta) * std::cos(phi), std::cos(theta),
                                               std::sin(theta) * std::sin(phi)});
        }
    }
    std::vector<std::uint16_t> indices;
    const int row = kSegments + 1;
    for (int ring = 0; ring < kRings; ++ring) {
        for (int segment = 0; segment < kSegments; ++segment) {
            const auto a = static_cast<std::uint16_t>(ring * row + segment);
            const auto c = static_cast<std::uint16_t>(a + row);
            indices.insert(indices.end(), {a, static_cast<std::uint16_t>(a + 1), c, static_cast<std::uint16_t>(a + 1),
                                           static_cast<std::uint16_t>(c + 1), c});
        }
    }
    const std::size_t count = positions.size() / 3;
    GltfBuilder b;
    AddMesh(b, "ball",
            {{"POSITION", AddData(b, positions, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, count)},
             {"NORMAL", AddData(b, positions, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, count)}},
            AddData(b, indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, indices.size()));
    AddNode(b, "ball", {}, 0);
    AddScene(b, {0});
    SetMaterialColour(b, {1.0, 1.0, 1.0, 1.0});
    return b;
}

// A script z step is 100 pixels deep, so a ball of radius 6 pixels reaches only 0.06 in script z
// toward the camera (which looks toward -z). A light at the ball's x and y lights the middle of
// the face the camera sees only from beyond that surface; from inside the ball or behind it that
// face turns away from the light and stays dark.
TEST_F(ModelBufferGlTest, ALightLightsTheBallsFrontOnlyFromBeyondItsSurfaceOnTheCameraSide) {
    std::shared_ptr<CModelBuffer> model = Load(BallModel(), "ball.glb");
    ASSERT_TRUE(model);
    SetLightMode(1);
    kmr::CTransform* const lamp = AddWhiteLamp();
    ASSERT_TRUE(lamp);
    const auto ball = std::make_shared<NModelThing>(L"ball");
    kmr::CTransform& placed = *ball->GetState(NStateGetMethod::PUSH).GetComponent<kmr::CTransform>();
    placed.SetPosition(Vec3(8, 8, 0));
    placed.SetScale(Vec3(600, 600, 600));
    glEnable(GL_DEPTH_TEST);  // as the entity pass draws

    const struct {
        const char* what;
        float z;
        bool lit;
    } cases[] = {
        {"far off on the camera side", 50.0f, true},
        {"twice the radius in front", 0.12f, true},
        {"inside, between the middle and the front", 0.03f, false},
        {"at the middle", 0.0f, false},
        {"behind", -5.0f, false},
    };
    for (const auto& c : cases) {
        Clear();
        lamp->SetPosition(Vec3(8, 8, c.z));
        model->Render(*ball, true);
        ASSERT_TRUE(Covered(0.5f, 0.5f)) << c.what;
        const int red = ModelPixel(0.5f, 0.5f).r;
        if (c.lit) {
            EXPECT_GT(red, 200) << c.what;
        } else {
            EXPECT_EQ(red, 0) << c.what;
        }
    }

    // Lit from the left at the ball's depth, as the sample scene does: the left side shines.
    Clear();
    lamp->SetPosition(Vec3(-1000, 8, 0));
    model->Render(*ball, true);
    EXPECT_GT(ModelPixel(0.25f, 0.5f).r, 100);
    EXPECT_EQ(ModelPixel(0.75f, 0.5f).r, 0);
}

} // namespace

namespace {

// A quarter turn about z, counter-clockwise seen from +z, and a half turn about x.
const std::vector<double> kQuarterTurnZ = {0, 0, std::sqrt(0.5), std::sqrt(0.5)};
const std::vector<double> kHalfTurnX = {1, 0, 0, 0};

// Node transforms apply in the file's own frame (y up) and the whole model is turned into the
// engine's y-down frame once, at its root: a node moved up and turned counter-clockwise shows
// up and turned counter-clockwise.
TEST_F(ModelBufferGlTest, NodeTranslationsAndRotationsPlaceTheMeshAsTheFileSays) {
    struct Case {
        const char* what;
        std::vector<double> parentTranslation;
        std::vector<double> translation, rotation, scale;
        // Model coordinates (y up) that the mesh covers and that it must leave clear.
        std::vector<std::pair<float, float>> covered, clear;
    };
    const Case cases[] = {
        {"moved up and right", {}, {0.5, 0.5, 0}, {}, {0.5, 0.5, 1}, {{0.75f, 0.75f}}, {{0.25f, 0.25f}, {0.75f, 0.25f}}},
        // (x, y) -> (0.75 - 0.5 y, 0.125 + 0.25 x): x 0.25..0.75, y 0.125..0.375.
        {"turned a quarter about z",
         {},
         {0.75, 0.125, 0},
         kQuarterTurnZ,
         {0.25, 0.5, 1},
         {{0.3f, 0.15f}, {0.7f, 0.35f}},
         {{0.85f, 0.25f}, {0.5f, 0.6f}, {0.5f, 0.05f}}},
        // The child's half turn about x folds the square downwards from the parent's y = 1.
        {"turned half about x under a moved parent",
         {0, 1, 0},
         {},
         kHalfTurnX,
         {0.5, 0.5, 1},
         {{0.25f, 0.75f}},
         {{0.25f, 0.25f}, {0.75f, 0.75f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GltfBuilder b = SquareModel();
        // Node 0 holds the mesh; it becomes the child of a new root node.
        tinygltf::Node& node = b.gltf.nodes[0];
        node.translation = c.translation;
        node.rotation = c.rotation;
        node.scale = c.scale;
        const int parent = AddNode(b, "parent", {0});
        b.gltf.nodes[static_cast<std::size_t>(parent)].translation = c.parentTranslation;
        b.gltf.scenes[0].nodes = {parent};
        // One file per case: the stream cache keeps what it read under a path.
        std::shared_ptr<CModelBuffer> model = Load(b, std::string(c.what) + ".glb");
        ASSERT_TRUE(model) << NHelper::WStringToUtf8(log.Text());
        Clear();
        model->Render(*Thing(), true);
        for (const auto& [x, y] : c.covered) EXPECT_TRUE(Covered(x, y)) << x << "," << y;
        for (const auto& [x, y] : c.clear) EXPECT_FALSE(Covered(x, y)) << x << "," << y;
    }
}

// A scaled node is lit as much as an unscaled one: normals follow the inverse transpose and are
// made unit length again, whatever the scale does to their length.
TEST_F(ModelBufferGlTest, AScaledNodeIsLitLikeAnUnscaledOne) {
    SetLightMode(1);
    kmr::CTransform* const lamp = AddWhiteLamp();
    ASSERT_TRUE(lamp);
    lamp->SetPosition(Vec3(8, 8, 50));
    glEnable(GL_DEPTH_TEST);
    struct Case {
        const char* what;
        double nodeScale;
    };
    const Case cases[] = {{"unscaled", 1.0}, {"scaled by 100", 100.0}, {"scaled by 0.01", 0.01}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GltfBuilder b = BallModel();
        b.gltf.nodes[0].scale = {c.nodeScale, c.nodeScale, c.nodeScale};
        std::shared_ptr<CModelBuffer> model = Load(b, std::string(c.what) + ".glb");
        ASSERT_TRUE(model);
        // The object's scale undoes the node's, so the ball is 6 pixels in radius in every case.
        const auto ball = std::make_shared<NModelThing>(L"ball");
        kmr::CTransform& placed = *ball->GetState(NStateGetMethod::PUSH).GetComponent<kmr::CTransform>();
        placed.SetPosition(Vec3(8, 8, 0));
        const float scale = static_cast<float>(600.0 / c.nodeScale);
        placed.SetScale(Vec3(scale, scale, scale));
        Clear();
        model->Render(*ball, true);
        ASSERT_TRUE(Covered(0.5f, 0.5f));
        EXPECT_GT(ModelPixel(0.5f, 0.5f).r, 200);
        // Lit from the left: the left side shines, the right side turns away.
        lamp->SetPosition(Vec3(-1000, 8, 0));
        Clear();
        model->Render(*ball, true);
        EXPECT_GT(ModelPixel(0.25f, 0.5f).r, 100);
        EXPECT_EQ(ModelPixel(0.75f, 0.5f).r, 0);
        lamp->SetPosition(Vec3(8, 8, 50));
    }
}

// A square textured with a picture whose left half is red and right half blue (nearest
// filtering, repeated), drawn through its material's texture transform.
TEST_F(ModelBufferGlTest, TheMaterialsTextureTransformIsDrawn) {
    struct Case {
        const char* what;
        std::vector<double> offset;
        int texCoord;
        bool leftRed;
    };
    const Case cases[] = {
        {"no transform", {}, -1, true},
        {"shifted by half the picture", {0.5, 0.0}, -1, false},
        {"the second set, which runs right to left", {}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GltfBuilder b = SquareModel();
        const std::vector<float> mirroredUv = {1, 0, 0, 0, 0, 1, 1, 1};
        b.gltf.meshes[0].primitives[0].attributes["TEXCOORD_1"] =
            AddData(b, mirroredUv, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 4);
        kmr::platform::Image halves(kmr::platform::PixelFormat::RGB8, {2, 1}, 1);
        const std::uint8_t texels[] = {255, 0, 0, 0, 0, 255};
        std::copy(std::begin(texels), std::end(texels), halves.data().begin());
        const std::vector<std::uint8_t> png = kmr::platform::encodePng(halves);
        tinygltf::Image image;
        image.bufferView = b.AddView(png.data(), png.size());
        image.mimeType = "image/png";
        b.gltf.images.push_back(image);
        tinygltf::Sampler nearest;
        nearest.magFilter = TINYGLTF_TEXTURE_FILTER_NEAREST;
        nearest.minFilter = TINYGLTF_TEXTURE_FILTER_NEAREST;
        b.gltf.samplers.push_back(nearest);
        tinygltf::TextureInfo& info = b.AddMaterial("halves").pbrMetallicRoughness.baseColorTexture;
        info.index = b.AddTexture(0, 0);
        tinygltf::Value::Object transform;
        if (!c.offset.empty()) {
            transform["offset"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(c.offset[0]), tinygltf::Value(c.offset[1])});
        }
        if (c.texCoord >= 0) transform["texCoord"] = tinygltf::Value(c.texCoord);
        if (!transform.empty()) info.extensions["KHR_texture_transform"] = tinygltf::Value(transform);
        b.gltf.extensionsUsed = {"KHR_texture_transform"};
        b.gltf.extensionsRequired = {"KHR_texture_transform"};
        b.gltf.meshes[0].primitives[0].material = 0;
        std::shared_ptr<CModelBuffer> model = Load(b, std::string(c.what) + ".glb");
        ASSERT_TRUE(model) << NHelper::WStringToUtf8(log.Text());
        Clear();
        model->Render(*Thing(), true);
        const ModelRgba left = ModelPixel(0.25f, 0.5f);
        const ModelRgba right = ModelPixel(0.75f, 0.5f);
        EXPECT_EQ(left.r, c.leftRed ? 255 : 0);
        EXPECT_EQ(left.b, c.leftRed ? 0 : 255);
        EXPECT_EQ(right.r, c.leftRed ? 0 : 255);
        EXPECT_EQ(right.b, c.leftRed ? 255 : 0);
    }
}

} // namespace

namespace {

// A fixture file of the test's data folder, copied into the project's Models folder.
kmr::NFilepath CopyModelFixture(const std::filesystem::path& root, const std::string& name) {
    const std::filesystem::path to = root / "read" / "Data" / "Models" / name;
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(std::filesystem::path(KMR_TEST_DATA_DIR) / name, to,
                               std::filesystem::copy_options::overwrite_existing);
    return kmr::NFilepath(L"Models/" + NHelper::Utf8ToWString(name));
}

// Every pixel of the target, read back at once.
std::vector<ModelRgba> TargetPixels() {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(kSide * kSide * 4));
    glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    std::vector<ModelRgba> pixels;
    for (std::size_t i = 0; i < bytes.size(); i += 4) pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
    return pixels;
}

// A cube of six coloured faces behind a node scaled by -1 on x (turned and moved too), and the
// same cube with that transformation written into its vertices, normals and winding. Both must
// draw alike when lit, from the front and from aside, single- and double-sided: the mirror
// turns the winding of the node's faces, which must not make their outsides count as backs.
TEST_F(ModelBufferGlTest, AMirroringNodeIsLitAsTheSameMirrorBakedIntoTheVertices) {
    SetLightMode(1);
    kmr::CTransform* const lamp = AddWhiteLamp();
    ASSERT_TRUE(lamp);
    glEnable(GL_DEPTH_TEST);
    // The cube spans x 0.47..1.93 and y -0.47..1.07 in the file: 8 pixels a unit, moved left
    // and down so it fills most of the target.
    const auto place = [](const std::wstring& name) {
        auto thing = std::make_shared<NModelThing>(name);
        kmr::CTransform& placed = *thing->GetState(NStateGetMethod::PUSH).GetComponent<kmr::CTransform>();
        placed.SetPosition(Vec3(-3, 12, 0));
        placed.SetScale(Vec3(800, 800, 800));
        return thing;
    };
    struct Case {
        const char* what;
        const char* node;
        const char* baked;
    };
    const Case cases[] = {
        {"double-sided", "fx_negscale_ds_node.glb", "fx_negscale_ds_baked.glb"},
        {"single-sided", "fx_negscale_node.glb", "fx_negscale_baked.glb"},
    };
    const Vec3 lamps[] = {Vec3(8, 8, 50), Vec3(-1000, 8, 20), Vec3(1000, -500, 30)};
    for (const Case& c : cases) {
        std::shared_ptr<CModelBuffer> node = CModelBuffer::getNewResource(CopyModelFixture(log.Root(), c.node));
        std::shared_ptr<CModelBuffer> baked = CModelBuffer::getNewResource(CopyModelFixture(log.Root(), c.baked));
        ASSERT_TRUE(node && baked) << NHelper::WStringToUtf8(log.Text());
        for (const Vec3& at : lamps) {
            SCOPED_TRACE(std::string(c.what) + ", lamp at " + std::to_string(at.x()) + "," + std::to_string(at.y()));
            lamp->SetPosition(at);
            Clear();
            node->Render(*place(L"node"), true);
            const std::vector<ModelRgba> fromNode = TargetPixels();
            Clear();
            baked->Render(*place(L"baked"), true);
            const std::vector<ModelRgba> fromBaked = TargetPixels();

            int covered = 0, lit = 0, differing = 0;
            for (std::size_t i = 0; i < fromNode.size(); ++i) {
                const ModelRgba& a = fromNode[i];
                const ModelRgba& b = fromBaked[i];
                covered += b.a > 0 ? 1 : 0;
                lit += std::max({b.r, b.g, b.b}) > 40 ? 1 : 0;
                const int worst = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
                differing += worst > 2 ? 1 : 0;
            }
            EXPECT_GT(covered, kSide * kSide / 4);
            EXPECT_GT(lit, covered / 2) << covered << " covered";
            EXPECT_EQ(differing, 0) << lit << " lit of " << covered << " covered";
        }
    }
}

} // namespace
