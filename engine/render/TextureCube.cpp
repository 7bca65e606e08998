/*
 * Reads six pictures, keeps them decoded as RGBA8 and turns them into one GL cube map on demand.
 * Names become project paths, which are read and decoded in turn until one fails.
 * getTextureToRender builds from the kept images and caches the outcome, null included, until the
 * image quality switches between zero and non-zero. Paths, streams and images share one index, the
 * Face order, whatever order the files are read in.
 */
#include "render/TextureCube.h"

#include <optional>
#include <span>
#include <string>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/Stream.h"
#include "foundation/StreamLoadMgr.h"
#include "platform/gltexture.h"
#include "platform/image.h"
#include "render/ResourceRelease.h"

namespace kmr {

namespace {

namespace gl = platform::gl;

// The fifth and sixth pictures are read the other way round; a script that names the same
// missing file twice learns about the last one.
constexpr std::array<int, TextureCube::kFaceCount> kLoadOrder = {0, 1, 2, 3, 5, 4};

// Indexed by Face: kNegativeX is 4 and entry 4 is NegativeX. Reordering the enum without this
// table would put pictures on the wrong sides.
constexpr std::array<gl::CubeMapFace, TextureCube::kFaceCount> kGlFaces = {
    gl::CubeMapFace::NegativeY, gl::CubeMapFace::PositiveY, gl::CubeMapFace::PositiveZ,
    gl::CubeMapFace::NegativeZ, gl::CubeMapFace::NegativeX, gl::CubeMapFace::PositiveX,
};

} // namespace

TextureCube::TextureCube() = default;

// Defined here because the header merely forward-declares platform::Image, and destroying the
// unique_ptr members needs the complete type.
TextureCube::~TextureCube() = default;

bool TextureCube::loadFromFilepaths(const std::wstring& p0, const std::wstring& p1, const std::wstring& p2,
                                    const std::wstring& p3, const std::wstring& p4, const std::wstring& p5) {
    const std::array<const std::wstring*, kFaceCount> names = {&p0, &p1, &p2, &p3, &p4, &p5};
    std::array<NFilepath, kFaceCount> paths;
    for (const int face : kLoadOrder) {
        // Names come expanded: braces in one name that file rather than being expanded again.
        paths[static_cast<std::size_t>(face)] =
            MakeExpandedScriptFilepath(L"Images/", *names[static_cast<std::size_t>(face)]);
    }
    return loadFromProjectPaths(paths);
}

bool TextureCube::loadFromProjectPaths(const std::array<NFilepath, kFaceCount>& paths) {
    for (const int face : kLoadOrder) {
        const NFilepath& path = paths[static_cast<std::size_t>(face)];
        std::shared_ptr<NStream> stream =
            CStreamLoadMgr::GetInstance().get_stream_overwriteIfExists(path, kCacheDefault, kLocationData, true);
        if (!stream) {
            KMR_LOG_ERROR(L"could not get stream: {}", path.GetFilepath());
            return false;
        }
        // Kept so that getFilepaths can ask the stream for its path after the load.
        _streams[static_cast<std::size_t>(face)] = stream;
        const std::string& bytes = stream->GetData();
        std::string error;
        std::optional<platform::Image> image = platform::decodeImage(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
            NHelper::WStringToUtf8(path.GetFilepath()), &error);
        if (!image || image->empty()) {
            KMR_LOG_ERROR(L"[TextureCube] could not open data for: {}", path.GetFilepath());
            return false;
        }
        // Faces of mixed formats (RGB and RGBA files) cannot share one storage format, so every
        // face is kept as RGBA8.
        auto rgba = std::make_unique<platform::Image>(image->format() == platform::PixelFormat::RGBA8
                                                          ? std::move(*image)
                                                          : platform::convertToRgba8(*image));
        // Read before the move below, which leaves rgba null.
        const platform::Vector2i size = rgba->size();
        _data[static_cast<std::size_t>(face)] = std::move(rgba);
        // Index 0 comes first in kLoadOrder, so the reference exists before a later face is
        // compared; the first face is compared with itself. After a 512x512 first face, a 512x256
        // one ends the load here.
        const platform::Image* reference = _data[kNegativeY].get();
        if (size.x != reference->size().x || size.y != reference->size().y) {
            KMR_LOG_ERROR(L"[TextureCube] texture sizes are not equal");
            return false;
        }
    }
    return true;
}

gl::CubeMapTexture* TextureCube::getTextureToRender() {
    // The filter is fixed when the cube map is built, so a switch needs a rebuild. Going from
    // quality 1 to 2 keeps the cube map; going from 1 to 0 builds it again with nearest sampling.
    const bool smooth = CurrentImageQuality() != 0;
    if (smooth != _smooth) {
        _smooth = smooth;
        _dirty = true;
    }
    if (!_dirty) return _gl_texture.get();
    // Cleared before the attempt, so a failed build is not repeated on every call: the result
    // stays null until the quality switches.
    _dirty = false;
    _gl_texture.reset();
    for (const auto& face : _data) {
        if (!face) return nullptr;
    }

    auto texture = std::make_shared<gl::CubeMapTexture>();
    const platform::Vector2i size = _data[kNegativeY]->size();
    if (!texture->setStorage(platform::PixelFormat::RGBA8, size)) {
        KMR_LOG_ERROR(L"[TextureCube] faces of {}x{} pixels cannot make a cube map (square faces only)", size.x,
                      size.y);
        return nullptr;
    }
    const gl::SamplerFilter filter = _smooth ? gl::SamplerFilter::Linear : gl::SamplerFilter::Nearest;
    texture->setMagnificationFilter(filter);
    texture->setMinificationFilter(filter, _smooth ? gl::SamplerMipmap::Linear : gl::SamplerMipmap::Nearest);
    for (std::size_t face = 0; face < kFaceCount; ++face) {
        if (!texture->setSubImage(kGlFaces[face], {0, 0}, *_data[face])) return nullptr;
    }
    // Assigned after all six uploads have succeeded, so a half-filled cube map is never handed
    // out.
    _gl_texture = std::move(texture);
    return _gl_texture.get();
}

std::array<NFilepath, TextureCube::kFaceCount> TextureCube::getFilepaths() const {
    std::array<NFilepath, kFaceCount> paths;
    for (std::size_t face = 0; face < kFaceCount; ++face) {
        if (_streams[face]) paths[face] = _streams[face]->GetPath();
    }
    return paths;
}

} // namespace kmr
