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
    // The texture-coordinate set the diffuse texture samples, and the texture transform of the
    // file applied to it (glTF's u, v with v down): u' = a u + b v + c, v' = d u + e v + f for
    // the rows (a, b, c, d, e, f). The mesh records drawn with the material carry the result.
    int textureCoordinateSet = 0;
    std::array<float, 6> textureTransform{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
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
// texture coordinates two floats (the set and texture transform of the primitive's material
// applied, then v flipped, as images are bottom-up), colours four floats,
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

// One node of the default scene.
struct SceneObject {
    // The parent's node id, or -1 for a root of the scene.
    std::int32_t parent = -1;
    // The node's name, or "object #" and its id.
    std::string name;
    // Translation, rotation (quaternion x, y, z, w) and scaling when the node gives any of them;
    // else its matrix (column-major) when it gives one; else identity.
    bool hasTrs = false;
    std::array<float, 3> translation{0.0f, 0.0f, 0.0f};
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 3> scaling{1.0f, 1.0f, 1.0f};
    bool hasMatrix = false;
    std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The skin attached to the node (an imported one), or -1.
    std::int32_t skin = -1;
    std::uint32_t childCount = 0;
};

// A mesh drawn at an object: the mesh record's index and the material index (-1 for none).
struct MeshAssignment {
    std::int32_t object = -1;
    std::int32_t mesh = -1;
    std::int32_t material = -1;
};

struct SceneRecord {
    std::string name;
    // One entry per node id; empty for nodes outside the scene's hierarchy.
    std::vector<std::optional<SceneObject>> objects;
    // The node ids of the hierarchy depth first from the scene's roots, children in their
    // listed order: the order objects, drawables and joints are made in.
    std::vector<std::int32_t> order;
    // In the order of `order`, a node's meshes in their primitive order.
    std::vector<MeshAssignment> meshes;
    // No node has a mesh, and mesh 0 was imported: the model draws mesh 0 once at its root.
    bool firstMeshOnly = false;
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
    // The default scene: the file's, or its first when it names none; nothing when the file has
    // no scenes (the model then draws nothing).
    std::optional<SceneRecord> scene;
};

// The bytes of a file the model names by a relative URI, or nothing (the reader warns).
using ExternalFileReader = std::function<std::optional<std::string>(std::string_view uri)>;

// Imports a glTF binary from memory. False, after an error line, when the bytes are no glTF 2.0
// binary (the line names what they are when it can tell: another glTF version, glTF text), the
// file requires an extension this importer does not handle, or its default scene
// is no tree (a node reached twice, a cycle, a node that does not exist); items that cannot
// be loaded are skipped with a warning. `sourceName` names the file in the messages and in the
// image decoder's. With `refusal`, the reason for a false is put there instead of the error line,
// for a caller that reports it itself.
bool importGltfBinary(std::span<const std::uint8_t> bytes, std::string_view sourceName,
                      const ExternalFileReader& reader, ModelImport& out, std::string* refusal = nullptr);

} // namespace kmr::platform::model
