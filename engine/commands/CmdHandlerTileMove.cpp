// The walks and turns of tile sprites and tile characters: tileMoveX and tileMoveY (and their
// "2" forms, which count tiles from where the walker stands) send them along a row or a column as
// a tile-move tween over a straight route of the walk area; lookAt and direction turn them;
// walkSpeed and defaultWalkSpeed set how long one tile of walking takes; setState is accepted and
// does nothing. Every write goes to the version at the current line, so a rollback undoes it.

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CmdHandlerTween.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "render/SpriteAnimationCtrl.h"
#include "runtime/CoreHelper.h"
#include "scene/ObjHelper.h"
#include "scene/SceneHooks.h"
#include "scene/State_Abstract.h"
#include "scene/TileConfiguration.h"
#include "scene/TweenCtrl.h"
#include "scene/TweenInfo.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "state/PhysicsVars.h"
#include "tilemap/PathfinderMgr.h"
#include "tilemap/TileSprite.h"
#include "tween/TweenHelper.h"

namespace kmr::NCommands {

namespace {

const NTypeSet& TileWalkerTypes() {
    static const NTypeSet types{NType::tilemap_cg, NType::tilemap_char};
    return types;
}

// The walk area when it is a tile layer; a model has no tiles to walk, so it counts as none.
CPathfinderMgr* TileWalkArea() {
    if (!CPathfinderMgr::Exists()) return nullptr;
    CPathfinderMgr& paths = CPathfinderMgr::GetInstance();
    if (!paths.HasWalkAreaObj() || paths.GetWalkAreaObj()->GetType() != NType::tilemap_layer) return nullptr;
    return &paths;
}

// A line of the walker, run by the base parser (deferred in play mode).
void SendWalkerLine(NObj& obj, const std::wstring& line) {
    if (line.empty()) return;
    if (const auto& send = GetSceneHooks().sendObjectLine) send(obj.GetName(), line);
}

// Whether a walk already under way keeps this one from starting.
bool TileWalkIsBusy(const CTweenCtrl& tweens, const CTileConfiguration& tiles, bool alongX, bool relative) {
    const bool walkingX = tweens.HasTweenOfTypes({TweenType::TileMoveX});
    const bool walkingY = tweens.HasTweenOfTypes({TweenType::TileMoveY});
    if (alongX) {
        if (relative && walkingX) return !tiles.destination_route.empty();
        return walkingY;
    }
    if (walkingX) return true;
    return relative && walkingY && !tiles.destination_route.empty();
}

// The coordinate along the walk that the line asks for, wider than a tile coordinate so that a
// far count cannot overflow.
std::int64_t RequestedCoordinate(CoreMath::Vector2<int> from, std::int32_t n, bool alongX, bool relative) {
    const std::int64_t base = relative ? (alongX ? from.x() : from.y()) : 0;
    return base + n;
}

// The facing after a walk toward `to`: unchanged when it does not leave the row or column spot.
std::int32_t TurnToward(std::int32_t facing, std::int64_t from, std::int64_t to, bool alongX) {
    if (to == from) return facing;
    if (alongX) return to < from ? kTileDirectionLeft : kTileDirectionRight;
    return to < from ? kTileDirectionUp : kTileDirectionDown;
}

CommandResult HandleTileMove(const ParseInfo& info, bool alongX) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const std::int32_t skip = TweenHelper::ParseSkipCondition(view);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::int32_t last = targets.count;
    if (!NHelper::CheckTokensAreNumbers(view, {last + 1})) return CommandResult::invalid_tokens;
    const std::optional<std::int32_t> n = ToWhole(view[last + 1]);
    if (!n) return CommandResult::invalid_tokens;
    CPathfinderMgr* paths = TileWalkArea();
    if (!paths) {
        KMR_LOG_ERROR(L"walk area does not exist");
        return CommandResult::failed;
    }
    const bool relative = NHelper::EndsWithDigitTwo(info.tokens[0]);
    if (relative && *n == 0) return CommandResult::success;

