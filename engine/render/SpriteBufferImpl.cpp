#include "render/SpriteBufferImpl.h"

#include <cstdint>
#include <span>

#include "platform/glmesh.h"

namespace kmr {

namespace gl = platform::gl;

std::array<float, 20> CSpriteBufferImpl::BuildVertices(float width, float height, bool flip_horizontally,
                                                        bool flip_vertically) {
    const float u0 = flip_horizontally ? 1.0f : 0.0f;
    const float u1 = 1.0f - u0;
    const float v_top = flip_vertically ? 0.0f : 1.0f;  // at y = 0
    const float v_bottom = 1.0f - v_top;                // at y = height
    return {0.0f,  0.0f,   0.0f, u0, v_top,    //
            0.0f,  height, 0.0f, u0, v_bottom, //
            width, 0.0f,   0.0f, u1, v_top,    //
            width, height, 0.0f, u1, v_bottom};
}

CSpriteBufferImpl::CSpriteBufferImpl(float width, float height, bool flip_horizontally, bool flip_vertically)
    : _width(width), _height(height), _flip_horizontally(flip_horizontally), _flip_vertically(flip_vertically),
      _mesh(std::make_shared<gl::Mesh>(gl::MeshPrimitive::TriangleStrip)) {
    const std::array<float, 20> vertices = BuildVertices(width, height, flip_horizontally, flip_vertically);
    gl::Buffer buffer;
    buffer.setData(std::span<const float>(vertices), gl::BufferUsage::StaticDraw);
    _mesh->addVertexBuffer(std::move(buffer), 3, true).setCount(4);
}

CSpriteBufferImpl::~CSpriteBufferImpl() = default;

} // namespace kmr
