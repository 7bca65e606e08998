#pragma once
// glTF binaries written in memory by the reader's own writer (compiled in the platform layer),
// for the tests and benchmarks that import or draw models. Include after the target's tinygltf
// include path is set (tests/<area>/CMakeLists.txt, bench/<area>/CMakeLists.txt).

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#define TINYGLTF_NO_FS
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#include <tiny_gltf.h>

#include "platform/image.h"

namespace kmr::test {

using platform::Image;
using platform::PixelFormat;

// A glTF model under construction: one buffer that every view points into.
class GltfBuilder {
public:
    GltfBuilder() {
        gltf.asset.version = "2.0";
        gltf.buffers.emplace_back();
    }

    int AddView(const void* data, std::size_t size) {
        std::vector<unsigned char>& bytes = gltf.buffers[0].data;
        while (bytes.size() % 4 != 0) bytes.push_back(0);
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = bytes.size();
        view.byteLength = size;
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + size);
        gltf.bufferViews.push_back(view);
        return static_cast<int>(gltf.bufferViews.size() - 1);
    }
    int AddAccessor(int view, int componentType, int type, std::size_t count) {
        tinygltf::Accessor accessor;
        accessor.bufferView = view;
        accessor.componentType = componentType;
        accessor.type = type;
        accessor.count = count;
        gltf.accessors.push_back(accessor);
        return static_cast<int>(gltf.accessors.size() - 1);
    }
    // A solid picture of `channels` channels, embedded as PNG.
    int AddImage(int channels, std::uint8_t value) {
        const PixelFormat format = static_cast<PixelFormat>(channels);
        Image image(format, {2, 2}, 1);
        for (auto& byte : image.data()) byte = value;
        const std::vector<std::uint8_t> png = platform::encodePng(image);
        tinygltf::Image record;
        record.bufferView = AddView(png.data(), png.size());
        record.mimeType = "image/png";
        gltf.images.push_back(record);
        return static_cast<int>(gltf.images.size() - 1);
    }
    int AddTexture(int image, int sampler = -1) {
        tinygltf::Texture texture;
        texture.source = image;
        texture.sampler = sampler;
        gltf.textures.push_back(texture);
        return static_cast<int>(gltf.textures.size() - 1);
    }
    tinygltf::Material& AddMaterial(const std::string& name) {
        gltf.materials.emplace_back();
        gltf.materials.back().name = name;
        return gltf.materials.back();
    }
    int AddSkin(std::size_t joints, bool withMatrices) {
        tinygltf::Skin skin;
        for (std::size_t j = 0; j < joints; ++j) skin.joints.push_back(static_cast<int>(j));
        if (withMatrices) {
            std::vector<float> matrices;
            for (std::size_t j = 0; j < joints; ++j) {
                for (int c = 0; c < 16; ++c) matrices.push_back(c % 5 == 0 ? 1.0f : 0.0f);
                matrices[j * 16 + 12] = static_cast<float>(j);  // translation x = the joint's number
            }
            const int view = AddView(matrices.data(), matrices.size() * sizeof(float));
            skin.inverseBindMatrices = AddAccessor(view, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4, joints);
        } else {
            skin.inverseBindMatrices = -1;
        }
        gltf.skins.push_back(skin);
        return static_cast<int>(gltf.skins.size() - 1);
    }

    std::vector<std::uint8_t> Glb() const {
        tinygltf::Model written = gltf;
        // A file without binary data has no buffer at all: an empty one is refused.
        if (written.buffers.size() == 1 && written.buffers[0].data.empty()) written.buffers.clear();
        tinygltf::TinyGLTF writer;
        std::ostringstream out;
        // Nothing at all when the writer fails: the import then refuses it, visibly.
        if (!writer.WriteGltfSceneToStream(&written, out, false, true)) return {};
        const std::string text = out.str();
        return {text.begin(), text.end()};
    }

    tinygltf::Model gltf;
};

// A primitive over the given attributes (accessor indices by name), in a new mesh.
inline int AddMesh(GltfBuilder& b, const std::string& name, std::map<std::string, int> attributes, int indices = -1,
            int mode = TINYGLTF_MODE_TRIANGLES) {
    tinygltf::Primitive primitive;
    primitive.attributes = std::move(attributes);
    primitive.indices = indices;
    primitive.mode = mode;
    primitive.material = -1;
    tinygltf::Mesh mesh;
    mesh.name = name;
    mesh.primitives.push_back(primitive);
    b.gltf.meshes.push_back(mesh);
    return static_cast<int>(b.gltf.meshes.size() - 1);
}

template <typename T>
int AddData(GltfBuilder& b, const std::vector<T>& values, int componentType, int type, std::size_t count) {
    return b.AddAccessor(b.AddView(values.data(), values.size() * sizeof(T)), componentType, type, count);
}

// A node; one with neither name nor transform would be written as null, so nameless ones get a
// translation.
inline int AddNode(GltfBuilder& b, const std::string& name, std::vector<int> children = {}, int mesh = -1) {
    tinygltf::Node node;
    node.name = name;
    if (name.empty()) node.translation = {1.0, 2.0, 3.0};
    node.children = std::move(children);
    node.mesh = mesh;
    b.gltf.nodes.push_back(node);
    return static_cast<int>(b.gltf.nodes.size() - 1);
}

inline void AddScene(GltfBuilder& b, std::vector<int> roots, const std::string& name = "main") {
    tinygltf::Scene scene;
    scene.name = name;
    scene.nodes = std::move(roots);
    b.gltf.scenes.push_back(scene);
    b.gltf.defaultScene = static_cast<int>(b.gltf.scenes.size() - 1);
}

} // namespace kmr::test
