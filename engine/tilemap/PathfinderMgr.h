#pragma once
// CPathfinderMgr: the walk area. A script names one tile layer as the walk area: its non-empty
// tiles are walkable, tile-bound objects (tile sprites and characters) stand on its tiles, and
// straight walks along a row or a column are granted whole or refused. Naming a 3D model is
// refused for now (no surface data comes from the model file), while objects may already carry
// the CTerrain component meant for it.
//
// Only the walk area's name is script state: it is line-tracked, so rollback and saves bring it
// back, and everything else is rebuilt from the named object by Update.
//
//   CPathfinderMgr& paths = CPathfinderMgr::GetInstance();
//   if (paths.setWalkArea(L"town_ground")) {
//       std::deque<CoreMath::Vector2<int>> route = paths.FindTilePath({0, 0}, {3, 0});
//   }
//
// Engine thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/Singleton.h"
#include "foundation/Vector2.h"
#include "foundation/Vector3.h"
#include "scene/LineTrackVar.h"
#include "scene/ReferenceObject.h"
#include "tilemap/Terrain.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class NModel;
class NObj;

// The tilemap area's seams, registered by the core's start-up: the sort point of tile-bound
// objects, answered from the path finder while one exists (by the transform otherwise).
void RegisterTilemapSeams();
void RemoveTilemapSeams();

class CPathfinderMgr : public CoreUtility::Singleton<CPathfinderMgr> {
public:
    // Where a model's surface comes from: by default NTerrain::Create on the model's file; tests
    // hand in their own.
    using TerrainSource = std::function<NTerrain::Result(NModel& model)>;

    // No walk area.
    CPathfinderMgr();
    virtual ~CPathfinderMgr();

    // Per tick: re-resolves the walk area from its current name (a vanished object, or a name
    // that now designates something that cannot be a walk area, forgets it from this line on)
    // and rebuilds the tiles the tile-bound objects take.
    void Update();
    // Runs Update, then whether a walk area is held.
    bool HasWalkAreaObj();
    // The held object; null after the failed check "obj != nullptr" without one.
    NObj* GetWalkAreaObj();
    // Whether `obj` is the walk area held now (no Update is run).
    bool IsWalkAreaObj(const NObj* obj) const { return obj && _walk_area_ref.get() == obj; }
    // Whether a walk area is held now (no Update is run).
    bool IsWalkAreaHeld() const { return static_cast<bool>(_walk_area_ref); }

    // Makes the named object (as the line expanded it) the walk area: a tile layer, or a model
    // through setWalkArea_Model. False with an error, keeping the walk area, for anything else.
    bool setWalkArea(const std::wstring& name);
    // A model as the walk area (also known as SetWalkAreaFromModel). False, keeping the walk
    // area, unless its file yields surface points.
    bool setWalkArea_Model(const std::wstring& name);
    // Forgets the walk area at the current line.
    void clearWalkArea();

    // The centre pixel of a tile in the walk layer's own pixels (also known as
    // GetWalkAreaPixel); no bounds check. None, with the error "attempting to get pixel info
    // from walkarea, without walkarea object", without a walk area.
    std::optional<CoreMath::Vector2<int>> GetTileCenterPixel(int x, int y);
    // That centre through the walk area's world matrix (stored units); none as above.
    std::optional<CoreMath::Vector3<float>> GetTileWorldPos(int x, int y);

    // The straight walk from start to target along a row or a column: start first, target last,
    // or empty when a tile on the way lies outside the map, is not walkable or is taken. The
    // start is never tested. A target that differs in both coordinates gets an empty path.
    std::deque<CoreMath::Vector2<int>> FindTilePath(CoreMath::Vector2<int> start, CoreMath::Vector2<int> target) const;
    // The same for a walker: the tiles it takes itself (the one it stands on, the next one of a
    // walk under way) do not block it.
    std::deque<CoreMath::Vector2<int>> FindTilePath(CoreMath::Vector2<int> start, CoreMath::Vector2<int> target,
                                                    const std::vector<CoreMath::Vector2<int>>& own) const;

    // Sets an object carrying CTerrain on the model walk area; nothing for a tile layer.
    void update_transform(NObj& obj);

    // "CPathfinderMgr" with the walk area's name, under the save slot's root.
    bool SaveToData(pugi::xml_node root);
    // The name back at the current line; the next Update rebuilds the rest. False after the
    // failed check "node" when the element is missing.
    bool CreateFromData(pugi::xml_node root);

    std::int32_t GetMapWidthTiles() const { return _map_width_tiles; }
    std::int32_t GetMapHeightTiles() const { return _map_height_tiles; }
    std::int32_t GetTileWidthPx() const { return _tile_width_px; }
    std::int32_t GetTileHeightPx() const { return _tile_height_px; }
    // The walk area's current name (empty: none).
    const std::wstring& GetWalkAreaName() { return _walk_tilelayer_name.getCurVal(true); }
    // As of the latest setWalkArea and Update; false outside the map.
    bool IsTileWalkable(int x, int y) const;
    bool IsTileOccupied(int x, int y) const;
    const NTerrain::VertexData& GetWalkPositions() const { return _walk_positions; }

    // An empty source restores the default.
    void SetTerrainSource(TerrainSource source);

private:
    bool InsideMap(int x, int y) const { return x >= 0 && y >= 0 && x < _map_width_tiles && y < _map_height_tiles; }
    std::size_t TileIndex(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(_map_width_tiles) + static_cast<std::size_t>(x);
    }
    void RebuildOccupancy();
    // Marks the recorded occupied tiles on a grid of the current map size.
    void MarkOccupied();
    // The walk area is gone from this line on: empty name, reference released.
    void ForgetWalkArea();

    // One byte per tile of the walk layer, row by row: non-zero when walkable.
    std::vector<std::uint8_t> _walkable_tiles;
    std::int32_t _map_width_tiles = 0;
    std::int32_t _map_height_tiles = 0;
    std::int32_t _tile_width_px = 0;
    std::int32_t _tile_height_px = 0;
    NTerrain::VertexData _walk_positions;
    // Despite its name it also holds a model's name.
    LineTrackVar<std::wstring> _walk_tilelayer_name;
    ReferenceObject _walk_area_ref;
    // The tiles taken at the latest Update, as the objects reported them (also outside the map),
    // and the same marked on the map's grid.
    std::vector<CoreMath::Vector2<int>> _occupied_tiles;
    std::vector<std::uint8_t> _occupied_grid;
    // Objects whose missing surface update_transform reported: once each per walk area, not
    // on every drawn frame.
    std::unordered_set<const NObj*> _reported_no_positions;
    TerrainSource _terrain_source;
};

} // namespace kmr
