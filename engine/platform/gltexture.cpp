/*
 * Creates 2D and cube map textures, gives them storage, uploads images into them and binds them to
 * texture units. A texture gets its storage once, and uploads are checked against the format and
 * size recorded then. Binds go through a small record of the active unit and of the 2D texture on
 * each tracked unit, which lets a texture be taken off the units that hold it. Creating, filling
 * or configuring a texture binds it to the active unit and so replaces what was there; bind a
 * texture for drawing after such work.
 */
#include "platform/gltexture.h"

#include <GLES3/gl3.h>

#include <algorithm>

namespace kmr::platform::gl {
namespace {

// The sized internal format describes the storage; the unsized one describes the pixels handed
// over in an upload.
struct FormatInfo {
    GLenum internalFormat;
    GLenum format;
};

FormatInfo formatInfo(PixelFormat format) {
    switch (format) {
    case PixelFormat::R8: return {GL_R8, GL_RED};
    case PixelFormat::RG8: return {GL_RG8, GL_RG};
    case PixelFormat::RGB8: return {GL_RGB8, GL_RGB};
    case PixelFormat::RGBA8: break;
    }
    return {GL_RGBA8, GL_RGBA};
}

// The 2D texture each unit holds, as far as this layer bound it: a framebuffer about to be drawn
// into takes its own textures off every unit (see unbindFromTextureUnits).
constexpr int kTrackedUnits = 32;
// This and gActiveUnit mirror the context's state, so a glActiveTexture or 2D bind made elsewhere
// puts them out of step until resetTextureUnits.
GLuint gBound2D[kTrackedUnits] = {};
int gActiveUnit = 0;

void bindTexture(GLenum target, GLuint id) {
    glBindTexture(target, id);
    // Cube map binds are not recorded, since a unit has a separate binding point for them. Units
    // from 32 on are bound but not tracked.
    if (target == GL_TEXTURE_2D && gActiveUnit < kTrackedUnits) gBound2D[gActiveUnit] = id;
}

// Binding once makes the name a texture object of its target, so it can be attached or
// queried before it has storage.
GLuint generateTexture(GLenum target) {
    GLuint id = 0;
    glGenTextures(1, &id);
    bindTexture(target, id);
    return id;
}

#if defined(__EMSCRIPTEN__)
// WebGL leaves out texture swizzles, so grey textures start out being expanded to RGBA there.
bool gGreySwizzle = false;
#else
bool gGreySwizzle = true;
#endif

bool isGreyFormat(PixelFormat format) { return format == PixelFormat::R8 || format == PixelFormat::RG8; }

bool validStorageSize(Vector2i size) {
    const int limit = maxTextureSize();
    return size.x > 0 && size.y > 0 && size.x <= limit && size.y <= limit;
}

// Immutable one-level storage with clamp to edge; the grey swizzle for one- and two-channel formats.
void allocateStorage(GLenum target, GLuint id, PixelFormat format, Vector2i size) {
    bindTexture(target, id);
    glTexStorage2D(target, 1, formatInfo(format).internalFormat, size.x, size.y);
    // With a single level, the highest level must be 0 for the texture to count as complete under
    // a mipmapping filter.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (target == GL_TEXTURE_CUBE_MAP) glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    // Where swizzles are unavailable the calls would only raise INVALID_ENUM.
    if (isGreyFormat(format) && gGreySwizzle) {
        // Makes grey textures read as colours: a stored 255 in R8 samples as (1, 1, 1, 1), and an
        // RG8 texel (255, 0) as (1, 1, 1, 0), its second channel serving as alpha.
        glTexParameteri(target, GL_TEXTURE_SWIZZLE_R, GL_RED);
        glTexParameteri(target, GL_TEXTURE_SWIZZLE_G, GL_RED);
        glTexParameteri(target, GL_TEXTURE_SWIZZLE_B, GL_RED);
        glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, format == PixelFormat::R8 ? GL_ONE : GL_GREEN);
    }
}

// A cube map is bound under one target but written through the target of a single face, hence the
// two target parameters; for a 2D texture they are the same. Only level 0 is written.
bool upload(GLenum bindTarget, GLenum imageTarget, GLuint id, PixelFormat storageFormat, Vector2i storageSize,
            Vector2i offset, const Image& image) {
    const Vector2i size = image.size();
    // The whole image must fit. In a texture 64 wide, an 8 wide image at x = 60 would end at 68
    // and is refused before GL is called. Formats must be equal, as nothing is converted here.
    if (image.empty() || image.format() != storageFormat || offset.x < 0 || offset.y < 0 ||
        offset.x + size.x > storageSize.x || offset.y + size.y > storageSize.y) {
        return false;
    }
    bindTexture(bindTarget, id);
    // GL steps from row to row by this alignment. At 4, a 3 pixel wide RGB row of 9 bytes is taken
    // to occupy 12, so a wrong value skews the picture. It goes back to GL's default of 4
    // afterwards for uploads that rely on it.
    glPixelStorei(GL_UNPACK_ALIGNMENT, image.rowAlignment());
    glTexSubImage2D(imageTarget, 0, offset.x, offset.y, size.x, size.y, formatInfo(image.format()).format,
                    GL_UNSIGNED_BYTE, image.data().data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return true;
}

void setFilters(GLenum target, GLuint id, GLenum pname, SamplerFilter filter, SamplerMipmap mipmap) {
    // The rows are the filter and the columns the mipmap choice, indexed by the enumerators'
    // values, so their order must match. Column 0 holds the plain filters, the ones GL accepts for
    // magnification.
    static constexpr GLenum table[2][3] = {
        {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR},
        {GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR},
    };
    bindTexture(target, id);
    glTexParameteri(target, pname, static_cast<GLint>(table[static_cast<int>(filter)][static_cast<int>(mipmap)]));
}

void activateUnit(int unit) {
    if (unit == gActiveUnit) return;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    gActiveUnit = unit;
}

void bindToUnit(GLenum target, GLuint id, int unit) {
    activateUnit(unit);
    bindTexture(target, id);
}

// GL numbers the six face targets consecutively as +X, -X, +Y, -Y, +Z, -Z, so the enumerators must
// keep that order.
GLenum faceTarget(CubeMapFace face) { return GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face); }

} // namespace

