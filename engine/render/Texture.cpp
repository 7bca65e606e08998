/*
 * Keeps one image as decoded pixels, as a GL texture or as a stream to decode again, and moves
 * between these forms on demand. Loading fills _data and drops the GL texture; getTextureToRender
 * uploads when there is none and then releases the decoded copy; GetImageData decodes again from
 * _stream. getPixel works on a separate RGBA copy in _pixels, and overlayTexture composes images
 * on the GPU into a texture that replaces this one. Changes in held bytes go through
 * UpdateMemoryCount, and the destructor takes the remaining total off.
 */
#include "render/Texture.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstring>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <span>
#include <string_view>
#include <utility>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/Stream.h"
#include "foundation/StreamLoadMgr.h"
#include "platform/gl.h"
#include "platform/glmesh.h"
#include "platform/glprogram.h"
#include "platform/glframebuffer.h"
#include "platform/gltexture.h"
#include "platform/image.h"
#include "render/GlMatrix.h"
#include "render/RenderMgr.h"
#include "render/RendererStatus.h"
#include "render/ResourceRelease.h"
#include "render/ShaderMgr.h"
#include "render/TextureMgr.h"

namespace kmr {

namespace {

using platform::Image;
using platform::PixelFormat;
namespace gl = platform::gl;

constexpr std::uint8_t kQualitySmooth = 1;

// A counter rather than a flag, so the end of an inner scope does not end the outer one. Being
// thread local, a scope affects only textures fetched on its own thread.
thread_local int t_nearestScopes = 0;

platform::Vector2i ToPlatform(CoreMath::Vector2<int> size) { return {size.x(), size.y()}; }

// The span borrows the string's memory and is valid only while the string lives unchanged.
std::span<const std::uint8_t> BytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Puts back the framebuffers and viewport that were bound when it was made: reading a texture
// back must not move the frame's drawing target.
class FramebufferRestore {
public:
    FramebufferRestore() {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &_draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &_read);
        glGetIntegerv(GL_VIEWPORT, _viewport);
    }
    ~FramebufferRestore() {
        // Draw and read bindings are put back one by one, because they can differ, as they do
        // during the blit in overlayTexture.
        gl::bindDrawFramebuffer(static_cast<GLuint>(_draw));
        gl::bindReadFramebuffer(static_cast<GLuint>(_read));
        gl::setViewport({_viewport[0], _viewport[1]}, {_viewport[2], _viewport[3]});
    }
    FramebufferRestore(const FramebufferRestore&) = delete;
    FramebufferRestore& operator=(const FramebufferRestore&) = delete;

private:
    GLint _draw = 0;
    GLint _read = 0;
    GLint _viewport[4] = {};
};

void SetOverlayBlend(const BlendMode& mode) {
    if (CRenderMgr::Exists()) {
        CRenderMgr::GetInstance().SetBlendMode(mode);
        return;
    }
    // Without a render manager the mode is set on GL directly, with separate factors and equations
    // for colour and alpha.
    gl::setBlending(true);
    gl::setBlendFunctionSeparate(mode.rgbSrcFactor, mode.rgbDstFactor, mode.alphaSrcFactor, mode.alphaDstFactor);
    gl::setBlendEquationSeparate(mode.rgbEquation, mode.alphaEquation);
}

// Null stands for a missing manager as well as a failed fetch. The error is logged here, so
// callers just return.
std::shared_ptr<Texture> FetchOverlayImage(const std::wstring& name) {
    const NFilepath path = MakeExpandedScriptFilepath(L"Images/", name);
    std::shared_ptr<Texture> image =
        CTextureMgr::Exists() ? CTextureMgr::GetInstance().GetResource(path, StreamLifetime::temporary) : nullptr;
    if (!image) KMR_LOG_ERROR(L"[overlayTexture] could not fetch: {}", path.GetFilepath());
    return image;
}

// A unit quad whose top-left corner (0, 0) samples the image's top row.
gl::Mesh MakeOverlayQuad() {
    // Five floats a vertex (x, y, z, u, v): y = 0 has v = 1 and y = 1 has v = 0, the same values
    // as CSpriteBufferImpl::BuildVertices(1, 1, false, false).
    static constexpr float kVertices[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0};
    gl::Buffer buffer;
    buffer.setData(std::span<const float>(kVertices));
    gl::Mesh mesh(gl::MeshPrimitive::TriangleStrip);
    mesh.addVertexBuffer(std::move(buffer), 3, true).setCount(4);
    return mesh;
}

} // namespace

