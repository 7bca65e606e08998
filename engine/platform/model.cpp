/*
 * Turns a glTF 2.0 binary held in memory into plain records: textures, materials, skins, meshes
 * and one scene. The entry function at the end examines the raw bytes first, then lets tinygltf
 * parse them, with callbacks that fetch external files through the caller's reader and put decoded
 * pictures into a map carried by the import context. The import steps follow in a fixed order,
 * because meshes look at the finished materials and skins, and the scene looks at materials, skins
 * and meshes. Textures, materials and skins keep their index from the file, and a record that
 * cannot be used stays an empty optional, so indices held elsewhere remain right.
 */
#include "platform/model.h"

// The glTF reader is compiled here from its header, with its own file access and image codecs
// left out: every external file comes through the caller's reader, every image through
// decodeImage.
// The header leaves out <fstream>, which its writer names even without file access.
#include <fstream>

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_FS
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#include <tiny_gltf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/diag.h"

namespace kmr::platform::model {
namespace {

// Extensions a file may require: only the texture transform, which the material rule reads.
const char* const kHandledRequiredExtensions[] = {"KHR_texture_transform"};

// Handed to the reader's callbacks as their untyped user pointer. The two pointers are borrowed:
// the caller's reader and the model being filled must outlive the load, which they do because
// importGltfBinary holds everything in one call.
struct ImportContext {
    std::string sourceName;
    const ExternalFileReader* reader = nullptr;
    const tinygltf::Model* model = nullptr;
    // Decoded images by image index; empty where decoding failed or was refused.
    std::map<int, Image> images;
};

// Says yes to any name, so whether a file can be had is settled in one place, by the read in
// ModelReadFile, which has an error message for it.
bool ModelFileExists(const std::string&, void*) { return true; }
// Leaves the path as it is: nothing is expanded, and the caller's reader is asked for the name the
// file wrote.
std::string ModelExpandPath(const std::string& path, void*) { return path; }

// Forwards one external file to the caller's reader. No reader and a reader that returns nothing
// end in the same error, while a file of zero bytes counts as read. The message is appended, since
// the reader collects several in one string.
bool ModelReadFile(std::vector<unsigned char>* out, std::string* error, const std::string& uri, void* user) {
    const auto* context = static_cast<const ImportContext*>(user);
    std::optional<std::string> bytes;
    // Two tests, because the pointer may be null and the reader it points to may itself be empty;
    // calling an empty one must not happen.
    if (context->reader && *context->reader) bytes = (*context->reader)(uri);
    if (!bytes) {
        if (error) *error += "cannot read \"" + uri + "\"\n";
        return false;
    }
    out->assign(bytes->begin(), bytes->end());
    return true;
}

// The callback set has a slot for writing, but an import has nothing to write, so any attempt is
// refused with a message.
bool ModelWriteFile(std::string* error, const std::string&, const std::vector<unsigned char>&, void*) {
    if (error) *error += "writing files is not supported\n";
    return false;
}

// Decodes with the platform's codecs and limits and keeps the result beside the model: the
// reader's own image record only learns the size. A failure marks the image and lets the rest
// of the file load.
bool ModelDecodeImage(tinygltf::Image* image, const int index, std::string*, std::string*, int, int,
                      const unsigned char* bytes, int size, void* user) {
    // All paths return true, since false would make the reader give up the whole file. A failure
    // shows as an index missing from context->images, which ImportTextures later turns into a
    // skipped texture.
    auto* context = static_cast<ImportContext*>(user);
    // The reader points into a buffer view's bytes without checking the view against its
    // buffer: check before anything is read.
    if (image->bufferView >= 0) {
        // Buffers and buffer views are read before images, so both are already in the model when
        // this runs in the middle of the load.
        const tinygltf::Model& model = *context->model;
        const auto& view = model.bufferViews.at(static_cast<std::size_t>(image->bufferView));
        const auto& buffer = model.buffers.at(static_cast<std::size_t>(view.buffer));
        // The sum is taken in 64 bits. With a buffer of 100 bytes, a view at offset 80 of length
        // 20 ends at 100 and passes; one at offset 90 of the same length ends at 110 and the image
        // is left undecoded.
        const std::uint64_t end = std::uint64_t{view.byteOffset} + std::uint64_t{view.byteLength};
        if (view.byteOffset > buffer.data.size() || end > buffer.data.size()) return true;
    }
    if (!bytes || size <= 0) return true;
    std::string error;
    // The codec follows from the signature in the bytes, so the image type the file declares plays
    // no part. The size limits are applied in there too, before pixels are decoded.
    std::optional<Image> decoded =
        decodeImage(std::span(bytes, static_cast<std::size_t>(size)), context->sourceName, &error);
    if (!decoded) return true;
    // Grey pictures would be drawn through a swizzle that not every GL has: spread them out.
    if (decoded->format() == PixelFormat::R8 || decoded->format() == PixelFormat::RG8) {
        // After this the map holds RGB8 and RGBA8 pictures, the two formats ImportTextures
        // accepts.
        decoded = convertToRgba8(*decoded);
    }
    image->width = decoded->size().x;
    image->height = decoded->size().y;
    context->images[index] = std::move(*decoded);
    return true;
}

// Anything but NEAREST becomes Linear, unknown numbers included. The caller leaves out negative
// values, which stand for a filter the file does not give.
Filter ToFilter(int gl) { return gl == TINYGLTF_TEXTURE_FILTER_NEAREST ? Filter::Nearest : Filter::Linear; }

// glTF packs two choices into one number: how to filter inside a mipmap level and how to go
// between levels. This splits them into the record's two fields; the two filters that name no
// mipmap give Base.
void ApplyMinification(int gl, TextureRecord& texture) {
    switch (gl) {
    case TINYGLTF_TEXTURE_FILTER_NEAREST: texture.minification = Filter::Nearest; texture.mipmap = MipmapMode::Base; break;
    case TINYGLTF_TEXTURE_FILTER_LINEAR: texture.minification = Filter::Linear; texture.mipmap = MipmapMode::Base; break;
    case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST:
        texture.minification = Filter::Nearest;
        texture.mipmap = MipmapMode::Nearest;
        break;
    case TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST:
        texture.minification = Filter::Linear;
        texture.mipmap = MipmapMode::Nearest;
        break;
    case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR:
        texture.minification = Filter::Nearest;
        texture.mipmap = MipmapMode::Linear;
        break;
    default:
        // LINEAR_MIPMAP_LINEAR, and glTF's default when the sampler gives none.
        texture.minification = Filter::Linear;
        texture.mipmap = MipmapMode::Linear;
        break;
    }
}

// The default covers REPEAT, which is glTF's own default, and any number that is no known
// wrapping.
Wrapping ToWrapping(int gl) {
    switch (gl) {
    case TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE: return Wrapping::ClampToEdge;
    case TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT: return Wrapping::MirroredRepeat;
    default: return Wrapping::Repeat;
    }
}

// Fills one slot per texture of the file. A texture that is skipped leaves its slot empty instead
// of closing the gap, so the texture indices in the materials still fit.
void ImportTextures(const tinygltf::Model& model, ImportContext& context, ModelImport& out) {
    out.textures.assign(model.textures.size(), std::nullopt);
    for (std::size_t i = 0; i < model.textures.size(); ++i) {
        const tinygltf::Texture& texture = model.textures[i];
        TextureRecord record;
        // A texture without a sampler keeps the filters and wrapping that a fresh TextureRecord
        // starts with.
        if (texture.sampler >= 0) {
            if (static_cast<std::size_t>(texture.sampler) >= model.samplers.size()) {
                Warning{} << "Cannot load texture properties, skipping";
                continue;
            }
            const tinygltf::Sampler& sampler = model.samplers[static_cast<std::size_t>(texture.sampler)];
            // A magnification filter that is not given is negative and leaves the record's default
            // alone. The minification call below needs no such test, because its default case
            // covers the missing value.
            if (sampler.magFilter >= 0) record.magnification = ToFilter(sampler.magFilter);
            ApplyMinification(sampler.minFilter, record);
            record.wrapX = ToWrapping(sampler.wrapS);
            record.wrapY = ToWrapping(sampler.wrapT);
        }
        // A lookup by image index treats three cases alike: a texture that names no image, an
        // image that failed to decode and one whose view was refused. None of them has an entry in
        // the map.
        const auto found = context.images.find(texture.source);
        if (found == context.images.end() ||
            (found->second.format() != PixelFormat::RGB8 && found->second.format() != PixelFormat::RGBA8)) {
            Warning{} << "Cannot load texture image, skipping";
            continue;
        }
        // Copied and not moved, because several textures may use the same image with different
        // samplers.
        record.image = found->second;
        out.textures[i] = std::move(record);
    }
}

// The texture transform of a texture reference; a reference without one has the empty value.
const tinygltf::Value& TextureTransformOf(const tinygltf::ExtensionMap& extensions) {
    // Static, so that the returned reference stays valid after the call. ImportMaterials keeps the
    // address of the result while it goes through a material's textures.
    static const tinygltf::Value none;
    const auto found = extensions.find("KHR_texture_transform");
    return found == extensions.end() ? none : found->second;
}

// The texture-coordinate set a reference samples, the transform's override included.
int TextureCoordinateSetOf(int texCoord, const tinygltf::Value& transform) {
    // The override counts when it is an integer; one of another kind is passed over and the
    // reference's own set is used. A reference with texCoord 0 and a transform with texCoord 1
    // samples set 1.
    if (transform.IsObject() && transform.Has("texCoord") && transform.Get("texCoord").IsInt()) {
        return transform.Get("texCoord").GetNumberAsInt();
    }
    return texCoord;
}

// Texture-coordinate sets a material may sample (TEXCOORD_0 to TEXCOORD_7).
constexpr int kMaxTextureCoordinateSet = 7;
// Two rows of three: u' = 1u + 0v + 0 and v' = 0u + 1v + 0.
constexpr std::array<float, 6> kIdentityTextureTransform{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};

// A value of the transform as a number; nothing when it is none.
std::optional<double> TransformNumber(const tinygltf::Value& value) {
    // A JSON number such as 1 may be held as an integer and 1.5 as a real, so both kinds are
    // accepted. A value that is not finite counts as malformed, as it would spoil all coordinates
    // it is multiplied with.
    if (!value.IsNumber() && !value.IsInt()) return std::nullopt;
    const double number = value.GetNumberAsDouble();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

// Keeps two cases apart: a member that is absent gives the fallback, while one that is present but
// no number gives nothing, which makes TextureTransformMatrix refuse the whole transform.
std::optional<double> TransformMember(const tinygltf::Value& transform, const char* name, double fallback) {
    if (!transform.Has(name)) return fallback;
    return TransformNumber(transform.Get(name));
}

// The same rule as TransformMember for a pair of numbers: absent gives the fallback, and anything
// but an array of exactly two numbers gives nothing.
std::optional<std::array<double, 2>> TransformPair(const tinygltf::Value& transform, const char* name,
                                                   std::array<double, 2> fallback) {
    if (!transform.Has(name)) return fallback;
    const tinygltf::Value& pair = transform.Get(name);
    if (!pair.IsArray() || pair.ArrayLen() != 2) return std::nullopt;
    const auto x = TransformNumber(pair.Get(0));
    const auto y = TransformNumber(pair.Get(1));
    if (!x || !y) return std::nullopt;
    return std::array<double, 2>{*x, *y};
}

// The texture transform as rows (a, b, c, d, e, f) of u' = a u + b v + c, v' = d u + e v + f:
// offset, then rotation (counter-clockwise in the picture), then scale, as the extension
// defines them. Nothing when a value is malformed.
std::optional<std::array<float, 6>> TextureTransformMatrix(const tinygltf::Value& transform) {
    // The empty value from TextureTransformOf ends here, and so does an extension entry that is no
    // JSON object: both mean that coordinates are left alone.
    if (!transform.IsObject()) return kIdentityTextureTransform;
    const auto offset = TransformPair(transform, "offset", {0.0, 0.0});
    const auto scale = TransformPair(transform, "scale", {1.0, 1.0});
    const auto rotation = TransformMember(transform, "rotation", 0.0);
    if (!offset || !scale || !rotation) return std::nullopt;
    // A coordinate is scaled first, then rotated, then moved. With offset (0.5, 0), scale (2, 2)
    // and no rotation the rows are (2, 0, 0.5) and (0, 2, 0), so u = 0.25 becomes 1.0. With a
    // quarter turn, scale (2, 1) and no offset, (u, v) becomes about (v, -2u).
    const double c = std::cos(*rotation);
    const double s = std::sin(*rotation);
    return std::array<float, 6>{static_cast<float>(c * (*scale)[0]), static_cast<float>(s * (*scale)[1]),
                                static_cast<float>((*offset)[0]),    static_cast<float>(-s * (*scale)[0]),
                                static_cast<float>(c * (*scale)[1]), static_cast<float>((*offset)[1])};
}

// Takes over the base colour, its texture and the double-sided flag. The other textures of a
// material are looked at just to see that they agree on coordinates. A refused material leaves its
// slot empty, and its meshes are then imported as if they had none.
void ImportMaterials(const tinygltf::Model& model, ModelImport& out) {
    Debug{} << "Loading" << static_cast<unsigned long long>(model.materials.size()) << "materials";
    out.materials.assign(model.materials.size(), std::nullopt);
    for (std::size_t i = 0; i < model.materials.size(); ++i) {
        const tinygltf::Material& material = model.materials[i];
        // The five texture references have different types in tinygltf; this picks out the fields
        // they share, so one loop can go over them. The pointer leads into the model and lives as
        // long as it.
        struct Reference {
            int index;
            int texCoord;
            const tinygltf::ExtensionMap* extensions;
        };
        const Reference references[] = {
            {material.pbrMetallicRoughness.baseColorTexture.index, material.pbrMetallicRoughness.baseColorTexture.texCoord,
             &material.pbrMetallicRoughness.baseColorTexture.extensions},
            {material.pbrMetallicRoughness.metallicRoughnessTexture.index,
             material.pbrMetallicRoughness.metallicRoughnessTexture.texCoord,
             &material.pbrMetallicRoughness.metallicRoughnessTexture.extensions},
            {material.normalTexture.index, material.normalTexture.texCoord, &material.normalTexture.extensions},
            {material.occlusionTexture.index, material.occlusionTexture.texCoord, &material.occlusionTexture.extensions},
            {material.emissiveTexture.index, material.emissiveTexture.texCoord, &material.emissiveTexture.extensions},
        };
        // The model draws one set of texture coordinates with one transform: the textures must
        // agree on both.
        bool usable = true;
        // The transform of the reference looked at last; null until a texture is found. Likewise
        // commonSet is -1 until then.
        const tinygltf::Value* common = nullptr;
        int commonSet = -1;
        for (const Reference& reference : references) {
            // A negative index means the material has no such texture. Its coordinate set must not
            // count, or the unused default of 0 would clash with textures that use set 1.
            if (reference.index < 0) continue;
            const tinygltf::Value& transform = TextureTransformOf(*reference.extensions);
            const int set = TextureCoordinateSetOf(reference.texCoord, transform);
            // A base colour texture on set 1 together with a normal texture on set 0 makes the
            // material unusable, since a mesh record holds one set of coordinates.
            if (set < 0 || set > kMaxTextureCoordinateSet || (commonSet >= 0 && set != commonSet)) usable = false;
            // The transforms are compared as JSON values, not by their effect. A reference without
            // a transform and one that spells out the identity therefore disagree.
            if (common && !(*common == transform)) usable = false;
            common = &transform;
            commonSet = set;
        }
        // Looking at one transform is enough: if the material is usable, all of them are equal.
        // Without textures the identity is used.
        const std::optional<std::array<float, 6>> matrix =
            common ? TextureTransformMatrix(*common) : std::optional<std::array<float, 6>>(kIdentityTextureTransform);
        if (!usable || !matrix) {
            Warning{} << "Cannot load material" << static_cast<unsigned long long>(i) << material.name;
            continue;
        }
        PhongMaterial phong;
        // Without textures commonSet is still -1. It becomes 0 because ImportPrimitive builds the
        // attribute name TEXCOORD_0 from it.
        phong.textureCoordinateSet = std::max(commonSet, 0);
        phong.textureTransform = *matrix;
        const std::vector<double>& factor = material.pbrMetallicRoughness.baseColorFactor;
        // A factor with fewer than four numbers leaves the remaining channels at the material's
        // defaults, and further numbers are ignored.
        for (std::size_t c = 0; c < 4 && c < factor.size(); ++c) phong.diffuseColor[c] = static_cast<float>(factor[c]);
        // Copied as the file gives it, negative for none. The slot of that index in out.textures
        // may be empty, so a user of the material has to look.
        phong.diffuseTexture = material.pbrMetallicRoughness.baseColorTexture.index;
        phong.doubleSided = material.doubleSided;
        out.materials[i] = phong;
    }
}

// The bytes of an accessor's elements when every one of them lies inside its view and buffer:
// the first element and the distance between elements. Sparse accessors are refused.
struct CheckedElements {
    // Stays null when the accessor has zero elements, so count has to be looked at before this is
    // read through.
    const std::uint8_t* first = nullptr;
    // At least the size of one element, and larger when attributes are interleaved in one view.
    std::size_t stride = 0;
    std::size_t count = 0;
};

// Follows accessor, view and buffer in turn and refuses at the first index or range that does not
// fit. The caller names the type it is going to read, and an accessor of any other type is
// refused, so the size checked here is the size read later. The mesh, index and skin readers all
// get their pointers from here.
std::optional<CheckedElements> CheckAccessor(const tinygltf::Model& model, int index, int type, int componentType) {
    if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size()) return std::nullopt;
    const tinygltf::Accessor& accessor = model.accessors[static_cast<std::size_t>(index)];
    if (accessor.sparse.isSparse || accessor.type != type || accessor.componentType != componentType) return std::nullopt;
    if (accessor.bufferView < 0 || static_cast<std::size_t>(accessor.bufferView) >= model.bufferViews.size()) {
        return std::nullopt;
    }
    const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size()) return std::nullopt;
    const std::vector<unsigned char>& buffer = model.buffers[static_cast<std::size_t>(view.buffer)].data;
    const int components = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(type));
    const int componentSize = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(componentType));
    if (components <= 0 || componentSize <= 0) return std::nullopt;
    // A VEC3 of floats, for example, has 3 * 4 = 12 bytes.
    const std::uint64_t elementSize = std::uint64_t(components) * std::uint64_t(componentSize);
    // A byteStride of 0 means that the view gives none and the elements lie one directly after the
    // other.
    const std::uint64_t stride = view.byteStride == 0 ? elementSize : std::uint64_t{view.byteStride};
    if (stride < elementSize) return std::nullopt;
    // In 64 bits: every term is below 2^64 / 4 for any count a 32-bit size can describe.
    const std::uint64_t viewEnd = std::uint64_t{view.byteOffset} + std::uint64_t{view.byteLength};
    if (viewEnd > buffer.size()) return std::nullopt;
    CheckedElements elements;
    elements.count = accessor.count;
    elements.stride = static_cast<std::size_t>(stride);
    // Returns before the range is worked out, because count - 1 would wrap round for a count of
    // zero.
    if (accessor.count == 0) return elements;
    // Keeps the product below within 64 bits: count - 1 is then less than 2^32, and with a stride
    // that is less than 2^32 as well the product stays under 2^64.
    if (std::uint64_t{accessor.count} > (std::uint64_t{1} << 32)) return std::nullopt;
    // The last element needs its own size and not a full stride. Three positions of 12 bytes with
    // stride 16 end at 16 * 2 + 12 = 44, so a view of 44 bytes is enough; asking for 48 would
    // refuse valid interleaved data.
    const std::uint64_t end = std::uint64_t{accessor.byteOffset} + stride * (std::uint64_t{accessor.count} - 1) + elementSize;
    if (std::uint64_t{accessor.byteOffset} > view.byteLength || end > view.byteLength) return std::nullopt;
    // Points into the model's buffer, so the result must not be used after the model is gone or
    // its buffers change.
    elements.first = buffer.data() + view.byteOffset + accessor.byteOffset;
    return elements;
}

