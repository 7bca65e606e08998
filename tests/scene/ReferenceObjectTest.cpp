// The handle on the object a name designates: every way the object behind a name can change
// (destroyed, replaced, renamed, rolled back, doubled) and what the next update makes of it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "SceneWorld.h"
#include "scene/ReferenceObject.h"

namespace {

using kmr::ReferenceObject;
using Result = ReferenceObject::UpdateResult;
using scene_test::MakeItem;
using scene_test::NItem;

class ReferenceObjectTest : public scene_test::SceneWorld {
protected:
    // Straight under the root: two objects may bear one name there.
    std::shared_ptr<NItem> Add(const std::wstring& name) {
        auto item = MakeItem(name);
        EXPECT_TRUE(scene_test::Attach(Root(), item));
        return item;
    }
};

TEST_F(ReferenceObjectTest, FollowsTheObjectBehindTheName) {
    // Each case starts on line 1 with "first" and "second" (named as given) in the tree and the
    // reference holding "first" when `held` is set; `change` runs on line 2, then one update.
    struct World {
        std::shared_ptr<NItem> first;
        std::shared_ptr<NItem> second;
    };
    struct Case {
        const char* label;
        const wchar_t* secondName;
        bool held;
        std::function<void(World&)> change;
        const wchar_t* updateName;
        Result expected;
        // Which object the reference holds afterwards: 0 none, 1 first, 2 second.
        int holds;
    };
    const Case cases[] = {
        {"empty name, nothing held", L"b", false, nullptr, L"", Result::none, 0},
        {"empty name releases the held object", L"b", true, nullptr, L"", Result::changed, 0},
        {"empty name, held object destroyed", L"b", true, [](World& w) { w.first->Destroy(); }, L"", Result::none, 0},
        {"held object destroyed, no other bearer", L"b", true, [](World& w) { w.first->Destroy(); }, L"a",
         Result::object_with_name_not_found, 0},
        {"held object destroyed, another bearer", L"a", true, [](World& w) { w.first->Destroy(); }, L"a",
         Result::changed, 2},
        {"held object renamed away", L"b", true, [](World& w) { w.first->SetName(L"z"); }, L"a",
         Result::object_with_name_not_found, 0},
        {"two bearers, the held one kept", L"a", true, nullptr, L"a", Result::unchanged, 1},
        {"name of another object", L"b", true, nullptr, L"b", Result::changed, 2},
        {"first update finds the object", L"b", false, nullptr, L"a", Result::changed, 1},
        {"second update in a row", L"b", true, nullptr, L"a", Result::unchanged, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Entities().pRoot = std::make_shared<kmr::NRoot>();
        SetLine(1);
        World world{Add(L"a"), Add(c.secondName)};
        ReferenceObject reference;
        if (c.held) {
            ASSERT_EQ(reference.Update(L"a"), Result::changed);
        }
        ASSERT_EQ(reference.get(), c.held ? world.first.get() : nullptr);
        SetLine(2);
        if (c.change) c.change(world);
        EXPECT_EQ(reference.Update(c.updateName), c.expected);
        const kmr::NObj* holds[] = {nullptr, world.first.get(), world.second.get()};
        EXPECT_EQ(reference.get(), holds[c.holds]);
    }
}

TEST_F(ReferenceObjectTest, ARolledBackRenameIsFoundAgain) {
    SetLine(1);
    const auto obj = Add(L"a");
    ReferenceObject reference;
    ASSERT_EQ(reference.Update(L"a"), Result::changed);
    SetLine(5);
    obj->SetName(L"renamed");
    EXPECT_EQ(reference.Update(L"a"), Result::object_with_name_not_found);
    EXPECT_FALSE(reference);
    // Back before the rename: the name returns, and so does the object.
    SetLine(3);
    EXPECT_EQ(reference.Update(L"a"), Result::changed);
    EXPECT_EQ(reference.get(), obj.get());
    EXPECT_EQ(reference.Update(L"a"), Result::unchanged);
}

TEST_F(ReferenceObjectTest, ARolledBackDestructionIsFoundAgain) {
    SetLine(1);
    const auto obj = Add(L"a");
    ReferenceObject reference;
    ASSERT_EQ(reference.Update(L"a"), Result::changed);
    SetLine(4);
    obj->Destroy();
    EXPECT_EQ(reference.Update(L"a"), Result::object_with_name_not_found);
    SetLine(2);
    EXPECT_EQ(reference.Update(L"a"), Result::changed);
    EXPECT_EQ(reference.get(), obj.get());
}

} // namespace
