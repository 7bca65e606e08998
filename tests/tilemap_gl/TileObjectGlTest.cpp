// Tile sprites and tile characters drawn for real into the render manager's 64 × 64 target and
// read back: the character's first idle frame centred on its tile, a sprite covering exactly its
// tile, and the character's tile collider outlined by the collider view.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render_gl/PictureObjectGlWorld.h"
#include "scene/Collider.h"
#include "scene/ObjMgr.h"
#include "scene/TileConfiguration.h"
#include "scene/Transform.h"
#include "tilemap/PathfinderMgr.h"
#include "tilemap/TileChar.h"
#include "tilemap/TileSprite.h"
#include "tilemap/Tilemap.h"
#include "tilemap/TilemapBufferMgr.h"

namespace kmr {
namespace {

const CoreMath::Colour kTileBlack(0, 0, 0, 255);
const CoreMath::Colour kTileRed(255, 0, 0, 255);
const CoreMath::Colour kTileGreen(0, 255, 0, 255);
const CoreMath::Colour kTileBlue(0, 0, 255, 255);
const CoreMath::Colour kTileYellow(255, 255, 0, 255);
const CoreMath::Colour kTileMagenta(255, 0, 255, 255);

// A 4 × 4 map of 16-pixel tiles, every cell walkable, hidden so that only the tile objects draw.
constexpr const char* kWalkMap =
    R"({"infinite":false,"orientation":"orthogonal","width":4,"height":4,"tilewidth":16,"tileheight":16,)"
    R"("tilesets":[{"firstgid":1,"image":"./black.png","tilewidth":16,"tileheight":16,"imagewidth":16,)"
    R"("imageheight":16,"margin":0,"spacing":0,"columns":1,"tilecount":1}],)"
    R"("layers":[{"name":"ground","type":"tilelayer","visible":false,"data":[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]}]})";

class TileObjectGlTest : public test::PictureObjectGlWorld {
protected:
    void SetUp() override {
        PictureObjectGlWorld::SetUp();
        if (HasFatalFailure()) return;
        CTilemapBufferMgr::CreateInstance();
        CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        CPathfinderMgr::CreateInstance();
        RegisterTilemapSeams();
        std::vector<std::uint8_t> black;
        for (int i = 0; i < 16 * 16; ++i) black.insert(black.end(), {0, 0, 0, 255});
        WriteData("Maps/black.png", Png(platform::PixelFormat::RGBA8, 16, 16, black));
        WriteData("Maps/walk.json", kWalkMap);
        _map = NTilemap::Create(L"town", L"walk.json", 0);
        ASSERT_TRUE(_map) << NHelper::WStringToUtf8(log->Text());
        ASSERT_TRUE(CObjMgr::GetInstance().AddToEntities(_map));
        ASSERT_TRUE(CPathfinderMgr::GetInstance().setWalkArea(L"town_ground"));
        // A sheet of 16 × 16 frames, four to a row, eight rows: the first frame of the top row
        // ("down.idle") red, the rest of that row green, every other row blue.
        WriteImage("hero.png", 64, 128, [](int x, int y) {
            if (y >= 16) return kTileBlue;
            return x < 16 ? kTileRed : kTileGreen;
        });
        WriteSolid("box.png", 16, 16, kTileYellow);
    }
    void TearDown() override {
        _map.reset();
        CoreHelper::CoreVars().viewColliders = false;
        if (CPathfinderMgr::Exists()) CPathfinderMgr::DestroyInstance();
        RemoveTilemapSeams();
        if (CObjMgr::Exists()) CObjMgr::DestroyInstance();
        if (CTilemapBufferMgr::Exists()) CTilemapBufferMgr::DestroyInstance();
        PictureObjectGlWorld::TearDown();
    }

    // As the tile commands place an object: on the tile, its centre at the tile's centre plus its
    // offset, under the walk layer.
    static void PlaceOnTile(NObj& obj, CoreMath::Vector2<int> tile) {
        NState_Abstract& state = obj.GetAbstractState(NStateGetMethod::PUSH);
        CTileConfiguration& tiles = *state.GetComponent<CTileConfiguration>();
        tiles.SetTilePos(tile);
        const auto centre = CPathfinderMgr::GetInstance().GetTileCenterPixel(tile.x(), tile.y());
        ASSERT_TRUE(centre);
        const Vec3 size = state.GetComponent<CTransform>()->GetSize();
        state.GetComponent<CTransform>()->SetPositionXY(
            {static_cast<float>(centre->x()) - size.x() * 0.5f + static_cast<float>(tiles.offset_from_tile_center.x()),
             static_cast<float>(centre->y()) - size.y() * 0.5f + static_cast<float>(tiles.offset_from_tile_center.y())});
    }
    void AddToWalkLayer(const std::shared_ptr<NObj>& obj) {
        NObj& layer = *Component<CNode>(*_map).GetChildren().at(0);
        ASSERT_EQ(&layer, CPathfinderMgr::GetInstance().GetWalkAreaObj());
        ASSERT_TRUE(layer.GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(obj));
    }

