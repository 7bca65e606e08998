// colliderRect, addColliderRect, addColliderSphere, clearChildColliders, runPhysics,
// entryAllowance and the collision checks: collision shapes as objects of their own or children
// of other objects, the two physics switches, and the command lines that run when groups meet.
// colliderTile, addColliderTile and addColliderTileLayer: tile-sized colliders on the walk area.
// The collider manager stores groups and checks; these handlers only read the lines.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "physics/ColliderMgr.h"
#include "physics/ColliderRect.h"
#include "render/SpriteAnimationCtrl.h"
#include "runtime/CoreHelper.h"
#include "scene/Collider.h"
#include "scene/Node.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"
#include "scene/TileConfiguration.h"
#include "scene/Transform.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "state/PhysicsVars.h"
#include "tilemap/PathfinderMgr.h"
#include "tilemap/Tilemap.h"
#include "tilemap/TilemapBuffer.h"

namespace kmr::NCommands {

namespace {

// The name a child collider takes when the line names none.
constexpr wchar_t kChildColliderSuffix[] = L"_collider";

// Turns a group name into the id the colliders store. Without a collider manager the check reports
// the failure and the id is 0, so callers still finish setting up their collider instead of
// failing the line.
ColliderGroupId PhysicsGroupId(const std::wstring& group) {
    if (!CColliderMgr::Exists()) {
        KMR_CHECK(CColliderMgr::Exists());
        return 0;
    }
    return CColliderMgr::GetInstance().GetColliderGroupId(group);
}

// A collider is never replaced: an existing one of the name refuses the line.
bool ColliderNameIsFree(const std::wstring& name) {
    // Two different refusals come from one lookup. A name that is not usable is turned down
    // without a message from here, while a usable name that already belongs to an object gets the
    // log line below.
    const NameForCreation lookup = LookUpNameForCreation(name, NType::collider_rect);
    if (!lookup.usable) return false;
    if (lookup.old) {
        KMR_LOG_ERROR(L"collider with name: {} already exists.", name);
        return false;
    }
    return true;
}

// Group and prevent-entry on the new collider's latest version. Only the line's last token is
// tested for the keyword, whatever the layout.
void SetUpPhysicsCollider(NObj& collider, const std::vector<std::wstring>& tokens, const std::wstring& group) {
    // A new version of the state is asked for even though the object was just made, so group and
    // flag land where the position was written. The flag is only ever raised here; a line without
    // the keyword leaves the value the collider was created with.
    CCollider* component = collider.GetAbstractState(NStateGetMethod::PUSH).FindComponent<CCollider>();
    if (!component) return;
    component->_data.group_id = PhysicsGroupId(group);
    if (IsKeyword(tokens.back(), cmd_option::kPreventEntry)) component->_data.prevent_entry = true;
}

// Shared body of addColliderRect and addColliderSphere. The line reads: parent [[name] group] x y,
// then width height for a rectangle or z radius for a sphere. All tokens are parsed and both names
// looked up before the collider is created, so a refused line leaves nothing behind.
CommandResult AddChildCollider(const ParseInfo& info, bool sphere) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    const std::wstring parentName = cmd_common::Expanded(tokens[1]);
    std::wstring name = parentName + kChildColliderSuffix;
    std::wstring group = parentName;
    int g = 2;
    // The first numeric token decides the layout, and g is the index of x. "hero 0 0 50 60" gives
    // g = 2, name hero_collider and group hero; "hero enemy 0 0 50 60" gives g = 3 and group
    // enemy; "hero box enemy 0 0 50 60" gives g = 4, name box and group enemy. A single extra word
    // is thus the group, not the name.
    if (!NHelper::CheckTokensAreNumbers(view, {2})) {
        if (NHelper::CheckTokensAreNumbers(view, {3})) {
            group = cmd_common::Expanded(tokens[2]);
            g = 3;
        } else {
            name = cmd_common::Expanded(tokens[2]);
            group = cmd_common::Expanded(tokens[3]);
            g = 4;
        }
    }
    if (!NHelper::CheckTokensAreNumbers(view, {g, g + 1, g + 2, g + 3})) return CommandResult::invalid_tokens;
    const std::optional<float> x = ToFloat(tokens[g]);
    const std::optional<float> y = ToFloat(tokens[g + 1]);
    // The third number is read twice because it is the depth of a sphere but the width of a
    // rectangle. The test below asks only for the reading the shape needs, so a sphere may have a
    // z that is no whole number. The fourth number must be whole for both shapes.
    const std::optional<float> z = ToFloat(tokens[g + 2]);
    const std::optional<std::int32_t> width = ToWhole(tokens[g + 2]);
    const std::optional<std::int32_t> height = ToWhole(tokens[g + 3]);
    if (!x || !y || (sphere && !z) || (!sphere && !width) || !height) return CommandResult::invalid_tokens;

