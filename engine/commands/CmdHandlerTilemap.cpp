// tilemap (and tilemap0, which starts at alpha 0): shows a map file of "Maps/" as a map object
// with one layer object per tile layer. walkArea and setWalkArea_Model name the walk area;
// walkAreaCG puts a tile sprite on one of its tiles, walkAreaTileChar a walking character with
// its tile collider; attachToWalkArea binds objects to the 3D walk area.

#include <optional>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/Renderable.h"
#include "scene/State_Abstract.h"
#include "scene/TileConfiguration.h"
#include "scene/Transform.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "tilemap/PathfinderMgr.h"
#include "tilemap/Terrain.h"
#include "tilemap/TileChar.h"
#include "tilemap/TileSprite.h"
#include "tilemap/Tilemap.h"
#include "tilemap/TilemapBufferMgr.h"
#include "tween/TweenHelper.h"

namespace kmr::NCommands {

namespace {

// The walk layer new tile objects join; null with "walk area does not exist" when there is
// none, or when the walk area is a model, which has no tiles.
NObj* WalkLayerForTileObjects() {
    if (!CPathfinderMgr::Exists() || !CPathfinderMgr::GetInstance().HasWalkAreaObj() ||
        CPathfinderMgr::GetInstance().GetWalkAreaObj()->GetType() != NType::tilemap_layer) {
        KMR_LOG_ERROR(L"walk area does not exist");
        return nullptr;
    }
    return CPathfinderMgr::GetInstance().GetWalkAreaObj();
}

// On the new object's latest version: drawn at its own depth, standing on the tile with its
// centre at the tile's centre plus its offset, at script z. False when the tile has no centre.
bool PlaceOnTile(NObj& created, CoreMath::Vector2<int> tile, float z) {
    NState_Abstract& state = created.GetAbstractState(NStateGetMethod::PUSH);
    if (auto* renderable = state.FindComponent<CRenderable>()) renderable->_same_z_resolution = 1;
    const std::optional<CoreMath::Vector2<int>> centre = CPathfinderMgr::GetInstance().GetTileCenterPixel(tile.x(), tile.y());
    if (!centre) return false;
    CTileConfiguration* tiles = state.FindComponent<CTileConfiguration>();
    CTransform* transform = state.FindComponent<CTransform>();
    CSpriteAnimationCtrl* picture = state.FindComponent<CSpriteAnimationCtrl>();
    if (!tiles || !transform || !picture) return false;
    tiles->SetTilePos(tile);
    const CoreMath::Vector2<int> frame = picture->GetCurrentTextureInfo().size;
    const CoreMath::Vector2<int> offset = tiles->offset_from_tile_center;
    transform->SetPositionXY({static_cast<float>(centre->x()) - static_cast<float>(frame.x()) * 0.5f + static_cast<float>(offset.x()),
                              static_cast<float>(centre->y()) - static_cast<float>(frame.y()) * 0.5f + static_cast<float>(offset.y())});
    transform->SetZ(z);
    return true;
}

} // namespace

// tilemap name file x y z layerStep [ignored]
CommandResult Execute_tilemap(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const std::wstring name = NewObjectName(tokens);
    const NameForCreation lookup = LookUpNameForCreation(name, NType::tilemap);
    if (!lookup.usable) return CommandResult::failed;
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(tokens), {3, 4, 5, 6})) return CommandResult::invalid_tokens;
    const std::optional<float> x = ToFloat(tokens[3]);
    const std::optional<float> y = ToFloat(tokens[4]);
    const std::optional<float> z = ToFloat(tokens[5]);
    const std::optional<std::int32_t> layerStep = ToWhole(tokens[6]);
    if (!x || !y || !z || !layerStep) return CommandResult::invalid_tokens;

    const std::wstring file = cmd_common::Expanded(tokens[2]);
    if (info.parse_type == 0 && CTilemapBufferMgr::Exists()) {
        // The same path the creation reads, so the fetched map is the one found in the pool.
        const NFilepath path = MakeExpandedScriptFilepath(L"Maps/", file);
        if (const auto fetch = CTilemapBufferMgr::GetInstance().PrefetchResource(path, StreamLifetime::temporary)) {
            return *fetch;
        }
    }
    const std::shared_ptr<NTilemap> created = NTilemap::Create(name, file, *layerStep);
    if (!created) return CommandResult::failed_assume_handled;

    // The map sets no camera relationship of its own: the default, like its layers.
    SetUpNewObject(*created, tokens[0], 0);
    if (auto* transform = created->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CTransform>()) {
        transform->SetPositionXY({*x, *y});
        transform->SetZ(*z);
    }
    return ReplaceAndAdd(created, lookup.old);
}

// walkArea layer: the name as the line expanded it, not expanded again.
CommandResult Execute_walkArea(const ParseInfo& info) {
    if (!CPathfinderMgr::Exists()) return CommandResult::failed;
    return CPathfinderMgr::GetInstance().setWalkArea(info.tokens[1]) ? CommandResult::success : CommandResult::failed;
}

// setWalkArea_Model model
CommandResult Execute_setWalkArea_Model(const ParseInfo& info) {
    if (!CPathfinderMgr::Exists()) return CommandResult::failed;
    return CPathfinderMgr::GetInstance().setWalkArea_Model(info.tokens[1]) ? CommandResult::success
                                                                           : CommandResult::failed;
}