// Only a starting value: while the texture follows the image quality, getTextureToRender compares
// it again on each call.
Texture::Texture() : _smooth(CurrentImageQuality() == kQualitySmooth) {}

Texture::NearestSamplingScope::NearestSamplingScope() { ++t_nearestScopes; }
Texture::NearestSamplingScope::~NearestSamplingScope() { --t_nearestScopes; }

// The byte counts move with the memory and are zeroed in the source. If they were merely copied,
// both destructors would take the same bytes off the tracked total.
Texture::Texture(Texture&& other) noexcept
    : _smooth(other._smooth),
      _follow_image_quality(other._follow_image_quality),
      _red_only(other._red_only),
      _data(std::move(other._data)),
      _pixels(std::move(other._pixels)),
      _texture_size(std::exchange(other._texture_size, {})),
      _gl_texture(std::move(other._gl_texture)),
      _stream(std::move(other._stream)),
      _cpu_bytes(std::exchange(other._cpu_bytes, 0)),
      _gpu_bytes(std::exchange(other._gpu_bytes, 0)) {}

Texture::~Texture() {
    // A texture that never held an image takes off 0 bytes.
    RemoveTrackedMemory(_cpu_bytes + _gpu_bytes);
}

// The steps that can fail come before the first change to a member, so a failed load leaves the
// previous picture in place. On success the stream is kept, which lets GetImageData decode again
// once the upload has released the pixels.
bool Texture::loadFromStream(std::shared_ptr<NStream> stream) {
    if (!stream) return false;
    const std::span<const std::uint8_t> bytes = BytesOf(stream->GetData());
    // Bytes of no known format are no image: the caller reports the load as failed.
    if (platform::detectImageFileType(bytes) == platform::ImageFileType::Unknown) return false;
    std::string reason;
    std::optional<Image> decoded =
        platform::decodeImage(bytes, NHelper::WStringToUtf8(stream->GetPath().GetFilepath()), &reason);
    // A broken file is bad input, not a fault of the engine: an error, not a failed check (whose
    // box is titled fatal although the game goes on).
    if (!decoded) {
        KMR_LOG_ERROR(L"image could not be decoded: {}. filepath: {}", NHelper::Utf8ToWString(reason),
                      stream->GetPath().GetFilepath());
        return false;
    }
    _stream = std::move(stream);
    // The next getTextureToRender has to upload the new picture. Raw pointers it returned earlier
    // must not be used after this, which also runs when GetImageData decodes again.
    _gl_texture.reset();
    SetImageData(std::move(*decoded));
    return true;
}

bool Texture::loadFromData(Image image, bool redOnly) {
    _red_only = redOnly;
    _pixels.clear();
    // clear() alone keeps the capacity, which can be width * height * 4 bytes.
    _pixels.shrink_to_fit();
    _gl_texture.reset();
    // Without a stream this image cannot be decoded again: after the upload its pixels exist only
    // in GL, the case getPixel handles with ReadPixelsBack.
    _stream.reset();
    SetImageData(std::move(image));
    return true;
}

// Returns the decoded copy if it is still held, otherwise decodes the stream again, which also
// drops the GL texture. With no stream, or one that fails to decode, the result is null, so
// callers test it.
const Image* Texture::GetImageData() {
    if (_data) return _data.get();
    KMR_CHECK(_stream);
    // The decoding itself happens inside the check, so the macro has to evaluate its argument for
    // the image to be loaded.
    KMR_CHECK(loadFromStream(_stream));
    KMR_CHECK(_data);
    return _data.get();
}

gl::Texture2D* Texture::getTextureToRender() {
    const bool smooth = t_nearestScopes == 0 && CurrentImageQuality() == kQualitySmooth;
    // Compared on each call, so a changed image quality or a nearest scope reaches textures that
    // are already uploaded. Only the filters change, not the pixels, and the first call after the
    // scope has ended sets them back.
    if (_follow_image_quality && smooth != _smooth) {
        _smooth = smooth;
        if (_gl_texture) ApplyFilters();
    }
    if (_gl_texture) return _gl_texture.get();

    const Image* image = GetImageData();
    if (!image) return nullptr;
    auto texture = std::make_shared<gl::Texture2D>();
    const gl::GreyUse use = _red_only ? gl::GreyUse::RedOnly : gl::GreyUse::Grey;
    // Storage has to exist before pixels can be written into it. On failure the local texture is
    // dropped and _data stays, so a later call can try again.
    if (!texture->setStorage(image->format(), image->size(), use) || !texture->setSubImage({0, 0}, *image)) {
        KMR_LOG_ERROR(L"texture cannot be uploaded: '{}' ({} x {})", getFilepath().GetFilepath(), image->size().x,
                      image->size().y);
        return nullptr;
    }
    _gl_texture = std::move(texture);
    ApplyFilters();
    // The picture is in GL now and the decoded copy would only double the memory. It must not be
    // released earlier, because `image` points into it.
    ReleaseImageData();
    return _gl_texture.get();
}

