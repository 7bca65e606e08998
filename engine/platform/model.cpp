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
#include <cstring>
#include <limits>
#include <map>

#include "platform/diag.h"

namespace kmr::platform::model {
namespace {

// Extensions a file may require: only the texture transform, which the material rule reads.
const char* const kHandledRequiredExtensions[] = {"KHR_texture_transform"};

struct ImportContext {
    std::string sourceName;
    const ExternalFileReader* reader = nullptr;
    const tinygltf::Model* model = nullptr;
    // Decoded images by image index; empty where decoding failed or was refused.
    std::map<int, Image> images;
};

bool ModelFileExists(const std::string&, void*) { return true; }
std::string ModelExpandPath(const std::string& path, void*) { return path; }

bool ModelReadFile(std::vector<unsigned char>* out, std::string* error, const std::string& uri, void* user) {
    const auto* context = static_cast<const ImportContext*>(user);
    std::optional<std::string> bytes;
    if (context->reader && *context->reader) bytes = (*context->reader)(uri);
    if (!bytes) {
        if (error) *error += "cannot read \"" + uri + "\"\n";
        return false;
    }
    out->assign(bytes->begin(), bytes->end());
    return true;
}

bool ModelWriteFile(std::string* error, const std::string&, const std::vector<unsigned char>&, void*) {
    if (error) *error += "writing files is not supported\n";
    return false;
}

// Decodes with the platform's codecs and limits and keeps the result beside the model: the
// reader's own image record only learns the size. A failure marks the image and lets the rest
// of the file load.
bool ModelDecodeImage(tinygltf::Image* image, const int index, std::string*, std::string*, int, int,
                      const unsigned char* bytes, int size, void* user) {
    auto* context = static_cast<ImportContext*>(user);
    // The reader points into a buffer view's bytes without checking the view against its
    // buffer: check before anything is read.
    if (image->bufferView >= 0) {
        const tinygltf::Model& model = *context->model;
        const auto& view = model.bufferViews.at(static_cast<std::size_t>(image->bufferView));
        const auto& buffer = model.buffers.at(static_cast<std::size_t>(view.buffer));
        const std::uint64_t end = std::uint64_t{view.byteOffset} + std::uint64_t{view.byteLength};
        if (view.byteOffset > buffer.data.size() || end > buffer.data.size()) return true;
    }
    if (!bytes || size <= 0) return true;
    std::string error;
    std::optional<Image> decoded =
        decodeImage(std::span(bytes, static_cast<std::size_t>(size)), context->sourceName, &error);
    if (!decoded) return true;
    // Grey pictures would be drawn through a swizzle that not every GL has: spread them out.
    if (decoded->format() == PixelFormat::R8 || decoded->format() == PixelFormat::RG8) {
        decoded = convertToRgba8(*decoded);
    }
    image->width = decoded->size().x;
    image->height = decoded->size().y;
    context->images[index] = std::move(*decoded);
    return true;
}

Filter ToFilter(int gl) { return gl == TINYGLTF_TEXTURE_FILTER_NEAREST ? Filter::Nearest : Filter::Linear; }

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

Wrapping ToWrapping(int gl) {
    switch (gl) {
    case TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE: return Wrapping::ClampToEdge;
    case TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT: return Wrapping::MirroredRepeat;
    default: return Wrapping::Repeat;
    }
}

void ImportTextures(const tinygltf::Model& model, ImportContext& context, ModelImport& out) {
    out.textures.assign(model.textures.size(), std::nullopt);
    for (std::size_t i = 0; i < model.textures.size(); ++i) {
        const tinygltf::Texture& texture = model.textures[i];
        TextureRecord record;
        if (texture.sampler >= 0) {
            if (static_cast<std::size_t>(texture.sampler) >= model.samplers.size()) {
                Warning{} << "Cannot load texture properties, skipping";
                continue;
            }
            const tinygltf::Sampler& sampler = model.samplers[static_cast<std::size_t>(texture.sampler)];
            if (sampler.magFilter >= 0) record.magnification = ToFilter(sampler.magFilter);
            ApplyMinification(sampler.minFilter, record);
            record.wrapX = ToWrapping(sampler.wrapS);
            record.wrapY = ToWrapping(sampler.wrapT);
        }
        const auto found = context.images.find(texture.source);
        if (found == context.images.end() ||
            (found->second.format() != PixelFormat::RGB8 && found->second.format() != PixelFormat::RGBA8)) {
            Warning{} << "Cannot load texture image, skipping";
            continue;
        }
        record.image = found->second;
        out.textures[i] = std::move(record);
    }
}

// The texture transform of a texture reference; a reference without one has the empty value.
const tinygltf::Value& TextureTransformOf(const tinygltf::ExtensionMap& extensions) {
    static const tinygltf::Value none;
    const auto found = extensions.find("KHR_texture_transform");
    return found == extensions.end() ? none : found->second;
}

// The texture-coordinate set a reference samples, the transform's override included.
int TextureCoordinateSetOf(int texCoord, const tinygltf::Value& transform) {
    if (transform.IsObject() && transform.Has("texCoord") && transform.Get("texCoord").IsInt()) {
        return transform.Get("texCoord").GetNumberAsInt();
    }
    return texCoord;
}

void ImportMaterials(const tinygltf::Model& model, ModelImport& out) {
    Debug{} << "Loading" << static_cast<unsigned long long>(model.materials.size()) << "materials";
    out.materials.assign(model.materials.size(), std::nullopt);
    for (std::size_t i = 0; i < model.materials.size(); ++i) {
        const tinygltf::Material& material = model.materials[i];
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
        bool usable = true;
        const tinygltf::Value* common = nullptr;
        for (const Reference& reference : references) {
            if (reference.index < 0) continue;
            const tinygltf::Value& transform = TextureTransformOf(*reference.extensions);
            if (TextureCoordinateSetOf(reference.texCoord, transform) != 0) usable = false;
            if (common && !(*common == transform)) usable = false;
            common = &transform;
        }
        if (!usable) {
            Warning{} << "Cannot load material" << static_cast<unsigned long long>(i) << material.name;
            continue;
        }
        PhongMaterial phong;
        const std::vector<double>& factor = material.pbrMetallicRoughness.baseColorFactor;
        for (std::size_t c = 0; c < 4 && c < factor.size(); ++c) phong.diffuseColor[c] = static_cast<float>(factor[c]);
        phong.diffuseTexture = material.pbrMetallicRoughness.baseColorTexture.index;
        phong.doubleSided = material.doubleSided;
        out.materials[i] = phong;
    }
}

// The bytes of an accessor's elements when every one of them lies inside its view and buffer:
// the first element and the distance between elements. Sparse accessors are refused.
struct CheckedElements {
    const std::uint8_t* first = nullptr;
    std::size_t stride = 0;
    std::size_t count = 0;
};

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
    const std::uint64_t elementSize = std::uint64_t(components) * std::uint64_t(componentSize);
    const std::uint64_t stride = view.byteStride == 0 ? elementSize : std::uint64_t{view.byteStride};
    if (stride < elementSize) return std::nullopt;
    // In 64 bits: every term is below 2^64 / 4 for any count a 32-bit size can describe.
    const std::uint64_t viewEnd = std::uint64_t{view.byteOffset} + std::uint64_t{view.byteLength};
    if (viewEnd > buffer.size()) return std::nullopt;
    CheckedElements elements;
    elements.count = accessor.count;
    elements.stride = static_cast<std::size_t>(stride);
    if (accessor.count == 0) return elements;
    if (std::uint64_t{accessor.count} > (std::uint64_t{1} << 32)) return std::nullopt;
    const std::uint64_t end = std::uint64_t{accessor.byteOffset} + stride * (std::uint64_t{accessor.count} - 1) + elementSize;
    if (std::uint64_t{accessor.byteOffset} > view.byteLength || end > view.byteLength) return std::nullopt;
    elements.first = buffer.data() + view.byteOffset + accessor.byteOffset;
    return elements;
}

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
            ok = elements && elements->count >= skin.joints.size();
            if (ok) {
                record.inverseBindMatrices.resize(skin.joints.size());
                for (std::size_t j = 0; j < skin.joints.size(); ++j) {
                    std::memcpy(record.inverseBindMatrices[j].data(), elements->first + j * elements->stride,
                                sizeof(float) * 16);
                }
            }
        } else {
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

} // namespace

