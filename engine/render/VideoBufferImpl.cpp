/*
 * Keeps a movie's picture in three single-channel textures and draws it as one textured quad.
 * Create allocates the planes once, Upload overwrites them for each new picture, and Render binds
 * them and draws the quad through the shader program. The planes and the quad share no state: the
 * caller passes the textures and the picture size into Render. Create has to succeed before Upload
 * accepts anything, and the GL objects need a current context.
 */
#include "render/VideoBufferImpl.h"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/image.h"
#include "platform/video.h"
#include "render/GlMatrix.h"
#include "render/RenderMgr.h"
#include "render/RendererStatus.h"
#include "render/ResourceRelease.h"

namespace kmr {

namespace {

// Index 0 is the full-size Y plane, the others are the halved colour planes. Adding 1 before
// dividing rounds odd sides up: a 5x3 picture has 3x2 colour planes, so that its last column and
// row keep a colour sample.
platform::Vector2i VideoPlaneSize(platform::Vector2i picture_size, int index) {
    if (index == 0) return picture_size;
    return {(picture_size.x + 1) / 2, (picture_size.y + 1) / 2};
}

} // namespace

// The byte count is non-zero only after a complete Create, so this takes back exactly what was
// added there.
VideoPlaneTextures::~VideoPlaneTextures() {
    if (_bytes > 0) RemoveTrackedMemory(_bytes);
}

bool VideoPlaneTextures::Create(platform::Vector2i picture_size) {
    if (IsCreated() || picture_size.x <= 0 || picture_size.y <= 0) return false;
    std::uint64_t bytes = 0;
    for (int i = 0; i < 3; ++i) {
        const platform::Vector2i size = VideoPlaneSize(picture_size, i);
        platform::gl::Texture2D& plane = _planes[static_cast<std::size_t>(i)];
        // The picture program reads each plane's red channel alone.
        if (!plane.setStorage(platform::PixelFormat::R8, size, platform::gl::GreyUse::RedOnly)) return false;
        plane.setMinificationFilter(platform::gl::SamplerFilter::Linear)
            .setMagnificationFilter(platform::gl::SamplerFilter::Linear);
        bytes += static_cast<std::uint64_t>(size.x) * static_cast<std::uint64_t>(size.y);
    }
    // Set only once all three planes have storage: a failure above leaves the byte count at 0, and
    // IsCreated() stays false. A 5x3 picture counts 15 + 6 + 6 = 27 bytes.
    _size = picture_size;
    _bytes = bytes;
    AddTrackedMemoryPosted(_bytes);
    return true;
}

bool VideoPlaneTextures::Upload(const platform::VideoPicture& picture) {
    if (!IsCreated() || picture.width != _size.x || picture.height != _size.y) return false;
    const platform::VideoPlane* planes[3] = {&picture.y, &picture.cb, &picture.cr};
    // All planes are checked before the first write, so that a mismatch in the last one can't
    // leave new brightness mixed with old colour.
    for (int i = 0; i < 3; ++i) {
        const platform::VideoPlane& plane = *planes[i];
        const platform::Vector2i size = VideoPlaneSize(_size, i);
        if (plane.width != size.x || plane.height != size.y || !plane.data) return false;
    }
    for (int i = 0; i < 3; ++i) {
        const platform::VideoPlane& plane = *planes[i];
        // The copy takes width * height bytes in one run, so a plane's rows must lie back to back
        // without padding.
        const auto count = static_cast<std::size_t>(plane.width) * static_cast<std::size_t>(plane.height);
        // The picture's rows go up top row first: row 0 of the texture is the picture's top row,
        // which the quad shows at y = 0.
        const platform::Image image(platform::PixelFormat::R8, {plane.width, plane.height},
                                    std::vector<std::uint8_t>(plane.data, plane.data + count), 1);
        if (!_planes[static_cast<std::size_t>(i)].setSubImage({0, 0}, image)) return false;
    }
    ++_uploads;
    return true;
}

void VideoPlaneTextures::Bind() const {
    // The order is that of the plane array in Upload: Y, Cb, Cr.
    _planes[0].bind(Shader_VideoBuffer::kYUnit);
    _planes[1].bind(Shader_VideoBuffer::kCbUnit);
    _planes[2].bind(Shader_VideoBuffer::kCrUnit);
}

VideoBufferImpl::VideoBufferImpl(float width, float height, bool mirror_u, bool top_down_v,
                                 std::unique_ptr<Shader_VideoBuffer> program)
    : _width(width), _height(height), _mirror_u(mirror_u), _top_down_v(top_down_v), _shader(std::move(program)) {
    if (!_shader) _shader = std::make_unique<Shader_VideoBuffer>();
    // With mirror_u false and top_down_v true, u runs 0 to 1 from left to right and v runs 0 to 1
    // from y = 0 to y = height. Each flag only swaps the two ends of its axis.
    const float u_left = _mirror_u ? 1.0f : 0.0f;
    const float u_right = 1.0f - u_left;
    const float v_top = _top_down_v ? 0.0f : 1.0f;
    const float v_bottom = 1.0f - v_top;
    const float vertices[] = {
        0.0f,   0.0f,    0.0f, u_left,  v_top,    //
        0.0f,   _height, 0.0f, u_left,  v_bottom, //
        _width, 0.0f,    0.0f, u_right, v_top,    //
        _width, _height, 0.0f, u_right, v_bottom,
    };
    platform::gl::Buffer buffer;
    buffer.setData(std::span<const float>(vertices), platform::gl::BufferUsage::StaticDraw);
    _mesh.addVertexBuffer(std::move(buffer), 3, true).setCount(4);
}

bool VideoBufferImpl::IsUsable() const { return _shader && _shader->ok(); }

std::string VideoBufferImpl::GetProgramLog() const { return _shader ? _shader->log() : std::string(); }

void VideoBufferImpl::Render(const VideoDraw& draw, const VideoPlaneTextures& planes, platform::Vector2i picture_size) {
    CRenderMgr& render = CRenderMgr::GetInstance();
    // A fully transparent movie or a failed program skips the draw and its count, but the wire box
    // below is still offered.
    if (draw.colour.a > 0.0f && IsUsable()) {
        CheckRendererStatus(__FILE__, __LINE__);
        render.SetBlendMode(draw.blend_mode);
        planes.Bind();
        _shader->setChromaKey(draw.key, picture_size)
            .setColour({draw.colour.r, draw.colour.g, draw.colour.b, draw.colour.a})
            .setTransformationProjectionMatrix(ToGlMat4(draw.matrix));
        _mesh.draw(*_shader);
        render.SetBlendMode(render.GetBlendMode());
        render._render_count += 1;
        CheckRendererStatus(__FILE__, __LINE__);
    }
    // The unit box (-0.5 .. 0.5) moved onto the quad.
    render.DrawWireBox(draw.matrix * glm::scale(glm::mat4(1.0f), glm::vec3(_width, _height, 0.0f)) *
                           glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.5f, 0.0f)),
                       kWireBoxColour, false);
}

} // namespace kmr