    const NObjPtr parent = getObjWithName(parentName);
    if (!parent) {
        KMR_LOG_ERROR(L"parent: {} does not exist", parentName);
        return CommandResult::failed;
    }
    if (!ColliderNameIsFree(name)) return CommandResult::failed;
    // The sphere's radius is read as a whole number.
    const std::shared_ptr<NColliderRect> created =
        sphere ? NColliderRect::CreateSphere(name, static_cast<float>(*height))
               : NColliderRect::CreateRect(name, *width, *height);
    if (!created) return CommandResult::failed;
    SetUpNewObject(*created, tokens[0], 0);

    // On a sprite the numbers count from the middle of its current frame.
    CoreMath::Vector2<float> position(*x, *y);
    // With a 200 by 100 frame, the numbers 10 and -20 become 110 and 30. The shift is worked out
    // once from the frame shown now and is not repeated here when the picture changes. A parent
    // without a sprite, or a sprite without a frame, keeps the numbers as written.
    if (auto* sprite = parent->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CSpriteAnimationCtrl>()) {
        if (const std::optional<TextureInfo> frame = sprite->GetCurrentTextureInfo_Optional()) {
            position = CoreMath::Vector2<float>(position.x() + static_cast<float>(frame->size.x()) / 2.0f,
                                                position.y() + static_cast<float>(frame->size.y()) / 2.0f);
        }
    }
    if (auto* transform = created->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CTransform>()) {
        transform->SetPositionXY(position);
        // Only the sphere's line has a z; a rectangle keeps the depth it was created with.
        if (sphere) transform->SetZ(*z);
    }
    SetUpPhysicsCollider(*created, tokens, group);

    // This is the step that ties the collider to its parent, so it comes last, when position and
    // group are already set. A parent without a node component, or a node that refuses the child,
    // fails the line, and the report names the command's own function instead of this shared
    // helper.
    CNode* node = parent->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CNode>();
    if (!node || !node->AddChild(created)) {
        ReportFailedCheck("parent->GetAbstractState(NStateGetMethod::PUSH) .GetComponent<CNode>().AddChild(obj)",
                          __FILE__, __LINE__, sphere ? "Execute_addColliderSphere" : "Execute_addColliderRect",
                          std::string());
        return CommandResult::failed;
    }
    return CommandResult::success;
}

// Shared body of the three onCollision commands, which differ only in the type they pass. The line
// reads: group group command. At least three tokens must be there, since the command is cut from
// index 3 onwards; with exactly three it is empty.
CommandResult AddCollisionCheckFromLine(const ParseInfo& info, CollisionType type) {
    const std::vector<std::wstring>& tokens = info.tokens;
    // The rest of the line is put back together with spaces and expanded as one string now, when
    // the check is registered, not when the groups meet. No condition is looked for: a quoted
    // token at index 3 is simply part of the command, unlike in Execute_onFaceCollision.
    const std::wstring command =
        cmd_common::Expanded(NHelper::JoinWithSpaces(std::vector<std::wstring>(tokens.begin() + 3, tokens.end())));
    const std::wstring lhs = cmd_common::Expanded(tokens[1]);
    const std::wstring rhs = cmd_common::Expanded(tokens[2]);
    if (!CColliderMgr::Exists()) {
        KMR_CHECK(CColliderMgr::Exists());
        return CommandResult::failed;
    }
    if (!CColliderMgr::GetInstance().AddCollisionCheck(lhs, rhs, type, command, L"")) return CommandResult::failed;
    return CommandResult::success;
}

// The walk layer whose tiles the tile colliders cover; null with "walk area does not exist"
// when there is none, or when the walk area is a model, which has no tiles.
NObj* ColliderWalkLayer() {
    // The order matters: each test makes the next call possible, from the manager through the walk
    // area object to its type. The width must be above 0 because Execute_addColliderTileLayer
    // divides by it after calling this function.
    if (!CPathfinderMgr::Exists() || !CPathfinderMgr::GetInstance().HasWalkAreaObj() ||
        CPathfinderMgr::GetInstance().GetWalkAreaObj()->GetType() != NType::tilemap_layer ||
        CPathfinderMgr::GetInstance().GetMapWidthTiles() <= 0) {
        KMR_LOG_ERROR(L"walk area does not exist");
        return nullptr;
    }
    return CPathfinderMgr::GetInstance().GetWalkAreaObj();
}

// The largest number addColliderTileLayer appends to its prefix.
constexpr std::int64_t kMaxTileColliderNumber = 2147483646;

} // namespace