// Copies joints and inverse bind matrices for each skin. Joints are node numbers and are taken
// here unchecked: ImportScene warns later about those outside the hierarchy. A skin whose matrices
// cannot be read leaves its slot empty.
void ImportSkins(const tinygltf::Model& model, ModelImport& out) {
    out.skins.assign(model.skins.size(), std::nullopt);
    std::uint64_t total = 0;
    std::uint64_t largest = 0;
    for (std::size_t i = 0; i < model.skins.size(); ++i) {
        const tinygltf::Skin& skin = model.skins[i];
        SkinRecord record;
        record.joints.assign(skin.joints.begin(), skin.joints.end());
        bool ok = true;
        if (skin.inverseBindMatrices >= 0) {
            const auto elements =
                CheckAccessor(model, skin.inverseBindMatrices, TINYGLTF_TYPE_MAT4, TINYGLTF_COMPONENT_TYPE_FLOAT);
            // More matrices than joints are allowed and the surplus is ignored. Fewer refuse the
            // skin, since the copy below takes one for every joint.
            ok = elements && elements->count >= skin.joints.size();
            if (ok) {
                record.inverseBindMatrices.resize(skin.joints.size());
                for (std::size_t j = 0; j < skin.joints.size(); ++j) {
                    // Copied as bytes, because the address of a file's element need not be aligned
                    // for floats. The 16 numbers keep the file's column order.
                    std::memcpy(record.inverseBindMatrices[j].data(), elements->first + j * elements->stride,
                                sizeof(float) * 16);
                }
            }
        } else {
            // glTF lets a skin leave its matrices out, and then each joint has the identity.
            record.inverseBindMatrices.assign(skin.joints.size(),
                                              std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        }
        if (!ok) {
            Warning{} << "Cannot load 3D skin" << static_cast<unsigned long long>(i) << skin.name;
            continue;
        }
        total += record.joints.size();
        largest = std::max<std::uint64_t>(largest, record.joints.size());
        out.skins[i] = std::move(record);
    }
    Debug{} << "Loaded" << static_cast<unsigned long long>(model.skins.size()) << "skins with"
            << static_cast<unsigned long long>(total) << "joints in total and at most"
            << static_cast<unsigned long long>(largest) << "joints per skin";
}

// One component of an element as a float; normalised integers scale to 0..1 as glTF says.
float ReadFloatComponent(const std::uint8_t* element, int componentType, bool normalized, int component) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float value;
        // memcpy puts the value in an aligned variable; reading through a cast pointer would be
        // undefined for an element at an odd address.
        std::memcpy(&value, element + component * 4, 4);
        return value;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
        const float value = element[component];
        // A normalised byte of 255 gives 1.0 and one of 51 gives 0.2; without the flag the results
        // are 255.0 and 51.0.
        return normalized ? value / 255.0f : value;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t value;
        std::memcpy(&value, element + component * 2, 2);
        return normalized ? static_cast<float>(value) / 65535.0f : static_cast<float>(value);
    }
    // Not reached through ImportPrimitive, whose attribute rules let floats, unsigned bytes and
    // unsigned shorts through for all attributes read as floats.
    default: return 0.0f;
    }
}

