/*
 * Covers how opacity passes down from parents to children, what colours and masks keep in their
 * saved form, and how a display setting gives newly added objects a mask. Colour tests build small
 * parent chains and read the world colour at the bottom. Mask tests apply a mask directly first,
 * then let the object manager do it by name, which needs the mask object to be among the entities
 * before the sprite is added. Table rows carry the expected result beside the input, and their
 * label is printed when one fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "ComponentTestSupport.h"
#include "runtime/CoreHelper.h"
#include "state/DisplayVars.h"

using namespace kmr;
using namespace scene_test;

namespace {

using ColourMaskTest = SceneWorld;

// Red, green and blue stay the object's own; only alpha is multiplied by each parent's alpha over
// 255. The grandparent's 255 counts as 1 and the parent's 128 about halves the child's 128.
TEST_F(ColourMaskTest, WorldColourInheritsOpacityOnlyThroughColourHolders) {
    auto grandparent = MakeDrawn(L"gp");
    auto parent = MakeDrawn(L"p");
    auto child = MakeDrawn(L"c");
    ASSERT_TRUE(Attach(*grandparent, parent));
    ASSERT_TRUE(Attach(*parent, child));
    grandparent->Get<CColour>(NStateGetMethod::PUSH).SetColour({10, 20, 30, 255});
    parent->Get<CColour>(NStateGetMethod::PUSH).SetColour({0, 255, 0, 128});
    child->Get<CColour>(NStateGetMethod::PUSH).SetColour({255, 0, 0, 128});

    const CoreMath::Colour world = child->Get<CColour>().GetColourWorld();
    EXPECT_FLOAT_EQ(world.r, 255.0f);
    EXPECT_FLOAT_EQ(world.g, 0.0f);
    EXPECT_FLOAT_EQ(world.b, 0.0f);
    EXPECT_NEAR(world.a, 128.0f / 255.0f * 128.0f, 1e-3);  // about 64.25
    // The world colour is worked out on the side and leaves the stored one alone.
    EXPECT_EQ(child->Get<CColour>().GetColour(), (CoreMath::Colour{255, 0, 0, 128}));

    // A parent without a colour ends the chain, whatever lies above it.
    auto plain = MakeItem(L"plain");
    auto below = MakeDrawn(L"below");
    ASSERT_TRUE(Attach(*grandparent, plain));
    ASSERT_TRUE(Attach(*plain, below));
    below->Get<CColour>(NStateGetMethod::PUSH).SetColour({1, 2, 3, 100});
    // With alpha 0 at the top, a chain that skipped over the colourless parent would bring the
    // result down to 0 instead of 100.
    grandparent->Get<CColour>(NStateGetMethod::PUSH).SetColour({10, 20, 30, 0});
    EXPECT_EQ(below->Get<CColour>().GetColourWorld(), (CoreMath::Colour{1, 2, 3, 100}));
    EXPECT_EQ(AllFailedChecks(), 0);
}

TEST_F(ColourMaskTest, ColourSavedForm) {
    CColour colour;
    // The fraction shows that channels are not rounded to whole numbers when saved.
    colour.SetColour({1.5f, 2, 3, 4});
    pugi::xml_document doc;
    const auto loaded = CColour::CreateFromData(Saved(doc, colour));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetColour(), (CoreMath::Colour{1.5f, 2, 3, 4}));

    struct Case {
        const char* xml;
        CoreMath::Colour expected;
        int failedChecks;
    };
    // Without a _val element the colour still loads, as opaque white, but one check fails. Single
    // missing channels raise none.
    const Case cases[] = {
        // A missing channel keeps full intensity: a partial save must not hide the object.
        {"<CColour><_val r=\"10\" g=\"20\" b=\"30\"/></CColour>", {10, 20, 30, 255}, 0},
        {"<CColour><_val a=\"0\"/></CColour>", {255, 255, 255, 0}, 0},
        {"<CColour/>", {255, 255, 255, 255}, 1},
    };
    for (const auto& c : cases) {
        pugi::xml_document partial;
        // Failed checks add up over the rows, so each row compares only its own increase.
        const int before = AllFailedChecks();
        const auto read = CColour::CreateFromData(Parsed(partial, c.xml));
        ASSERT_TRUE(read) << c.xml;
        EXPECT_EQ(read->GetColour(), c.expected) << c.xml;
        EXPECT_EQ(AllFailedChecks() - before, c.failedChecks) << c.xml;
    }
    pugi::xml_document wrong;
    EXPECT_FALSE(CColour::CreateFromData(Parsed(wrong, "<CMask/>")));
}

TEST_F(ColourMaskTest, ApplyMaskAndSavedForm) {
    auto mask = MakeDrawn(L"m", NType::mask);
    auto sprite = MakeDrawn(L"s");
    CMask& component = sprite->Get<CMask>(NStateGetMethod::PUSH);
    EXPECT_TRUE(component.ApplyMask(mask, 1));
    EXPECT_EQ(component.mask_obj, mask);
    EXPECT_EQ(component.mask_name, L"m");
    EXPECT_EQ(component.apply_type, 1);

    // Copies (new line versions) share the mask object.
    const auto copy = component.Clone();
    // The cast holds because a clone has the type of the component it was made from.
    EXPECT_EQ(static_cast<CMask&>(*copy).mask_obj, mask);

    pugi::xml_document doc;
    const auto loaded = CMask::CreateFromData(Saved(doc, component));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->mask_name, L"m");
    EXPECT_EQ(loaded->apply_type, 1);
    // Only the name and the type are saved. A loaded mask has no object until something looks the
    // name up again.
    EXPECT_FALSE(loaded->mask_obj);

    pugi::xml_document bare;
    const auto empty = CMask::CreateFromData(Parsed(bare, "<CMask/>"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->mask_name, L"");
    EXPECT_EQ(empty->apply_type, 0);

    // A null mask is refused with false and one failed check.
    EXPECT_FALSE(component.ApplyMask(nullptr, 0));
    EXPECT_EQ(FailedChecks("mask"), 1);
}

// Rows a and b show that the inverse flag becomes apply type 1 or 0. The others end without a
// mask: the setting is off, the name is unknown, or it belongs to an object that is not a mask.
TEST_F(ColourMaskTest, AutomaticMaskOfNewObjects) {
    ASSERT_TRUE(ObjMgr().AddToEntities(MakeDrawn(L"m", NType::mask)));
    ASSERT_TRUE(ObjMgr().AddToEntities(MakeDrawn(L"not_mask")));
    auto& setting = CoreHelper::DisplayVars().autoApplyMask;

    struct Case {
        const wchar_t* name;
        bool use;
        const wchar_t* maskName;
        bool inverse;
        const wchar_t* expectedMask;
        int expectedType;
    };
    const Case cases[] = {
        {L"a", true, L"m", true, L"m", 1},   {L"b", true, L"m", false, L"m", 0},
        {L"c", false, L"m", false, L"", 0},  {L"d", true, L"none", false, L"", 0},
        {L"e", true, L"not_mask", false, L"", 0},
    };
    for (const auto& c : cases) {
        setting.getCurValForWrite() = DisplayVars::AutoApplyMask{c.use, c.maskName, c.inverse};
        // Empties the log, so that what is found below was written while this row's sprite was
        // added.
        TakeLog();
        auto sprite = MakeDrawn(c.name);
        // A missing mask, or another type under the name, never stops the object from being added.
        EXPECT_TRUE(ObjMgr().AddToEntities(sprite)) << c.name;
        const CMask& mask = sprite->Get<CMask>();
        EXPECT_EQ(mask.mask_name, c.expectedMask) << c.name;
        EXPECT_EQ(mask.apply_type, c.expectedType) << c.name;
        // A mask object is expected exactly where a mask name is.
        EXPECT_EQ(mask.mask_obj != nullptr, *c.expectedMask != 0) << c.name;
        if (std::wstring(c.maskName) == L"not_mask" && c.use) {
            EXPECT_FALSE(TakeLog().empty()) << c.name;  // the look-up names the type conflict
        }
    }
    // An object without a mask component is added untouched.
    auto plain = MakeItem(L"plain");
    // The last row's setting is still in force with its use flag on, so the automatic mask is
    // attempted here as well.
    EXPECT_TRUE(ObjMgr().AddToEntities(plain));
}

} // namespace
