#pragma once
// NTilemap and NTilelayer: a tile map in the scene is a map object with one layer object per tile
// layer of the map file as its children. Each layer draws its own layer from the map's shared
// buffer; the map object draws nothing and only groups, moves and fades its layers.
//
//   auto map = NTilemap::Create(L"town", L"town.json", 10);  // town_ground at z 0, town_walls 10, ...
//
// The buffer and the layer name are plain members: a rollback changes the state records only.
// Engine thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Filepath.h"
#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class CTilemapBuffer;

class sTilemap : public NState_Abstract {
public:
    // CPlayable (playing), CTweenCtrl, CRenderable, CColour and CTransform after the node and
    // location every record has.
    sTilemap();
};

class sTilelayer : public NState_Abstract {
public:
    // The same components as sTilemap, in the same order.
    sTilelayer();
};

class NTilemap : public StateObj<sTilemap> {
public:
    explicit NTilemap(std::wstring name);
    ~NTilemap() override;

    // The map of `file` (as the script line expanded it, under "Maps/" unless it starts with
    // "/") with one child layer per tile layer, named name + "_" + the layer's name; the k-th
    // layer lies at script z k × zStep and every layer, like the map, has the map's size in
    // pixels, anchored at its centre. Null when the map cannot be read (already logged).
    static std::shared_ptr<NTilemap> Create(std::wstring name, const std::wstring& file, std::int32_t zStep);
    // From a saved "obj" element: the common part only; the layers come back as saved objects of
    // their own, so no buffer is read here. Null after a failed check.
    static std::shared_ptr<NTilemap> CreateFromData(pugi::xml_node obj_node);

    void Update() override;
    // The layers draw; the map itself has no picture.
    void Draw() override {}
    // The common part only.
    void SaveToData(pugi::xml_node obj) override;

    // The map read by Create; empty in a map rebuilt from a save.
    const std::shared_ptr<CTilemapBuffer>& GetBuffer() const { return _buffer; }

private:
    std::shared_ptr<CTilemapBuffer> _buffer;
};

class NTilelayer : public StateObj<sTilelayer> {
public:
    NTilelayer(std::wstring name, std::wstring layerName);
    ~NTilelayer() override;

    // A layer showing `layerName` of the map at the project path `mapPath`; null when the map
    // cannot be read (already logged).
    static std::shared_ptr<NTilelayer> Create(std::wstring name, const NFilepath& mapPath, std::wstring layerName);
    // From a saved "obj" element: the map is read again from its saved project path, which must
    // stay inside the project. Null after a failed check.
    static std::shared_ptr<NTilelayer> CreateFromData(pugi::xml_node obj_node);

    // The whole map this layer draws from; a failed check and null without one.
    CTilemapBuffer* Buffer();
    const std::wstring& GetLayerName() const { return _layer_name; }

    void Update() override;
    void Draw() override;
    // A walk layer that goes takes the walk area with it (from this line on).
    void OnTerminate() override;
    // The common part and "properties" with the map's project path and the layer's name.
    void SaveToData(pugi::xml_node obj) override;

private:
    std::wstring _layer_name;
    std::shared_ptr<CTilemapBuffer> _buffer;
};

} // namespace kmr
