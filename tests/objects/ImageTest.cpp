// The image object: creation from an image file, the size a "cg" and a "bg" take, and the
// sprite buffer it keeps outside its versions.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "objects/Image.h"
#include "objects/PictureObjectWorld.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/LineContext.h"
#include "scene/Transform.h"

namespace kmr {
namespace {

// Creates image objects from files against a viewport of 8 x 6 and reads the size, anchor and
// render size override that creation left in their state. The three pictures are chosen around
// that viewport: one smaller, one equal and one of another size. The last test moves the current
// script line back and forth between draws, to show that the sprite buffer belongs to the object
// and not to one of its versions.
class ImageTest : public test::PictureObjectWorld {
protected:
    void SetUp() override {
        PictureObjectWorld::SetUp();
        CoreHelper::CoreVars().viewportSize = CoreMath::Vector2<int>(8, 6);
        WriteImage("small.png", 4, 2);
        WriteImage("screen.png", 8, 6);
        WriteImage("picture.png", 6, 4);
    }

    // The cast is unchecked, so callers must have a non-null object made by NSprite::Create.
    static NSprite& AsSprite(const std::shared_ptr<NObj>& obj) { return static_cast<NSprite&>(*obj); }
    static sSprite& State(const std::shared_ptr<NObj>& obj) { return AsSprite(obj).GetState(NStateGetMethod::CURRENT); }
};

TEST_F(ImageTest, ACgTakesItsFrameSizeAnchoredAtItsCentreWithOrWithoutQuotes) {
    for (const wchar_t* source : {L"picture.png", L"\"picture.png\""}) {
        const auto obj = NSprite::Create(NType::cg, L"pic", source);
        ASSERT_TRUE(obj) << NHelper::WStringToUtf8(source);
        EXPECT_EQ(obj->GetType(), NType::cg);
        const CTransform& transform = *State(obj).GetComponent<CTransform>();
        EXPECT_EQ(transform.GetSize(), Vec3(6.0f, 4.0f, 0.0f));
        EXPECT_EQ(transform.GetAnchor(), Vec3(0.5f, 0.5f, 0.0f));
        // A "cg" is drawn at its own 6 x 4, so no override may be set even though the viewport
        // differs.
        EXPECT_FALSE(State(obj).GetComponent<CSpriteAnimationCtrl>()->_data.texture_render_size_override);
    }
}

TEST_F(ImageTest, ABackgroundIsStretchedToTheScreenUnlessItHasTheScreenSize) {
    struct Case {
        const wchar_t* source;
        bool overridden;
    };
    // The 4 x 2 picture needs the override to fill 8 x 6, while the 8 x 6 picture already fits and
    // gets none. The transform reports the screen size in both rows.
    for (const Case& c : {Case{L"small.png", true}, Case{L"screen.png", false}}) {
        const auto obj = NSprite::Create(NType::bg, L"bg", c.source);
        ASSERT_TRUE(obj);
        const auto& override_size = State(obj).GetComponent<CSpriteAnimationCtrl>()->_data.texture_render_size_override;
        EXPECT_EQ(override_size.has_value(), c.overridden) << NHelper::WStringToUtf8(c.source);
        EXPECT_EQ(State(obj).GetComponent<CTransform>()->GetSize(), Vec3(8.0f, 6.0f, 0.0f));
    }
}

TEST_F(ImageTest, AFailedLoadGivesNoObject) {
    EXPECT_EQ(NSprite::Create(NType::cg, L"pic", L"missing.png"), nullptr);
    EXPECT_EQ(NSprite::Create(NType::cg, L"pic", L""), nullptr);
}

TEST_F(ImageTest, TheSpriteBufferIsMadeOnceAcrossRollbacks) {
    SceneLineContext().curScriptLine = 5;
    const auto obj = NSprite::Create(NType::cg, L"pic", L"picture.png");
    ASSERT_TRUE(obj);
    // Creation alone makes no buffer; the first Draw does.
    EXPECT_EQ(AsSprite(obj).GetSpriteBuffer(), nullptr);
    obj->Draw();
    const auto buffer = AsSprite(obj).GetSpriteBuffer();
    ASSERT_TRUE(buffer);
    for (const int line : {3, 9, 5}) {
        SceneLineContext().curScriptLine = line;
        obj->Update();
        obj->Draw();
        EXPECT_EQ(AsSprite(obj).GetSpriteBuffer(), buffer) << line;
    }
}

} // namespace
} // namespace kmr