std::optional<CoreMath::Colour> Texture::getPixel(CoreMath::Vector2<int> position) {
    const int width = _texture_size.x();
    const int height = _texture_size.y();
    if (position.x() < 0 || position.x() >= width || position.y() < 0 || position.y() >= height) return std::nullopt;

    // The RGBA copy is made on the first query and kept, so later queries only look up four bytes.
    if (_pixels.empty()) {
        if (!_data && !_stream && _gl_texture) {
            // Built from data and uploaded: its pixels live only in GL now.
            if (!ReadPixelsBack()) return std::nullopt;
        } else {
            const Image* image = GetImageData();
            if (!image) return std::nullopt;
            const Image rgba = platform::convertToRgba8(*image);
            _pixels.resize(static_cast<std::size_t>(width) * height * 4);
            for (int y = 0; y < height; ++y) {
                // Rows are packed into width * 4 bytes each, the layout the index at the end
                // relies on.
                std::memcpy(&_pixels[static_cast<std::size_t>(y) * width * 4], rgba.row(y).data(),
                            static_cast<std::size_t>(width) * 4);
            }
            // Only a copy that can be decoded again is dropped: a texture built from data and not
            // yet uploaded would otherwise lose its picture.
            if (_stream) {
                ReleaseImageData();
            } else {
                // The new _pixels have to be counted on this path too; ReleaseImageData does it on
                // the other.
                UpdateMemoryCount(std::nullopt);
            }
        }
    }
    // Rows are stored bottom first while position.y counts from the top. In a 4 x 3 image,
    // position (1, 0) is in stored row 2, so its bytes start at (2 * 4 + 1) * 4 = 36.
    const std::size_t at = (static_cast<std::size_t>(height - 1 - position.y()) * width + position.x()) * 4;
    return CoreMath::Colour(_pixels[at], _pixels[at + 1], _pixels[at + 2], _pixels[at + 3]);
}

bool Texture::ReadPixelsBack() {
    // GL can be used only on the thread that owns the context. _pixels stays empty, so a later
    // query from that thread can still succeed.
    if (!gl::onContextThread()) return false;
    const platform::Vector2i size = ToPlatform(_texture_size);
    Image read;
    {
        // Declared before the framebuffer and therefore destroyed after it. GL falls back to
        // framebuffer 0 when a bound one is deleted, and this then puts the frame's own back.
        FramebufferRestore restore;
        gl::Framebuffer framebuffer(size);
        framebuffer.attachTexture(0, *_gl_texture);
        if (framebuffer.checkStatus(gl::FramebufferTarget::Read) != gl::FramebufferStatus::Complete) {
            KMR_LOG_ERROR(L"texture pixels cannot be read back ({} x {})", size.x, size.y);
            return false;
        }
        read = framebuffer.read(0, {0, 0}, size);
    }
    if (read.empty()) return false;

    // A framebuffer reads the stored channels, not the grey swizzle the texture samples with.
    const PixelFormat format = _gl_texture->format();
    _pixels.resize(static_cast<std::size_t>(size.x) * size.y * 4);
    for (int y = 0; y < size.y; ++y) {
        const std::uint8_t* source = read.row(y).data();
        std::uint8_t* target = &_pixels[static_cast<std::size_t>(y) * size.x * 4];
        for (int x = 0; x < size.x; ++x, source += 4, target += 4) {
            // Rebuilds the colour that sampling would give: an R8 texel of 90 becomes (90, 90, 90,
            // 255), and an RG8 texel (90, 128) becomes (90, 90, 90, 128).
            switch (format) {
            case PixelFormat::R8: target[0] = target[1] = target[2] = source[0]; target[3] = 255; break;
            case PixelFormat::RG8: target[0] = target[1] = target[2] = source[0]; target[3] = source[1]; break;
            case PixelFormat::RGB8: std::memcpy(target, source, 3); target[3] = 255; break;
            case PixelFormat::RGBA8: std::memcpy(target, source, 4); break;
            }
        }
    }
    // Only the CPU side has grown by _pixels; the GPU bytes stay as counted.
    UpdateMemoryCount(std::nullopt);
    return true;
}

