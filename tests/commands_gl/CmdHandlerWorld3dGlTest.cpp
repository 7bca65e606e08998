// Command lines of the 3D scene whose models really load: glTF fixtures written into the
// project's Models folder on the shared GL context.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "commands_gl/CommandGlWorld.h"
#include "foundation/Filepath.h"
#include "support/GltfBuilder.h"

namespace kmr {
namespace {

using test::AddData;
using test::AddMesh;
using test::AddNode;
using test::AddScene;
using test::GltfBuilder;

// One unit square node, coloured by its material.
GltfBuilder World3dSquare() {
    GltfBuilder b;
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::vector<std::uint16_t> indices = {0, 1, 2, 0, 2, 3};
    AddMesh(b, "square",
            {{"POSITION", AddData(b, positions, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4)}},
            AddData(b, indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 6));
    AddNode(b, "square", {}, 0);
    AddScene(b, {0});
    return b;
}

class CmdHandlerWorld3dGlTest : public test::CommandGlWorld {
protected:
    // Writes the bytes under the project's Models folder.
    void WriteModelFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::filesystem::path file = log.Root() / "read" / "Data" / "Models" / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void WriteModel(const std::string& name) { WriteModelFile(name, World3dSquare().Glb()); }
};

TEST_F(CmdHandlerWorld3dGlTest, PreLoadFillsTheModelPoolWithBinaryModelsOnly) {
    WriteModel("cube.glb");
    WriteModelFile("notes.txt", {'h', 'i'});
    CBufferMgr& buffers = CBufferMgr::GetInstance();
    struct Case {
        const wchar_t* line;
        CommandResult result;
        std::size_t pooled;
    };
    const Case cases[] = {
        {L"preLoad /models/cube.glb", CommandResult::success, 1},
        // Asked again: the pool's buffer, not a second one.
        {L"preLoad /Models/CUBE.glb forever", CommandResult::success, 1},
        // Another file of the model folder waits in the stream cache.
        {L"preLoad /models/notes.txt", CommandResult::success, 1},
        {L"preLoad /models/missing.glb", CommandResult::failed, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.line), c.result) << NHelper::WStringToUtf8(c.line);
        EXPECT_EQ(buffers.CountModelBuffers(), c.pooled) << NHelper::WStringToUtf8(c.line);
    }
    // Nothing holds the preloaded model: the memory release drops it.
    EXPECT_EQ(Run(L"releaseUnusedMemory"), CommandResult::success);
    EXPECT_EQ(buffers.CountModelBuffers(), 0u);
}

} // namespace
} // namespace kmr