// The line reads: name [group] x y width height, with the prevent-entry keyword optionally last.
// Without a group the collider forms one under its own name.
CommandResult Execute_colliderRect(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    // s shifts the numbers by one when a group is given. In "colliderRect wall 0 0 50 60" token 2
    // is a number, so s is 0 and x is token 2; in "colliderRect wall solid 0 0 50 60" s is 1 and x
    // is token 3.
    const int s = NHelper::CheckTokensAreNumbers(view, {2}) ? 0 : 1;
    const std::wstring name = cmd_common::Expanded(tokens[1]);
    const std::wstring group = s == 1 ? cmd_common::Expanded(tokens[2]) : name;
    if (!NHelper::CheckTokensAreNumbers(view, {2 + s, 3 + s, 4 + s, 5 + s})) return CommandResult::invalid_tokens;
    const std::optional<float> x = ToFloat(tokens[2 + s]);
    const std::optional<float> y = ToFloat(tokens[3 + s]);
    const std::optional<std::int32_t> width = ToWhole(tokens[4 + s]);
    const std::optional<std::int32_t> height = ToWhole(tokens[5 + s]);
    if (!x || !y || !width || !height) return CommandResult::invalid_tokens;

    if (!ColliderNameIsFree(name)) return CommandResult::failed;
    const std::shared_ptr<NColliderRect> created = NColliderRect::CreateRect(name, *width, *height);
    if (!created) return CommandResult::failed;
    SetUpNewObject(*created, tokens[0], 0);
    if (auto* transform = created->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CTransform>()) {
        transform->SetPositionXY({*x, *y});
    }
    SetUpPhysicsCollider(*created, tokens, group);
    // The collider is added as an object of its own, not through a parent's node as in
    // AddChildCollider. ColliderNameIsFree has already turned away a name in use, so there is
    // nothing for it to replace.
    return ReplaceAndAdd(created, nullptr);
}

// colliderTile name [group] tileX tileY: a collider covering one tile, under the walk layer.
CommandResult Execute_colliderTile(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    // The same shift as in Execute_colliderRect, here for two numbers: the tile's column is token
    // 2 without a group and token 3 with one.
    const int s = NHelper::CheckTokensAreNumbers(view, {2}) ? 0 : 1;
    const std::wstring name = cmd_common::Expanded(tokens[1]);
    const std::wstring group = s == 1 ? cmd_common::Expanded(tokens[2]) : name;
    if (!NHelper::CheckTokensAreNumbers(view, {2 + s, 3 + s})) return CommandResult::invalid_tokens;
    const std::optional<std::int32_t> tileX = ToWhole(tokens[2 + s]);
    const std::optional<std::int32_t> tileY = ToWhole(tokens[3 + s]);
    if (!tileX || !tileY) return CommandResult::invalid_tokens;
    // The walk layer is needed twice: its existence guarantees the pathfinder that gives the tile
    // size below, and it becomes the collider's parent at the end.
    NObj* layer = ColliderWalkLayer();
    if (!layer) return CommandResult::failed;
    if (!ColliderNameIsFree(name)) return CommandResult::failed;

    const CPathfinderMgr& paths = CPathfinderMgr::GetInstance();
    const std::int32_t tw = paths.GetTileWidthPx();
    const std::int32_t th = paths.GetTileHeightPx();
    const std::shared_ptr<NColliderRect> created = NColliderRect::CreateRect(name, tw, th);
    if (!created) return CommandResult::failed;
    SetUpNewObject(*created, tokens[0], 0);
    NState_Abstract& state = created->GetAbstractState(NStateGetMethod::PUSH);
    if (auto* transform = state.FindComponent<CTransform>()) {
        // Tile 3, 2 with tiles of 32 by 32 pixels lies at 96, 64. The product is formed in 64 bits
        // because a large tile number times the tile size could overflow 32 bits.
        transform->SetPositionXY({static_cast<float>(static_cast<std::int64_t>(*tileX) * tw),
                                  static_cast<float>(static_cast<std::int64_t>(*tileY) * th)});
        transform->SetSizeCentred({static_cast<float>(tw), static_cast<float>(th)});
    }
    // The group is set here and not by SetUpPhysicsCollider, because a tile collider also needs
    // its own shape and collision type. The prevent-entry keyword is therefore not read on this
    // command.
    if (auto* collider = state.FindComponent<CCollider>()) {
        collider->_data.group_id = PhysicsGroupId(group);
        collider->_data.shape = ColliderType::rect_tile;
        collider->_data.accept_collision_type = kJudgeCollisionTileOverlap;
    }
    // The tile is recorded next to the pixel position, so the object carries its place on the grid
    // as well.
    state.AddComponent<CTileConfiguration>().SetTilePos({*tileX, *tileY});
    CNode* node = layer->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CNode>();
    // A missing node or a refused child fails the line without a message from this function.
    return node && node->AddChild(created) ? CommandResult::success : CommandResult::failed;
}

