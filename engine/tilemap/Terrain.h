#pragma once
// Walking on a 3D model instead of a tile layer. CTerrain marks an object that keeps to the
// model walk area: once per drawn frame it hands its owner to the path finder, which sets it on
// the surface. NTerrain::Create is where the surface of a model file would come from; it yields
// no vertex data yet, so a model never becomes a walk area through it.
// Engine thread only.

#include <map>
#include <memory>
#include <set>

#include "scene/Component.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class NFilepath;

namespace NTerrain {

// x → z → the heights of the walkable surface points of that column, in the model's own space.
using VertexData = std::map<float, std::map<float, std::set<float>>>;

struct Result {
    VertexData vertices;
    bool success = false;
};

// Checks that the model file (a project path, as the model buffer holds it) can be fetched; logs
// "[NTerrain::Create] loadFromStream FAILED. filepath:{}" when it cannot. Never successful: no
// vertices are read.
Result Create(const NFilepath& path);

} // namespace NTerrain

class CTerrain : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::Terrain;

    // Only the draw's last phase: the tick's other walks skip it.
    CTerrain() : CComponent(kOrdinal, kPhaseLast) {}
    explicit CTerrain(float heightOffset) : CComponent(kOrdinal, kPhaseLast), _heightOffset(heightOffset) {}
    CTerrain(const CTerrain& other) = default;

    std::unique_ptr<CComponent> Clone() const override;
    // "CTerrain" with "_heightOffset": a loaded object keeps its height above the surface.
    void SaveToData(pugi::xml_node components) override;
    // Hands the owner to the path finder (CPathfinderMgr::update_transform).
    void Update_Last() override;

    // Null after the failed check "false" for an element of another name; a missing offset is 0.
    static std::unique_ptr<CTerrain> CreateFromData(pugi::xml_node component_node);

    // The height of the object's reference point above the walk surface.
    float _heightOffset = 0.0f;
};

// Makes saved "CTerrain" elements loadable; the object factory calls it before a load.
void RegisterTerrainLoader();

} // namespace kmr
