#pragma once
// NSkybox: six pictures on the inside of a cube around the 3D scene, turning with the camera but
// never moving with it. The pictures live in one cube map, fixed for the object's life (they do
// not change with the script line); colour and transform roll back like every object's.
// Engine thread only.

#include <array>
#include <memory>
#include <string>

#include "foundation/Filepath.h"
#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class CCubeBuffer;
class TextureCube;

class sSkybox : public NState_Abstract {
public:
    // CTransform, CColour, CPlayable (playing) and CTweenCtrl after the node and location.
    sSkybox();
};

class NSkybox : public StateObj<sSkybox> {
public:
    explicit NSkybox(std::wstring name);
    ~NSkybox() override;

    // Pictures under "Images/" for the faces -Y, +Y, +Z, -Z, -X, +X. Null when one cannot be
    // loaded or differs in size from the first (the cube map has logged why).
    static std::shared_ptr<NSkybox> Create(std::wstring name, const std::wstring& p0, const std::wstring& p1,
                                           const std::wstring& p2, const std::wstring& p3, const std::wstring& p4,
                                           const std::wstring& p5);
    // As Create for project paths used as they stand (a save's), in face order.
    static std::shared_ptr<NSkybox> CreateAtPaths(std::wstring name, const std::array<NFilepath, 6>& paths);
    static std::shared_ptr<NSkybox> CreateFromData(pugi::xml_node obj_node);

    void Update() override;
    void Draw() override;
    void SaveToData(pugi::xml_node obj) override;

    const std::shared_ptr<TextureCube>& GetTextureCube() const { return _cube; }

private:
    std::shared_ptr<TextureCube> _cube;
    std::shared_ptr<CCubeBuffer> _cube_buffer;
};

} // namespace kmr
