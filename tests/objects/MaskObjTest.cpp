// The mask object: creation with and without an overlay, what it holds at rest, and its saved
// names.

#include <gtest/gtest.h>

#include "foundation/Helper.h"
#include "objects/MaskObj.h"
#include "objects/PictureObjectWorld.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/Renderable.h"

namespace kmr {
namespace {

// Creates masks from a cut picture of 8 x 8 and a frame of 16 x 4, and reads back the names, the
// animation and the camera view they hold. Refusals are checked twice over, by the null result and
// by the text in the log, which is cleared before such a call so that an earlier message cannot
// satisfy the check. The save test edits the saved document in place, so its later steps build on
// the earlier edits.
class MaskObjTest : public test::PictureObjectWorld {
protected:
    void SetUp() override {
        PictureObjectWorld::SetUp();
        WriteImage("cut.png", 8, 8);
        WriteImage("frame.png", 16, 4);
    }
    // The cast is unchecked, so the object passed must be an NMask.
    static sMask& State(NObj& obj) { return static_cast<NMask&>(obj).GetState(NStateGetMethod::CURRENT); }
};

TEST_F(MaskObjTest, AMaskHoldsItsPictureAtRestOnTheTwoDimensionalView) {
    // The overlay may differ in size from the mask.
    for (const wchar_t* overlay : {L"", L"frame.png"}) {
        const auto mask = NMask::Create(L"m", L"cut.png", overlay);
        ASSERT_TRUE(mask) << NHelper::WStringToUtf8(overlay);
        EXPECT_EQ(mask->GetType(), NType::mask);
        EXPECT_EQ(mask->GetMaskName(), L"cut.png");
        EXPECT_EQ(mask->GetOverlayName(), overlay);
        // The sprite shows the mask picture itself; the overlay is held by name and does not
        // replace it.
        EXPECT_EQ(State(*mask).GetComponent<CSpriteAnimationCtrl>()->GetAnimName(), L"cut.png");
        EXPECT_EQ(State(*mask).GetComponent<CRenderable>()->_camera_relationship, CRenderable::camera_2d_view);
    }
}

TEST_F(MaskObjTest, APictureThatCannotBeLoadedRefusesTheMask) {
    struct Case {
        const wchar_t* mask;
        const wchar_t* overlay;
        const wchar_t* error;
    };
    // The first two rows expect the same text although a different argument is at fault: the
    // message names the file and not its role. In the second row the mask loads and the missing
    // overlay alone refuses the object.
    for (const Case c : {Case{L"gone.png", L"", L"could not load from: 'gone.png'"},
                         Case{L"cut.png", L"gone.png", L"could not load from: 'gone.png'"},
                         Case{L"", L"", L"could not load from: ''"}}) {
        // Rows one and two share a message, so without clearing the log the second would pass on
        // the first one's text.
        log->Clear();
        EXPECT_EQ(NMask::Create(L"m", c.mask, c.overlay), nullptr);
        EXPECT_TRUE(log->Contains(c.error)) << NHelper::WStringToUtf8(c.error);
    }
}

TEST_F(MaskObjTest, SavedAndLoadedWithBothNamesUnlessThePictureHasGone) {
    const auto mask = NMask::Create(L"m", L"cut.png", L"frame.png");
    ASSERT_TRUE(mask);
    pugi::xml_document doc;
    // The cast leaves null if loading failed or gave another type; the check for that follows the
    // look at the saved keys.
    const auto loaded = std::dynamic_pointer_cast<NMask>(SaveAndLoad(mask, doc));
    const pugi::xml_node properties = doc.child("obj").child("properties");
    EXPECT_STREQ(properties.attribute("mask_filepath_or_anim_name").as_string(), "cut.png");
    EXPECT_STREQ(properties.attribute("mask_overlay_filepath_or_anim_name").as_string(), "frame.png");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetName(), L"m");
    EXPECT_EQ(loaded->GetMaskName(), L"cut.png");
    EXPECT_EQ(loaded->GetOverlayName(), L"frame.png");

    // Only the mask name is changed, so the refusal comes from the picture and not from a
    // malformed document.
    doc.child("obj").child("properties").attribute("mask_filepath_or_anim_name").set_value("gone.png");
    log->Clear();
    EXPECT_EQ(NMask::CreateFromData(doc.child("obj")), nullptr);
    EXPECT_TRUE(log->Contains(L"could not load from: 'gone.png'"));

    // A name that would leave the project is refused before anything is loaded.
    doc.child("obj").child("properties").attribute("mask_overlay_filepath_or_anim_name").set_value("../frame.png");
    // The mask name is put back to a picture that exists, which leaves the overlay's path as the
    // only reason to refuse.
    doc.child("obj").child("properties").attribute("mask_filepath_or_anim_name").set_value("cut.png");
    log->Clear();
    EXPECT_EQ(NMask::CreateFromData(doc.child("obj")), nullptr);
    EXPECT_TRUE(log->Contains(L"saved mask 'm' refused: '../frame.png'")) << NHelper::WStringToUtf8(log->Text());
}

} // namespace
} // namespace kmr
