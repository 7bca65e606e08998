// Light objects: what the light pass hands a lit model, the debug box, the saved form and the
// object factory's row.

#include <pugixml.hpp>

#include <glm/gtc/matrix_transform.hpp>

#include "CameraTestSupport.h"
#include "core/ObjFactory.h"
#include "input/ManipulateObj.h"
#include "objects/Empty.h"
#include "render/RenderMgr.h"
#include "scene/Colour.h"
#include "scene/ObjHelper.h"
#include "world3d/Light.h"

namespace world3d_test {
namespace {

using kmr::NLight;
using kmr::NStateGetMethod;
using kmr::Vec3;

// Each test builds its scene through AddLight and then reads the result back from the light pass,
// the debug box or the saved form. The scene, camera and log helpers come from the CameraTest
// base.
class LightTest : public CameraTest {
protected:
    // Position and colour are written to the state obtained with PUSH before the light enters the
    // scene, so it is complete by the time anything can collect it. With a parent, the light is
    // attached as that object's child and is not added to the entities itself; without one it
    // becomes a top-level entity.
    static std::shared_ptr<NLight> AddLight(const std::wstring& name, Vec3 position, CoreMath::Colour colour,
                                            const std::shared_ptr<kmr::NObj>& parent = nullptr) {
        std::shared_ptr<NLight> light = NLight::Create(name);
        kmr::NState_Abstract& state = light->GetState(NStateGetMethod::PUSH);
        state.GetComponent<kmr::CTransform>()->SetPosition(position);
        state.GetComponent<kmr::CColour>()->SetColour(colour);
        if (parent) {
            // EXPECT is needed here because gtest's ASSERT macros return void, and this helper
            // returns the light.
            EXPECT_TRUE(parent->GetObjComponent<kmr::CNode>()->AddChild(light));
        } else {
            EXPECT_TRUE(kmr::CObjMgr::GetInstance().AddToEntities(light));
        }
        return light;
    }
};

void ExpectVecNear(const glm::vec4& actual, const glm::vec4& expected, const std::string& what) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-4f) << what << " component " << i;
}

TEST_F(LightTest, TheLightPassFillsTwelveSlotsInCollectionOrderThroughTheModelsView) {
    // Collection order is the scene's walk: the root's children in order, each with its subtree.
    AddLight(L"red", Vec3(10, 20, 3), {255, 0, 0, 255});
    // The parent has to be in the scene for its child to be reached by the walk. Its white colour
    // leaves the child's green alone, while its alpha of 128 carries into the child's slot.
    const auto half = std::make_shared<kmr::NEmpty>(L"dimmer");
    half->GetState(NStateGetMethod::PUSH).GetComponent<kmr::CColour>()->SetColour({255, 255, 255, 128});
    ASSERT_TRUE(kmr::CObjMgr::GetInstance().AddToEntities(half));
    AddLight(L"under", Vec3(-5, 0, 0), {0, 255, 0, 255}, half);

    const std::vector<kmr::SceneLight> lights = kmr::GatherSceneLights();
    ASSERT_EQ(lights.size(), 2u);
    // The view shifts by (1, 2, 3), so the red light stored at (10, 20, 300) must land at (11, 22,
    // 303). A slot holding the untransformed position would fail on every axis.
    const glm::mat4 view = glm::translate(glm::mat4(1.0f), {1, 2, 3});
    const kmr::LightSlots slots = kmr::MakeLightSlots(lights, view);
    // Stored units: z is 100 times the script's.
    ExpectVecNear(slots.positions[0], {11, 22, 303, 1}, "first position");
    ExpectVecNear(slots.colours[0], {1, 0, 0, 1}, "first colour");
    // Only alpha takes the parent's dimming: 255 * 128 / 255 gives 128, or about 0.502 once scaled
    // to 0..1, and the green channel stays at 1.
    ExpectVecNear(slots.colours[1], {0, 1, 0, 128.0f / 255.0f}, "a parent of alpha 128 halves the light");
    // Unused slots must be zero in all four components, including w, where a filled position has
    // 1.
    for (std::size_t i = 2; i < slots.positions.size(); ++i) {
        ExpectVecNear(slots.positions[i], glm::vec4(0.0f), "empty position");
        ExpectVecNear(slots.colours[i], glm::vec4(0.0f), "empty colour");
    }
    // A terminated light stops lighting at once.
    ASSERT_TRUE(kmr::getObjWithName(L"red")->Destroy());
    // No update runs between Destroy and this gather, so the count drops from two to one because
    // collection itself skips the terminated light. The child light under the dimmer is the one
    // left.
    EXPECT_EQ(kmr::GatherSceneLights().size(), 1u);
}