    const float tileSize = static_cast<float>(alongX ? paths->GetTileWidthPx() : paths->GetTileHeightPx());
    const TweenHelper::DurationResult parsed = TweenHelper::ParseDuration(view, last + 2);
    TweenInfo::Duration written = DurationOf(parsed);
    // Speeds are given in tiles per second; the tween counts pixels.
    if (parsed.ok && written.type == TweenInfo::DurationType::unit_per_sec) written.time *= tileSize;
    const std::int32_t first = last + 2 + (parsed.ok ? 1 : 0);
    const std::wstring startLine = first < view.count ? cmd_common::Expanded(view[first]) : std::wstring();
    const std::wstring endLine = first + 1 < view.count ? cmd_common::Expanded(view[first + 1]) : std::wstring();
    const TweenType kind = alongX ? TweenType::TileMoveX : TweenType::TileMoveY;

    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        if (!TileWalkerTypes().contains(obj->GetType())) continue;
        NState_Abstract& state = obj->GetAbstractState(NStateGetMethod::PUSH);
        CTweenCtrl* tweens = state.FindComponent<CTweenCtrl>();
        CTileConfiguration* tiles = state.FindComponent<CTileConfiguration>();
        CSpriteAnimationCtrl* picture = state.FindComponent<CSpriteAnimationCtrl>();
        if (!tweens || !tiles || !picture) continue;
        if (TileWalkIsBusy(*tweens, *tiles, alongX, relative)) continue;

        const CoreMath::Vector2<int> from = tiles->GetTilePos();
        const std::int64_t wanted = RequestedCoordinate(from, *n, alongX, relative);
        const std::int32_t turn = TurnToward(tiles->direction, alongX ? from.x() : from.y(), wanted, alongX);
        // The route is granted whole or not at all, so a walk always ends on the tile asked for.
        // A coordinate no tile can have lies off every map.
        std::optional<CoreMath::Vector2<int>> to;
        std::deque<CoreMath::Vector2<int>> route;
        if (wanted >= std::numeric_limits<int>::min() && wanted <= std::numeric_limits<int>::max()) {
            const int along = static_cast<int>(wanted);
            to = alongX ? CoreMath::Vector2<int>(along, from.y()) : CoreMath::Vector2<int>(from.x(), along);
            std::vector<CoreMath::Vector2<int>> own{from};
            if (!tiles->destination_route.empty()) own.push_back(tiles->destination_route.front());
            route = paths->FindTilePath(from, *to, own);
        }
        if (route.empty()) {
            tiles->direction = turn;
            SendWalkerLine(*obj, endLine);
            continue;
        }

        const std::vector<float> current = getInitVals(*obj, alongX ? TweenType::MoveX : TweenType::MoveY);
        const std::optional<CoreMath::Vector2<int>> centre = paths->GetTileCenterPixel(to->x(), to->y());
        if (current.empty() || !centre) continue;
        const CoreMath::Vector2<int> frame = picture->GetCurrentTextureInfo().size;
        const CoreMath::Vector2<int> offset = tiles->offset_from_tile_center;
        const float start = current[0];
        const float dest = static_cast<float>(alongX ? centre->x() : centre->y()) -
                           static_cast<float>(alongX ? frame.x() : frame.y()) * 0.5f +
                           static_cast<float>(alongX ? offset.x() : offset.y());

        tiles->command_after_movement = endLine;
        if (CoreHelper::IsPlayMode()) SendWalkerLine(*obj, startLine);
        // Already where the walk ends: a tween that does not move would be dropped, and with it
        // the end of the walk, so it ends here.
        if (start == dest) {
            tiles->direction = turn;
            tiles->SetTilePos(route.back());
            tiles->destination_route.clear();
            SendWalkerLine(*obj, endLine);
            continue;
        }
        TweenInfo::Duration duration = written;
        if (duration.time == 0) {
            const std::int32_t walkSpeed = picture->_data.frames_total_duration_ms_override;
            if (walkSpeed < 1) {
                KMR_LOG_ERROR(L"cannot have duration 0 when walk speed is <= 0");
                continue;
            }
            // Milliseconds, also after "0ups": a speed of zero falls back to the walk speed.
            duration.type = TweenInfo::DurationType::total_time_ms;
            duration.time = std::abs(static_cast<double>(dest) - static_cast<double>(start)) / tileSize *
                            static_cast<double>(walkSpeed);
        }
        tiles->destination_route = std::move(route);
        // Turned before the tween starts: outside play mode it finishes inside AddTween.
        tiles->direction = turn;
        TweenInfo tween(obj.get(), kind, TweenMethod::Linear, duration, {start}, {dest}, false);
        tween.skip_condition = skip;
        tweens->PushTween(tween);
    }
    return CommandResult::success;
}

} // namespace

