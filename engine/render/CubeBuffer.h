#pragma once
// CCubeBuffer: draws a sky box, the inside of a cube of corners at +-1 showing a cube map,
// placed by the object's transform under the sky-box camera (the camera's turn without its
// move, so the box never comes nearer) and tinted by the object's colour. The owner keeps it
// outside its versioned state; its mesh and program are built on the first draw, one per buffer.
// Engine thread only, inside the render pass.

#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>

#include "foundation/Colour.h"
#include "scene/Component.h"

namespace kmr {

class NObj;
class NShader_SpriteImpl;
class TextureCube;
namespace platform::gl {
class CubeMapTexture;
class Mesh;
} // namespace platform::gl

class CubeBufferShaderImpl;

// The camera relationship of the sky box: the 3D camera's turn and perspective only.
inline constexpr int kSkyboxCameraRelationship = 6;

class CCubeBufferImpl {
public:
    // Builds the 36-vertex cube and the program (the program may fail: then nothing is drawn).
    CCubeBufferImpl();
    ~CCubeBufferImpl();

    // Colour channels 0..255. Nothing is drawn at alpha 0 or below, but the debug wire box is.
    // `programs` is unused: a sky box has no effects.
    void Render(const glm::mat4& transformation, platform::gl::CubeMapTexture* texture,
                const CoreMath::Colour& colour, const std::vector<NShader_SpriteImpl*>& programs);

    // The cube's vertices, x y z per vertex, two triangles per face.
    static const std::vector<float>& Vertices();

private:
    std::shared_ptr<platform::gl::Mesh> _mesh;
    std::shared_ptr<CubeBufferShaderImpl> _program;
};

class CCubeBuffer : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::CubeBuffer;

    CCubeBuffer();
    ~CCubeBuffer() override;
    // A sky box never clones its buffer: null.
    std::unique_ptr<CComponent> Clone() const override;

    // Draws the object (its transform, its colour) with the cube map of `texture`.
    void Render(NObj& obj, TextureCube& texture);

    // Null until the first draw.
    const std::shared_ptr<CCubeBufferImpl>& GetImpl() const { return _impl; }

private:
    std::shared_ptr<CCubeBufferImpl> _impl;
};

} // namespace kmr