bool importGltfBinary(std::span<const std::uint8_t> bytes, std::string_view sourceName, const ExternalFileReader& reader,
                      ModelImport& out) {
    out = ModelImport{};
    tinygltf::Model model;
    ImportContext context;
    context.sourceName = std::string(sourceName);
    context.reader = &reader;
    context.model = &model;

    tinygltf::TinyGLTF loader;
    loader.SetFsCallbacks({&ModelFileExists, &ModelExpandPath, &ModelReadFile, &ModelWriteFile, &context});
    loader.SetImageLoader(&ModelDecodeImage, &context);
    std::string error;
    std::string warning;
    if (bytes.size() > std::numeric_limits<unsigned int>::max()) {
        Error{} << "Cannot import" << context.sourceName << ": the file is too large";
        return false;
    }
    const bool loaded = loader.LoadBinaryFromMemory(&model, &error, &warning, bytes.data(),
                                                    static_cast<unsigned int>(bytes.size()), "");
    if (!loaded) {
        Error{} << "Cannot import" << context.sourceName << ":" << error;
        return false;
    }
    for (const std::string& extension : model.extensionsRequired) {
        if (std::find(std::begin(kHandledRequiredExtensions), std::end(kHandledRequiredExtensions), extension) ==
            std::end(kHandledRequiredExtensions)) {
            Error{} << "Cannot import" << context.sourceName << ": it requires the unsupported extension" << extension;
            return false;
        }
    }

    ImportTextures(model, context, out);
    ImportMaterials(model, out);
    ImportSkins(model, out);
    out.animationCount = static_cast<std::uint32_t>(model.animations.size());
    if (out.animationCount != 0) Debug{} << "Importing the first animation out of" << out.animationCount;
    return true;
}

} // namespace kmr::platform::model
