#pragma once
// CSpriteBufferImpl: the quad mesh of a sprite, a triangle strip with its origin at the corner
// (0, 0). Every sprite shares the pool's unflipped 1 x 1 quad and takes its size from the
// transform. Without flips v = 1 - y / height, so the edge y = 0 shows the image's top row.
// Engine thread only.

#include <array>
#include <memory>

namespace kmr::platform::gl {
class Mesh;
}

namespace kmr {

class CSpriteBufferImpl {
public:
    CSpriteBufferImpl(float width, float height, bool flip_horizontally, bool flip_vertically);
    ~CSpriteBufferImpl();
    CSpriteBufferImpl(const CSpriteBufferImpl&) = delete;
    CSpriteBufferImpl& operator=(const CSpriteBufferImpl&) = delete;

    float GetWidth() const { return _width; }
    float GetHeight() const { return _height; }
    platform::gl::Mesh& GetMesh() { return *_mesh; }

    // The four vertices in strip order, five floats each (x, y, z, u, v).
    static std::array<float, 20> BuildVertices(float width, float height, bool flip_horizontally,
                                               bool flip_vertically);

private:
    float _width;
    float _height;
    bool _flip_horizontally;
    bool _flip_vertically;
    std::shared_ptr<platform::gl::Mesh> _mesh;
};

} // namespace kmr