// addColliderTile target [group]: a tile-sized collider on a tile sprite or tile character.
CommandResult Execute_addColliderTile(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const std::wstring target = cmd_common::Expanded(tokens[1]);
    // Only a line of exactly three tokens names a group; otherwise the target's own name serves as
    // the group.
    const std::wstring group = tokens.size() == 3 ? cmd_common::Expanded(tokens[2]) : target;
    const NObjPtr obj =
        getObjWithExpandedNameInTypes(target, NTypeSet{NType::tilemap_cg, NType::tilemap_char}, true).first;
    if (!obj) {
        KMR_LOG_ERROR(L"name: {} does not exist or is not a tilemap_cg", target);
        return CommandResult::failed;
    }
    // The layer itself is not used. The call makes sure that the pathfinder and its map exist
    // before the tile size is taken from them.
    if (!ColliderWalkLayer()) return CommandResult::failed;
    const CPathfinderMgr& paths = CPathfinderMgr::GetInstance();
    NState_Abstract& state = obj->GetAbstractState(NStateGetMethod::PUSH);
    // A collider already there gives way to a fresh one.
    CCollider& collider = state.AddComponent<CCollider>();
    collider._data.shape = ColliderType::rect_tile;
    collider._data.group_id = PhysicsGroupId(group);
    // The component is added directly to an existing object, without CreateRect to give it a size,
    // so one tile's width and height are filled in here.
    collider._data.size = {paths.GetTileWidthPx(), paths.GetTileHeightPx()};
    collider._data.accept_collision_type = kJudgeCollisionTileOverlap;
    // The collider stays on the tile while the picture sits off its centre.
    if (const CTileConfiguration* tiles = state.PeekComponent<CTileConfiguration>()) {
        // The offset is negated to undo the picture's shift: a picture moved by 4, -6 from the
        // tile's centre gets a collider offset of -4, 6.
        collider._data.rect_offset = {-tiles->offset_from_tile_center.x(), -tiles->offset_from_tile_center.y()};
    }
    return CommandResult::success;
}