// Layers go down in list order, each at its own size and offset, onto a separate texture. This
// texture's members are replaced only after the last layer has succeeded, so a false result leaves
// the old picture.
bool Texture::overlayTexture(const std::vector<OverlayImage>& images) {
    if (images.empty()) return false;
    // Fetched once: it gives the size when there is none yet, and it is the first layer.
    const std::shared_ptr<Texture> base = FetchOverlayImage(images.front().name);
    if (!base) return false;
    // An existing size is kept, and layers reaching beyond it are cut off. Only a texture without
    // a size takes that of the first image.
    CoreMath::Vector2<int> size = _texture_size;
    if (size.x() <= 0 || size.y() <= 0) size = base->getSize();
    const auto& shader = CShaderMgr::Exists() ? CShaderMgr::GetInstance().loadShader(CShaderMgr::kFlat3DTextured)
                                              : nullptr;
    // The manager builds this name as the textured flat program.
    auto* program = static_cast<gl::FlatProgram*>(shader.get());
    if (!program) {
        // Composing draws on the GPU: without the renderer there is nothing to draw with.
        KMR_LOG_ERROR(L"[overlayTexture] cannot compose over {}: the renderer is not running",
                      MakeExpandedScriptFilepath(L"Images/", images.front().name).GetFilepath());
        return false;
    }

    KMR_CHECK_RENDERER_STATUS_IMPL(__FILE__, __LINE__);
    const platform::Vector2i target = ToPlatform(size);
    // Drawn into the texture that is then kept: the result never leaves the GPU.
    auto composed = std::make_shared<gl::Texture2D>();
    if (!composed->setStorage(PixelFormat::RGBA8, target)) {
        KMR_LOG_ERROR(L"[overlayTexture] cannot make a {} x {} texture over {}", target.x, target.y,
                      MakeExpandedScriptFilepath(L"Images/", images.front().name).GetFilepath());
        return false;
    }
    {
        // The returns inside this block pass through its destructor too, so the frame's target
        // comes back even when a layer fails.
        FramebufferRestore restore;
        // Pixels are copied as they are, whatever the novel's image quality.
        const NearestSamplingScope nearest;
        gl::Framebuffer framebuffer(target);
        framebuffer.attachTexture(0, *composed);
        // No depth attachment: depth testing and writing cannot touch the result, so the
        // frame's depth state is left as it is.
        framebuffer.bind();
        // A first image that fills the target exactly is copied, not drawn: the same pixels (it
        // replaces them, alpha included, sampled nearest) without shading each one.
        std::size_t firstDrawn = 0;
        {
            gl::Texture2D* layer = base->getTextureToRender();
            if (!layer) {
                KMR_LOG_ERROR(L"[overlayTexture] could not upload: {}",
                              MakeExpandedScriptFilepath(L"Images/", images.front().name).GetFilepath());
                return false;
            }
            // The format test is needed because a blit copies stored channels: a grey R8 layer
            // would arrive as red instead of grey. Position and size must match as well, so that
            // no pixel of the target is left unwritten.
            if (images.front().offset.x() == 0 && images.front().offset.y() == 0 && layer->size().x == target.x &&
                layer->size().y == target.y && layer->format() == PixelFormat::RGBA8) {
                gl::Framebuffer source(target);
                source.attachTexture(0, *layer);
                gl::bindReadFramebuffer(source.id());
                gl::bindDrawFramebuffer(framebuffer.id());
                glBlitFramebuffer(0, 0, target.x, target.y, 0, 0, target.x, target.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                // The read binding still points at `source`, which is destroyed at the end of this
                // block, so the target is bound again for the layers to come.
                framebuffer.bind();
                firstDrawn = 1;
            }
        }
        // Pixels the first image does not cover stay transparent. A blit has already written the
        // whole target and must not be cleared away.
        if (firstDrawn == 0) framebuffer.clearColor(0, 0, 0, 0, 0);
        CheckRendererStatus(__FILE__, __LINE__);

        // World x runs right and y down from the target's top-left corner, one unit a pixel.
        const glm::mat4 projection =
            glm::ortho(0.0f, static_cast<float>(size.x()), static_cast<float>(size.y()), 0.0f, -100.0f, 100.0f);
        gl::Mesh quad = MakeOverlayQuad();
        SetOverlayBlend(kBlendModeReplace);
        CheckRendererStatus(__FILE__, __LINE__);
        // After a blit the loop starts at 1 and switches to normal blending at once. Otherwise
        // layer 0 is drawn with replace and the switch comes before layer 1.
        for (std::size_t i = firstDrawn; i < images.size(); ++i) {
            // The first image replaces the cleared pixels, alpha included; later ones blend over.
            if (i == 1) SetOverlayBlend(kBlendModeNormal);
            const std::shared_ptr<Texture> image = i == 0 ? base : FetchOverlayImage(images[i].name);
            if (!image) return false;
            gl::Texture2D* layer = image->getTextureToRender();
            if (!layer) {
                KMR_LOG_ERROR(L"[overlayTexture] could not upload: {}",
                              MakeExpandedScriptFilepath(L"Images/", images[i].name).GetFilepath());
                return false;
            }
            const CoreMath::Vector2<int> layerSize = image->getSize();
            // Applied from right to left: the unit quad takes the layer's size and is then moved.
            // A 100 x 50 layer at offset (20, 10) covers x from 20 to 120 and y from 10 to 60; z =
            // 1 lies within the projection's range.
            const glm::mat4 place =
                glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(images[i].offset.x(), images[i].offset.y(), 1.0f)),
                           glm::vec3(layerSize.x(), layerSize.y(), 1.0f));
            program->bindTexture(*layer);
            program->setColor({1.0f, 1.0f, 1.0f, 1.0f});
            program->setTransformationProjectionMatrix(ToGlMat4(projection * place));
            quad.draw(*program);
            CheckRendererStatus(__FILE__, __LINE__);
        }
    }
    KMR_CHECK_RENDERER_STATUS_IMPL(__FILE__, __LINE__);

    // The composed texture becomes this texture's image, as an upload of its pixels would: no
    // decoded copy, filters after the image quality, its bytes counted.
    _pixels.clear();
    _pixels.shrink_to_fit();
    _stream.reset();
    _data.reset();
    _texture_size = size;
    _gl_texture = std::move(composed);
    // The nearest scope used for composing has ended by now, so only scopes opened by the caller
    // still count.
    if (_follow_image_quality) _smooth = t_nearestScopes == 0 && CurrentImageQuality() == kQualitySmooth;
    // Needed even if _smooth did not change, because the composed GL texture is new and has not
    // had these filters set.
    ApplyFilters();
    // RGBA8 takes 4 bytes a pixel, so 640 x 480 counts as 1228800. The casts make the product 64
    // bits wide before it can overflow an int.
    UpdateMemoryCount(static_cast<std::uint64_t>(target.x) * static_cast<std::uint64_t>(target.y) * 4);
    return true;
}