// Widens an unsigned value to 32 bits; used for joint ids, object ids and indices. Like the float
// reader it copies the file's little-endian bytes as they are, so it relies on a little-endian
// machine.
std::uint32_t ReadUintComponent(const std::uint8_t* element, int componentType, int component) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return element[component];
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t value;
        std::memcpy(&value, element + component * 2, 2);
        return value;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        std::uint32_t value;
        std::memcpy(&value, element + component * 4, 4);
        return value;
    }
    default: return 0;
    }
}

// How one known attribute may be stored and where it lands.
struct MeshAttributeRule {
    const char* name;
    // An initializer_list refers to its values without owning them. These live as long as the
    // static table in FindMeshAttributeRule, so a rule must not be put together in a function and
    // returned by value.
    std::initializer_list<int> types;
    std::initializer_list<int> componentTypes;
    bool needsNormalized;  // integer components must be normalised (colours, weights, coordinates)
};

// Looks an attribute up by its exact name; null means unknown, and the caller then ignores the
// attribute. The result points into a static table and stays valid. A rule added here needs a
// branch in ImportPrimitive as well, because the last branch there takes whatever is left over for
// object ids.
const MeshAttributeRule* FindMeshAttributeRule(const std::string& name) {
    static const MeshAttributeRule rules[] = {
        {"POSITION", {TINYGLTF_TYPE_VEC3}, {TINYGLTF_COMPONENT_TYPE_FLOAT}, false},
        {"NORMAL", {TINYGLTF_TYPE_VEC3}, {TINYGLTF_COMPONENT_TYPE_FLOAT}, false},
        {"TANGENT", {TINYGLTF_TYPE_VEC4}, {TINYGLTF_COMPONENT_TYPE_FLOAT}, false},
        {"TEXCOORD_0",
         {TINYGLTF_TYPE_VEC2},
         {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT},
         true},
        {"COLOR_0",
         {TINYGLTF_TYPE_VEC3, TINYGLTF_TYPE_VEC4},
         {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT},
         true},
        {"JOINTS_0", {TINYGLTF_TYPE_VEC4}, {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}, false},
        {"JOINTS_1", {TINYGLTF_TYPE_VEC4}, {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}, false},
        {"WEIGHTS_0",
         {TINYGLTF_TYPE_VEC4},
         {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT},
         true},
        {"WEIGHTS_1",
         {TINYGLTF_TYPE_VEC4},
         {TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT},
         true},
        {"_OBJECT_ID",
         {TINYGLTF_TYPE_SCALAR},
         {TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT},
         false},
    };
    for (const MeshAttributeRule& rule : rules) {
        if (name == rule.name) return &rule;
    }
    return nullptr;
}