TEST_F(LightTest, MoreThanTwelveLightsLightWithTheFirstTwelveAndWarnOnce) {
    // Each light's x equals its index, so a slot's position tells which light filled it.
    for (int i = 0; i < 13; ++i) AddLight(L"l" + std::to_wstring(i), Vec3(static_cast<float>(i), 0, 0), {255, 255, 255, 255});
    const std::vector<kmr::SceneLight> lights = kmr::GatherSceneLights();
    ASSERT_EQ(lights.size(), 13u);
    log.Clear();
    kmr::LightSlots slots = kmr::MakeLightSlots(lights, glm::mat4(1.0f));
    // The second call with the same thirteen lights is there to show that the warning is not
    // repeated every frame.
    kmr::MakeLightSlots(lights, glm::mat4(1.0f));
    // Slot 11 is the last one and must hold light 11; light 12 is the one dropped.
    EXPECT_NEAR(slots.positions[11].x, 11.0f, 1e-5f);
    const std::wstring text = log.Text();
    const std::wstring warning = L"13 lights are alive; models are lit by the first 12 only";
    const std::size_t first = text.find(warning);
    ASSERT_NE(first, std::wstring::npos) << text;
    // Searching from one character past the first hit finds a second copy of the warning if there
    // is one.
    EXPECT_EQ(text.find(warning, first + 1), std::wstring::npos) << "warned once";
    // Back at twelve the warning is re-armed.
    kmr::MakeLightSlots(std::span(lights).first(12), glm::mat4(1.0f));
    // The log is emptied so that the warning found below can come only from the call that follows.
    log.Clear();
    kmr::MakeLightSlots(lights, glm::mat4(1.0f));
    EXPECT_TRUE(log.Contains(warning));
}

TEST_F(LightTest, TheEditorsPreviewLightCounts) {
    std::shared_ptr<NLight> preview = NLight::Create(L"vn_controlled_obj");
    preview->GetState(NStateGetMethod::PUSH).AddComponent<kmr::CManipulateObj>(0);
    // The preview is never added to the entities; being the controlled object is its one route
    // into the collected lights.
    Ents().pControlledObj = preview;
    EXPECT_EQ(kmr::GatherSceneLights().size(), 1u);
    Ents().pControlledObj.reset();
}

// Records the wire boxes the render manager is asked for.
class WireRecorder : public kmr::RenderPassOps {
public:
    // Matrix and colour are appended together, so the same index in both vectors refers to the
    // same call. The shape is ignored, and the remaining overrides do nothing because the test
    // reads no depth or shader state.
    void DrawWire(kmr::WireShape, const glm::mat4& matrix, const CoreMath::Colour& colour) override {
        boxes.push_back(matrix);
        colours.push_back(colour);
    }
    void SetDepthMask(bool) override {}
    void SetDepthTest(bool) override {}
    void BindAutoShader() override {}
    void FinishAutoShader(float) override {}
    std::vector<glm::mat4> boxes;
    std::vector<CoreMath::Colour> colours;
};

