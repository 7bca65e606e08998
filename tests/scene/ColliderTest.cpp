/*
 * Works out world-space collision rectangles and radii from a collider's data, its object's
 * transform and the parents above it, and compares them with figures done by hand. The fixture
 * builds one object with known numbers; the tests then change its transform or collider data
 * through the fixture's accessors and ask again. Asking for the wrong kind of shape must give a
 * zero result and one failed check, so the tests of valid geometry end by requiring that no check
 * failed. The last test sends a collider through its saved form.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ComponentTestSupport.h"
#include "scene/SceneStamp.h"

using namespace kmr;
using namespace scene_test;

namespace {

class ColliderTest : public SceneWorld {
protected:
    // An unparented, unrotated object at (100, 50, 0) of size (200, 100), anchor (0, 0), with a
    // rectangle collider of size (40, 20) offset by (10, 0).
    void SetUp() override {
        SceneWorld::SetUp();
        obj = MakeDrawn(L"box");
        CTransform& transform = obj->Get<CTransform>(NStateGetMethod::PUSH);
        transform.SetPosition(Vec3(100, 50, 0));
        transform.SetSize(Vec3(200, 100, 0));
        // The shape is left at a new collider's default, which the rectangle tests rely on being a
        // rectangle kind.
        ColliderData& data = Collider()._data;
        data.size = {40, 20};
        data.rect_offset = {10, 0};
    }

    CCollider& Collider() { return obj->Get<CCollider>(); }
    CTransform& Transform() { return obj->Get<CTransform>(); }
    // Drops the centre, which is the first half of the pair.
    CCollider::IntRect Rect() { return Collider().getCollisionRectWorld().second; }

    std::shared_ptr<NDrawn> obj;
};

// The object's centre is (100 + 200 / 2, 50 + 100 / 2) = (200, 100). The offset moves it to (210,
// 100), and taking off half of 40 and half of 20 gives the corner (190, 90).
TEST_F(ColliderTest, RectangleInWorldSpace) {
    const auto [centre, rect] = Collider().getCollisionRectWorld();
    EXPECT_FLOAT_EQ(centre.x(), 210.0f);
    EXPECT_FLOAT_EQ(centre.y(), 100.0f);
    EXPECT_FLOAT_EQ(centre.z(), 0.0f);
    EXPECT_EQ(rect, CCollider::IntRect(190, 90, 40, 20));
    // The offset was only borrowed.
    EXPECT_EQ(Transform().GetPositionXY(), (CoreMath::Vector2<float>(100, 50)));
    // An offset left behind in the position would make this 210.
    EXPECT_FLOAT_EQ(Transform().GetWorldCentreRaw().x(), 200.0f);

    // Halves are whole numbers: a width of 41 starts 20 left of the centre.
    Collider()._data.size = {41, 21};
    EXPECT_EQ(Rect(), CCollider::IntRect(190, 90, 41, 21));
    EXPECT_EQ(AllFailedChecks(), 0);
}

TEST_F(ColliderTest, OnlyTheParentsScaleActs) {
    // Scales are percentages: the object's own 200 leaves 40 by 20 as it is, while the same scale
    // on the parent doubles both sides.
    Transform().SetScale(Vec3(200, 200, 100));
    EXPECT_EQ(Rect().w, 40);
    EXPECT_EQ(Rect().h, 20);

    auto parent = MakeDrawn(L"parent");
    ASSERT_TRUE(Attach(*parent, obj));
    parent->Get<CTransform>(NStateGetMethod::PUSH).SetScale(Vec3(200, 200, 100));
    EXPECT_EQ(Rect().w, 80);
    EXPECT_EQ(Rect().h, 40);

    // An own scale of 0 on an axis takes that axis from the parents alone.
    Transform().SetScale(Vec3(0, 100, 100));
    EXPECT_EQ(Rect().w, 80);
    EXPECT_EQ(Rect().h, 40);
    // The own x scale is still 0 here, so the radius too must come from the parent's scale alone:
    // 5 * 200 / 100 = 10.
    Collider()._data.shape = ColliderType::sphere;
    Collider()._data.radius = 5;
    EXPECT_FLOAT_EQ(Collider().getCollisionRadiusWorld().first, 10.0f);
    EXPECT_EQ(AllFailedChecks(), 0);
}

// The offset belongs to the same space as the object's position, so the parent turns and scales it
// but the object's own turn of -71 degrees does not. Uneven parent scales and an odd angle keep a
// mistake in that order from cancelling out.
TEST_F(ColliderTest, TheOffsetCentreUnderATurnedScaledParentIsTheShiftedObjectsCentre) {
    auto parent = MakeDrawn(L"parent");
    ASSERT_TRUE(Attach(*parent, obj));
    CTransform& parent_transform = parent->Get<CTransform>(NStateGetMethod::PUSH);
    parent_transform.SetPosition(Vec3(-37.5f, 12.25f, 0));
    parent_transform.SetRotation(Vec3(0, 0, 33));
    parent_transform.SetScale(Vec3(150, 80, 100));
    Transform().SetRotation(Vec3(0, 0, -71));
    Transform().SetAnchor(CoreMath::Vector2<float>(0.5f, 0.5f));
    Collider()._data.rect_offset = {13, -7};

    const auto [centre, rect] = Collider().getCollisionRectWorld();
    // The same centre the long way: the object itself moved by the offset.
    const CoreMath::Vector2<float> position = Transform().GetPositionXY();
    Transform().SetPositionXY({position.x() + 13, position.y() - 7});
    const Vec3 shifted = Transform().GetWorldCentreRaw();
    Transform().SetPositionXY(position);
    EXPECT_EQ(centre, shifted);
    // The half width is a whole number, and the cast then drops the fraction of the edge toward
    // zero.
    EXPECT_EQ(rect.x, static_cast<std::int32_t>(centre.x() - static_cast<float>(rect.w / 2)));

    // Reading the rectangle is no change to the scene: cached world matrices stay valid.
    const std::uint64_t stamp = SceneChangeStamp();
    EXPECT_EQ(Collider().getCollisionRectWorld().first, centre);
    EXPECT_EQ(SceneChangeStamp(), stamp);
    EXPECT_EQ(Transform().GetPositionXY(), position);
    EXPECT_EQ(AllFailedChecks(), 0);
}

TEST_F(ColliderTest, SphereAndWrongShapes) {
    ColliderData& data = Collider()._data;
    // The radius comes first in this pair and the centre second, the reverse of the rectangle's
    // pair.
    const auto [radius_on_rect, centre_on_rect] = Collider().getCollisionRadiusWorld();
    EXPECT_EQ(radius_on_rect, 0.0f);
    EXPECT_EQ(centre_on_rect, (CoreMath::Vector3<float>(0, 0, 0)));
    EXPECT_EQ(FailedChecks("_data.shape == ColliderType::sphere"), 1);

    data.shape = ColliderType::sphere;
    data.radius = 7.5f;
    // A sphere ignores the rectangle's offset: (10, 0) is still set, yet the centre stays at x =
    // 200, not 210.
    const auto [radius, centre] = Collider().getCollisionRadiusWorld();
    EXPECT_FLOAT_EQ(radius, 7.5f);
    EXPECT_FLOAT_EQ(centre.x(), 200.0f);
    EXPECT_FLOAT_EQ(centre.y(), 100.0f);
    EXPECT_EQ(Rect(), CCollider::IntRect(0, 0, 0, 0));
    EXPECT_EQ(FailedChecks("_data.shape == ColliderType::rect || _data.shape == ColliderType::rect_tile"), 1);

    // This collider was never given to an object, so there is no transform to read and the result
    // is an empty rectangle.
    CCollider loose;
    EXPECT_EQ(loose.getCollisionRectWorld().second, CCollider::IntRect(0, 0, 0, 0));
    EXPECT_EQ(FailedChecks("obj"), 1);
}

TEST_F(ColliderTest, SavedFormRoundTripAndDefaults) {
    ColliderData& data = Collider()._data;
    data.active = false;
    // Above 2147483647, the largest signed 32-bit number, so reading the id back as a signed one
    // would show.
    data.group_id = 4000000000u;
    data.accept_collision_type = 3;
    data.prevent_entry = true;
    data.shape = ColliderType::rect_tile;
    data.radius = 2.5f;
    pugi::xml_document doc;
    const pugi::xml_node node = Saved(doc, Collider());
    EXPECT_STREQ(node.attribute("active").value(), "false");
    const auto loaded = CCollider::CreateFromData(node);
    ASSERT_TRUE(loaded);
    const ColliderData& read = loaded->_data;
    EXPECT_FALSE(read.active);
    EXPECT_EQ(read.group_id, 4000000000u);
    EXPECT_EQ(read.accept_collision_type, 3);
    EXPECT_TRUE(read.prevent_entry);
    EXPECT_EQ(read.shape, ColliderType::rect_tile);
    EXPECT_EQ(read.size, (CoreMath::Vector2<std::int32_t>(40, 20)));
    EXPECT_EQ(read.rect_offset, (CoreMath::Vector2<std::int32_t>(10, 0)));
    EXPECT_FLOAT_EQ(read.radius, 2.5f);

    // A partial element loads what a new collider has: active, above all.
    pugi::xml_document partial;
    const auto bare = CCollider::CreateFromData(
        Parsed(partial, "<CCollider shape=\"2\"><size x=\"1\" y=\"2\"/><rect_offset x=\"0\" y=\"0\"/></CCollider>"));
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->_data.active);
    EXPECT_EQ(bare->_data.shape, ColliderType::sphere);
    EXPECT_EQ(bare->_data.group_id, 0u);
    EXPECT_FALSE(bare->_data.prevent_entry);
    EXPECT_EQ(bare->_data.size, (CoreMath::Vector2<std::int32_t>(1, 2)));

    pugi::xml_document wrong;
    // The name begins with the right one, so a comparison of the prefix alone would wrongly accept
    // it.
    EXPECT_FALSE(CCollider::CreateFromData(Parsed(wrong, "<CCollider2/>")));
    EXPECT_EQ(FailedChecks("tstring(component_node.name()) == L\"CCollider\""), 1);
}

} // namespace
