#pragma once
// glTF binary models as plain records: what the model buffer builds its GL side from. A model
// file is outside input: the importer reads it strictly and never touches the file system
// itself (external buffers and images come through the caller's reader) nor any image codec but
// the platform's own (decodeImage, with its size limits).
//
//   ModelImport imported;
//   if (!importGltfBinary(bytes, "/models/car.glb", reader, imported)) return;   // error printed
//   for (auto& texture : imported.textures) if (texture) upload(texture->image);
//
// Diagnostics go to the Debug, Warning and Error streams (diag.h). Needs no GL context; any
// thread.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image.h"

namespace kmr::platform::model {

enum class Filter { Nearest, Linear };
enum class MipmapMode { Base, Nearest, Linear };
enum class Wrapping { Repeat, ClampToEdge, MirroredRepeat };

// A 2D texture: its image (RGB8 or RGBA8, rows bottom-up) and sampler; glTF's defaults when the
// file gives no sampler (linear, linear mipmaps, repeat).
struct TextureRecord {
    Image image;
    Filter magnification = Filter::Linear;
    Filter minification = Filter::Linear;
    MipmapMode mipmap = MipmapMode::Linear;
    Wrapping wrapX = Wrapping::Repeat;
    Wrapping wrapY = Wrapping::Repeat;
};

// What the model draws with of a material: its Phong view.
struct PhongMaterial {
    float diffuseColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The texture index of the diffuse texture, or -1.
    int diffuseTexture = -1;
    bool doubleSided = false;
};

// A skin's joints (node ids) and one inverse bind matrix per joint (column-major; identity when
// the file gives none).
struct SkinRecord {
    std::vector<std::int32_t> joints;
    std::vector<std::array<float, 16>> inverseBindMatrices;
};

enum class Primitive { Points, Lines, LineLoop, LineStrip, Triangles, TriangleStrip, TriangleFan };

// One primitive of a glTF mesh in the model shader's attribute layout, every attribute converted
// to one fixed form (empty when the mesh lacks it): positions, normals and tangents three floats,
// texture coordinates two floats (v flipped, as images are bottom-up), colours four floats,
// joint ids four unsigned and weights four floats per set, object ids one unsigned. Strips and
// fans lose their form only when normals are generated (they become triangles).
struct MeshRecord {
    std::string name;
    Primitive primitive = Primitive::Triangles;
    std::vector<float> positions;
    std::vector<float> textureCoordinates;
    std::vector<float> colors;
    std::vector<float> tangents;
    std::vector<float> normals;
    std::vector<std::uint32_t> jointIds;
    std::vector<float> weights;
    std::vector<std::uint32_t> secondaryJointIds;
    std::vector<float> secondaryWeights;
    std::vector<std::uint32_t> objectIds;
    // Empty when not indexed.
    std::vector<std::uint32_t> indices;
    bool indexed = false;

    // The numbers the model buffer keeps of the mesh.
    std::uint32_t attributes = 0;
    std::uint32_t vertices = 0;
    std::uint32_t primitives = 0;
    std::uint32_t objectIdCount = 0;
    std::uint32_t perVertexJointCount = 0;
    std::uint32_t secondaryPerVertexJointCount = 0;
    // Vertex data bytes in this layout, plus the index bytes when indexed.
    std::uint64_t size = 0;
    bool hasTangents = false;
    bool hasSeparateBitangents = false;
};

struct ModelImport {
    // One entry per texture of the file; empty where it could not be loaded.
    std::vector<std::optional<TextureRecord>> textures;
    // One entry per material; empty where it was skipped.
    std::vector<std::optional<PhongMaterial>> materials;
    // One entry per primitive of every mesh, in file order; empty where it was skipped.
    std::vector<std::optional<MeshRecord>> meshes;
    // One entry per skin; empty where it was skipped.
    std::vector<std::optional<SkinRecord>> skins;
    std::uint32_t animationCount = 0;
};

// The bytes of a file the model names by a relative URI, or nothing (the reader warns).
using ExternalFileReader = std::function<std::optional<std::string>(std::string_view uri)>;

// Imports a glTF binary from memory. False, after an error line, when the bytes are no glTF
// binary, or the file requires an extension this importer does not handle; items that cannot
// be loaded are skipped with a warning. `sourceName` names the file in the messages and in the
// image decoder's.
bool importGltfBinary(std::span<const std::uint8_t> bytes, std::string_view sourceName,
                      const ExternalFileReader& reader, ModelImport& out);

} // namespace kmr::platform::model
