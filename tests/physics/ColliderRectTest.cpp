// The collider object: its two shapes, its tweens, and its saved form through the object
// factory.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "PhysicsWorld.h"
#include "core/ObjFactory.h"
#include "scene/ObjMgr.h"
#include "scene/TweenCtrl.h"

namespace {

using kmr::ColliderType;
using kmr::NColliderRect;

// Adds no state or set-up of its own to the shared world; the class only gives these tests their
// own suite name.
class ColliderRectTest : public physics_test::PhysicsWorld {};

TEST_F(ColliderRectTest, RectanglesAndSpheresHoldTheirShapeFromTheFirstLine) {
    // Set before either object is made, because the state created below must report this line, 4,
    // as its current one.
    SetLine(4);
    const auto rect = NColliderRect::CreateRect(L"box", 30, 20);
    EXPECT_EQ(rect->GetType(), kmr::NType::collider_rect);
    EXPECT_EQ(Collider(*rect).shape, ColliderType::rect);
    EXPECT_EQ(Collider(*rect).size, CoreMath::Vector2<std::int32_t>(30, 20));
    EXPECT_EQ(rect->GetStateCurLine(), 4);

    const auto sphere = NColliderRect::CreateSphere(L"ball", 12.5f);
    EXPECT_EQ(Collider(*sphere).shape, ColliderType::sphere);
    EXPECT_FLOAT_EQ(Collider(*sphere).radius, 12.5f);
    EXPECT_EQ(Transform(*sphere).GetZ(), 0.0f);
    // A collider follows every tween.
    const auto* tweens = sphere->GetState(kmr::NStateGetMethod::CURRENT).PeekComponent<kmr::CTweenCtrl>();
    ASSERT_TRUE(tweens);
    EXPECT_TRUE(tweens->GetExcludedTweenTypesForced().empty());
}

TEST_F(ColliderRectTest, TheSavedObjectComesBackThroughTheFactoryWithItsCollider) {
    const auto rect = AddCollider(L"box", 40, 50);
    kmr::ColliderData& data = Collider(*rect);
    // The round trip must carry each of these values. A loader that skipped one would leave
    // whatever a freshly made collider holds.
    data.group_id = 3;
    data.prevent_entry = true;
    data.rect_offset = CoreMath::Vector2<std::int32_t>(2, -4);
    pugi::xml_document doc;
    kmr::CObjMgr::SaveObjToDataDFS(doc, rect);
    // Pins the saved number itself, so renumbering the type fails here even when saving and
    // loading still agree with each other.
    ASSERT_EQ(doc.child("obj").attribute("nType").as_int(), 32);

    const auto loaded = kmr::CreateFromData_DFS(doc.child("obj"));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->GetType(), kmr::NType::collider_rect);
    // The type above is only a value the object reports; the cast shows that the factory built the
    // right class.
    ASSERT_TRUE(dynamic_cast<NColliderRect*>(loaded.get()));
    EXPECT_EQ(loaded->GetName(), L"box");
    const kmr::ColliderData& back = Collider(*loaded);
    EXPECT_EQ(back.shape, ColliderType::rect);
    EXPECT_EQ(back.size, data.size);
    EXPECT_EQ(back.group_id, 3u);
    EXPECT_TRUE(back.prevent_entry);
    EXPECT_EQ(back.rect_offset, data.rect_offset);
    EXPECT_EQ(Transform(*loaded).GetPosition().x(), 40.0f);

    // Without a name the object is rebuilt nameless.
    doc.child("obj").remove_attribute("name");
    // The rest of the node is unchanged, so group 3 must still load although the name is gone.
    const auto nameless = NColliderRect::CreateFromData(doc.child("obj"));
    ASSERT_TRUE(nameless);
    EXPECT_EQ(nameless->GetName(), L"");
    EXPECT_EQ(Collider(*nameless).group_id, 3u);

    // An empty node gives a null pointer and one failed check that names obj_node.
    EXPECT_FALSE(NColliderRect::CreateFromData(pugi::xml_node()));
    EXPECT_EQ(FailedChecks("obj_node"), 1);
}

} // namespace