void unbindFromTextureUnits(std::uint32_t id) {
    // Empty units are recorded as 0, so an id of 0 would match each of them.
    if (id == 0) return;
    const int active = gActiveUnit;
    for (int unit = 0; unit < kTrackedUnits; ++unit) {
        if (gBound2D[unit] != id) continue;
        activateUnit(unit);
        bindTexture(GL_TEXTURE_2D, 0);
    }
    // Restores the unit that was active before. When no unit held the texture, the whole function
    // makes no GL call.
    activateUnit(active);
}

void resetTextureUnits() {
    for (int unit = 0; unit < kTrackedUnits; ++unit) {
        if (gBound2D[unit] == 0) continue;
        // Sent directly rather than through activateUnit, which would skip the call if gActiveUnit
        // already named this unit, even when the context's active unit differs. The same holds for
        // unit 0 at the end.
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, 0);
        gBound2D[unit] = 0;
    }
    glActiveTexture(GL_TEXTURE0);
    gActiveUnit = 0;
}

bool greySwizzleAvailable() { return gGreySwizzle; }
// Affects storage allocated from now on; existing textures keep the layout they were given.
void setGreySwizzleAvailable(bool available) { gGreySwizzle = available; }

Texture2D::Texture2D() : _name(ObjectKind::Texture, generateTexture(GL_TEXTURE_2D)) {}

Texture2D Texture2D::fromImage(const Image& image) {
    Texture2D texture;
    // If the size is zero or above the limit the texture comes back without storage and with its
    // filters untouched.
    if (!texture.setStorage(image.format(), image.size()) || !texture.setSubImage({0, 0}, image)) return texture;
    texture.setMinificationFilter(SamplerFilter::Linear).setMagnificationFilter(SamplerFilter::Linear);
    return texture;
}

bool Texture2D::setStorage(PixelFormat format, Vector2i size, GreyUse use) {
    // Immutable storage cannot be allocated twice, so a second call is refused. A refused size
    // leaves the texture as it was, and the call may be repeated.
    if (hasStorage() || !validStorageSize(size)) return false;
    // Without swizzles, R8 for grey use is stored as RGBA8 with _expandedFrom = R8, which tells
    // setSubImage to convert. For another use the format and its raw channels are kept. RGBA8 in
    // _expandedFrom stands for no expansion.
    const bool expand = isGreyFormat(format) && !gGreySwizzle && use == GreyUse::Grey;
    _expandedFrom = expand ? format : PixelFormat::RGBA8;
    if (expand) format = PixelFormat::RGBA8;
    allocateStorage(GL_TEXTURE_2D, id(), format, size);
    _format = format;
    _size = size;
    _levels = 1;
    return true;
}