// walkAreaCG name image tileX tileY z offsetX offsetY (and walkAreaCG0, which starts at alpha 0):
// a tile sprite on a tile of the walk area, as a child of the walk layer.
CommandResult Execute_walkAreaCG(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(tokens), {3, 4, 5, 6, 7})) return CommandResult::invalid_tokens;
    const std::optional<std::int32_t> tileX = ToWhole(tokens[3]);
    const std::optional<std::int32_t> tileY = ToWhole(tokens[4]);
    const std::optional<std::int32_t> z = ToWhole(tokens[5]);
    const std::optional<std::int32_t> offsetX = ToWhole(tokens[6]);
    const std::optional<std::int32_t> offsetY = ToWhole(tokens[7]);
    if (!tileX || !tileY || !z || !offsetX || !offsetY) return CommandResult::invalid_tokens;

    const std::wstring image = cmd_common::Expanded(tokens[2]);
    if (const auto fetch = PrefetchImage(info.parse_type, image)) return *fetch;
    const std::wstring name = NewObjectName(tokens);
    const NameForCreation lookup = LookUpNameForCreation(name, NType::tilemap_cg);
    if (!lookup.usable) return CommandResult::failed;
    NObj* layer = WalkLayerForTileObjects();
    if (!layer) return CommandResult::failed;

    const std::shared_ptr<NTileSprite> created = NTileSprite::Create(name, image, {*offsetX, *offsetY});
    if (!created) return CommandResult::failed;
    SetUpNewObject(*created, tokens[0], CameraRelationshipAt(tokens, 8));
    if (!PlaceOnTile(*created, {*tileX, *tileY}, static_cast<float>(*z))) return CommandResult::failed;
    return ReplaceAndAddUnder(created, lookup.old, *layer, "Execute_walkAreaCG");
}

// walkAreaTileChar name [group] image frameWidth frameHeight tileX tileY z offsetX offsetY direction
// [camera relationship] (and walkAreaTileChar0): a tile character on a tile of the walk area, as a
// child of the walk layer, with a tile collider in the group (its name when none is given).
// Token 3 not being a number marks token 2 as the group.
CommandResult Execute_walkAreaTileChar(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    NHelper::TokenView view = cmd_common::View(tokens);
    const std::int32_t g = NHelper::CheckTokensAreNumbers(view, {3}) ? 0 : 1;
    if (!NHelper::CheckTokensAreNumbers(view, {g + 3, g + 4, g + 5, g + 6, g + 7, g + 8, g + 9})) {
        return CommandResult::invalid_tokens;
    }
    const auto at = [&tokens, g](std::int32_t i) { return ToWhole(tokens[static_cast<std::size_t>(g + i)]); };
    const std::optional<std::int32_t> frameW = at(3), frameH = at(4), tileX = at(5), tileY = at(6), z = at(7),
                                      offsetX = at(8), offsetY = at(9);
    if (!frameW || !frameH || !tileX || !tileY || !z || !offsetX || !offsetY) return CommandResult::invalid_tokens;

    const std::wstring image = cmd_common::Expanded(tokens[static_cast<std::size_t>(g + 2)]);
    if (const auto fetch = PrefetchImage(info.parse_type, image)) return *fetch;
    const std::wstring name = NewObjectName(tokens);
    const NameForCreation lookup = LookUpNameForCreation(name, NType::tilemap_char);
    if (!lookup.usable) return CommandResult::failed;
    NObj* layer = WalkLayerForTileObjects();
    if (!layer) return CommandResult::failed;

    // Any word but down, up and left faces right.
    const std::int32_t direction = cmd_common::FacingWord(view, g + 10, kTileDirectionRight);
    const std::shared_ptr<NTileChar> created =
        NTileChar::Create(name, image, {*frameW, *frameH}, {*offsetX, *offsetY}, direction);
    if (!created) return CommandResult::failed;
    SetUpNewObject(*created, tokens[0], CameraRelationshipAt(tokens, g + 11));
    if (!PlaceOnTile(*created, {*tileX, *tileY}, static_cast<float>(*z))) return CommandResult::failed;
    const CommandResult added = ReplaceAndAddUnder(created, lookup.old, *layer, "Execute_walkAreaTileChar");
    if (added != CommandResult::success) return added;

    // The collider through addColliderTile, on this line's behalf. Its tokens go as written, so
    // they are expanded once, there, and name the character just made.
    ParseInfo collider = info;
    collider.tokens = {L"addColliderTile", tokens[1], g == 1 ? tokens[2] : tokens[1]};
    return Execute_addColliderTile(collider);
}

// attachToWalkArea targets [height]: each target with a transform gets a fresh CTerrain.
CommandResult Execute_attachToWalkArea(const ParseInfo& info) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    float height = 0.0f;
    if (NHelper::CheckTokensAreNumbers(view, {targets.count + 1})) height = ToFloat(view[targets.count + 1]).value_or(0.0f);
    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        NState_Abstract& state = obj->GetAbstractState(NStateGetMethod::PUSH);
        if (!state.HasComponent<CTransform>()) {
            KMR_LOG_ERROR(L"cannot attach obj: '{}' to walkarea", obj->GetName());
            continue;
        }
        // Replaces one already there, so the new height counts.
        state.AddComponent<CTerrain>(height);
    }
    return CommandResult::success;
}

} // namespace kmr::NCommands
