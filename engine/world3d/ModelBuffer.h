#pragma once
// CModelBuffer: one glTF binary model ready to draw, shared by every model object that shows the
// file (CBufferMgr::GetModelBuffer pools it by project path). Loading imports the file
// (platform/model.h), uploads its textures with full mip chains, compiles its meshes, builds
// the node tree of its default scene with one drawable per mesh instance and one joint drawable
// per skin joint, and makes its shaders. Render draws it for one object in that object's camera
// space, lit by the scene's lights or unlit, skinned meshes following their joints' stored
// transforms.
//
//   std::shared_ptr<CModelBuffer> model = CBufferMgr::GetInstance().GetModelBuffer(path);
//   if (model) model->Render(obj, light_apply);
//
// Engine thread only: it owns GL textures, meshes and programs of the current context.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "foundation/Filepath.h"
#include "scene/Component.h"
#include "world3d/ModelNodeTree.h"

namespace kmr::platform::gl {
class Mesh;
class Texture2D;
} // namespace kmr::platform::gl

namespace kmr::platform::model {
struct ModelImport;
}

namespace kmr::Shaders {
class NPhong;
}

namespace kmr {

class NObj;
class NStream;

class CModelBuffer : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::ModelBuffer;

    // A model shader and the model colour this buffer last gave it. Buffers of one configuration
    // may share the program: every Render sets each uniform its draws use.
    struct PhongShader {
        std::shared_ptr<Shaders::NPhong> shader;
        glm::vec4 colour{0.0f};
        Shaders::NPhong* operator->() const { return shader.get(); }
        Shaders::NPhong& operator*() const { return *shader; }
    };

    struct MeshEntry {
        MeshEntry();
        MeshEntry(MeshEntry&&) noexcept;
        MeshEntry& operator=(MeshEntry&&) noexcept;
        ~MeshEntry();
        // Empty when the mesh could not be imported.
        std::unique_ptr<platform::gl::Mesh> mesh;
        std::uint32_t attributes = 0;
        std::uint32_t vertices = 0;
        std::uint32_t primitives = 0;
        std::uint32_t objectIdCount = 0;
        std::uint32_t perVertexJointCount = 0;
        std::uint32_t secondaryPerVertexJointCount = 0;
        std::uint64_t size = 0;
        std::string name;
        bool hasTangents = false;
        bool hasSeparateBitangents = false;
    };

    struct ObjectEntry {
        // The object's node in the tree; -1 for ids outside the hierarchy.
        std::int32_t node = -1;
        std::string name;
        std::string type;
        // The mesh drawn at this object (the last one when several), -1 for none.
        std::int32_t meshId = -1;
        std::uint32_t childCount = 0;
        // The object's skin: its first joint matrix and their count (0: none).
        std::size_t jointOffset = 0;
        std::size_t jointCount = 0;
    };

    // A mesh instance: coloured (texture -1) or textured.
    struct Drawable {
        std::int32_t node = 0;
        std::int32_t mesh = -1;
        std::int32_t texture = -1;
        glm::vec4 colour{1.0f};
        std::size_t jointOffset = 0;
        std::size_t jointCount = 0;
        std::uint32_t perVertexJointCount = 0;
        std::uint32_t secondaryPerVertexJointCount = 0;
        bool doubleSided = false;
    };

    // Writes one joint matrix: the joint's transform relative to the model root times its
    // inverse bind matrix.
    struct JointDrawable {
        std::int32_t node = 0;
        glm::mat4 inverseBindMatrix{1.0f};
        std::size_t slot = 0;
    };

    CModelBuffer();
    ~CModelBuffer() override;
    CModelBuffer(const CModelBuffer&) = delete;
    CModelBuffer& operator=(const CModelBuffer&) = delete;

    // A model buffer is never cloned.
    std::unique_ptr<CComponent> Clone() const override { return nullptr; }

    // A loaded buffer, or null after the load's error.
    static std::shared_ptr<CModelBuffer> getNewResource(const NFilepath& path);
    // Loads the file into this (empty) buffer. Once per buffer.
    bool loadModelFromFile(const NFilepath& path);

    // Draws the model for `obj` in its camera space.
    void Render(NObj& obj, bool light_apply);
    // The light mode is on and the latest Render's switch is set.
    bool lightsEnabled() const;
    // The coloured or textured variant for the current light state (the skinned one when the
    // model has joints).
    PhongShader& getColoredShader();
    PhongShader& getTexturedShader();

    // The project path of the model's stream; "UNDEFINED" after a failed check when there is none.
    NFilepath getFilepath() const;

    // What was built, for tools and tests.
    const std::vector<ObjectEntry>& Objects() const { return _objects; }
    const std::vector<MeshEntry>& Meshes() const { return _meshes; }
    std::size_t TextureCount() const { return _textures.size(); }
    const platform::gl::Texture2D* TextureAt(std::size_t index) const { return _textures[index].get(); }
    std::uint32_t MaxJointCount() const { return _maxJointCount; }
    const std::vector<glm::mat4>& JointMatrices() const { return _jointMatrices; }
    const std::vector<Drawable>& Drawables() const { return _drawables; }
    const std::vector<JointDrawable>& JointDrawables() const { return _jointDrawables; }
    const ModelNodeTree& Tree() const { return _tree; }
    bool HasSkinnedShaders() const { return _p_coloredShader_skinned.shader != nullptr; }
    bool IsLoaded() const { return _loaded; }

private:
    bool load_scene(const platform::model::ModelImport& imported);
    void DrawMesh(const Drawable& drawable, const glm::mat4& root, const glm::mat4& projection);

    PhongShader _coloredShader;
    PhongShader _texturedShader;
    PhongShader _coloredShader_flat;
    PhongShader _texturedShader_flat;
    PhongShader _p_coloredShader_skinned;
    PhongShader _p_texturedShader_skinned;
    PhongShader _p_coloredShader_flat_skinned;
    PhongShader _p_texturedShader_flat_skinned;
    std::vector<ObjectEntry> _objects;
    std::vector<MeshEntry> _meshes;
    std::vector<std::unique_ptr<platform::gl::Texture2D>> _textures;
    std::uint32_t _maxJointCount = 0;
    std::vector<glm::mat4> _jointMatrices;
    ModelNodeTree _tree;
    std::vector<Drawable> _drawables;
    std::vector<JointDrawable> _jointDrawables;
    // Scratch of Render: every node's matrix.
    std::vector<glm::mat4> _absolute;
    bool _light_apply = true;
    // Set once load has built the tree; a buffer that never got there draws nothing.
    bool _loaded = false;
    std::shared_ptr<NStream> _stream;
};

} // namespace kmr