// addColliderTileLayer layer prefix: a tile collider on every non-empty tile of the layer, named
// prefix0, prefix1, ... (skipping names in use), all in the group named by the prefix.
CommandResult Execute_addColliderTileLayer(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const std::wstring layerName = cmd_common::Expanded(tokens[1]);
    const NObjPtr obj = getObjWithExpandedNameInTypes(layerName, NTypeSet{NType::tilemap_layer}, true).first;
    // A cast of a null pointer gives null, so the one test below covers both a missing object and
    // one of another class.
    auto* layer = dynamic_cast<NTilelayer*>(obj.get());
    if (!layer) {
        KMR_LOG_ERROR(L"name: {} does not exist or is not a tilemap_layer", layerName);
        return CommandResult::failed;
    }
    // Called as a guard: it ensures the map width is above 0 for the divisions in the loop. The
    // named layer may be another than the walk layer, but the colliders are still put under the
    // walk layer, because Execute_colliderTile does so.
    if (!ColliderWalkLayer()) return CommandResult::failed;
    CTilemapBuffer* buffer = layer->Buffer();
    // A layer without a buffer has no tiles to cover, which counts as success.
    if (!buffer) return CommandResult::success;
    const std::vector<std::int32_t> cells = buffer->GetLayerInfo(layer->GetLayerName()).cells;
    // The cells are cut into rows by the width of the walk area's map, not of the named layer.
    // Both must be equally wide for a collider to land on the tile it was made for.
    const std::int64_t width = CPathfinderMgr::GetInstance().GetMapWidthTiles();
    // The prefix is kept as written on the line. Execute_colliderTile expands it later, as part of
    // each name and as the group.
    const std::wstring& prefix = tokens[2];

    // The names in use that could collide, gathered once instead of one scene search per name.
    std::unordered_set<std::wstring> taken;
    for (const NObjPtr& named : getObjsIf([&prefix](const NObjPtr& o) { return o->GetName().starts_with(prefix); })) {
        taken.insert(named->GetName());
    }
    // The number is not advanced after a name is used; the next tile finds that name in the taken
    // set and moves on. With w1 already in the scene, prefix w gives w0 to the first tile, then
    // skips w0 and w1 and gives w2 to the second. It never goes back, so each number is tried only
    // about once.
    std::int64_t number = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i] == 0) continue;
        std::wstring name = prefix + std::to_wstring(number);
        while (taken.contains(name)) {
            // Tested before the step up, so the largest number itself can still be used. Colliders
            // added before the limit was reached stay in place.
            if (number >= kMaxTileColliderNumber) {
                KMR_LOG_ERROR(L"idx: {} has passed max limit, cannot add tile collider", kMaxTileColliderNumber + 1);
                return CommandResult::failed;
            }
            name = prefix + std::to_wstring(++number);
        }
        // Cells run row by row. With a map 20 tiles wide, cell 45 is column 45 % 20 = 5 and row 45
        // / 20 = 2.
        const auto index = static_cast<std::int64_t>(i);
        ParseInfo tile;
        // Each tile goes through the colliderTile handler as if its line had been written in the
        // script, so name check, size and parent follow the same rules. The prefix stands in the
        // group's place.
        tile.tokens = {L"colliderTile", name, prefix, std::to_wstring(index % width), std::to_wstring(index / width)};
        tile.line = NHelper::JoinWithSpaces(tile.tokens);
        tile.source_parser_unique_id = -1;
        const CommandResult result = Execute_colliderTile(tile);
        // The first failing tile ends the command with its result; the colliders made before it
        // remain.
        if (result != CommandResult::success) return result;
        // The set was gathered before the loop, so new names must be entered by hand. Without this
        // the next tile would choose the same name and be refused by ColliderNameIsFree.
        taken.insert(name);
    }
    return CommandResult::success;
}

CommandResult Execute_addColliderRect(const ParseInfo& info) { return AddChildCollider(info, false); }

// Here the third number is the depth and the fourth the radius, where addColliderRect has width
// and height.
CommandResult Execute_addColliderSphere(const ParseInfo& info) { return AddChildCollider(info, true); }

// Takes colliders off an object in two ways: children that have one are removed from its node,
// while the object's own collider is only switched off.
CommandResult Execute_clearChildColliders(const ParseInfo& info) {
    const std::wstring name = cmd_common::Expanded(info.tokens[1]);
    const NObjPtr target = getObjWithName(name);
    if (!target) {
        KMR_LOG_ERROR(L"target: {} does not exist", name);
        return CommandResult::failed;
    }
    NState_Abstract& state = target->GetAbstractState(NStateGetMethod::PUSH);
    // The children leave the tree from this line on; earlier versions of the node keep them.
    if (CNode* node = state.FindComponent<CNode>()) {
        // A matching child goes as a whole, with whatever else it carries besides the collider.
        // The test only reads the child's current version, and a null entry is left where it is.
        node->RemoveChildrenIf([](const std::shared_ptr<NObj>& child) {
            return child && child->GetAbstractState(NStateGetMethod::CURRENT).HasComponent<CCollider>();
        });
    }
    // The component stays with its group and size and is merely inactive, since the target itself
    // must remain in the scene.
    if (state.HasComponent<CCollider>()) state.FindComponent<CCollider>()->_data.active = false;
    return CommandResult::success;
}

