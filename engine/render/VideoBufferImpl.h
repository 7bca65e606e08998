#pragma once
// The GPU half of a movie: the three plane textures its pictures land in, and the quad that
// draws them through Shader_VideoBuffer. The movie's video buffer (media) owns one of each
// (VideoBufferImpl is its BufferImpl); the decoding and the sound stay with it.
//
//   VideoPlaneTextures planes;   planes.Create({w, h});          // once, at open
//   planes.Upload(picture);                                      // only for a new picture
//   VideoBufferImpl quad(w, h, false, true);  quad.Render(draw, planes, {w, h});
//
// Engine thread only, with an OpenGL ES 3.0 context current.

#include <array>
#include <cstdint>
#include <memory>

#include <glm/mat4x4.hpp>

#include "foundation/BlendMode.h"
#include "foundation/Colour.h"
#include "platform/geometry.h"
#include "platform/glmesh.h"
#include "platform/gltexture.h"
#include "render/ShaderVideoBuffer.h"

namespace kmr::platform {
struct VideoPicture;
}

namespace kmr {

// Three R8 textures at the picture's visible plane sizes (Y full, Cb and Cr half, rounded up),
// made once; their memory is counted once, while they live.
class VideoPlaneTextures {
public:
    VideoPlaneTextures() = default;
    VideoPlaneTextures(const VideoPlaneTextures&) = delete;
    VideoPlaneTextures& operator=(const VideoPlaneTextures&) = delete;
    ~VideoPlaneTextures();

    // False for a size that is not positive or too large for the context; a second call is
    // refused too.
    bool Create(platform::Vector2i picture_size);
    bool IsCreated() const { return _bytes > 0; }
    // Writes the picture's planes over the old ones in place. False (nothing written) for a
    // picture of another size.
    bool Upload(const platform::VideoPicture& picture);
    // Y, Cb, Cr to units 0, 1, 2.
    void Bind() const;

    std::uint64_t GetTrackedBytes() const { return _bytes; }
    int GetUploadCount() const { return _uploads; }
    const platform::gl::Texture2D& GetPlane(int index) const { return _planes[static_cast<std::size_t>(index)]; }

private:
    std::array<platform::gl::Texture2D, 3> _planes;
    platform::Vector2i _size;
    std::uint64_t _bytes = 0;
    int _uploads = 0;
};

// What one draw of the quad needs of the movie object.
struct VideoDraw {
    glm::mat4 matrix{1.0f};                     // world-view-projection
    CoreMath::Colour colour{1.0f, 1.0f, 1.0f, 1.0f}; // 0..1
    BlendMode blend_mode = kBlendModeNormal;
    VideoChromaKey key;
};

class VideoBufferImpl {
public:
    // The quad spans (0, 0) to (width, height) in object units; mirror_u runs u from 1 to 0,
    // top_down_v puts the picture's first row at y = 0. `program` lets a test hand in its own
    // program; by default the buffer builds Shader_VideoBuffer.
    VideoBufferImpl(float width, float height, bool mirror_u, bool top_down_v,
                    std::unique_ptr<Shader_VideoBuffer> program = nullptr);

    // False when the program did not build; GetProgramLog() holds the driver's words.
    bool IsUsable() const;
    std::string GetProgramLog() const;

    // With colour alpha above 0: the blend mode, the picture through the program, the blend mode
    // back to the render manager's and one draw counted. Always: the wire box offered to the
    // bounding-box view.
    void Render(const VideoDraw& draw, const VideoPlaneTextures& planes, platform::Vector2i picture_size);

    static constexpr CoreMath::Colour kWireBoxColour{220.0f, 220.0f, 220.0f, 255.0f};

private:
    float _width;
    float _height;
    bool _mirror_u;
    bool _top_down_v;
    platform::gl::Mesh _mesh{platform::gl::MeshPrimitive::TriangleStrip};
    std::unique_ptr<Shader_VideoBuffer> _shader;
};

} // namespace kmr