void Texture::setSmooth(bool smooth) {
    // Cleared before the comparison, so asking for the current value also pins it. From here on
    // getTextureToRender leaves the filter alone, nearest scopes included.
    _follow_image_quality = false;
    if (smooth == _smooth) return;
    _smooth = smooth;
    if (_gl_texture) ApplyFilters();
}

// A texture built from data, resized or composed has no stream and gives an empty path.
NFilepath Texture::getFilepath() const { return _stream ? _stream->GetPath() : NFilepath(); }

// Scales a target index to a source index and drops the fraction: i = 3 of 4 onto 2 source pixels
// gives 1.5, so 1. Enlarging repeats pixels and shrinking skips some. The count must not be 0, and
// the min catches a float result rounded up to sourceCount.
int NearestSourceIndex(int i, int count, int sourceCount) {
    const int index = static_cast<int>(static_cast<float>(i) / static_cast<float>(count) * static_cast<float>(sourceCount));
    return std::min(index, sourceCount - 1);
}

platform::Image ScaledNearest(const platform::Image& image, CoreMath::Vector2<int> size) {
    if (size.x() == image.size().x && size.y() == image.size().y) return image;
    const int bytesPerPixel = platform::pixelSize(image.format());
    const int width = image.size().x;
    const int height = image.size().y;
    // The result is packed without padding: a row of 3 RGB pixels takes 9 bytes here, even where
    // the source row is longer. The cast keeps the product from overflowing an int.
    const std::size_t rowBytes = static_cast<std::size_t>(size.x()) * bytesPerPixel;
    std::vector<std::uint8_t> bytes(rowBytes * size.y(), 0);
    for (int i = 0; i < size.y(); ++i) {
        const int sy = NearestSourceIndex(i, size.y(), height);
        // Rows are addressed by their stride: decoded RGB and grey rows carry padding.
        const std::uint8_t* sourceRow = image.row(sy).data();
        for (int j = 0; j < size.x(); ++j) {
            const int sx = NearestSourceIndex(j, size.x(), width);
            // Whole pixels are copied in the source's format, so no channel is mixed or converted.
            std::memcpy(&bytes[rowBytes * i + static_cast<std::size_t>(j) * bytesPerPixel],
                        sourceRow + static_cast<std::size_t>(sx) * bytesPerPixel, static_cast<std::size_t>(bytesPerPixel));
        }
    }
    return platform::Image(image.format(), ToPlatform(size), std::move(bytes), 1);
}

