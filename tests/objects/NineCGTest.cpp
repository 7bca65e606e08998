// The nine-slice image: its uniforms, the sizes the stretch types give, what creation refuses,
// and its saved form (checked again when loaded).

#include <gtest/gtest.h>

#include "objects/NineCG.h"
#include "objects/PictureObjectWorld.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/Transform.h"

namespace kmr {
namespace {

using V2 = CoreMath::Vector2<int>;

// Creates nine-slice images from a 30 x 30 picture and checks the numbers handed to the shader,
// the size the object ends up with, and the log text when creation refuses. The default cuts at 10
// and 20 split the picture into thirds, which keeps the expected ratios easy to follow. Size and
// cuts pass through the same checks whether they come from a call or from a saved document, and
// the last test shows this by damaging a save.
class NineCGTest : public test::PictureObjectWorld {
protected:
    void SetUp() override {
        PictureObjectWorld::SetUp();
        WriteImage("frame.png", 30, 30);
    }
    static std::shared_ptr<NNineCG> Nine(std::int32_t type, V2 start_size, V2 cut_x = {10, 20}, V2 cut_y = {10, 20}) {
        return NNineCG::Create(L"nine", type, L"\"frame.png\"", cut_x, cut_y, start_size);
    }
    static sNineCG& State(NNineCG& obj) { return obj.GetState(NStateGetMethod::CURRENT); }
};

// Both components are checked without stopping the test, and the label tells which uniform was
// wrong.
void ExpectPair(const CoreMath::Vector2<float>& actual, float x, float y, const char* what) {
    EXPECT_NEAR(actual.x(), x, 1e-6f) << what;
    EXPECT_NEAR(actual.y(), y, 1e-6f) << what;
}

TEST_F(NineCGTest, UniformsOfAThirtyPixelPictureDrawnAtFifty) {
    const auto obj = Nine(0, {50, 50});
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->GetType(), NType::nine_cg);
    // The cuts in the picture are 10 / 30 and 20 / 30. In the drawn image the borders keep their
    // 10 pixels, so the cuts move to 10 / 50 = 0.2 and (50 - 10) / 50 = 0.8, and the middle takes
    // up the difference.
    const NineSliceUniforms& u = obj->GetUniforms();
    ExpectPair(u.x_cuts_u, 1.0f / 3.0f, 2.0f / 3.0f, "x_cuts_u");
    ExpectPair(u.y_cuts_v, 1.0f / 3.0f, 2.0f / 3.0f, "y_cuts_v");
    ExpectPair(u.x_cuts_u_in_extended, 0.2f, 0.8f, "x_cuts_u_in_extended");
    ExpectPair(u.y_cuts_v_in_extended, 0.2f, 0.8f, "y_cuts_v_in_extended");
    EXPECT_EQ(u.original_times_in_extended_u, 3.0f);  // 20 / 10 = 2, plus 1

