/*
 * Turns a .glb file into what is needed to draw a model: GL textures and meshes, a node tree, and
 * flat lists of drawables and joints that refer to them by index. The constructor fetches the
 * unskinned programs; loadModelFromFile then imports the stream, uploads textures and meshes and
 * ends in load_scene, which adds skinned programs if there are joints and fills the tree and
 * lists. Textures, meshes and objects keep the importer's numbering, failed ones included, so its
 * ids serve as indices. A buffer takes one file, and a GL context must be current throughout.
 */
#include "world3d/ModelBuffer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <span>
#include <tuple>

#include <glm/gtc/quaternion.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/Stream.h"
#include "foundation/StreamLoadMgr.h"
#include "platform/diag.h"
#include "platform/gl.h"
#include "platform/glmesh.h"
#include "platform/gltexture.h"
#include "platform/model.h"
#include "render/BufferMgr.h"
#include "world3d/ModelExternalFiles.h"
#include "world3d/Phong.h"

namespace kmr {

namespace {

namespace gl = platform::gl;
namespace model = platform::model;
using Flag = Shaders::NPhong::Flag;

// Has to match NLight::g_max_lights, the length of the arrays in LightSlots that lit models are
// given.
constexpr std::uint32_t kModelLights = 12;
constexpr std::uint32_t kSkinnedPerVertexJoints = 4;

// Programs by configuration and context. Buffers of one configuration share a program, sparing
// the links of every further model; the weak entries go when the last buffer does.
struct PhongKey {
    // The context is part of the key because a program made in one context cannot be assumed
    // usable in another.
    const void* context;
    std::uint32_t flags;
    std::uint32_t lights;
    std::uint32_t joints;
    bool operator<(const PhongKey& other) const {
        // A lexicographic order over all four fields; leaving one out would make two different
        // configurations share a program.
        return std::tie(context, flags, lights, joints) < std::tie(other.context, other.flags, other.lights, other.joints);
    }
};

// Gives the living program of this configuration in the current context, or links a new one. The
// caller's pointer is what keeps it alive, since the map holds weak ones. The result is not null
// but may be invalid, so callers check it with ShaderReady before use.
std::shared_ptr<Shaders::NPhong> SharedModelPhong(Shaders::NPhong::Flags flags, std::uint32_t lights, std::uint32_t joints) {
    static std::map<PhongKey, std::weak_ptr<Shaders::NPhong>> programs;
    const PhongKey key{gl::currentContextHandle(), flags.bits(), lights, joints};
    // The lookup adds an empty entry for a new key. An empty or expired entry fails to lock, and a
    // valid new program then overwrites it.
    if (std::shared_ptr<Shaders::NPhong> shared = programs[key].lock()) return shared;
    // Used for both the primary and the secondary joint sets, so a skinned program takes up to 4 +
    // 4 joints a vertex and an unskinned one takes none.
    const std::uint32_t perVertex = joints > 0 ? kSkinnedPerVertexJoints : 0;
    auto made = std::make_shared<Shaders::NPhong>(flags, lights, joints, perVertex, perVertex);
    // An invalid shader is not shared: the next buffer tries again.
    if (made->isValid()) programs[key] = made;
    return made;
}

gl::SamplerFilter ToSamplerFilter(model::Filter filter) {
    return filter == model::Filter::Nearest ? gl::SamplerFilter::Nearest : gl::SamplerFilter::Linear;
}

gl::SamplerMipmap ToSamplerMipmap(model::MipmapMode mode) {
    switch (mode) {
    case model::MipmapMode::Base: return gl::SamplerMipmap::Base;
    case model::MipmapMode::Nearest: return gl::SamplerMipmap::Nearest;
    // Leaves the switch to share the final return, which also serves as the fallback for a value
    // outside the enum.
    case model::MipmapMode::Linear: break;
    }
    return gl::SamplerMipmap::Linear;
}

gl::SamplerWrapping ToSamplerWrapping(model::Wrapping wrapping) {
    switch (wrapping) {
    case model::Wrapping::ClampToEdge: return gl::SamplerWrapping::ClampToEdge;
    case model::Wrapping::MirroredRepeat: return gl::SamplerWrapping::MirroredRepeat;
    case model::Wrapping::Repeat: break;
    }
    return gl::SamplerWrapping::Repeat;
}

// Gives null when the storage or the image is refused; the caller then leaves that texture's slot
// empty.
std::unique_ptr<gl::Texture2D> UploadModelTexture(const model::TextureRecord& record) {
    auto texture = std::make_unique<gl::Texture2D>();
    if (!texture->setMipmappedStorage(record.image.format(), record.image.size()) ||
        !texture->setSubImage({0, 0}, record.image)) {
        return nullptr;
    }
    // Must follow the image upload, because the smaller levels are computed from the base level.
    texture->generateMipmap();
    texture->setMinificationFilter(ToSamplerFilter(record.minification), ToSamplerMipmap(record.mipmap))
        .setMagnificationFilter(ToSamplerFilter(record.magnification))
        .setWrapping(ToSamplerWrapping(record.wrapX), ToSamplerWrapping(record.wrapY));
    return texture;
}

gl::MeshPrimitive ToMeshPrimitive(model::Primitive primitive) {
    switch (primitive) {
    case model::Primitive::Points: return gl::MeshPrimitive::Points;
    case model::Primitive::Lines: return gl::MeshPrimitive::Lines;
    case model::Primitive::LineLoop: return gl::MeshPrimitive::LineLoop;
    case model::Primitive::LineStrip: return gl::MeshPrimitive::LineStrip;
    case model::Primitive::TriangleStrip: return gl::MeshPrimitive::TriangleStrip;
    case model::Primitive::TriangleFan: return gl::MeshPrimitive::TriangleFan;
    case model::Primitive::Triangles: break;
    }
    return gl::MeshPrimitive::Triangles;
}

// The model shader's attribute locations.
constexpr int kLocPosition = 0;
constexpr int kLocTextureCoordinates = 1;
constexpr int kLocColour = 2;
constexpr int kLocTangent = 3;
constexpr int kLocObjectId = 4;
constexpr int kLocNormal = 5;
constexpr int kLocJointIds = 6;
constexpr int kLocWeights = 7;
constexpr int kLocSecondaryJointIds = 10;
constexpr int kLocSecondaryWeights = 11;

// One attribute's values as 32-bit words, `components` of them a vertex.
struct AttributeWords {
    // The words are borrowed from the MeshRecord, so an AttributeWords must not outlive the record
    // it was made from.
    int location;
    int components;
    gl::VertexComponents kind;
    const std::uint32_t* words;
};

// The record's vertices interleaved, every attribute it has at its location.
gl::Mesh CompileModelMesh(const model::MeshRecord& record) {
    // Three floats a position. This count decides how long the other attribute arrays have to be.
    const std::size_t vertices = record.positions.size() / 3;
    std::vector<AttributeWords> attributes;
    const auto addFloats = [&](int location, int components, const std::vector<float>& values) {
        // An array too short for the vertex count is left out whole, since the copy below would
        // read past its end: 8 vertices need 32 colour floats, so 24 are not used. The test for
        // empty also covers a record of no vertices, where 0 < 0 would let an empty array through.
        if (values.size() < vertices * static_cast<std::size_t>(components) || values.empty()) return;
        static_assert(sizeof(float) == sizeof(std::uint32_t));
        // The floats are only viewed as 32-bit words to be copied; their bits stay as they are and
        // the layout still declares them as Float.
        attributes.push_back({location, components, gl::VertexComponents::Float,
                              reinterpret_cast<const std::uint32_t*>(values.data())});
    };
    const auto addUints = [&](int location, int components, const std::vector<std::uint32_t>& values) {
        if (values.size() < vertices * static_cast<std::size_t>(components) || values.empty()) return;
        attributes.push_back({location, components, gl::VertexComponents::UnsignedInt, values.data()});
    };
    addFloats(kLocPosition, 3, record.positions);
    addFloats(kLocTextureCoordinates, 2, record.textureCoordinates);
    addFloats(kLocColour, 4, record.colors);
    addFloats(kLocTangent, 3, record.tangents);
    addUints(kLocObjectId, 1, record.objectIds);
    addFloats(kLocNormal, 3, record.normals);
    addUints(kLocJointIds, 4, record.jointIds);
    addFloats(kLocWeights, 4, record.weights);
    addUints(kLocSecondaryJointIds, 4, record.secondaryJointIds);
    addFloats(kLocSecondaryWeights, 4, record.secondaryWeights);

    std::vector<gl::VertexAttribute> layout;
    // Offsets are the running sum of the components before each attribute. With positions, texture
    // coordinates and normals they are 0, 12 and 20 bytes, and a vertex takes 8 words or 32 bytes.
    std::size_t wordsPerVertex = 0;
    for (const AttributeWords& attribute : attributes) {
        layout.push_back({attribute.location, attribute.components, attribute.kind, wordsPerVertex * 4});
        wordsPerVertex += static_cast<std::size_t>(attribute.components);
    }
    std::vector<std::uint32_t> interleaved(vertices * wordsPerVertex);
    std::size_t column = 0;
    // Must walk the attributes in the same order as the layout loop, so that each column matches
    // its declared offset. In the 8-word example, the texture coordinates of vertex 2 start at
    // word 2 * 8 + 3 = 19.
    for (const AttributeWords& attribute : attributes) {
        const auto components = static_cast<std::size_t>(attribute.components);
        for (std::size_t v = 0; v < vertices; ++v) {
            std::memcpy(&interleaved[v * wordsPerVertex + column], attribute.words + v * components, components * 4);
        }
        column += components;
    }

    gl::Mesh mesh(ToMeshPrimitive(record.primitive));
    gl::Buffer vertexBuffer(gl::BufferTarget::Array);
    vertexBuffer.setData(std::span<const std::uint32_t>(interleaved));
    mesh.addVertexBuffer(std::move(vertexBuffer), wordsPerVertex * 4, layout);
    // An indexed mesh draws as many elements as it has indices; the other kind walks its vertices
    // in order.
    if (record.indexed) {
        gl::Buffer indexBuffer(gl::BufferTarget::ElementArray);
        indexBuffer.setData(std::span<const std::uint32_t>(record.indices));
        mesh.setIndexBuffer(std::move(indexBuffer), gl::MeshIndexType::UnsignedInt);
        mesh.setCount(static_cast<int>(record.indices.size()));
    } else {
        mesh.setCount(static_cast<int>(vertices));
    }
    return mesh;
}

// glm stores matrices column by column, as the 16 values are, so a plain copy is enough: values 12
// to 14 land in matrix[3], the translation.
glm::mat4 MatrixFromColumns(const std::array<float, 16>& values) {
    glm::mat4 matrix;
    std::memcpy(&matrix[0][0], values.data(), sizeof(float) * 16);
    return matrix;
}

// Covers both a missing program and one that failed to build, and logs the reason with the model's
// path. The path is a parameter because getFilepath cannot be used before the stream is stored.
bool ShaderReady(const CModelBuffer::PhongShader& shader, const NFilepath& path) {
    if (shader.shader && shader->isValid()) return true;
    KMR_LOG_ERROR(L"CModelBuffer::loadModelFromFile. {}: {}", path.GetFilepath(),
                  NHelper::Utf8ToWString(shader.shader ? shader->errorMessage() : std::string("no shader")));
    return false;
}

} // namespace

CModelBuffer::MeshEntry::MeshEntry() = default;
// The moves are noexcept, so a vector that reallocates can move its entries and their GL meshes
// across.
CModelBuffer::MeshEntry::MeshEntry(MeshEntry&&) noexcept = default;
CModelBuffer::MeshEntry& CModelBuffer::MeshEntry::operator=(MeshEntry&&) noexcept = default;
CModelBuffer::MeshEntry::~MeshEntry() = default;

// Takes two lit programs and two flat ones. With no lights there is no diffuse term for a texture
// to show in, so the flat textured program takes it as the ambient texture. Validity is not tested
// here: loadModelFromFile does that, where a failure can be reported.
CModelBuffer::CModelBuffer() : CComponent(kOrdinal, kPhaseNone) {
    _coloredShader.shader = SharedModelPhong({}, kModelLights, 0);
    _texturedShader.shader = SharedModelPhong(Flag::DiffuseTexture, kModelLights, 0);
    _coloredShader_flat.shader = SharedModelPhong({}, 0, 0);
    _texturedShader_flat.shader = SharedModelPhong(Flag::AmbientTexture, 0, 0);
}

// Drawables and the tree go before the meshes and textures they name; the shaders last.
CModelBuffer::~CModelBuffer() {
    _stream.reset();
    _drawables.clear();
    _jointDrawables.clear();
}

// A failed load drops the whole buffer, so a half-filled one does not reach the caller.
std::shared_ptr<CModelBuffer> CModelBuffer::getNewResource(const NFilepath& path) {
    auto buffer = std::make_shared<CModelBuffer>();
    if (!buffer->loadModelFromFile(path)) return nullptr;
    return buffer;
}

bool CModelBuffer::loadModelFromFile(const NFilepath& path) {
    // load_scene sets the joint count, so a value other than zero means that a skinned model was
    // already loaded here.
    if (_maxJointCount != 0) {
        KMR_CHECK_INFO((_maxJointCount == 0), fmt::format("_maxJointCount: {}", _maxJointCount));
        return false;
    }
    // A model without joints loaded twice would be built twice over.
    if (_stream) {
        KMR_CHECK(!_stream);
        return false;
    }
    std::shared_ptr<NStream> stream;
    if (CStreamLoadMgr::Exists()) stream = CStreamLoadMgr::GetInstance().get_stream(path, kCacheDefault, kLocationData);
    if (!stream) {
        KMR_LOG_ERROR(L"[CModelBuffer::getNewResource] loadFromStream FAILED. filepath:{}", path.GetFilepath());
        return false;
    }
    const std::wstring& streamPath = stream->GetPath().GetFilepath();
    const std::size_t dot = streamPath.rfind(L'.');
    // The text after the last dot, compared with its case: "Models/cube.glb" gives "glb", while
    // "cube.GLB" counts as unsupported. Without a dot the whole path is taken, which ends in the
    // same refusal.
    const std::wstring extension = dot == std::wstring::npos ? streamPath : streamPath.substr(dot + 1);
    const std::string& bytes = stream->GetData();
    const NFilepath modelPath = stream->GetPath();
    // Captures the path by value, so the reader depends on no local variable. Files that the model
    // names by URI are read through it, each with the model's own path.
    const model::ExternalFileReader reader = [modelPath](std::string_view uri) { return ReadModelFileUri(modelPath, uri); };
    // A view of the stream's bytes without a copy; the stream has to stay alive until the import
    // is done.
    const std::span<const std::uint8_t> content(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    model::ModelImport imported;
    std::string refusal;
    if (extension != L"glb") {
        // Only the name is wrong when the file would import; otherwise what is wrong with it
        // counts more than the name.
        const bool wouldImport = model::importGltfBinary(content, NHelper::WStringToUtf8(streamPath), reader, imported, &refusal);
        KMR_LOG_ERROR(L"CModelBuffer::loadModelFromFile. unsupported format: {}: {}", streamPath,
                      wouldImport ? std::wstring(L"it is a glTF 2.0 binary file; name it with the extension .glb")
                                  : NHelper::Utf8ToWString(refusal));
        return false;
    }
    // Tested before the real import, so a program that did not build ends the load before any
    // parsing or upload.
    for (const PhongShader* shader : {&_coloredShader, &_texturedShader, &_coloredShader_flat, &_texturedShader_flat}) {
        if (!ShaderReady(*shader, path)) return false;
    }
    if (!model::importGltfBinary(content, NHelper::WStringToUtf8(streamPath), reader, imported, &refusal)) {
        KMR_LOG_ERROR(L"CModelBuffer::loadModelFromFile. '{}' is refused: {}", streamPath, NHelper::Utf8ToWString(refusal));
        return false;
    }
    // A broken mesh is the file's fault: named, and a model with no mesh at all is no model.
    const auto loadedMeshes = static_cast<std::size_t>(
        std::count_if(imported.meshes.begin(), imported.meshes.end(), [](const auto& mesh) { return mesh.has_value(); }));
    // Also true for a file that lists no meshes; the message then counts 0 broken.
    if (loadedMeshes == 0) {
        KMR_LOG_ERROR(L"model '{}' holds no mesh that could be loaded ({} broken)", streamPath, imported.meshes.size());
        return false;
    }
    if (loadedMeshes < imported.meshes.size()) {
        KMR_LOG_ERROR(L"model '{}': {} of its {} meshes could not be loaded and are left out", streamPath,
                      imported.meshes.size() - loadedMeshes, imported.meshes.size());
    }
    // Has to be set before load_scene, which calls getFilepath to report shader errors. From here
    // on a second load into this buffer is refused, even if load_scene fails.
    _stream = stream;

    _textures.clear();
    // One slot for each texture of the file, and a failed one stays null. Closing the gaps would
    // shift the numbers that materials refer to.
    _textures.resize(imported.textures.size());
    for (std::size_t i = 0; i < imported.textures.size(); ++i) {
        if (!imported.textures[i]) continue;
        _textures[i] = UploadModelTexture(*imported.textures[i]);
        if (!_textures[i]) platform::Warning{} << "Cannot load texture image, skipping";
    }

    _meshes.clear();
    // Same rule as for the textures: if mesh 1 of 3 is broken, its entry has no mesh and the third
    // is still found at index 2.
    _meshes.resize(imported.meshes.size());
    for (std::size_t i = 0; i < imported.meshes.size(); ++i) {
        if (!imported.meshes[i]) continue;
        const model::MeshRecord& record = *imported.meshes[i];
        MeshEntry& entry = _meshes[i];
        entry.attributes = record.attributes;
        entry.vertices = record.vertices;
        entry.primitives = record.primitives;
        entry.objectIdCount = record.objectIdCount;
        entry.perVertexJointCount = record.perVertexJointCount;
        entry.secondaryPerVertexJointCount = record.secondaryPerVertexJointCount;
        entry.size = record.size;
        entry.name = record.name;
        entry.hasTangents = record.hasTangents;
        entry.hasSeparateBitangents = record.hasSeparateBitangents;
        entry.mesh = std::make_unique<gl::Mesh>(CompileModelMesh(record));
    }
    return load_scene(imported);
}

// Expects the meshes and textures to be uploaded and the stream stored. It lays out the joint
// matrices, makes the skinned programs, builds the node tree, and then lists what is to be drawn
// and which joints feed it.
bool CModelBuffer::load_scene(const model::ModelImport& imported) {
    if (_maxJointCount != 0) {
        KMR_CHECK_INFO((_maxJointCount == 0), fmt::format("_maxJointCount: {}", _maxJointCount));
        return false;
    }
    // All skins share one matrix array, each from its own offset. Skins of 20 joints, broken, and
    // 15 joints get offsets 0, 0 and 20, a total of 35 and a maximum of 20; the 0 of the broken
    // skin is not used.
    std::vector<std::size_t> skinOffsets(imported.skins.size(), 0);
    std::size_t total = 0;
    for (std::size_t s = 0; s < imported.skins.size(); ++s) {
        if (!imported.skins[s]) continue;
        skinOffsets[s] = total;
        const std::size_t joints = imported.skins[s]->joints.size();
        _maxJointCount = std::max(_maxJointCount, static_cast<std::uint32_t>(joints));
        total += joints;
    }
    // Slots no joint drawable writes (joints outside the hierarchy) keep their vertices at rest.
    _jointMatrices.assign(total, glm::mat4(1.0f));
    // Programs are sized for the largest skin, so one set serves all skins of the file. A model
    // without joints skips them and keeps to the four from the constructor.
    if (_maxJointCount != 0) {
        _p_coloredShader_skinned.shader = SharedModelPhong(Flag::DynamicPerVertexJointCount, kModelLights, _maxJointCount);
        _p_texturedShader_skinned.shader =
            SharedModelPhong(Flag::DynamicPerVertexJointCount | Flag::DiffuseTexture, kModelLights, _maxJointCount);
        _p_coloredShader_flat_skinned.shader = SharedModelPhong(Flag::DynamicPerVertexJointCount, 0, _maxJointCount);
        _p_texturedShader_flat_skinned.shader =
            SharedModelPhong(Flag::DynamicPerVertexJointCount | Flag::AmbientTexture, 0, _maxJointCount);
        const NFilepath path = getFilepath();
        for (const PhongShader* shader : {&_p_coloredShader_skinned, &_p_texturedShader_skinned,
                                          &_p_coloredShader_flat_skinned, &_p_texturedShader_flat_skinned}) {
            if (!ShaderReady(*shader, path)) return false;
        }
    }
    _loaded = true;
    // A file without a scene still counts as loaded: its meshes are there, but nothing is listed
    // for drawing.
    if (!imported.scene) return true;
    const model::SceneRecord& scene = *imported.scene;

    // Indexed by object id. An object that the walk below does not reach gets no tree node, which
    // is what the later tests for a negative node look out for.
    _objects.assign(scene.objects.size(), ObjectEntry{});
    for (const std::int32_t id : scene.order) {
        const model::SceneObject& source = *scene.objects[static_cast<std::size_t>(id)];
        ObjectEntry& entry = _objects[static_cast<std::size_t>(id)];
        // Parents come first in the walk, so the parent's node already exists.
        const std::int32_t parentNode = source.parent >= 0 ? _objects[static_cast<std::size_t>(source.parent)].node : 0;
        entry.node = _tree.AddNode(parentNode);
        entry.name = source.name;
        entry.type = "empty";
        entry.childCount = source.childCount;
        // Separate translation, rotation and scaling win over a matrix when a source has both;
        // with neither, the node keeps the transformation it was created with.
        if (source.hasTrs) {
            // glm::quat takes w first, while the record keeps it last: the identity 0, 0, 0, 1
            // becomes quat(1, 0, 0, 0).
            const glm::quat rotation(source.rotation[3], source.rotation[0], source.rotation[1], source.rotation[2]);
            _tree.SetTranslationRotationScaling(
                entry.node, {source.translation[0], source.translation[1], source.translation[2]}, rotation,
                {source.scaling[0], source.scaling[1], source.scaling[2]});
        } else if (source.hasMatrix) {
            _tree.SetTransformation(entry.node, MatrixFromColumns(source.matrix));
        }
        // A missing or broken skin leaves the joint range at its defaults, and the object is still
        // kept.
        if (source.skin >= 0 && static_cast<std::size_t>(source.skin) < imported.skins.size() &&
            imported.skins[static_cast<std::size_t>(source.skin)]) {
            entry.jointOffset = skinOffsets[static_cast<std::size_t>(source.skin)];
            entry.jointCount = imported.skins[static_cast<std::size_t>(source.skin)]->joints.size();
        }
    }

    // Each usable assignment gives one drawable, so an object with several meshes is drawn in
    // several parts; its meshId then names the last of them.
    for (const model::MeshAssignment& assignment : scene.meshes) {
        if (assignment.object < 0 || static_cast<std::size_t>(assignment.object) >= _objects.size()) continue;
        ObjectEntry& entry = _objects[static_cast<std::size_t>(assignment.object)];
        // Leaves out objects without a node and meshes that are out of range or failed to load, so
        // every drawable added here has a mesh to draw.
        if (entry.node < 0 || assignment.mesh < 0 || static_cast<std::size_t>(assignment.mesh) >= _meshes.size() ||
            !_meshes[static_cast<std::size_t>(assignment.mesh)].mesh) {
            continue;
        }
        entry.meshId = assignment.mesh;
        Drawable drawable;
        drawable.node = entry.node;
        drawable.mesh = assignment.mesh;
        drawable.jointOffset = entry.jointOffset;
        drawable.jointCount = entry.jointCount;
        const MeshEntry& mesh = _meshes[static_cast<std::size_t>(assignment.mesh)];
        drawable.perVertexJointCount = mesh.perVertexJointCount;
        drawable.secondaryPerVertexJointCount = mesh.secondaryPerVertexJointCount;
        // Without a usable material the drawable keeps its default colour and no texture.
        const bool known = assignment.material >= 0 && static_cast<std::size_t>(assignment.material) < imported.materials.size();
        if (known && imported.materials[static_cast<std::size_t>(assignment.material)]) {
            const model::PhongMaterial& material = *imported.materials[static_cast<std::size_t>(assignment.material)];
            drawable.doubleSided = material.doubleSided;
            // Either the texture or the colour is taken: the diffuse colour of a textured material
            // is not applied.
            if (material.diffuseTexture >= 0) {
                const auto texture = static_cast<std::size_t>(material.diffuseTexture);
                // A texture that could not be loaded leaves the mesh opaque white.
                if (texture < _textures.size() && _textures[texture]) drawable.texture = material.diffuseTexture;
            } else {
                drawable.colour = {material.diffuseColor[0], material.diffuseColor[1], material.diffuseColor[2],
                                   material.diffuseColor[3]};
            }
        }
        _drawables.push_back(drawable);
    }

    // Stands in for a hierarchy when the importer asks for just the first mesh: one made-up object
    // on the root node, with one drawable in the default colour.
    if (scene.firstMeshOnly && !_meshes.empty() && _meshes[0].mesh) {
        _objects.assign(1, ObjectEntry{});
        _objects[0].node = 0;
        _objects[0].meshId = 0;
        _objects[0].name = "object #0";
        Drawable drawable;
        drawable.mesh = 0;
        _drawables.push_back(drawable);
    }

    // Comes after the tree is complete, because joints are looked up by their objects' nodes. A
    // joint used by two skins gets an entry for each, as its inverse bind matrix and slot differ
    // between them.
    for (std::size_t s = 0; s < imported.skins.size(); ++s) {
        if (!imported.skins[s]) continue;
        const model::SkinRecord& skin = *imported.skins[s];
        for (std::size_t j = 0; j < skin.joints.size(); ++j) {
            const std::int32_t id = skin.joints[j];
            // The importer warned about joints outside the hierarchy.
            if (id < 0 || static_cast<std::size_t>(id) >= _objects.size() || _objects[static_cast<std::size_t>(id)].node < 0) {
                continue;
            }
            JointDrawable joint;
            joint.node = _objects[static_cast<std::size_t>(id)].node;
            joint.inverseBindMatrix = MatrixFromColumns(skin.inverseBindMatrices[j]);
            // The joint's place in the shared matrix array: with the offsets 0 and 20 from above,
            // joint 3 of the later skin goes to slot 23. It has to agree with the drawables'
            // jointOffset, which comes from the same table.
            joint.slot = skinOffsets[s] + j;
            _jointDrawables.push_back(joint);
        }
    }
    return true;
}

// Usable once the stream is stored; before that the check fails and an empty path is returned.
NFilepath CModelBuffer::getFilepath() const {
    if (!_stream) {
        KMR_CHECK(_stream);
        return NFilepath();
    }
    return _stream->GetPath();
}

std::shared_ptr<CModelBuffer> CBufferMgr::GetModelBuffer(const NFilepath& path) {
    // The loader holds path by reference, so it has to run before this call returns. An empty path
    // gives null without asking for a stream.
    return _modelBuffers.Get(path, [&path]() -> std::shared_ptr<CModelBuffer> {
        if (path.IsEmpty()) return nullptr;
        return CModelBuffer::getNewResource(path);
    });
}

} // namespace kmr
