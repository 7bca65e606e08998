#pragma once
// CSpriteBuffer: draws an image-like object as the shared unit quad scaled to its current frame,
// placed by its transform through the camera, tinted by its colour, blended with its blend mode,
// masked by its CMask, cross-faded during an image transition, or passed through the programs
// of its shader effects. Objects keep it outside their versioned state and create it on their
// first draw (or in their constructor); it never rolls back and is never saved.
//
// Effects are advanced by the object's update only; a draw writes their current values into
// their programs (UpdateShaderVars) and advances nothing. Engine thread only, inside the render
// pass.

#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>

#include "foundation/Colour.h"
#include "scene/Component.h"

namespace kmr {

class CSpriteBufferImpl;
class NObj;
class NShader_SpriteImpl;
class NState_Abstract;

// Effect programs in the order of the object's shader stack (not owned).
using SpritePrograms = std::vector<NShader_SpriteImpl*>;

class CSpriteBuffer : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::SpriteBuffer;

    CSpriteBuffer();
    // Copies share the quad.
    CSpriteBuffer(const CSpriteBuffer& other);
    ~CSpriteBuffer() override;
    std::unique_ptr<CComponent> Clone() const override;

    // Draws the object with the programs of its own shader stack.
    void Render(NObj& obj);
    // Draws the object with these programs instead of its shader stack.
    void RenderWithPrograms(NObj& obj, const SpritePrograms& programs);
    void RenderActual(NObj& obj, const SpritePrograms& programs);

    // The shared quad; null until the first draw.
    const std::shared_ptr<CSpriteBufferImpl>& GetImpl() const { return _impl; }

private:
    std::shared_ptr<CSpriteBufferImpl> _impl;
};

// The world-view-projection of the state's transform under the camera relationship of its
// CRenderable (0 without one). The state must hold a transform and the camera manager exist.
glm::mat4 StateWVPMatrix(NState_Abstract& state);

// The matrix that maps the quad's (u, v, 1) onto a frame's part of its texture.
glm::mat3 FrameTextureMatrix(float x, float y, float width, float height);

} // namespace kmr
