#include "tilemap/PathfinderMgr.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/vec4.hpp>
#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "render/SortPoint.h"
#include "scene/ObjHelper.h"
#include "scene/State_Abstract.h"
#include "scene/TileConfiguration.h"
#include "scene/Transform.h"
#include "tilemap/Tilemap.h"
#include "tilemap/TilemapBuffer.h"

namespace kmr {

namespace {

// A pixel coordinate as an int; a tile far outside any map must not overflow the conversion.
int TruncatedPixel(float value) {
    if (!(value > static_cast<float>(std::numeric_limits<int>::min()))) return std::numeric_limits<int>::min();
    if (!(value < static_cast<float>(std::numeric_limits<int>::max()))) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

// An object bound to tiles sorts by its tile's world point. Without a walk area held it has no
// such point; the sort point reports that itself.
TileSortPosition PathfinderSortPosition(NState_Abstract& state) {
    // Without a manager every object is placed by its transform.
    if (!CPathfinderMgr::Exists()) return {};
    const CTileConfiguration* tiles = state.PeekComponent<CTileConfiguration>();
    if (!tiles) return {};
    TileSortPosition position;
    position.kind = TileSortPosition::Kind::tile_missing;
    CPathfinderMgr& paths = CPathfinderMgr::GetInstance();
    // The held object, not a fresh Update: every object asks in every draw.
    if (!paths.IsWalkAreaHeld()) return position;
    const CoreMath::Vector2<int> tile = tiles->GetTilePos();
    if (const auto world = paths.GetTileWorldPos(tile.x(), tile.y())) {
        position.kind = TileSortPosition::Kind::found;
        position.world = *world;
    }
    return position;
}

} // namespace

void RegisterTilemapSeams() { SetTileSortPositionHook(&PathfinderSortPosition); }

void RemoveTilemapSeams() { SetTileSortPositionHook(nullptr); }

CPathfinderMgr::CPathfinderMgr() = default;

CPathfinderMgr::~CPathfinderMgr() = default;

void CPathfinderMgr::SetTerrainSource(TerrainSource source) { _terrain_source = std::move(source); }

void CPathfinderMgr::Update() {
    const std::wstring name = _walk_tilelayer_name.getCurVal(true);
    const ReferenceObject::UpdateResult result = _walk_area_ref.Update(name);
    if (result == ReferenceObject::UpdateResult::object_with_name_not_found) {
        // Gone from this line on; a rollback before it brings the name back.
        _walk_tilelayer_name.getCurValForWrite().clear();
    }
    if (result == ReferenceObject::UpdateResult::changed || result == ReferenceObject::UpdateResult::object_with_name_not_found) {
        _reported_no_positions.clear();
    }
    const std::wstring current = _walk_tilelayer_name.getCurVal(true);
    if (result == ReferenceObject::UpdateResult::changed && !current.empty() && !setWalkArea(current)) {
        ReportFailedCheck("setWalkArea(_walk_tilelayer_name_new)", __FILE__, __LINE__, "Update", current);
        detail::BreakIfDebugging();
        // The name now designates something that cannot be walked on: holding it would claim a
        // walk area whose tiles are stale. Forgotten as a vanished one is, so this reports once.
        ForgetWalkArea();
    }
    if (_walk_area_ref && _walk_area_ref.get()->GetType() == NType::tilemap_layer) RebuildOccupancy();
}

void CPathfinderMgr::ForgetWalkArea() {
    if (!_walk_tilelayer_name.getCurVal(true).empty()) _walk_tilelayer_name.getCurValForWrite().clear();
    _walk_area_ref.Update(std::wstring());
    _reported_no_positions.clear();
}

bool CPathfinderMgr::HasWalkAreaObj() {
    Update();
    return static_cast<bool>(_walk_area_ref);
}

NObj* CPathfinderMgr::GetWalkAreaObj() {
    NObj* obj = _walk_area_ref.get();
    KMR_CHECK(obj != nullptr);
    return obj;
}

bool CPathfinderMgr::setWalkArea(const std::wstring& written) {
    // The object's own name: the reference compares names exactly.
    const std::wstring name = NHelper::StripQuotes(written);
    const NObjPtr obj = getObjWithName(name);
    const NType type = obj ? obj->GetType() : NType::undefined;
    if (type == NType::model) return setWalkArea_Model(name);
    if (type != NType::tilemap_layer) {
        KMR_LOG_ERROR(L"could not find obj: {} that can be a walkable area (tile layer)", name);
        return false;
    }

    // The layer found, not one of the same name still held from a scene that was replaced: that
    // one stays alive outside the tree, and its parent may already be gone.
    if (_walk_area_ref.get() != obj.get()) _walk_area_ref.Reset();
    const ReferenceObject::UpdateResult update_result = _walk_area_ref.Update(name);
    if (update_result == ReferenceObject::UpdateResult::object_with_name_not_found) {
        KMR_CHECK(update_result != ReferenceObject::UpdateResult::object_with_name_not_found);
        return false;
    }
    auto* layer = dynamic_cast<NTilelayer*>(_walk_area_ref.get());
    CTilemapBuffer* buffer = layer ? layer->Buffer() : nullptr;
    _walkable_tiles.clear();
    if (buffer) {
        _map_width_tiles = std::max(buffer->GetWidth(), 0);
        _map_height_tiles = std::max(buffer->GetHeight(), 0);
        _tile_width_px = buffer->GetTileWidth();
        _tile_height_px = buffer->GetTileHeight();
        const std::vector<std::int32_t>& cells = buffer->GetLayerInfo(layer->GetLayerName()).cells;
        // Cells beyond the map's size are no tiles; missing ones are not walkable.
        _walkable_tiles.assign(TileIndex(0, _map_height_tiles), 0);
        const std::size_t count = std::min(cells.size(), _walkable_tiles.size());
        for (std::size_t i = 0; i < count; ++i) _walkable_tiles[i] = cells[i] != 0 ? 1 : 0;
    }
    MarkOccupied();
    _reported_no_positions.clear();
    if (_walk_tilelayer_name.getCurVal(true) != name) _walk_tilelayer_name.getCurValForWrite() = name;
    return true;
}

void CPathfinderMgr::clearWalkArea() {
    _walk_tilelayer_name.getCurValForWrite().clear();
    _walk_area_ref.Update(std::wstring());
    _reported_no_positions.clear();
}

std::optional<CoreMath::Vector2<int>> CPathfinderMgr::GetTileCenterPixel(int x, int y) {
    if (!_walk_area_ref) {
        KMR_LOG_ERROR(L"attempting to get pixel info from walkarea, without walkarea object");
        return std::nullopt;
    }
    const auto centre = [](int tile, std::int32_t size) {
        const auto product = static_cast<float>(static_cast<std::int64_t>(tile) * size);
        return TruncatedPixel(product + static_cast<float>(size) * 0.5f);
    };
    return CoreMath::Vector2<int>(centre(x, _tile_width_px), centre(y, _tile_height_px));
}

std::optional<CoreMath::Vector3<float>> CPathfinderMgr::GetTileWorldPos(int x, int y) {
    const std::optional<CoreMath::Vector2<int>> pixel = GetTileCenterPixel(x, y);
    if (!pixel) return std::nullopt;
    glm::vec4 point(static_cast<float>(pixel->x()), static_cast<float>(pixel->y()), 0.0f, 1.0f);
    CTransform* transform = _walk_area_ref.get()->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CTransform>();
    if (transform) point = transform->GetWorldMatrix() * point;
    if (point.w != 0.0f) point /= point.w;
    return CoreMath::Vector3<float>(point.x, point.y, point.z);
}

bool CPathfinderMgr::IsTileWalkable(int x, int y) const {
    if (!InsideMap(x, y)) return false;
    const std::size_t index = TileIndex(x, y);
    return index < _walkable_tiles.size() && _walkable_tiles[index] != 0;
}

bool CPathfinderMgr::IsTileOccupied(int x, int y) const {
    if (!InsideMap(x, y)) return false;
    const std::size_t index = TileIndex(x, y);
    return index < _occupied_grid.size() && _occupied_grid[index] != 0;
}

std::deque<CoreMath::Vector2<int>> CPathfinderMgr::FindTilePath(CoreMath::Vector2<int> start,
                                                                 CoreMath::Vector2<int> target) const {
    return FindTilePath(start, target, {});
}

std::deque<CoreMath::Vector2<int>> CPathfinderMgr::FindTilePath(CoreMath::Vector2<int> start, CoreMath::Vector2<int> target,
                                                                 const std::vector<CoreMath::Vector2<int>>& own) const {
    if (start == target) return {start};
    const bool along_x = target.x() != start.x();
    if (along_x && target.y() != start.y()) return {};
    const std::int64_t to = along_x ? target.x() : target.y();
    const std::int64_t extent = along_x ? _map_width_tiles : _map_height_tiles;
    if (to < 0 || to >= extent) return {};

    std::deque<CoreMath::Vector2<int>> path{start};
    const std::int64_t from = along_x ? start.x() : start.y();
    const std::int64_t step = to > from ? 1 : -1;
    for (std::int64_t at = from + step;; at += step) {
        // Both coordinates are bounded: a start outside the map must not reach a tile inside it
        // whose index happens to match.
        const int coordinate = static_cast<int>(std::clamp<std::int64_t>(at, -1, extent));
        const CoreMath::Vector2<int> tile = along_x ? CoreMath::Vector2<int>(coordinate, start.y())
                                                    : CoreMath::Vector2<int>(start.x(), coordinate);
        if (!IsTileWalkable(tile.x(), tile.y())) return {};
        if (IsTileOccupied(tile.x(), tile.y()) && std::find(own.begin(), own.end(), tile) == own.end()) return {};
        path.push_back(tile);
        if (at == to) break;
    }
    return path;
}

void CPathfinderMgr::RebuildOccupancy() {
    _occupied_tiles.clear();
    for (const NObjPtr& obj : getObjsWithTypes(NTypeSet{NType::tilemap_cg, NType::tilemap_char})) {
        const CTileConfiguration* tiles = obj->GetAbstractState(NStateGetMethod::CURRENT).PeekComponent<CTileConfiguration>();
        if (!tiles) continue;
        _occupied_tiles.push_back(tiles->current_tile_x_y);
        // The next tile the walker steps to, not its destination.
        if (!tiles->destination_route.empty()) _occupied_tiles.push_back(tiles->destination_route.front());
    }
    MarkOccupied();
}

void CPathfinderMgr::MarkOccupied() {
    _occupied_grid.assign(TileIndex(0, _map_height_tiles), 0);
    for (const CoreMath::Vector2<int>& tile : _occupied_tiles) {
        if (InsideMap(tile.x(), tile.y())) _occupied_grid[TileIndex(tile.x(), tile.y())] = 1;
    }
}

bool CPathfinderMgr::SaveToData(pugi::xml_node root) {
    pugi::xml_node node = root.append_child("CPathfinderMgr");
    node.append_attribute("_walk_tilelayer_name") = NHelper::WStringToUtf8(_walk_tilelayer_name.getCurVal(true)).c_str();
    return true;
}

bool CPathfinderMgr::CreateFromData(pugi::xml_node root) {
    const pugi::xml_node node = root.child("CPathfinderMgr");
    if (!node) {
        ReportFailedCheck("node", __FILE__, __LINE__, "CreateFromData", std::string());
        detail::BreakIfDebugging();
        return false;
    }
    _walk_tilelayer_name.getCurValForWrite() = NHelper::Utf8ToWString(node.attribute("_walk_tilelayer_name").as_string());
    // The next Update resolves the name against the rebuilt objects.
    _walk_area_ref.Reset();
    _reported_no_positions.clear();
    return true;
}

} // namespace kmr