TEST_F(LightTest, TheDebugBoxIsTheLightsMatrixAtFullScaleTimesTenAndLeavesTheScriptedScale) {
    std::shared_ptr<NLight> scaled = AddLight(L"scaled", Vec3(100, 50, 2), {255, 255, 255, 255});
    scaled->GetState(NStateGetMethod::PUSH).GetComponent<kmr::CTransform>()->SetScale(Vec3(50, 50, 50));
    // The second light has the same position but keeps its default scale, which makes it the
    // reference: if the scripted 50 leaked into the debug box, the two matrices would differ.
    std::shared_ptr<NLight> plain = AddLight(L"plain", Vec3(100, 50, 2), {255, 255, 255, 255});
    // The camera matrices are brought up to date before either box is computed, so both sides of
    // the comparison use the same ones.
    Cameras().UpdateMatrices();

    kmr::CTransform& plainTransform = *plain->GetState(NStateGetMethod::CURRENT).GetComponent<kmr::CTransform>();
    const glm::mat4 expected = glm::scale(Cameras().GetWVPMatrix(plainTransform, 0), glm::vec3(10.0f));
    const glm::mat4 box = scaled->DebugBoxMatrix();
    // glm matrices are indexed by column first, then row.
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(box[c][r], expected[c][r], 1e-4f) << c << "," << r;
    }

    kmr::CRenderMgr::CreateInstance();
    auto recorder = std::make_unique<WireRecorder>();
    // The reference is taken before the unique_ptr is moved away, since recorder is null
    // afterwards. Every read through it comes before the render manager is destroyed.
    WireRecorder& seen = *recorder;
    kmr::CRenderMgr::GetInstance().SetPassOpsForTesting(std::move(recorder));
    scaled->Draw();
    EXPECT_TRUE(seen.boxes.empty()) << "the bounding-box view is off";
    // The insert menu's preview light shows its box whatever the view.
    scaled->GetState(NStateGetMethod::PUSH).AddComponent<kmr::CManipulateObj>(0);
    scaled->Draw();
    // The first Draw left the list empty, so this single box belongs to the second Draw, after the
    // manipulate component was added.
    ASSERT_EQ(seen.boxes.size(), 1u);
    EXPECT_EQ(seen.colours[0], (CoreMath::Colour{255, 0, 0, 255}));
    kmr::CRenderMgr::DestroyInstance();

    // Read after DebugBoxMatrix and both Draw calls, so a box computation that overwrote the
    // light's own scale and failed to restore it would show here.
    const Vec3 scale = scaled->GetState(NStateGetMethod::CURRENT).GetComponent<kmr::CTransform>()->GetScale();
    EXPECT_NEAR(scale.x(), 50.0f, 1e-4f) << "the script's scale stays";
}

TEST_F(LightTest, ALightIsSavedWithEmptyPropertiesAndComesBackDirectlyAndThroughTheFactory) {
    std::shared_ptr<NLight> light = AddLight(L"lamp", Vec3(7, 8, 9), {10, 20, 30, 40});
    pugi::xml_document doc;
    kmr::CObjMgr::SaveObjToDataDFS(doc, light);
    const pugi::xml_node obj = doc.child("obj");
    ASSERT_TRUE(obj);
    // The element must be present yet hold neither children nor attributes: a light has no
    // properties of its own, and its position and colour are restored from elsewhere in the saved
    // object.
    const pugi::xml_node properties = obj.child("properties");
    ASSERT_TRUE(properties);
    EXPECT_FALSE(properties.first_child());
    EXPECT_FALSE(properties.first_attribute());

    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "directly" : "through the factory");
        // Both routes are widened to NObj so the same checks serve them; the cast below then
        // proves that the factory built a real NLight.
        std::shared_ptr<kmr::NObj> back = way == 0 ? std::shared_ptr<kmr::NObj>(NLight::CreateFromData(obj))
                                                   : kmr::CreateFromData_DFS(obj);
        ASSERT_TRUE(back);
        EXPECT_TRUE(std::dynamic_pointer_cast<NLight>(back));
        EXPECT_EQ(back->GetType(), kmr::NType::light);
        EXPECT_EQ(back->GetName(), L"lamp");
        kmr::NState_Abstract& state = back->GetAbstractState(NStateGetMethod::CURRENT);
        EXPECT_EQ(state.PeekComponent<kmr::CTransform>()->GetPosition(), Vec3(7, 8, 9));
        EXPECT_EQ(state.PeekComponent<kmr::CColour>()->GetColour(), (CoreMath::Colour{10, 20, 30, 40}));
    }

    // The check field is the text of the failed condition expected in the log, which shows at
    // which step loading stopped.
    struct Case {
        const char* what;
        pugi::xml_node node;
        const wchar_t* check;
    };
    pugi::xml_node other = doc.append_child("object");
    const Case failures[] = {
        {"no element", pugi::xml_node(), L"obj_node"},
        {"another element", other, L"obj->InitFromData(obj_node)"},
    };
    // A null node is stopped by the first check, while an existing element with the wrong name
    // gets as far as InitFromData. Clearing the log for each case keeps one failure from
    // satisfying the next.
    for (const Case& c : failures) {
        log.Clear();
        EXPECT_FALSE(NLight::CreateFromData(c.node)) << c.what;
        EXPECT_TRUE(log.Contains(c.check)) << c.what << ": " << log.Text();
    }
}

} // namespace
} // namespace world3d_test