bool Texture::resize(CoreMath::Vector2<int> size) {
    // Tested before the range check, so a texture without a size succeeds when asked to keep that
    // size.
    if (size == _texture_size) return true;
    if (size.x() <= 0 || size.y() <= 0) return false;
    const Image* image = GetImageData();
    if (!image) return false;
    // The scaled copy is complete before loadFromData frees the image it was read from. The stream
    // is dropped there too, so a later decode cannot bring back the unscaled picture.
    return loadFromData(ScaledNearest(*image, size));
}

bool Texture::saveAsPng(const std::wstring& path) {
    const Image* image = GetImageData();
    std::string error;
    // An empty result stands for a missing image as well as a failed encoding, so the single test
    // and message below cover both.
    const std::vector<std::uint8_t> png = image ? platform::encodePng(*image, &error) : std::vector<std::uint8_t>();
    const bool written =
        !png.empty() && CStreamLoadMgr::Exists() &&
        CStreamLoadMgr::GetInstance().WriteFile(
            NFilepath(path), kLocationWrite, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    if (!written) KMR_LOG_ERROR(L"Texture::saveAsPng failed. filepath: '{}'", path);
    return written;
}

void Texture::SetImageData(Image image) {
    // Size and byte count are read before the move below empties `image`.
    const std::uint64_t bytes = image.byteSize();
    _texture_size = CoreMath::Vector2<int>(image.size().x, image.size().y);
    _data = std::make_unique<Image>(std::move(image));
    // The same bytes are counted for the GPU already, ahead of the upload. When the decoded copy
    // is released later, only the CPU part goes.
    UpdateMemoryCount(bytes);
}

void Texture::ReleaseImageData() {
    _data.reset();
    UpdateMemoryCount(std::nullopt);
}

// Measures the CPU bytes anew and reports only the difference. Without a value the GPU part stays
// as it was. A 100 x 100 RGBA image counts 40000 + 40000 after loading; releasing the decoded copy
// then takes 40000 off. Code that changes _data or _pixels has to call this afterwards, or the
// destructor takes off a wrong total.
void Texture::UpdateMemoryCount(std::optional<std::uint64_t> gpuBytes) {
    const std::uint64_t before = _cpu_bytes + _gpu_bytes;
    if (gpuBytes) _gpu_bytes = *gpuBytes;
    _cpu_bytes = (_data ? _data->byteSize() : 0) + _pixels.size();
    const std::uint64_t after = _cpu_bytes + _gpu_bytes;
    // The counts are unsigned, so the smaller is always subtracted from the larger; an unchanged
    // total removes 0.
    if (after > before) {
        AddTrackedMemoryPosted(after - before);
    } else {
        RemoveTrackedMemory(before - after);
    }
}

// Needs an existing _gl_texture: callers either test it first or have just set it.
void Texture::ApplyFilters() {
    const gl::SamplerFilter filter = _smooth ? gl::SamplerFilter::Linear : gl::SamplerFilter::Nearest;
    const gl::SamplerMipmap mipmap = _smooth ? gl::SamplerMipmap::Linear : gl::SamplerMipmap::Nearest;
    _gl_texture->setMagnificationFilter(filter).setMinificationFilter(filter, mipmap);
}

} // namespace kmr
