#pragma once
// CSpriteBufferImpl: the quad mesh of a sprite, a triangle strip with its origin at the corner
// (0, 0). Every sprite shares the pool's unflipped 1 x 1 quad and takes its size from the
// transform. Without flips v = 1 - y / height, so the edge y = 0 shows the image's top row.
// Engine thread only.

#include <array>
#include <memory>

#include <glm/mat4x4.hpp>

#include "foundation/BlendMode.h"
#include "foundation/Colour.h"
#include "platform/glprogram.h"
#include "render/SpriteBuffer.h"

namespace kmr::platform::gl {
class Mesh;
class Texture2D;
} // namespace kmr::platform::gl

namespace kmr {

class CSpriteAnimationCtrl;
class NState_Abstract;
struct TextureInfo;

class CSpriteBufferImpl {
public:
    CSpriteBufferImpl(float width, float height, bool flip_horizontally, bool flip_vertically);
    ~CSpriteBufferImpl();
    CSpriteBufferImpl(const CSpriteBufferImpl&) = delete;
    CSpriteBufferImpl& operator=(const CSpriteBufferImpl&) = delete;

    // Draws the quad for the object state: `transformation` is its world-view-projection already
    // scaled to the frame size, `colour` 0..255. With alpha 0 nothing is drawn, counted or
    // blended; the debug wire box is drawn either way.
    void Render(NState_Abstract& state, const glm::mat4& transformation, const CoreMath::Colour& colour,
                const SpritePrograms& programs);

    float GetWidth() const { return _width; }
    float GetHeight() const { return _height; }
    platform::gl::Mesh& GetMesh() { return *_mesh; }

    // The four vertices in strip order, five floats each (x, y, z, u, v).
    static std::array<float, 20> BuildVertices(float width, float height, bool flip_horizontally,
                                               bool flip_vertically);

private:
    void DrawFrame(NState_Abstract& state, const glm::mat4& transformation, const CoreMath::Colour& colour,
                   const SpritePrograms& programs);
    // The built-in program: cross-fade, alpha transition, mask.
    void DrawPlain(NState_Abstract& state, CSpriteAnimationCtrl& picture, const TextureInfo& first,
                   platform::gl::Texture2D& first_gl, const glm::mat4& transformation,
                   const platform::gl::Vec4& colour);
    void DrawThroughPrograms(const TextureInfo& first, platform::gl::Texture2D& first_gl,
                             const glm::mat4& transformation, const platform::gl::Vec4& colour,
                             const SpritePrograms& programs, const BlendMode& blend_mode);

    float _width;
    float _height;
    std::shared_ptr<platform::gl::Mesh> _mesh;
};

} // namespace kmr
