/*
 * Builds and runs the image object that walks the tile grid. Create loads the picture first, takes
 * the size from it, then needs a walk area before it sets the cycle time and runs a first update;
 * CreateFromData rebuilds the object through the shared saved-object helpers instead. The
 * component set and the speed rounding are free functions, so that other walkers can use them too.
 */
#include "tilemap/TileSprite.h"

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "scene/SavedObj.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/SpriteBuffer.h"
#include "runtime/CoreHelper.h"
#include "scene/Colour.h"
#include "scene/Mask.h"
#include "scene/ObjData.h"
#include "scene/Playable.h"
#include "scene/Renderable.h"
#include "scene/ShaderCtrl.h"
#include "scene/TileConfiguration.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"
#include "state/PhysicsVars.h"
#include "tilemap/PathfinderMgr.h"

namespace kmr {

// The bounds are tested before the cast because converting a float that does not fit the integer
// type is undefined in C++. For example 99.9 gives 99 and -0.5 gives 0.
std::int32_t WholeWalkSpeed(float ms) {
    // NaN is the one value that differs from itself; it would pass both range tests below and
    // reach the cast.
    if (!(ms == ms)) return 0;
    // 2147483520 is the greatest float below 2^31; the next one, 2147483648, no longer fits.
    if (ms >= 2147483520.0f) return 2147483647;
    if (ms <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<std::int32_t>(ms);
}

// Create dereferences several of these components without a null test, so removing one here means
// changing the code that uses it.
void AddTileWalkerComponents(NState_Abstract& state) {
    state.AddComponent<CTileConfiguration>();
    state.AddComponent<CRenderable>();
    state.AddComponent<CSpriteAnimationCtrl>();
    state.AddComponent<CTransform>();
    state.AddComponent<CColour>();
    state.AddComponent<CPlayable>(PlayState::playing);
    // Only the tile moves may walk it: a move or local move would leave its tile behind. The
    // layer move (11) changes its depth only and stays allowed.
    state.AddComponent<CTweenCtrl>().SetExcludedTweenTypesForced(
        {TweenType::MoveX, TweenType::MoveY, TweenType::MoveZ, TweenType::LocalMoveX, TweenType::LocalMoveY,
         TweenType::LocalMoveZ});
    state.AddComponent<CMask>();
    state.AddComponent<CShaderCtrl>();
}

sTileSprite::sTileSprite() { AddTileWalkerComponents(*this); }

NTileSprite::NTileSprite(std::wstring name) : StateObj<sTileSprite>(NType::tilemap_cg, std::move(name)) {}

NTileSprite::~NTileSprite() = default;

std::shared_ptr<NTileSprite> NTileSprite::Create(std::wstring name, const std::wstring& image,
                                                 CoreMath::Vector2<int> offset) {
    auto obj = std::make_shared<NTileSprite>(std::move(name));
    sTileSprite& state = obj->GetState(NStateGetMethod::CURRENT);
    CSpriteAnimationCtrl& picture = *state.GetComponent<CSpriteAnimationCtrl>();
    // Must come before the size is read below, which is that of the loaded texture.
    if (!picture.loadExpandedTextureFromFile(NHelper::StripQuotes(image))) return nullptr;
    state.GetComponent<CTileConfiguration>()->offset_from_tile_center = offset;
    const CoreMath::Vector2<int> size = picture.GetCurrentTextureInfo().size;
    state.GetComponent<CTransform>()->SetSizeCentred({static_cast<float>(size.x()), static_cast<float>(size.y())});

    // Exists is asked first, so GetInstance is reached only when there is a manager.
    if (!CPathfinderMgr::Exists() || !CPathfinderMgr::GetInstance().HasWalkAreaObj()) {
        ReportFailedCheck("CPathfinderMgr::GetInstance().HasWalkAreaObj()", __FILE__, __LINE__, "Create", obj->GetName());
        detail::BreakIfDebugging();
        return nullptr;
    }
    const CPathfinderMgr& paths = CPathfinderMgr::GetInstance();
    // One time holds for a step in either direction: on tiles of 64 by 32 pixels a sideways step
    // covers twice the distance of an upright one in the same time. This only warns; the sprite is
    // still made.
    if (paths.GetTileWidthPx() != paths.GetTileHeightPx()) {
        KMR_LOG_WARNING(L"tilelayer tile width != height. walk speeds may differ");
    }
    // Milliseconds per tile, cut toward zero; also the length of one animation cycle.
    const float walk_speed =
        CoreHelper::SysVars_Exists() ? CoreHelper::PhysicsVars().default_walk_speed_ms_per_unit.getCurVal(true) : 100.0f;
    picture._data.frames_total_duration_ms_override = WholeWalkSpeed(walk_speed);
    obj->Update();
    return obj;
}

std::shared_ptr<NTileSprite> NTileSprite::CreateFromData(pugi::xml_node obj_node) {
    const std::optional<SavedObjHead> saved = ReadSavedObjHead(obj_node);
    if (!saved) return nullptr;
    auto obj = std::make_shared<NTileSprite>(saved->name);
    if (!InitSavedObj(obj.get(), obj_node)) return nullptr;
    return obj;
}

void NTileSprite::Update() { UpdateState(); }

void NTileSprite::Draw() {
    GetState(NStateGetMethod::CURRENT);
    // Made on the first draw and reused by later ones.
    if (!_sprite_buffer) _sprite_buffer = std::make_shared<CSpriteBuffer>();
    _sprite_buffer->Render(*this);
}

void NTileSprite::SaveToData(pugi::xml_node obj) {
    obj.append_child("obj_properties");
    obj.append_child("properties");
}

} // namespace kmr