    // Drawn at the requested size, centred.
    sNineCG& state = State(*obj);
    EXPECT_EQ(state.GetComponent<CSpriteAnimationCtrl>()->_data.texture_render_size_override, V2(50, 50));
    EXPECT_EQ(state.GetComponent<CTransform>()->GetSize(), Vec3(50.0f, 50.0f, 0.0f));
}

TEST_F(NineCGTest, AtThePictureSizeEveryCutStaysWhereItIs) {
    const auto obj = Nine(0, {30, 30}, {5, 30}, {12, 18});
    ASSERT_TRUE(obj);
    // Without any enlargement the drawn cuts equal the picture's own. The x cuts are uneven, with
    // the right one on the edge at 30 / 30 = 1, so the equality does not depend on equal thirds.
    const NineSliceUniforms& u = obj->GetUniforms();
    ExpectPair(u.x_cuts_u_in_extended, u.x_cuts_u.x(), u.x_cuts_u.y(), "x");
    ExpectPair(u.y_cuts_v_in_extended, u.y_cuts_v.x(), u.y_cuts_v.y(), "y");
    ExpectPair(u.y_cuts_v, 0.4f, 0.6f, "v runs bottom-up");
}

TEST_F(NineCGTest, RepeatingTypesCountWholeOrRoundedCopies) {
    struct Case {
        std::int32_t type;
        int width;
        int drawn_width;
        float copies;
    };
    // Type 1 enlarges 45 to 50 (extra 15, remainder 5, plus 10 - 5); type 2 keeps 45 and rounds
    // 15 / 10 = 1.5 up to 2 copies of extra; type 0 keeps the size and ignores the count.
    for (const Case c : {Case{1, 45, 50, 3.0f}, Case{2, 45, 45, 3.0f}, Case{0, 45, 45, 3.0f}, Case{1, 50, 50, 3.0f}}) {
        const auto obj = Nine(c.type, {c.width, 30});
        ASSERT_TRUE(obj) << c.type;
        // The state keeps the adjusted size and not the one asked for. The height of 30 equals the
        // picture's, so only x is stretched here.
        EXPECT_EQ(State(*obj).start_size, V2(c.drawn_width, 30)) << c.type << " " << c.width;
        EXPECT_EQ(obj->GetUniforms().original_times_in_extended_u, c.copies) << c.type << " " << c.width;
        EXPECT_EQ(obj->GetUniforms().stretch_type, c.type);
    }
}

TEST_F(NineCGTest, CutsOutsideThePictureOrOutOfOrderAndSmallSizesAreRefused) {
    struct Case {
        const char* name;
        V2 cut_x, cut_y, start_size;
        const wchar_t* error;
    };
    // A row breaks one rule at a time. The cuts must satisfy 0 < first < second <= picture size on
    // both axes, and the requested size must not be below the picture's, as with 29 against 30.
    const Case cases[] = {
        {"zero cut", {0, 20}, {10, 20}, {50, 50}, L"invalid input"},
        {"equal cuts", {10, 10}, {10, 20}, {50, 50}, L"invalid input"},
        {"reversed cuts", {10, 20}, {20, 10}, {50, 50}, L"invalid input"},
        {"beyond the width", {10, 31}, {10, 20}, {50, 50}, L"invalid input"},
        {"beyond the height", {10, 20}, {10, 31}, {50, 50}, L"invalid input"},
        {"too narrow", {10, 20}, {10, 20}, {29, 50},
         L"start_size: (29, 50) cannot be less than texture_size: (30, 30)"},
    };
    for (const Case& c : cases) {
        log->Clear();
        EXPECT_EQ(NNineCG::Create(L"nine", 0, L"frame.png", c.cut_x, c.cut_y, c.start_size), nullptr) << c.name;
        EXPECT_TRUE(log->Contains(c.error)) << c.name;
    }
    // A right cut on the picture's edge is accepted; a missing picture is refused.
    EXPECT_TRUE(Nine(0, {30, 30}, {10, 30}, {10, 30}));
    EXPECT_EQ(NNineCG::Create(L"nine", 0, L"missing.png", {10, 20}, {10, 20}, {50, 50}), nullptr);
}

TEST_F(NineCGTest, SavedValuesComeBackAndAreCheckedAgainOnLoad) {
    // Type 1 turns the requested width of 45 into 50 before anything is saved. In y the middle is
    // 25 - 5 = 20 high and the extra 50 - 30 = 20 is one whole copy, so the height stays at 50.
    const auto obj = Nine(1, {45, 50}, {10, 20}, {5, 25});
    ASSERT_TRUE(obj);
    pugi::xml_document doc;
    CObjMgr::SaveObjToDataDFS(doc, obj);
    pugi::xml_node saved = doc.child("obj");
    const pugi::xml_node properties = saved.child("properties");
    EXPECT_EQ(properties.attribute("stretch_type").as_int(), 1);
    // The save holds the adjusted 50, which already fits whole copies and needs no further change
    // on loading.
    EXPECT_EQ(V2(properties.child("start_size")), V2(50, 50));
    EXPECT_EQ(V2(properties.child("cut_x")), V2(10, 20));
    EXPECT_EQ(V2(properties.child("cut_y")), V2(5, 25));

    // Equal cuts in a save would give the program infinite cut lines: refused like a script's.
    pugi::xml_node cut_x = saved.child("properties").child("cut_x");
    // The first cut is 10, so setting the second to 10 makes them equal.
    cut_x.attribute("y").set_value(10);
    log->Clear();
    EXPECT_EQ(NNineCG::CreateFromData(saved), nullptr);
    EXPECT_TRUE(log->Contains(L"invalid input"));
    EXPECT_EQ(NNineCG::CreateFromData(pugi::xml_node()), nullptr);
}

} // namespace
} // namespace kmr