bool ContainsValue(std::initializer_list<int> values, int value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

const char* PrimitiveName(Primitive primitive) {
    switch (primitive) {
    case Primitive::Points: return "Points";
    case Primitive::Lines: return "Lines";
    case Primitive::LineLoop: return "LineLoop";
    case Primitive::LineStrip: return "LineStrip";
    case Primitive::Triangles: return "Triangles";
    case Primitive::TriangleStrip: return "TriangleStrip";
    case Primitive::TriangleFan: break;
    }
    return "TriangleFan";
}

// How many points, lines or triangles a number of elements draws; what is left over at the end is
// dropped. Seven elements give 3 lines, 6 line strip segments, 2 triangles, or 5 triangles as a
// strip or fan. A line loop has as many lines as points, because the last one leads back to the
// first.
std::uint32_t PrimitiveCount(Primitive primitive, std::uint32_t elements) {
    switch (primitive) {
    case Primitive::Points:
    case Primitive::LineLoop: return elements;
    case Primitive::Lines: return elements / 2;
    case Primitive::LineStrip: return elements > 0 ? elements - 1 : 0;
    case Primitive::Triangles: return elements / 3;
    case Primitive::TriangleStrip:
    case Primitive::TriangleFan: break;
    }
    // The test keeps the unsigned subtraction from wrapping for 0 and 1 elements; 2 elements give
    // 0.
    return elements > 1 ? elements - 2 : 0;
}

// The triangles of a triangle list, strip or fan as index triples.
std::vector<std::uint32_t> TriangleCorners(Primitive primitive, const std::vector<std::uint32_t>& order) {
    std::vector<std::uint32_t> corners;
    const std::size_t n = order.size();
    if (primitive == Primitive::Triangles) {
        // Cuts off an unfinished last triangle: of 7 entries, 6 are kept.
        corners.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n - n % 3));
        return corners;
    }
    // Written as i + 2 < n, because n - 2 would wrap for fewer than two entries.
    for (std::size_t i = 0; i + 2 < n; ++i) {
        if (primitive == Primitive::TriangleFan) {
            // Every triangle of a fan shares the first entry: 0 1 2 3 gives (0, 1, 2) and (0, 2,
            // 3).
            corners.insert(corners.end(), {order[0], order[i + 1], order[i + 2]});
        } else if (i % 2 == 0) {
            corners.insert(corners.end(), {order[i], order[i + 1], order[i + 2]});
        } else {
            // Odd triangles of a strip run the other way round, so their first two corners are
            // swapped: 0 1 2 3 gives (0, 1, 2) and (2, 1, 3). Without the swap every second
            // generated normal would point to the opposite side.
            corners.insert(corners.end(), {order[i + 1], order[i], order[i + 2]});
        }
    }
    return corners;
}