bool Texture2D::setMipmappedStorage(PixelFormat format, Vector2i size) {
    if (hasStorage() || !validStorageSize(size)) return false;
    if (format != PixelFormat::RGB8 && format != PixelFormat::RGBA8) return false;
    int levels = 1;
    // Counts the halvings of the longer side down to 1: 300 goes 150, 75, 37, 18, 9, 4, 2, 1,
    // which gives 9 levels.
    for (int side = std::max(size.x, size.y); side > 1; side /= 2) ++levels;
    bindTexture(GL_TEXTURE_2D, id());
    glTexStorage2D(GL_TEXTURE_2D, levels, formatInfo(format).internalFormat, size.x, size.y);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    _format = format;
    _size = size;
    _levels = levels;
    setWrapping(SamplerWrapping::Repeat, SamplerWrapping::Repeat);
    return true;
}

// Call it after setSubImage, which fills level 0 alone; the smaller levels are derived from that
// one and do not follow later uploads by themselves.
void Texture2D::generateMipmap() {
    if (!hasStorage() || _levels <= 1) return;
    bindTexture(GL_TEXTURE_2D, id());
    glGenerateMipmap(GL_TEXTURE_2D);
}

Texture2D& Texture2D::setWrapping(SamplerWrapping x, SamplerWrapping y) {
    const auto toGlWrapping = [](SamplerWrapping wrapping) -> GLint {
        switch (wrapping) {
        case SamplerWrapping::ClampToEdge: return GL_CLAMP_TO_EDGE;
        case SamplerWrapping::MirroredRepeat: return GL_MIRRORED_REPEAT;
        case SamplerWrapping::Repeat: break;
        }
        return GL_REPEAT;
    };
    bindTexture(GL_TEXTURE_2D, id());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, toGlWrapping(x));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, toGlWrapping(y));
    return *this;
}

bool Texture2D::setSubImage(Vector2i offset, const Image& image) {
    if (!hasStorage()) return false;
    // Images in the original grey format are converted to match the RGBA8 storage. An image that
    // is already RGBA8 goes straight to the upload below.
    if (_expandedFrom != PixelFormat::RGBA8 && image.format() == _expandedFrom) {
        return upload(GL_TEXTURE_2D, GL_TEXTURE_2D, id(), _format, _size, offset, convertToRgba8(image));
    }
    return upload(GL_TEXTURE_2D, GL_TEXTURE_2D, id(), _format, _size, offset, image);
}

Texture2D& Texture2D::setMinificationFilter(SamplerFilter filter, SamplerMipmap mipmap) {
    setFilters(GL_TEXTURE_2D, id(), GL_TEXTURE_MIN_FILTER, filter, mipmap);
    return *this;
}

Texture2D& Texture2D::setMagnificationFilter(SamplerFilter filter) {
    // Magnification knows no mipmaps, so Base selects the plain filter.
    setFilters(GL_TEXTURE_2D, id(), GL_TEXTURE_MAG_FILTER, filter, SamplerMipmap::Base);
    return *this;
}

void Texture2D::bind(int unit) const { bindToUnit(GL_TEXTURE_2D, id(), unit); }

CubeMapTexture::CubeMapTexture() : _name(ObjectKind::Texture, generateTexture(GL_TEXTURE_CUBE_MAP)) {}

bool CubeMapTexture::setStorage(PixelFormat format, Vector2i size) {
    // A positive _size marks that storage exists. GL requires square faces, and this one
    // allocation covers all six.
    if (_size.x > 0 || size.x != size.y || !validStorageSize(size)) return false;
    allocateStorage(GL_TEXTURE_CUBE_MAP, id(), format, size);
    _format = format;
    _size = size;
    return true;
}

bool CubeMapTexture::setSubImage(CubeMapFace face, Vector2i offset, const Image& image) {
    return _size.x > 0 && upload(GL_TEXTURE_CUBE_MAP, faceTarget(face), id(), _format, _size, offset, image);
}

CubeMapTexture& CubeMapTexture::setMinificationFilter(SamplerFilter filter, SamplerMipmap mipmap) {
    setFilters(GL_TEXTURE_CUBE_MAP, id(), GL_TEXTURE_MIN_FILTER, filter, mipmap);
    return *this;
}

CubeMapTexture& CubeMapTexture::setMagnificationFilter(SamplerFilter filter) {
    setFilters(GL_TEXTURE_CUBE_MAP, id(), GL_TEXTURE_MAG_FILTER, filter, SamplerMipmap::Base);
    return *this;
}

void CubeMapTexture::bind(int unit) const { bindToUnit(GL_TEXTURE_CUBE_MAP, id(), unit); }

} // namespace kmr::platform::gl