CommandResult Execute_runPhysics(const ParseInfo& info) {
    if (!NHelper::CheckTokensAreBools(cmd_common::View(info.tokens), {1})) return CommandResult::invalid_tokens;
    // The check above lets only the two boolean words through, so anything that is not "true" here
    // is "false".
    CoreHelper::PhysicsVars().run_physics.getCurValForWrite() = info.tokens[1] == L"true";
    return CommandResult::success;
}

CommandResult Execute_entryAllowance(const ParseInfo& info) {
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(info.tokens), {1})) return CommandResult::invalid_tokens;
    const std::optional<std::int32_t> allowance = ToWhole(info.tokens[1]);
    // A numeric token that cannot be read as a whole number is refused here; it does not fall back
    // to 0. A negative number is stored as it is.
    if (!allowance) return CommandResult::invalid_tokens;
    CoreHelper::PhysicsVars().physics_entry_allowance.getCurValForWrite() = *allowance;
    return CommandResult::success;
}

CommandResult Execute_onCollisionStart(const ParseInfo& info) {
    return AddCollisionCheckFromLine(info, CollisionType::collision_start);
}

CommandResult Execute_onCollisionCont(const ParseInfo& info) {
    return AddCollisionCheckFromLine(info, CollisionType::collision_continue);
}

CommandResult Execute_onCollisionExit(const ParseInfo& info) {
    return AddCollisionCheckFromLine(info, CollisionType::colliision_exit);
}

// The line reads: group group, one or more of left, right, up and down, then an optional quoted
// condition and the command. Each part is taken from where the previous one ended, with index
// marking the next unread token.
CommandResult Execute_onFaceCollision(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    // The keywords count only in this order; one out of order starts the command.
    struct Side {
        // Points to the shared keyword string without copying it, so the string must live as long
        // as the static table below.
        const std::wstring* keyword;
        std::int32_t direction;
    };
    static const Side kSides[] = {
        {&cmd_option::kLeft, 1}, {&cmd_option::kRight, 2}, {&cmd_option::kUp, 3}, {&cmd_option::kDown, 4}};
    std::unordered_set<std::int32_t> directions;
    int index = 3;
    // One pass over the table, moving on in the line only after a match. For "up left jump" the
    // left and right entries fail, up matches, and down fails on the next token; "left jump" is
    // then the command and up the only direction.
    for (const Side& side : kSides) {
        if (TokenIsKeyword(view, index, *side.keyword)) {
            directions.insert(side.direction);
            ++index;
        }
    }
    if (directions.empty()) return CommandResult::invalid_tokens;

    std::wstring condition;
    const int count = static_cast<int>(tokens.size());
    // A quoted token is the condition only if something follows it. With "left", a quoted text and
    // "jump", the text is the condition and jump the command; without "jump" the quoted text is
    // itself the command and the condition stays empty.
    if (index + 1 < count && NHelper::CheckTokensAreQuoted(view, {index})) {
        condition = cmd_common::Expanded(tokens[index]);
        ++index;
    }
    // The start is capped at the token count so that the range cannot begin past the end; a line
    // that stops after its directions gives an empty command.
    const std::wstring command = cmd_common::Expanded(
        NHelper::JoinWithSpaces(std::vector<std::wstring>(tokens.begin() + std::min(index, count), tokens.end())));
    const std::wstring lhs = cmd_common::Expanded(tokens[1]);
    const std::wstring rhs = cmd_common::Expanded(tokens[2]);
    if (!CColliderMgr::Exists()) {
        KMR_CHECK(CColliderMgr::Exists());
        return CommandResult::failed;
    }
    if (!CColliderMgr::GetInstance().AddFaceCollisionCheck(lhs, rhs, command, condition, directions)) {
        return CommandResult::failed;
    }
    return CommandResult::success;
}

CommandResult Execute_removeCollisionChecks(const ParseInfo& info) {
    const std::wstring lhs = cmd_common::Expanded(info.tokens[1]);
    const std::wstring rhs = cmd_common::Expanded(info.tokens[2]);
    // Without a manager there are no checks to remove, so the line succeeds, whereas adding a
    // check fails in that case. The outcome of the removal is not examined either.
    if (CColliderMgr::Exists()) CColliderMgr::GetInstance().RemoveCollisionChecks(lhs, rhs);
    return CommandResult::success;
}

CommandResult Execute_clearCollisionChecks(const ParseInfo&) {
    if (CColliderMgr::Exists()) CColliderMgr::GetInstance().ClearCollisionChecks();
    return CommandResult::success;
}

} // namespace kmr::NCommands