struct Vec3f {
    float x, y, z;
};
// Takes a vertex number, not a float offset, and does not check it. Callers rely on
// ImportPrimitive having refused any index that is not below the vertex count.
Vec3f PositionAt(const std::vector<float>& positions, std::uint32_t i) {
    return {positions[i * 3], positions[i * 3 + 1], positions[i * 3 + 2]};
}
Vec3f Minus(Vec3f a, Vec3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3f Cross(Vec3f a, Vec3f b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(Vec3f a, Vec3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A vector of length zero stays zero, where a division would give NaN.
Vec3f Normalised(Vec3f v) {
    const float length = std::sqrt(Dot(v, v));
    return length > 0.0f ? Vec3f{v.x / length, v.y / length, v.z / length} : Vec3f{0.0f, 0.0f, 0.0f};
}
// An edge of length zero has no angle and gives 0, so a collapsed triangle adds nothing. The clamp
// is needed because rounding can push the quotient slightly past 1, for which acos returns NaN.
float AngleBetween(Vec3f a, Vec3f b) {
    const float la = std::sqrt(Dot(a, a));
    const float lb = std::sqrt(Dot(b, b));
    if (la <= 0.0f || lb <= 0.0f) return 0.0f;
    return std::acos(std::clamp(Dot(a, b) / (la * lb), -1.0f, 1.0f));
}

// Smooth normals over the index buffer: each corner adds its face's normal weighted by the
// face's area (the cross product's length) and the corner's angle.
void GenerateSmoothNormals(MeshRecord& mesh, const std::vector<std::uint32_t>& corners) {
    std::vector<float> normals(mesh.positions.size(), 0.0f);
    for (std::size_t t = 0; t + 2 < corners.size(); t += 3) {
        const std::uint32_t ids[3] = {corners[t], corners[t + 1], corners[t + 2]};
        const Vec3f p[3] = {PositionAt(mesh.positions, ids[0]), PositionAt(mesh.positions, ids[1]),
                            PositionAt(mesh.positions, ids[2])};
        // Left at its full length, which is twice the triangle's area. The factor of two is the
        // same for all faces and disappears when the sums are normalised.
        const Vec3f face = Cross(Minus(p[1], p[0]), Minus(p[2], p[0]));
        for (int c = 0; c < 3; ++c) {
            // The angle at corner c lies between the edges to the other two corners; for c = 2
            // these are corners 0 and 1. Weighting by it keeps a flat side that is cut into two
            // triangles at a corner from counting twice there.
            const float angle = AngleBetween(Minus(p[(c + 1) % 3], p[c]), Minus(p[(c + 2) % 3], p[c]));
            normals[ids[c] * 3] += face.x * angle;
            normals[ids[c] * 3 + 1] += face.y * angle;
            normals[ids[c] * 3 + 2] += face.z * angle;
        }
    }
    // Normalises the sums. A vertex that no triangle uses has a sum of zero and keeps a zero
    // normal.
    for (std::size_t v = 0; v + 2 < normals.size(); v += 3) {
        const Vec3f n = Normalised({normals[v], normals[v + 1], normals[v + 2]});
        normals[v] = n.x;
        normals[v + 1] = n.y;
        normals[v + 2] = n.z;
    }
    mesh.normals = std::move(normals);
    // The triangle list replaces the file's indices, so a strip or fan is a plain list from here
    // on. The vertices themselves stay where they are, and the other attributes need no change.
    mesh.indices = corners;
    mesh.indexed = true;
    mesh.primitive = Primitive::Triangles;
}

// Rewrites an attribute so that it has one entry per corner, in corner order. With two floats per
// vertex and corners 2, 0, the values a0 a1 b0 b1 c0 c1 become c0 c1 a0 a1. An empty vector means
// the mesh lacks the attribute, and it stays empty.
template <typename T>
void DeindexAttribute(std::vector<T>& values, std::size_t perVertex, const std::vector<std::uint32_t>& corners) {
    if (values.empty()) return;
    std::vector<T> expanded;
    expanded.reserve(corners.size() * perVertex);
    for (const std::uint32_t corner : corners) {
        expanded.insert(expanded.end(), values.begin() + static_cast<std::ptrdiff_t>(corner * perVertex),
                        values.begin() + static_cast<std::ptrdiff_t>((corner + 1) * perVertex));
    }
    values = std::move(expanded);
}

// Flat normals: every triangle gets its own three vertices carrying its face's normal.
void GenerateFlatNormals(MeshRecord& mesh, const std::vector<std::uint32_t>& corners) {
    // All per-vertex attributes have to go through this together. One that is left out would keep
    // the old vertex numbering and no longer belong to the positions; a new attribute in
    // MeshRecord needs its own line here.
    DeindexAttribute(mesh.positions, 3, corners);
    DeindexAttribute(mesh.textureCoordinates, 2, corners);
    DeindexAttribute(mesh.colors, 4, corners);
    DeindexAttribute(mesh.tangents, 3, corners);
    DeindexAttribute(mesh.jointIds, 4, corners);
    DeindexAttribute(mesh.weights, 4, corners);
    DeindexAttribute(mesh.secondaryJointIds, 4, corners);
    DeindexAttribute(mesh.secondaryWeights, 4, corners);
    DeindexAttribute(mesh.objectIds, 1, corners);
    mesh.normals.clear();
    for (std::uint32_t t = 0; t + 2 < corners.size(); t += 3) {
        // The positions are in corner order by now, so t, t + 1 and t + 2 are the vertices of one
        // triangle without going through the corners.
        const Vec3f p0 = PositionAt(mesh.positions, t);
        const Vec3f n = Normalised(Cross(Minus(PositionAt(mesh.positions, t + 1), p0), Minus(PositionAt(mesh.positions, t + 2), p0)));
        for (int c = 0; c < 3; ++c) mesh.normals.insert(mesh.normals.end(), {n.x, n.y, n.z});
    }
    // The vertices now lie in the order they are drawn, so indices are no longer needed, and a
    // strip or fan has become a list.
    mesh.indices.clear();
    mesh.indexed = false;
    mesh.primitive = Primitive::Triangles;
}

// One primitive into a record; nothing when an accessor cannot be read safely.
std::optional<MeshRecord> ImportPrimitive(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                                          const std::string& name, std::uint64_t maxJointCount,
                                          const PhongMaterial* material) {
    // The texture coordinates drawn are those of the material's set, through its transform.
    const std::string textureCoordinatesName =
        "TEXCOORD_" + std::to_string(material ? material->textureCoordinateSet : 0);
    // Without a usable material, set 0 is drawn with the identity transform.
    const std::array<float, 6> textureTransform = material ? material->textureTransform : kIdentityTextureTransform;
    MeshRecord mesh;
    mesh.name = name;
    // The range test comes before the cast, so no other number gets into the enumeration. The cast
    // relies on Primitive having glTF's mode numbers, from 0 for points to 6 for a triangle fan.
    if (primitive.mode < TINYGLTF_MODE_POINTS || primitive.mode > TINYGLTF_MODE_TRIANGLE_FAN) return std::nullopt;
    mesh.primitive = static_cast<Primitive>(primitive.mode);

    const auto position = primitive.attributes.find("POSITION");
    if (position == primitive.attributes.end()) return std::nullopt;
    const auto positions = CheckAccessor(model, position->second, TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT);
    if (!positions) return std::nullopt;
    // The positions set the vertex count, and all other attributes must match it. They are looked
    // at ahead of the loop because the attributes come sorted by name, so COLOR_0 is met before
    // POSITION.
    const std::size_t vertices = positions->count;
    // Adds up the bytes per vertex as the record stores them, not as the file does: an attribute
    // of normalised bytes counts with four bytes per component.
    std::uint64_t bytesPerVertex = 0;

    for (const auto& [listedName, accessorIndex] : primitive.attributes) {
        // The first set, when the material draws another, is a standard attribute left unused.
        if (listedName == "TEXCOORD_0" && listedName != textureCoordinatesName) continue;
        // The set the material draws is handled under the name TEXCOORD_0, so one rule and one
        // branch serve all sets. If the material draws set 1, TEXCOORD_1 takes that name, and a
        // TEXCOORD_2 is reported below as a custom attribute.
        const std::string attributeName = listedName == textureCoordinatesName ? "TEXCOORD_0" : listedName;
        const MeshAttributeRule* rule = FindMeshAttributeRule(attributeName);
        if (!rule) {
            // An unknown attribute is dropped and the mesh still loads. A known one stored in a
            // way its rule does not allow refuses the whole primitive further down.
            Warning{} << "Mesh" << name << "has a custom mesh attribute" << (listedName + ", ignoring");
            continue;
        }
        if (accessorIndex < 0 || static_cast<std::size_t>(accessorIndex) >= model.accessors.size()) return std::nullopt;
        const tinygltf::Accessor& accessor = model.accessors[static_cast<std::size_t>(accessorIndex)];
        if (!ContainsValue(rule->types, accessor.type) || !ContainsValue(rule->componentTypes, accessor.componentType)) {
            return std::nullopt;
        }
        // Texture coordinates stored as unsigned shorts, for example, must carry the normalised
        // flag; without it they would be read as values up to 65535 instead of 0 to 1.
        if (rule->needsNormalized && accessor.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT && !accessor.normalized) {
            return std::nullopt;
        }
        const auto elements = CheckAccessor(model, accessorIndex, accessor.type, accessor.componentType);
        // An attribute with fewer elements than there are positions would be read past its end, as
        // the loops below run over the vertex count.
        if (!elements || elements->count != vertices) return std::nullopt;
        const int components = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(accessor.type));
        const auto element = [&elements](std::size_t v) { return elements->first + v * elements->stride; };
        // Appends `count` floats per vertex. Components the file does not have are set to `fill`:
        // a COLOR_0 with three components gets an alpha of 1.0 that way.
        const auto readFloats = [&](std::vector<float>& out, int count, float fill) {
            out.reserve(vertices * static_cast<std::size_t>(count));
            for (std::size_t v = 0; v < vertices; ++v) {
                for (int c = 0; c < count; ++c) {
                    out.push_back(c < components ? ReadFloatComponent(element(v), accessor.componentType, accessor.normalized, c)
                                                 : fill);
                }
            }
            bytesPerVertex += std::uint64_t(count) * 4;
        };
        const auto readUints = [&](std::vector<std::uint32_t>& out, int count) {
            out.reserve(vertices * static_cast<std::size_t>(count));
            for (std::size_t v = 0; v < vertices; ++v) {
                for (int c = 0; c < count; ++c) out.push_back(ReadUintComponent(element(v), accessor.componentType, c));
            }
            bytesPerVertex += std::uint64_t(count) * 4;
        };
        // Reached by accepted attributes; ignored ones have left the loop before.
        ++mesh.attributes;
        if (attributeName == "POSITION") {
            readFloats(mesh.positions, 3, 0.0f);
        } else if (attributeName == "NORMAL") {
            readFloats(mesh.normals, 3, 0.0f);
        } else if (attributeName == "TANGENT") {
            // The shader takes the tangent's direction; the sign of the bitangent is not used.
            std::vector<float> tangents;
            readFloats(tangents, 4, 1.0f);
            // readFloats has counted four floats for each vertex, but three are kept, so the bytes
            // of the fourth are taken off again.
            bytesPerVertex -= 4;
            for (std::size_t v = 0; v < vertices; ++v) {
                mesh.tangents.insert(mesh.tangents.end(), {tangents[v * 4], tangents[v * 4 + 1], tangents[v * 4 + 2]});
            }
            mesh.hasTangents = true;
        } else if (attributeName == "TEXCOORD_0") {
            readFloats(mesh.textureCoordinates, 2, 0.0f);
            // The material's transform works on the file's coordinates (v down); images are stored
            // bottom-up, so v then counts from the bottom row.
            const std::array<float, 6>& m = textureTransform;
            for (std::size_t v = 0; v + 1 < mesh.textureCoordinates.size(); v += 2) {
                // Both old values are read before either is written, since each result depends on
                // both.
                const float s = mesh.textureCoordinates[v];
                const float t = mesh.textureCoordinates[v + 1];
                mesh.textureCoordinates[v] = m[0] * s + m[1] * t + m[2];
                // The result is flipped after the transform, not before. With the identity, (0.25,
                // 0.25) becomes (0.25, 0.75).
                mesh.textureCoordinates[v + 1] = 1.0f - (m[3] * s + m[4] * t + m[5]);
            }
        } else if (attributeName == "COLOR_0") {
            readFloats(mesh.colors, 4, 1.0f);
        } else if (attributeName == "JOINTS_0" || attributeName == "JOINTS_1") {
            std::vector<std::uint32_t>& ids = attributeName == "JOINTS_0" ? mesh.jointIds : mesh.secondaryJointIds;
            readUints(ids, 4);
            for (const std::uint32_t id : ids) {
                // Compared with the largest skin of the file, because a primitive does not know
                // which skin its node will use. In a file without a loaded skin the limit is 0,
                // and a mesh with joint ids is refused.
                if (id >= maxJointCount) return std::nullopt;
            }
            (attributeName == "JOINTS_0" ? mesh.perVertexJointCount : mesh.secondaryPerVertexJointCount) = 4;
        } else if (attributeName == "WEIGHTS_0") {
            readFloats(mesh.weights, 4, 0.0f);
        } else if (attributeName == "WEIGHTS_1") {
            readFloats(mesh.secondaryWeights, 4, 0.0f);
        } else {
            // The remaining rule is _OBJECT_ID.
            readUints(mesh.objectIds, 1);
            for (const std::uint32_t id : mesh.objectIds) mesh.objectIdCount = std::max(mesh.objectIdCount, id);
        }
    }

    std::vector<std::uint32_t> order;
    if (primitive.indices >= 0) {
        if (static_cast<std::size_t>(primitive.indices) >= model.accessors.size()) return std::nullopt;
        // The component type is taken from the accessor and then demanded of it in CheckAccessor,
        // which still checks that it is a scalar and lies within its view.
        const int componentType = model.accessors[static_cast<std::size_t>(primitive.indices)].componentType;
        if (componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
            componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
            return std::nullopt;
        }
        const auto indices = CheckAccessor(model, primitive.indices, TINYGLTF_TYPE_SCALAR, componentType);
        if (!indices) return std::nullopt;
        mesh.indices.reserve(indices->count);
        for (std::size_t i = 0; i < indices->count; ++i) {
            const std::uint32_t index = ReadUintComponent(indices->first + i * indices->stride, componentType, 0);
            // The normal generators use these indices to address the attributes without a further
            // check, so a bad one has to be refused here.
            if (index >= vertices) return std::nullopt;
            mesh.indices.push_back(index);
        }
        mesh.indexed = true;
    }

    // These three figures are taken before normals are generated, so they describe the geometry as
    // the file has it. The generators may later replace vertices and indices without touching
    // them.
    mesh.vertices = static_cast<std::uint32_t>(vertices);
    mesh.primitives =
        PrimitiveCount(mesh.primitive, mesh.indexed ? static_cast<std::uint32_t>(mesh.indices.size()) : mesh.vertices);
    // Indices count with four bytes, since the record holds them in 32 bits. With 24 bytes per
    // vertex, 100 vertices and 300 indices the size is 2400 + 1200 = 3600.
    mesh.size = bytesPerVertex * vertices + (mesh.indexed ? std::uint64_t{4} * mesh.indices.size() : 0);

    const bool triangles = mesh.primitive == Primitive::Triangles || mesh.primitive == Primitive::TriangleStrip ||
                           mesh.primitive == Primitive::TriangleFan;
    // Points and lines have no faces to take a normal from and stay without.
    if (triangles && mesh.normals.empty()) {
        const bool list = mesh.primitive == Primitive::Triangles;
        if (mesh.indexed) {
            if (list) {
                Debug{} << "Mesh" << name << "doesn't have normals, generating smooth ones using information from the index buffer";
            } else {
                Debug{} << "Mesh" << name << "doesn't have normals, generating smooth ones using information from the index buffer for a"
                        << PrimitiveName(mesh.primitive);
            }
        } else if (list) {
            Debug{} << "Mesh" << name << "doesn't have normals, generating flat ones";
        } else {
            Debug{} << "Mesh" << name << "doesn't have normals, generating flat ones for a" << PrimitiveName(mesh.primitive);
        }
        if (!mesh.indexed) {
            order.resize(vertices);
            // Without indices the vertices are drawn as they lie, so the order is 0, 1, 2 and so
            // on.
            for (std::uint32_t v = 0; v < vertices; ++v) order[v] = v;
        } else {
            order = mesh.indices;
        }
        const std::vector<std::uint32_t> corners = TriangleCorners(mesh.primitive, order);
        // Indexed vertices are shared, which tells the faces that meet there, so their normals can
        // be averaged. Without indices nothing says which vertices belong together, and each
        // triangle gets its own.
        if (mesh.indexed) {
            GenerateSmoothNormals(mesh, corners);
        } else {
            GenerateFlatNormals(mesh, corners);
        }
    }
    return mesh;
}

// `imported` and `out` are the same object in the call below. Skins are read through the first;
// materials are read and meshes written through the second, so clearing the meshes disturbs
// nothing.
void ImportMeshes(const tinygltf::Model& model, const ModelImport& imported, ModelImport& out) {
    std::uint64_t maxJointCount = 0;
    for (const auto& skin : imported.skins) {
        if (skin) maxJointCount = std::max<std::uint64_t>(maxJointCount, skin->joints.size());
    }
    out.meshes.clear();
    for (const tinygltf::Mesh& mesh : model.meshes) {
        for (const tinygltf::Primitive& primitive : mesh.primitives) {
            // Numbers the primitives of all meshes in one run. ImportScene works out the same
            // numbers from the primitive counts, which is why a failed primitive is still pushed
            // as an empty record.
            const std::size_t index = out.meshes.size();
            const std::string name = mesh.name.empty() ? "#" + std::to_string(index) : mesh.name;
            const bool known = primitive.material >= 0 && static_cast<std::size_t>(primitive.material) < out.materials.size();
            // A null pointer covers a missing or invalid material index. The call below also tests
            // whether the slot is filled, so a refused material has the same effect as none.
            const std::optional<PhongMaterial>* material =
                known ? &out.materials[static_cast<std::size_t>(primitive.material)] : nullptr;
            std::optional<MeshRecord> record =
                ImportPrimitive(model, primitive, name, maxJointCount, material && *material ? &**material : nullptr);
            if (!record) Warning{} << "Cannot load the mesh, skipping";
            out.meshes.push_back(std::move(record));
        }
    }
}

// Builds the node tree first, then assigns meshes to its nodes, then checks the skins' joints
// against it. A file without scenes succeeds and leaves out.scene as it was. False means the nodes
// form no tree, and out.scene is not written in that case either.
bool ImportScene(const tinygltf::Model& model, ModelImport& out) {
    if (model.scenes.empty()) return true;
    int sceneIndex = model.defaultScene;
    // A default scene that is missing or out of range is replaced by the first one.
    if (sceneIndex < 0 || static_cast<std::size_t>(sceneIndex) >= model.scenes.size()) sceneIndex = 0;
    const tinygltf::Scene& scene = model.scenes[static_cast<std::size_t>(sceneIndex)];
    Debug{} << "Adding default scene" << scene.name;

    SceneRecord record;
    record.name = scene.name;
    // One slot per node of the file, indexed by node number. Nodes outside the scene stay empty,
    // and a filled slot marks a node as visited.
    record.objects.assign(model.nodes.size(), std::nullopt);
    // Depth first without recursion, so no depth follows the file; every node at most once.
    std::vector<std::pair<int, int>> stack;  // (node, parent)
    // Pushed in reverse, because the last entry is taken first: roots 4, 7 are pushed as 7, 4 and
    // visited as 4, 7. The children below are pushed the same way.
    for (auto root = scene.nodes.rbegin(); root != scene.nodes.rend(); ++root) stack.emplace_back(*root, -1);
    while (!stack.empty()) {
        const auto [node, parent] = stack.back();
        stack.pop_back();
        // A filled slot means a second way to the node, through a shared child or a cycle.
        // Stopping here also makes sure that the loop ends, as every step that goes on fills one
        // more slot.
        if (node < 0 || static_cast<std::size_t>(node) >= model.nodes.size() || record.objects[static_cast<std::size_t>(node)]) {
            Error{} << "Cannot load the scene, aborting";
            return false;
        }
        const tinygltf::Node& source = model.nodes[static_cast<std::size_t>(node)];
        SceneObject object;
        object.parent = parent;
        object.name = source.name.empty() ? "object #" + std::to_string(node) : source.name;
        // If any of the three parts is given, they win and a matrix is ignored. Parts that are
        // missing, and a rotation without exactly four numbers, keep the object's defaults. A node
        // with neither has both flags unset.
        if (!source.translation.empty() || !source.rotation.empty() || !source.scale.empty()) {
            object.hasTrs = true;
            for (std::size_t i = 0; i < 3 && i < source.translation.size(); ++i) {
                object.translation[i] = static_cast<float>(source.translation[i]);
            }
            if (source.rotation.size() == 4) {
                for (std::size_t i = 0; i < 4; ++i) object.rotation[i] = static_cast<float>(source.rotation[i]);
            }
            for (std::size_t i = 0; i < 3 && i < source.scale.size(); ++i) object.scaling[i] = static_cast<float>(source.scale[i]);
        } else if (source.matrix.size() == 16) {
            object.hasMatrix = true;
            for (std::size_t i = 0; i < 16; ++i) object.matrix[i] = static_cast<float>(source.matrix[i]);
        }
        // A skin that failed to import is not assigned, so a skin index set here leads to a filled
        // slot.
        if (source.skin >= 0 && static_cast<std::size_t>(source.skin) < out.skins.size() &&
            out.skins[static_cast<std::size_t>(source.skin)]) {
            object.skin = source.skin;
        }
        // The parent's slot is filled by now, because children are pushed after their parent has
        // been stored.
        if (parent >= 0) ++record.objects[static_cast<std::size_t>(parent)]->childCount;
        record.objects[static_cast<std::size_t>(node)] = std::move(object);
        record.order.push_back(node);
        for (auto child = source.children.rbegin(); child != source.children.rend(); ++child) stack.emplace_back(*child, node);
    }

    // Each glTF mesh's primitives are consecutive mesh records.
    std::vector<std::size_t> firstRecord;
    // Meshes with 2, 1 and 3 primitives start at records 0, 2 and 3.
    std::size_t records = 0;
    for (const tinygltf::Mesh& mesh : model.meshes) {
        firstRecord.push_back(records);
        records += mesh.primitives.size();
    }
    bool anyMesh = false;
    // Goes over the nodes in the order they were visited, so the assignments come in that order
    // too. Two nodes with the same mesh both get assignments to the same records.
    for (const std::int32_t node : record.order) {
        const tinygltf::Node& source = model.nodes[static_cast<std::size_t>(node)];
        if (source.mesh < 0 || static_cast<std::size_t>(source.mesh) >= model.meshes.size()) continue;
        // Set as soon as a node names an existing mesh, even if none of its primitives could be
        // loaded. The single-mesh fallback below is meant for scenes that refer to no mesh at all.
        anyMesh = true;
        const tinygltf::Mesh& mesh = model.meshes[static_cast<std::size_t>(source.mesh)];
        for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
            const std::size_t index = firstRecord[static_cast<std::size_t>(source.mesh)] + p;
            if (index >= out.meshes.size() || !out.meshes[index]) continue;
            MeshAssignment assignment;
            assignment.object = node;
            assignment.mesh = static_cast<std::int32_t>(index);
            const int material = mesh.primitives[p].material;
            const bool known = material >= 0 && static_cast<std::size_t>(material) < out.materials.size();
            // Checks the range and nothing more; the slot may belong to a material that was
            // refused.
            assignment.material = known ? material : -1;
            record.meshes.push_back(assignment);
        }
    }
    if (!anyMesh && !out.meshes.empty() && out.meshes[0]) {
        Debug{} << "No scene, loading the first mesh";
        record.firstMeshOnly = true;
    }

    // A joint outside the scene gives a warning and the skin is kept.
    for (std::size_t s = 0; s < out.skins.size(); ++s) {
        if (!out.skins[s]) continue;
        for (const std::int32_t joint : out.skins[s]->joints) {
            if (joint < 0 || static_cast<std::size_t>(joint) >= record.objects.size() ||
                !record.objects[static_cast<std::size_t>(joint)]) {
                Warning{} << "Skin" << static_cast<unsigned long long>(s) << "references object" << joint
                          << "which is not part of the hierarchy, animation may be broken";
            }
        }
    }
    out.scene = std::move(record);
    return true;
}

// The reader checks the binary chunk's length against the file without the chunk's own 8-byte
// header, and so may read up to 8 bytes past the end: check the chunks before it runs.
bool GlbChunksInside(std::span<const std::uint8_t> bytes) {
    // Reads a 32-bit little-endian field without needing alignment. It does not check `at`; the
    // size tests below make sure that four bytes are there.
    const auto word = [&bytes](std::size_t at) {
        std::uint32_t value;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    // The container's header has 12 bytes and the header of the first chunk 8, so the JSON starts
    // at byte 20.
    if (bytes.size() < 20) return true;  // the reader refuses it with its own message
    // The total length from the header, cut to what is really there, so a length that is too large
    // allows no more.
    const std::uint64_t length = std::min<std::uint64_t>(word(8), bytes.size());
    const std::uint64_t jsonEnd = 20 + std::uint64_t{word(12)};
    // Asks for the 8 bytes of the second chunk's header, which also makes the read in the next
    // line stay within the bytes.
    if (jsonEnd + 8 > length) return true;  // no binary chunk, or one the reader refuses
    // With 100 bytes of JSON the second chunk's header is at 120. If it announces 64 bytes, the
    // data ends at 120 + 8 + 64 = 192, and a file of 188 bytes is refused.
    return jsonEnd + 8 + std::uint64_t{word(static_cast<std::size_t>(jsonEnd))} <= length;
}

// What the bytes say of themselves before the reader runs, whose own messages would only call
// them invalid: what they are when they are no glTF 2.0 binary (another version of the binary
// container, glTF as text, a 2.0 container whose content says another version), and the
// extensions a 2.0 binary requires. Both empty when the JSON cannot be read: the reader then
// refuses the bytes with its own message.
struct FileSurvey {
    // A noun phrase that importGltfBinary puts after "it is"; empty when nothing speaks against
    // reading on.
    std::string foreign;
    std::vector<std::string> required;
};

// Gives an empty string for anything missing or of the wrong kind. Each key is tested before it is
// used, because operator[] on a constant JSON object requires the key to exist.
std::string GltfVersionOf(const nlohmann::json& document) {
    if (!document.is_object() || !document.contains("asset") || !document["asset"].is_object()) return {};
    const nlohmann::json& asset = document["asset"];
    if (!asset.contains("version") || !asset["version"].is_string()) return {};
    return asset["version"].get<std::string>();
}

FileSurvey SurveyFile(std::span<const std::uint8_t> bytes) {
    FileSurvey survey;
    if (bytes.size() >= 20 && std::memcmp(bytes.data(), "glTF", 4) == 0) {
        std::uint32_t version;
        std::memcpy(&version, bytes.data() + 4, 4);
        // The container version is settled first, since the length field read below has its
        // meaning in version 2.
        if (version == 1) {
            survey.foreign = "a glTF 1.0 binary file";
            return survey;
        }
        if (version != 2) {
            survey.foreign = "a glTF binary file of container version " + std::to_string(version);
            return survey;
        }
        std::uint32_t jsonLength;
        std::memcpy(&jsonLength, bytes.data() + 12, 4);
        // The size is at least 20 here, so the subtraction cannot wrap. JSON that is longer than
        // the file is left to the reader, which refuses it.
        if (jsonLength > bytes.size() - 20) return survey;
        const auto first = reinterpret_cast<const char*>(bytes.data() + 20);
        // With the last argument false, malformed JSON gives a discarded value instead of an
        // exception. That is no object, so the version stays empty and no extension is collected.
        const nlohmann::json document = nlohmann::json::parse(first, first + jsonLength, nullptr, false);
        const std::string content = GltfVersionOf(document);
        // A missing version is let through to the reader; one such as "1.0" inside a version 2
        // container is named here.
        if (!content.empty() && !content.starts_with("2.")) {
            survey.foreign = "a glTF binary file whose content is glTF " + content;
            return survey;
        }
        if (document.is_object() && document.contains("extensionsRequired") && document["extensionsRequired"].is_array()) {
            for (const nlohmann::json& name : document["extensionsRequired"]) {
                if (name.is_string()) survey.required.push_back(name.get<std::string>());
            }
        }
        return survey;
    }
    // Bytes without the binary signature may be glTF as text: after leading white space that
    // begins with a brace. Anything else gives an empty survey and is left to the reader.
    std::size_t start = 0;
    while (start < bytes.size() && std::isspace(bytes[start])) ++start;
    if (start == bytes.size() || bytes[start] != '{') return survey;
    const auto first = reinterpret_cast<const char*>(bytes.data());
    const nlohmann::json document = nlohmann::json::parse(first, first + bytes.size(), nullptr, false);
    if (document.is_discarded()) return survey;
    const std::string version = GltfVersionOf(document);
    // Text is foreign even when its version is 2.0, as only the binary container is read.
    survey.foreign = version.empty() ? "a JSON text file" : "a glTF " + version + " text (JSON) file";
    return survey;
}

// Expects at least one name. Two give "it requires extensions A, B, which are not supported".
std::string ExtensionsRefusal(const std::vector<std::string>& unhandled) {
    std::string names;
    for (const std::string& extension : unhandled) names += (names.empty() ? "" : ", ") + extension;
    return (unhandled.size() == 1 ? "it requires extension " : "it requires extensions ") + names +
           (unhandled.size() == 1 ? ", which is not supported" : ", which are not supported");
}

// The extensions a glTF 2.0 binary requires that this importer does not handle, in file order.
std::vector<std::string> UnhandledRequiredExtensions(const std::vector<std::string>& required) {
    std::vector<std::string> unhandled;
    for (const std::string& extension : required) {
        // The comparison is between a std::string and a C string, so it goes by the text and not
        // by the pointer.
        if (std::find(std::begin(kHandledRequiredExtensions), std::end(kHandledRequiredExtensions), extension) ==
            std::end(kHandledRequiredExtensions)) {
            unhandled.push_back(extension);
        }
    }
    return unhandled;
}

} // namespace

// Runs the checks, the reader and the import steps in turn. False means that the file was refused,
// with the reason in `refusal` when one is given and otherwise in the log. After a failure in the
// scene, `out` still holds the records made before it, so its contents should not be used.
bool importGltfBinary(std::span<const std::uint8_t> bytes, std::string_view sourceName, const ExternalFileReader& reader,
                      ModelImport& out, std::string* refusal) {
    // Clears what an earlier import left. ImportScene does not touch out.scene for a file without
    // scenes, so an old scene would otherwise remain.
    out = ModelImport{};
    // Returns false so that a check can end with a single return statement.
    const auto refuse = [&](const std::string& why) {
        if (refusal) {
            *refusal = why;
        } else {
            Error{} << "Cannot import" << std::string(sourceName) << ": " + why;
        }
        return false;
    };
    tinygltf::Model model;
    ImportContext context;
    context.sourceName = std::string(sourceName);
    context.reader = &reader;
    context.model = &model;

    tinygltf::TinyGLTF loader;
    // Both registrations hand over the address of the context, which therefore has to stay in
    // place until the load is done.
    loader.SetFsCallbacks({&ModelFileExists, &ModelExpandPath, &ModelReadFile, &ModelWriteFile, &context});
    loader.SetImageLoader(&ModelDecodeImage, &context);
    std::string error;
    std::string warning;
    // The reader takes its size as an unsigned int. Without this test the cast below would cut a
    // file of 2^32 + 100 bytes down to 100.
    if (bytes.size() > std::numeric_limits<unsigned int>::max()) {
        return refuse("the file is too large");
    }
    // Comes ahead of the reader so that a wrong version or an extension that is not handled is
    // named in plain words.
    const FileSurvey survey = SurveyFile(bytes);
    if (!survey.foreign.empty()) {
        return refuse("it is " + survey.foreign + "; only glTF 2.0 binary (.glb) is read");
    }
    if (const std::vector<std::string> unhandled = UnhandledRequiredExtensions(survey.required); !unhandled.empty()) {
        return refuse(ExtensionsRefusal(unhandled));
    }
    // Must stay ahead of the load, which relies on this check to keep within the bytes.
    if (!GlbChunksInside(bytes)) {
        return refuse("its binary chunk runs past the end of the file");
    }
    const bool loaded = loader.LoadBinaryFromMemory(&model, &error, &warning, bytes.data(),
                                                    static_cast<unsigned int>(bytes.size()), "");
    if (!loaded) {
        return refuse(error);
    }
    // Asked again with the list the reader itself has found, so the rule also holds where the
    // survey came back without names.
    if (const std::vector<std::string> unhandled = UnhandledRequiredExtensions(model.extensionsRequired); !unhandled.empty()) {
        return refuse(ExtensionsRefusal(unhandled));
    }

    // Needs the images decoded during the load; the steps after it build on each other's records
    // and must keep this order.
    ImportTextures(model, context, out);
    ImportMaterials(model, out);
    ImportSkins(model, out);
    // After the skins: a joint id must lie below the largest skin's joint count.
    ImportMeshes(model, out, out);
    if (!ImportScene(model, out)) {
        // The scene's own error line has been printed.
        if (refusal) *refusal = "its default scene is no tree of nodes (a node reached twice, or one that does not exist)";
        return false;
    }
    out.animationCount = static_cast<std::uint32_t>(model.animations.size());
    if (out.animationCount != 0) Debug{} << "Importing the first animation out of" << out.animationCount;
    return true;
}

} // namespace kmr::platform::model
