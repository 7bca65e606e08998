#pragma once
// NNineCG: a nine-slice image. Two vertical and two horizontal cuts divide the picture into
// corners, edges and a centre; drawn at a larger size, the corners keep their pixels while the
// edges and the centre stretch (stretch type 0) or repeat (1: whole copies, the size enlarged to
// fit; 2: a rounded number of copies fitted to the size). The slicing happens in its own
// program, built once from the state at creation or load. It can be masked. Engine thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Vector2.h"
#include "render/NineSliceUniforms.h"
#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class CSpriteBuffer;
class NShader_NineCGImpl;

class sNineCG : public NState_Abstract {
public:
    // The picture components (AddPictureComponents) and nothing more.
    sNineCG();

    std::int32_t stretch_type = 0;
    CoreMath::Vector2<int> start_size{0, 0};  // drawn size in pixels
    CoreMath::Vector2<int> cut_x{0, 0};       // left and right cut, pixels from the left edge
    CoreMath::Vector2<int> cut_y{0, 0};       // upper and lower cut, pixels from the top edge
};

class NNineCG : public StateObj<sNineCG> {
public:
    explicit NNineCG(std::wstring name);
    ~NNineCG() override;

    // Null after "invalid input" (cuts not 0 < first < second <= picture size), after
    // "start_size: {} cannot be less than texture_size: {}", when the picture cannot be loaded
    // or when the program does not build. `filepath` is used as its command expanded it.
    static std::shared_ptr<NNineCG> Create(std::wstring name, std::int32_t stretch_type, const std::wstring& filepath,
                                           CoreMath::Vector2<int> cut_x, CoreMath::Vector2<int> cut_y,
                                           CoreMath::Vector2<int> start_size);
    // Saved values are checked as Create checks them: a save cannot bring in cuts that would
    // divide by zero in the program.
    static std::shared_ptr<NNineCG> CreateFromData(pugi::xml_node obj_node);

    // Makes a new program from the current state and replaces the old one. Without a GL context
    // only the uniforms are computed (GetUniforms). False when the program does not build.
    bool BuildShader();

    void Update() override;
    void Draw() override;
    void SaveToData(pugi::xml_node obj) override;

    const NineSliceUniforms& GetUniforms() const { return _uniforms; }
    const std::shared_ptr<NShader_NineCGImpl>& GetShader() const { return _shader; }

private:
    std::shared_ptr<CSpriteBuffer> _sprite_buffer;
    std::shared_ptr<NShader_NineCGImpl> _shader;
    NineSliceUniforms _uniforms;
};

} // namespace kmr