    // The pixels of the colour inside the box [x0, x1) × [y0, y1), and anywhere.
    static int Count(const Pixels& pixels, const CoreMath::Colour& colour, int x0 = 0, int y0 = 0, int x1 = kSize,
                     int y1 = kSize) {
        int count = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) count += pixels.At(x, y) == colour ? 1 : 0;
        }
        return count;
    }
    // The colour at (x, y) or at one of its neighbours: a one-pixel line may fall either side
    // of an edge.
    static bool Near(const Pixels& pixels, int x, int y, const CoreMath::Colour& colour) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int px = x + dx;
                const int py = y + dy;
                if (px >= 0 && py >= 0 && px < kSize && py < kSize && pixels.At(px, py) == colour) return true;
            }
        }
        return false;
    }

    std::shared_ptr<NTilemap> _map;
};

TEST_F(TileObjectGlTest, ACharacterShowsTheFirstFrameOfItsDownIdleRowCentredOnItsTile) {
    const auto hero = NTileChar::Create(L"hero", L"hero.png", {16, 16}, {0, 0}, kTileDirectionDown);
    ASSERT_TRUE(hero) << NHelper::WStringToUtf8(log->Text());
    ASSERT_EQ(hero->GetState(NStateGetMethod::CURRENT)._state_name, L"down.idle");
    PlaceOnTile(*hero, {1, 1});
    AddToWalkLayer(hero);
    Clear(kTileBlack);
    hero->Draw();
    const Pixels pixels;
    // Tile (1, 1) spans 16 to 31 on both axes.
    EXPECT_EQ(Count(pixels, kTileRed, 16, 16, 32, 32), 16 * 16);
    EXPECT_EQ(Count(pixels, kTileRed), 16 * 16);
    EXPECT_EQ(Count(pixels, kTileGreen), 0);
    EXPECT_EQ(Count(pixels, kTileBlue), 0);
}

TEST_F(TileObjectGlTest, ASpriteOfTheTilesSizeCoversExactlyItsTile) {
    const auto box = NTileSprite::Create(L"box", L"box.png", {0, 0});
    ASSERT_TRUE(box) << NHelper::WStringToUtf8(log->Text());
    PlaceOnTile(*box, {1, 1});
    AddToWalkLayer(box);
    Clear(kTileBlack);
    box->Draw();
    const Pixels pixels;
    EXPECT_EQ(Count(pixels, kTileYellow, 16, 16, 32, 32), 16 * 16);
    EXPECT_EQ(Count(pixels, kTileYellow), 16 * 16);
    ExpectColour(pixels.At(15, 16), kTileBlack, "left of the tile");
    ExpectColour(pixels.At(32, 31), kTileBlack, "right of the tile");
    ExpectColour(pixels.At(16, 15), kTileBlack, "above the tile");
    ExpectColour(pixels.At(31, 32), kTileBlack, "below the tile");
}

TEST_F(TileObjectGlTest, TheCollidersViewOutlinesTheCharactersTileWhateverItsOffset) {
    // The picture sits 8 pixels right of its tile; the collider stays on tile (1, 1).
    const auto hero = NTileChar::Create(L"hero", L"hero.png", {16, 16}, {8, 0}, kTileDirectionDown);
    ASSERT_TRUE(hero);
    PlaceOnTile(*hero, {1, 1});
    AddToWalkLayer(hero);
    CCollider& collider = hero->GetState(NStateGetMethod::PUSH).AddComponent<CCollider>();
    collider._data.shape = ColliderType::rect_tile;
    collider._data.size = {16, 16};
    collider._data.rect_offset = {-8, 0};

    const auto frame = [] {
        Clear(kTileBlack);
        CRenderMgr::GetInstance().RenderEntities();
        return Pixels();
    };
    const Pixels without = frame();
    EXPECT_EQ(Count(without, kTileMagenta), 0);
    EXPECT_EQ(Count(without, kTileRed, 24, 16, 40, 32), 16 * 16);

    CoreHelper::CoreVars().viewColliders = true;
    const Pixels with = frame();
    // The four sides of the tile, at their middles.
    EXPECT_TRUE(Near(with, 16, 24, kTileMagenta));
    EXPECT_TRUE(Near(with, 31, 24, kTileMagenta));
    EXPECT_TRUE(Near(with, 24, 16, kTileMagenta));
    EXPECT_TRUE(Near(with, 24, 31, kTileMagenta));
    // Only an outline: not inside the tile, nor around the picture's own right edge.
    EXPECT_FALSE(Near(with, 24, 24, kTileMagenta));
    EXPECT_FALSE(Near(with, 39, 24, kTileMagenta));
}

} // namespace
} // namespace kmr