// tileMoveX targets x [duration] [startLine [endLine]] [skipNone]; tileMoveX2 counts x from the
// walker's tile.
CommandResult Execute_tileMoveX(const ParseInfo& info) { return HandleTileMove(info, true); }

// tileMoveY targets y [duration] [startLine [endLine]] [skipNone]; tileMoveY2 counts y from the
// walker's tile.
CommandResult Execute_tileMoveY(const ParseInfo& info) { return HandleTileMove(info, false); }

// lookAt targets lookTarget
CommandResult Execute_lookAt(const ParseInfo& info) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::int32_t last = targets.count;
    if (last + 1 >= view.count) return CommandResult::invalid_tokens;
    const std::wstring name = cmd_common::Expanded(view[last + 1]);
    const NObjPtr look = getObjWithExpandedNameInTypes(name, TileWalkerTypes(), true).first;
    const CTileConfiguration* lookTiles =
        look ? look->GetAbstractState(NStateGetMethod::CURRENT).PeekComponent<CTileConfiguration>() : nullptr;
    if (!lookTiles) {
        KMR_LOG_ERROR(L"target: {} does not exist, or is not a tilemap_cg || tilemap_char", name);
        return CommandResult::failed;
    }
    const CoreMath::Vector2<int> toward = lookTiles->GetTilePos();
    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        if (!obj->GetAbstractState(NStateGetMethod::CURRENT).PeekComponent<CTileConfiguration>()) continue;
        CTileConfiguration& tiles = *obj->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CTileConfiguration>();
        tiles.direction = TileDirectionToward(tiles.GetTilePos(), toward);
    }
    return CommandResult::success;
}

// direction targets left|right|up|down: anything else faces down.
CommandResult Execute_direction(const ParseInfo& info) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::int32_t last = targets.count;
    if (last + 1 >= view.count) return CommandResult::invalid_tokens;
    const std::int32_t facing = cmd_common::FacingWord(view, last + 1, kTileDirectionDown);
    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        if (!obj->GetAbstractState(NStateGetMethod::CURRENT).PeekComponent<CTileConfiguration>()) continue;
        obj->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CTileConfiguration>()->direction = facing;
    }
    return CommandResult::success;
}

// walkSpeed target ms: milliseconds per tile, cut to a whole number.
CommandResult Execute_walkSpeed(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    if (!NHelper::IsNumberString(tokens[2])) return CommandResult::invalid_tokens;
    const std::optional<float> ms = ToFloat(tokens[2]);
    if (!ms || !(*ms > 0.0f)) return CommandResult::invalid_tokens;
    const std::wstring name = cmd_common::Expanded(tokens[1]);
    const NObjPtr obj = getObjWithExpandedNameInTypes(name, TileWalkerTypes(), true).first;
    if (!obj) {
        KMR_LOG_ERROR(L"target: {} does not exist or is not a valid tilemap_cg or tilemap_char", name);
        return CommandResult::failed;
    }
    // As every other tile command answers without a walk area.
    if (!TileWalkArea()) {
        KMR_LOG_ERROR(L"walk area does not exist");
        return CommandResult::failed;
    }
    CSpriteAnimationCtrl* picture = obj->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CSpriteAnimationCtrl>();
    if (!picture) return CommandResult::failed_assume_handled;
    picture->_data.frames_total_duration_ms_override = WholeWalkSpeed(*ms);
    return CommandResult::success;
}

// defaultWalkSpeed ms: the walk speed of the tile sprites and characters made from now on.
CommandResult Execute_defaultWalkSpeed(const ParseInfo& info) {
    if (!NHelper::IsNumberString(info.tokens[1])) return CommandResult::invalid_tokens;
    const std::optional<float> ms = ToFloat(info.tokens[1]);
    if (!ms || !(*ms > 0.0f)) return CommandResult::invalid_tokens;
    if (!CoreHelper::SysVars_Exists()) return CommandResult::failed_assume_handled;
    CoreHelper::PhysicsVars().default_walk_speed_ms_per_unit.getCurValForWrite() = *ms;
    return CommandResult::success;
}

// setState a b c: accepted for scripts that carry it; it changes nothing.
CommandResult Execute_setState(const ParseInfo&) { return CommandResult::success; }

} // namespace kmr::NCommands
