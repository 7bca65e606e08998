// A button that ignores transparent pixels: the pixel under the pointer is read from the frame's
// own place in its texture (a sprite-sheet frame is not the whole sheet), and a runtime texture
// whose pixels live only in GL is read back without a failed check.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GlRenderWorld.h"
#include "input/InputMgr.h"
#include "objects/Button.h"
#include "platform/gltexture.h"
#include "platform/image.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/Texture.h"
#include "render/TextureMgr.h"
#include "scene/Transform.h"

namespace kmr {
namespace {

class HdScreenWindow : public InputPlatform {
public:
    CoreMath::Vector2<int> WindowSize() const override { return {1280, 720}; }
    std::uint32_t MouseButtonsHeld() const override { return 0; }
};

class ButtonHitGlTest : public test::GlRenderWorld {
protected:
    void SetUp() override {
        GlRenderWorld::SetUp();
        CoreHelper::CoreVars().viewportSize = CoreMath::Vector2<int>{1280, 720};
        SetInputPlatform(&_window);
        CInputMgr::CreateInstance();
        kmr::RegisterInputSeams();
        CTextureMgr::CreateInstance();
        // A 16 x 4 sheet of two 8 x 4 frames: the left one opaque, the right one transparent in
        // its left half.
        WriteData("Images/sheet.png", Png(platform::PixelFormat::RGBA8, 16, 4, Pixels(16, 4, [](int x, int) {
                                              return x >= 8 && x < 12 ? 0 : 255;
                                          })));
        button = NButton::Create(L"btn", Res(L"sheet.png"));
        ASSERT_TRUE(button);
        button->_ignore_trans = true;
        Transform().SetPosition(Vec3(100.0f, 100.0f, 0.0f));
    }
    void TearDown() override {
        button.reset();
        CTextureMgr::DestroyInstance();
        CInputMgr::DestroyInstance();
        kmr::RemoveInputSeams();
        SetInputPlatform(nullptr);
        GlRenderWorld::TearDown();
    }

    template <typename Alpha>
    static std::vector<std::uint8_t> Pixels(int width, int height, Alpha alpha) {
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) pixels.push_back(90);
                pixels.push_back(static_cast<std::uint8_t>(alpha(x, y)));
            }
        }
        return pixels;
    }
    static UIBasicRes Res(const std::wstring& image) {
        UIBasicRes set;
        set.image_untouched = set.image_touched = set.image_clicked = image;
        return set;
    }
    CTransform& Transform() { return *button->GetState(NStateGetMethod::PUSH).GetComponent<CTransform>(); }
    CSpriteAnimationCtrl& Picture() {
        return *button->GetState(NStateGetMethod::PUSH).GetComponent<CSpriteAnimationCtrl>();
    }
    // Whether the pointer hits at this pixel of the shown frame (counted from its top-left).
    bool HitsFramePixel(float x, float y) {
        const Vec3 centre = Transform().GetWorldCentre();
        const Vec3 size = Transform().GetSize();
        CInputMgr::GetInstance().UpdateMouseKmrPosition(
            {centre.x() - size.x() * 0.5f + x + 0.5f, centre.y() - size.y() * 0.5f + y + 0.5f});
        return button->HitTest();
    }

    std::shared_ptr<NButton> button;

private:
    HdScreenWindow _window;
};

TEST_F(ButtonHitGlTest, ASheetFrameIsTestedAtItsOwnPlaceInTheSheet) {
    const std::shared_ptr<Texture> sheet = Picture()._texture;
    ASSERT_TRUE(sheet);
    // The right frame: its left half is transparent in the sheet, the left frame is not.
    Picture().SetTexture(sheet, UVRect{0.5f, 0.0f, 0.5f, 1.0f});
    button->GetState(NStateGetMethod::PUSH).touchArea = CoreMath::Rect<float>(0.0f, 0.0f, 8.0f, 4.0f);
    struct Case {
        float x, y;
        bool hit;
    };
    for (const Case& c : {Case{1, 1, false}, Case{3, 3, false}, Case{4, 0, true}, Case{7, 3, true}}) {
        EXPECT_EQ(HitsFramePixel(c.x, c.y), c.hit) << c.x << ", " << c.y;
    }

    // A touch area wider than the frame: beyond the frame nothing is hit, even where the sheet
    // goes on.
    button->GetState(NStateGetMethod::PUSH).touchArea = CoreMath::Rect<float>(0.0f, 0.0f, 12.0f, 4.0f);
    EXPECT_FALSE(HitsFramePixel(9, 1));
    EXPECT_FALSE(log->Contains(L"FAILED CHECK"));
}

TEST_F(ButtonHitGlTest, ARuntimeTextureIsReadBackOnHoverWithoutAFailedCheck) {
    platform::Image image(platform::PixelFormat::RGBA8, {8, 4}, 1);
    const std::vector<std::uint8_t> pixels = Pixels(8, 4, [](int x, int) { return x < 4 ? 0 : 255; });
    for (int y = 0; y < 4; ++y) std::copy_n(pixels.begin() + y * 32, 32, image.row(3 - y).begin());
    auto texture = std::make_shared<Texture>();
    ASSERT_TRUE(texture->loadFromData(std::move(image)));
    // Uploaded: its decoded copy is gone and its pixels are in GL only.
    ASSERT_NE(texture->getTextureToRender(), nullptr);
    Picture().SetTexture(texture, UVRect{0.0f, 0.0f, 1.0f, 1.0f});
    button->GetState(NStateGetMethod::PUSH).touchArea = CoreMath::Rect<float>(0.0f, 0.0f, 8.0f, 4.0f);

    EXPECT_FALSE(HitsFramePixel(1, 2));
    EXPECT_TRUE(HitsFramePixel(6, 2));
    EXPECT_FALSE(log->Contains(L"FAILED CHECK"));
}

} // namespace
} // namespace kmr
