#pragma once
// NFlowCG: a flowing image. Its picture scrolls endlessly inside the picture's own rectangle
// along x or y: the quad stays where the transform puts it, and the texture lookup is shifted by
// an offset that grows with time and wraps at the picture's size. The offset advances in place
// in the latest state version (a rollback does not move the flow back), and stops while the
// object is paused. Engine thread only.

#include <memory>
#include <string>

#include "foundation/Vector2.h"
#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class CSpriteBuffer;
class NShader_FlowCGImpl;

class sFlowCG : public NState_Abstract {
public:
    // The picture components (AddPictureComponents) and nothing more.
    sFlowCG();

    bool direction = false;                    // false: along x; true: along y
    float move_units_per_second = 0.0f;        // texture pixels per second, signed
    CoreMath::Vector2<float> offset_px{0, 0};  // the current offset in texture pixels
};

class NFlowCG : public StateObj<sFlowCG> {
public:
    explicit NFlowCG(std::wstring name);
    ~NFlowCG() override;

    // `filepath`: an image under "Images/" or an animation name, optionally quoted, as its
    // command expanded it (braces in it are part of the file name). Null when
    // it cannot be loaded (the loader has logged why).
    static std::shared_ptr<NFlowCG> Create(std::wstring name, const std::wstring& filepath);
    static std::shared_ptr<NFlowCG> CreateFromData(pugi::xml_node obj_node);

    void Update() override;
    void Draw() override;
    void SaveToData(pugi::xml_node obj) override;

    // Moves the flow by one tick of `delta_ms` (no step for a tick of no length, or while
    // paused). Update calls it with the engine's update delta.
    void AdvanceFlow(double delta_ms);
    // The lookup shift the draw gives the program, in fractions of the picture.
    CoreMath::Vector2<float> GetUVOffset();

private:
    std::shared_ptr<CSpriteBuffer> _sprite_buffer;
    std::shared_ptr<NShader_FlowCGImpl> _shader;
};

} // namespace kmr
