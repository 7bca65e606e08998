/*
 * Checks the transform component from single setters up to chains of parents, mostly by sending a
 * point through a matrix and comparing it with coordinates worked out by hand. Setters change the
 * local transform and mark it dirty, GetLocalMatrix rebuilds the matrix from it, and the world
 * matrix puts the parents' matrices in front. Between Update_Last and the next Update_First the
 * world matrix is held, so tests that move objects must mind the order of these calls. Depth has
 * two scales: matrices carry the raw value, a hundred times what GetPosition and GetZ report. The
 * last tests cover the saved XML form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glm/vec4.hpp>
#include <pugixml.hpp>

#include "SceneWorld.h"

namespace {

using kmr::CTransform;
using kmr::NStateGetMethod;
using kmr::Vec3;
using scene_test::Attach;
using scene_test::MakeItem;

// Wide enough for the float error of sines and cosines at 90 degrees, which do not come out as
// exact zeros.
constexpr float kTolerance = 1e-3f;

// The argument is copied into v_ first, so an expression with side effects runs once although
// three components are compared. The do-while makes the macro a single statement that takes a
// semicolon.
#define EXPECT_VEC3(actual, ex, ey, ez)                      \
    do {                                                     \
        const Vec3 v_ = (actual);                            \
        EXPECT_NEAR(v_.x(), (ex), kTolerance) << #actual;    \
        EXPECT_NEAR(v_.y(), (ey), kTolerance) << #actual;    \
        EXPECT_NEAR(v_.z(), (ez), kTolerance) << #actual;    \
    } while (false)

// The fourth coordinate is 1, so the matrix's translation counts. The z that comes back is in raw
// units: a depth of 1 appears as 100.
Vec3 Apply(const glm::mat4& m, const Vec3& p) {
    const glm::vec4 r = m * glm::vec4(p.x(), p.y(), p.z(), 1.0f);
    return Vec3(r.x, r.y, r.z);
}

class TransformTest : public scene_test::SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        SetLine(1);
    }
};

TEST_F(TransformTest, PositionAndDepthUnits) {
    CTransform t;
    // Depth 3 is held as 3 * 100 = 300. The raw setter skips that factor, so a raw 250 reads back
    // as 2.5.
    t.SetPosition({10.0f, 20.0f, 3.0f});
    EXPECT_VEC3(t.GetPositionRaw(), 10, 20, 300);
    EXPECT_VEC3(t.GetPosition(), 10, 20, 3);
    EXPECT_FLOAT_EQ(t.GetZ(), 3.0f);

    t.SetPositionRaw({0.0f, 0.0f, 250.0f});
    EXPECT_FLOAT_EQ(t.GetZ(), 2.5f);
    t.SetZ(-1.5f);
    EXPECT_VEC3(t.GetPositionRaw(), 0, 0, -150);
    t.SetPositionXY({7.0f, 8.0f});
    EXPECT_VEC3(t.GetPosition(), 7, 8, -1.5f);

    // Column-major: the translation is the last column.
    const glm::mat4& m = t.GetLocalMatrix();
    EXPECT_FLOAT_EQ(m[3][0], 7.0f);
    EXPECT_FLOAT_EQ(m[3][1], 8.0f);
    EXPECT_FLOAT_EQ(m[3][2], -150.0f);
    EXPECT_FLOAT_EQ(m[3][3], 1.0f);
}

TEST_F(TransformTest, RotationsWrapIntoOneTurn) {
    struct Case {
        Vec3 in;
        Vec3 stored;
    };
    // Whole turns are added or removed until the angle lies from 0 up to but not including 360:
    // -450 + 720 = 270, and 1000000 - 2777 * 360 = 280.
    const Case cases[] = {
        {{-90.0f, 370.0f, 720.0f}, {270.0f, 10.0f, 0.0f}},
        {{0.0f, 359.5f, -720.0f}, {0.0f, 359.5f, 0.0f}},
        {{-450.0f, 45.0f, 1e6f}, {270.0f, 45.0f, 280.0f}},
    };
    for (const auto& c : cases) {
        CTransform t;
        t.SetRotation(c.in);
        EXPECT_VEC3(t.GetRotation(), c.stored.x(), c.stored.y(), c.stored.z());
    }
}

TEST_F(TransformTest, ScaleInPercentThroughTheMultiplier) {
    CTransform t;
    t.SetScale({50.0f, 200.0f, 100.0f});
    EXPECT_VEC3(t.GetLocalTransform()._scale, 0.5f, 2.0f, 1.0f);
    EXPECT_VEC3(t.GetScale(), 50, 200, 100);

    CTransform model;
    model.SetScaleMultiplier(100.0f);
    model.SetScale({50.0f, 50.0f, 50.0f});
    EXPECT_VEC3(model.GetLocalTransform()._scale, 50, 50, 50);
    EXPECT_VEC3(model.GetScale(), 50, 50, 50);
    // A new multiplier rescales what is held and keeps the percentage: 50 percent of 200 is 100,
    // and GetScale divides the multiplier out again.
    model.SetScaleMultiplier(200.0f);
    EXPECT_VEC3(model.GetLocalTransform()._scale, 100, 100, 100);
    EXPECT_VEC3(model.GetScale(), 50, 50, 50);
}

TEST_F(TransformTest, SizeAnchorAndCentre) {
    CTransform t;
    EXPECT_FALSE(t.GetLocalTransform()._size.has_value());
    EXPECT_VEC3(t.GetSize(), 0, 0, 0);
    t.SetSize({200.0f, 100.0f, 0.0f});
    // The anchor is still zero, so the position is the corner: 300 - 200 / 2 = 200 and 300 - 100 /
    // 2 = 250.
    t.SetCentreXY({300.0f, 300.0f});
    EXPECT_VEC3(t.GetPosition(), 200, 250, 0);
    EXPECT_VEC3(t.GetWorldCentre(), 300, 300, 0);

    // Moves the anchor to the middle but leaves the position alone, so the centre shifts to 200 +
    // 40 / 2 = 220 and 250 + 20 / 2 = 260.
    t.SetSizeCentred({40.0f, 20.0f});
    EXPECT_VEC3(t.GetSize(), 40, 20, 0);
    EXPECT_VEC3(t.GetAnchor(), 0.5f, 0.5f, 0);
    t.SetZ(2.0f);
    EXPECT_NEAR(t.GetWorldZ(), 2.0f, kTolerance);
    EXPECT_VEC3(t.GetLocalCentre(), 220, 260, 2);
}

TEST_F(TransformTest, TheObjectTurnsAboutItsPivot) {
    CTransform t;
    t.SetPosition({1000.0f, 500.0f, 0.0f});
    t.SetSize({200.0f, 100.0f, 0.0f});
    t.SetAnchor({0.5f, 0.5f});
    t.SetRotation({0.0f, 0.0f, 90.0f});
    const glm::mat4& m = t.GetLocalMatrix();
    // The pivot stays where it was; the local origin moves away from the position.
    EXPECT_VEC3(Apply(m, Vec3(100.0f, 50.0f, 0.0f)), 1100, 550, 0);
    // The origin lies (-100, -50) from the pivot; a quarter turn makes that (50, -100), and added
    // to the pivot at (1100, 550) it gives (1150, 450).
    EXPECT_VEC3(Apply(m, Vec3(0.0f, 0.0f, 0.0f)), 1150, 450, 0);

    CTransform scaled;
    scaled.SetSize({100.0f, 100.0f, 0.0f});
    scaled.SetAnchor({0.5f, 0.5f});
    scaled.SetScale({200.0f, 200.0f, 100.0f});
    // Scaling also works from the pivot: (-50, -50) doubled is (-100, -100), plus the pivot (50,
    // 50).
    EXPECT_VEC3(Apply(scaled.GetLocalMatrix(), Vec3(0.0f, 0.0f, 0.0f)), -50, -50, 0);
}

TEST_F(TransformTest, RotationOrderIsYThenXThenZ) {
    // RotY * RotX * RotZ: z turns first.
    CTransform t;
    t.SetRotation({90.0f, 0.0f, 90.0f});
    // The z turn takes x to y, then the x turn takes y to z. With x first the vector would end on
    // the y axis instead.
    EXPECT_VEC3(t.TransformVector({1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}), 0, 0, 1);
    EXPECT_VEC3(Apply(t.GetLocalMatrix(), Vec3(1.0f, 0.0f, 0.0f)), 0, 0, 1);
    // The extra rotation is added to the held one.
    EXPECT_VEC3(t.TransformVector({1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 90.0f}), -1, 0, 0);

    CTransform camera = t;
    camera.SetInvertXYRotation(true);
    // The x angle now acts as -90, so y goes to negative z.
    EXPECT_VEC3(camera.TransformVector({1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}), 0, 0, -1);
}

TEST_F(TransformTest, OffsetsFollowTheObjectsAxes) {
    CTransform t;
    t.SetPosition({5.0f, 5.0f, 1.0f});
    t.SetRotation({0.0f, 0.0f, 90.0f});
    // The offset is turned with the object and its z is raw: (10, 0) becomes (0, 10), and 100 adds
    // 1 to the depth.
    t.LocalOffsetToPosition({10.0f, 0.0f, 100.0f});
    EXPECT_VEC3(t.GetPosition(), 5, 15, 2);

    CTransform box;
    box.SetSize({100.0f, 100.0f, 0.0f});
    // The point is measured from the centre of the box: 50 + 10 = 60 across and 50 down.
    EXPECT_VEC3(box.TransformPoint({10.0f, 0.0f, 0.0f}), 60, 50, 0);
    box.SetRotation({0.0f, 0.0f, 90.0f});
    // The anchor is zero, so the centre itself swings to (-50, 50) and the turned offset adds (0,
    // 10).
    EXPECT_VEC3(box.TransformPoint({10.0f, 0.0f, 0.0f}), -50, 60, 0);
}

TEST_F(TransformTest, TheLocalMatrixIsRebuiltOnlyAfterAChange) {
    CTransform t;
    t.SetPosition({1.0f, 2.0f, 3.0f});
    t.GetLocalMatrix();
    EXPECT_FALSE(t.GetLocalTransform()._dirty);
    // Equal values leave the matrix clean: setters for position, scale and anchor compare with
    // what is held before marking it dirty.
    t.SetPosition({1.0f, 2.0f, 3.0f});
    t.SetScale({100.0f, 100.0f, 100.0f});
    t.SetAnchor({0.0f, 0.0f});
    EXPECT_FALSE(t.GetLocalTransform()._dirty);
    t.SetRotation({0.0f, 0.0f, 0.0f});  // always stored
    EXPECT_TRUE(t.GetLocalTransform()._dirty);
    t.GetLocalMatrix();
    t.SetSize({0.0f, 0.0f, 0.0f});  // a first size is a change, even a zero one
    EXPECT_TRUE(t.GetLocalTransform()._dirty);
}

TEST_F(TransformTest, WorldMatricesComposeThroughTheParents) {
    auto parent = MakeItem(L"parent");
    auto child = MakeItem(L"child");
    auto grandchild = MakeItem(L"grandchild");
    Attach(*parent, child);
    Attach(*child, grandchild);
    parent->Transform(NStateGetMethod::PUSH).SetPosition({100.0f, 50.0f, 0.0f});
    parent->Transform(NStateGetMethod::PUSH).SetRotation({0.0f, 0.0f, 90.0f});
    child->Transform(NStateGetMethod::PUSH).SetPosition({10.0f, 0.0f, 1.0f});
    grandchild->Transform(NStateGetMethod::PUSH).SetPosition({0.0f, 5.0f, 0.0f});

    // The parent turns the child's (10, 0) into (0, 10), giving (100, 60). The grandchild's (0, 5)
    // becomes (-5, 0) on top of that, hence 95.
    EXPECT_VEC3(Apply(child->Transform().GetTransformWorld(), Vec3(0.0f, 0.0f, 0.0f)), 100, 60, 100);
    EXPECT_VEC3(Apply(grandchild->Transform().GetTransformWorld(), Vec3(0.0f, 0.0f, 0.0f)), 95, 60, 100);
    // The world centre is given in depth units, so z is 1 here and 100 in the matrix above.
    EXPECT_VEC3(child->Transform().GetWorldCentre(), 100, 60, 1);

    // A terminated object hangs from nothing: its world matrix is its local one.
    SetLine(2);
    child->Destroy();
    child->Transform().Update_First();
    EXPECT_VEC3(Apply(child->Transform().GetTransformWorld(), Vec3(0.0f, 0.0f, 0.0f)), 10, 0, 100);
}

// The walk up stops at the bare object instead of stepping over it, so the grandparent's 100 does
// not reach the child.
TEST_F(TransformTest, AParentWithoutATransformEndsTheChain) {
    auto grandparent = MakeItem(L"grandparent");
    auto bare = std::make_shared<kmr::StateObj<kmr::NState_Abstract>>(kmr::NType::empty, L"bare");
    auto child = MakeItem(L"child");
    Attach(*grandparent, bare);
    Attach(*bare, child);
    grandparent->Transform(NStateGetMethod::PUSH).SetPosition({100.0f, 100.0f, 0.0f});
    child->Transform(NStateGetMethod::PUSH).SetPosition({1.0f, 2.0f, 0.0f});
    EXPECT_VEC3(Apply(child->Transform().GetTransformWorld(), Vec3(0.0f, 0.0f, 0.0f)), 1, 2, 0);
}

TEST_F(TransformTest, TheWorldMatrixIsFrozenFromUpdateLastToUpdateFirst) {
    auto parent = MakeItem(L"parent");
    auto child = MakeItem(L"child");
    Attach(*parent, child);
    // One full frame with everything at zero: both world matrices are now held as identity, and
    // later setters do not show in them.
    parent->UpdateTree_First();
    parent->UpdateTree();
    parent->UpdateTree_Last();

    CTransform& t = child->Transform();
    t.SetPosition({5.0f, 0.0f, 0.0f});
    parent->Transform().SetPosition({100.0f, 0.0f, 0.0f});
    EXPECT_VEC3(Apply(t.GetTransformWorld(), Vec3(0.0f, 0.0f, 0.0f)), 0, 0, 0);
    // Releases the child's matrix alone. Its new local 5 is joined to the parent's held 0, and 105
    // appears after Update_First has released both.
    t.InvalidateWorldMatrix();
    // The parent's own matrix is still frozen too.
    EXPECT_VEC3(Apply(t.GetTransformWorld(), Vec3(0.0f, 0.0f, 0.0f)), 5, 0, 0);
    parent->UpdateTree_First();
    EXPECT_VEC3(Apply(t.GetTransformWorld(), Vec3(0.0f, 0.0f, 0.0f)), 105, 0, 0);
}

TEST_F(TransformTest, ATransformOutsideAContainerHasOnlyItsLocalMatrix) {
    CTransform t;
    t.SetPosition({3.0f, 4.0f, 0.0f});
    EXPECT_VEC3(Apply(t.GetWorldMatrix(), Vec3(0.0f, 0.0f, 0.0f)), 3, 4, 0);
    EXPECT_EQ(AllFailedChecks(), 0);
}

TEST_F(TransformTest, SavedForm) {
    CTransform t;
    t.SetSize({200.0f, 100.0f, 0.0f});
    t.SetAnchor({0.5f, 0.25f});
    t.SetPosition({10.0f, 20.0f, 3.0f});
    t.SetRotation({0.0f, 0.0f, 45.0f});
    t.SetScaleMultiplier(100.0f);
    t.SetScale({50.0f, 60.0f, 70.0f});

    pugi::xml_document doc;
    pugi::xml_node components = doc.append_child("components");
    t.SaveToData(components);
    pugi::xml_node node = components.child("CTransform");
    ASSERT_TRUE(node);
    std::vector<std::string> children;
    for (pugi::xml_node child : node.children()) children.emplace_back(child.name());
    EXPECT_EQ(children, (std::vector<std::string>{"bounds", "origin", "xyr", "rotation", "scale"}));
    EXPECT_FLOAT_EQ(node.attribute("_scale_multiplier").as_float(), 100.0f);
    // Depth is saved in the units of GetPosition, not raw, and scale in percent. Loading has to
    // multiply by 100 again to reach the raw 300 below.
    EXPECT_FLOAT_EQ(node.child("xyr").attribute("z").as_float(), 3.0f);
    EXPECT_FLOAT_EQ(node.child("scale").attribute("y").as_float(), 60.0f);

    auto loaded = CTransform::CreateFromData(node);
    ASSERT_TRUE(loaded);
    EXPECT_VEC3(loaded->GetSize(), 200, 100, 0);
    EXPECT_VEC3(loaded->GetAnchor(), 0.5f, 0.25f, 0);
    EXPECT_VEC3(loaded->GetPositionRaw(), 10, 20, 300);
    EXPECT_VEC3(loaded->GetRotation(), 0, 0, 45);
    EXPECT_VEC3(loaded->GetScale(), 50, 60, 70);
    // Holds 50 rather than 0.5 only if the multiplier of 100 was loaded along with the
    // percentages.
    EXPECT_VEC3(loaded->GetLocalTransform()._scale, 50, 60, 70);
    const glm::mat4& a = t.GetLocalMatrix();
    const glm::mat4& b = loaded->GetLocalMatrix();
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a[i][j], b[i][j], kTolerance);
    }
}

TEST_F(TransformTest, OldAndPartialSavedForms) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(
        "<CTransform><bounds x=\"4\" y=\"2\" z=\"0\"/><origin x=\"0.5\" y=\"0.5\" z=\"7\"/><xyr x=\"1\" y=\"2\" "
        "z=\"3\"/><rotation x=\"0\" y=\"0\" z=\"0\"/><scale x=\"100\" y=\"100\" z=\"100\"/></CTransform>"));
    // The origin's z of 7 is ignored. The missing multiplier is taken as 0, not as the 1 of a new
    // component, so the scale collapses to zero and GetScale must answer 0 instead of dividing by
    // it.
    auto loaded = CTransform::CreateFromData(doc.child("CTransform"));
    ASSERT_TRUE(loaded);
    EXPECT_VEC3(loaded->GetAnchor(), 0.5f, 0.5f, 0);
    EXPECT_FLOAT_EQ(loaded->GetScaleMultiplier(), 0.0f);
    EXPECT_VEC3(loaded->GetLocalTransform()._scale, 0, 0, 0);
    EXPECT_VEC3(loaded->GetScale(), 0, 0, 0);

    pugi::xml_document empty;
    auto bare = CTransform::CreateFromData(empty.append_child("CTransform"));
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->GetLocalTransform()._size.has_value());
    // One failed check for each missing child (bounds, origin, xyr, rotation, scale). The
    // component is still returned, and its size counts as set.
    EXPECT_EQ(FailedChecks("!node.empty()"), 5);

    EXPECT_FALSE(CTransform::CreateFromData(empty.append_child("CNode")));
    EXPECT_EQ(FailedChecks("tstring(component_node.name()) == L\"CTransform\""), 1);
}

} // namespace
