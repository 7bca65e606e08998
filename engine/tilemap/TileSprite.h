#pragma once
// NTileSprite: an image on the walk area's tile grid. It draws as an image object does and adds a
// CTileConfiguration (its tile, facing, offset and the tiles still to walk). Its walk speed, in
// milliseconds per tile, is the total cycle time of its picture's frames, so that one animation
// cycle lasts one tile step. Move and local-move tweens are refused: only the tile moves walk it.
//
//   auto box = NTileSprite::Create(L"box", L"box.png", {0, -8});   // needs a walk area
//
// The sprite buffer is kept outside its versions (never saved, kept through rollback). Engine
// thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Vector2.h"
#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class CSpriteBuffer;

// The components every walker of the tile map carries (the tile sprite's and the tile
// character's records): CTileConfiguration, CRenderable, CSpriteAnimationCtrl, CTransform,
// CColour, CPlayable (play state 5), CTweenCtrl refusing the move types 8, 9, 10 and 12 to 14,
// CMask and CShaderCtrl.
void AddTileWalkerComponents(NState_Abstract& state);

// A walk speed in whole milliseconds, cut toward zero; out of range (or not a number) it is held
// at the nearest bound (0 for NaN).
std::int32_t WholeWalkSpeed(float ms);

class sTileSprite : public NState_Abstract {
public:
    // The tile walker's components, after the node and location every record has.
    sTileSprite();
};

class NTileSprite : public StateObj<sTileSprite> {
public:
    explicit NTileSprite(std::wstring name);
    ~NTileSprite() override;

    // `image` as its command line expanded it (an image under "Images/" or an animation name,
    // optionally in one pair of double quotes): not expanded again. Null when it cannot be loaded
    // (the loader has logged why) or, after the failed check
    // "CPathfinderMgr::GetInstance().HasWalkAreaObj()", without a walk area. It is neither placed
    // on a tile nor attached to the walk area: the caller does both.
    static std::shared_ptr<NTileSprite> Create(std::wstring name, const std::wstring& image,
                                               CoreMath::Vector2<int> offset);
    // From a saved "obj" element; no walk area is needed. Null after a failed check.
    static std::shared_ptr<NTileSprite> CreateFromData(pugi::xml_node obj_node);

    void Update() override;
    void Draw() override;
    // The empty "obj_properties" and "properties".
    void SaveToData(pugi::xml_node obj) override;

    // Null until the first draw.
    const std::shared_ptr<CSpriteBuffer>& GetSpriteBuffer() const { return _sprite_buffer; }

private:
    std::shared_ptr<CSpriteBuffer> _sprite_buffer;
};

} // namespace kmr
