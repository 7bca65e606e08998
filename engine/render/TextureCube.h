#pragma once
// TextureCube: the six pictures of a sky box as one GL cube map. The pictures are decoded once
// and kept, so the cube map can be built again when the image quality switches between nearest
// (0) and smooth (anything else). Not pooled: each sky box owns its own.
//
//   auto cube = std::make_shared<TextureCube>();
//   if (cube->loadFromFilepaths(ny, py, pz, nz, nx, px)) cube->getTextureToRender()->bind(0);
//
// Every face is kept as RGBA8, so pictures of different pixel formats mix freely; all faces must
// have the size of the first one. Engine thread only; GL work with the context current.

#include <array>
#include <memory>
#include <string>

#include "foundation/Filepath.h"

namespace kmr {

class NStream;
namespace platform {
class Image;
namespace gl {
class CubeMapTexture;
}
} // namespace platform

class TextureCube {
public:
    // Argument order of loadFromFilepaths: the GL face each picture goes to.
    enum Face { kNegativeY = 0, kPositiveY, kPositiveZ, kNegativeZ, kNegativeX, kPositiveX, kFaceCount };

    TextureCube();
    ~TextureCube();
    TextureCube(const TextureCube&) = delete;
    TextureCube& operator=(const TextureCube&) = delete;

    // Names under "Images/" as their command expanded them, in Face order. The files are read in the
    // order p0, p1, p2, p3, p5, p4; the first failure ends the load (logged) with false.
    bool loadFromFilepaths(const std::wstring& p0, const std::wstring& p1, const std::wstring& p2,
                           const std::wstring& p3, const std::wstring& p4, const std::wstring& p5);
    // As above for project paths used as they stand (a save's): no folder, no script prefix.
    bool loadFromProjectPaths(const std::array<NFilepath, kFaceCount>& paths);
    // The cube map, built on the first call and again after the image quality switched between
    // zero and non-zero; null when nothing is loaded or the faces do not fit a cube map.
    platform::gl::CubeMapTexture* getTextureToRender();
    // The project paths of the loaded files, in Face order (empty paths for faces not loaded).
    std::array<NFilepath, kFaceCount> getFilepaths() const;

    bool isSmooth() const { return _smooth; }

private:
    bool _smooth = true;
    std::array<std::unique_ptr<platform::Image>, kFaceCount> _data;
    std::array<std::shared_ptr<NStream>, kFaceCount> _streams;
    std::shared_ptr<platform::gl::CubeMapTexture> _gl_texture;
    bool _dirty = true;
};

} // namespace kmr
