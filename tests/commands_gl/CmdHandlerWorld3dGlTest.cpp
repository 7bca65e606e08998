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
#include "input/ManipulateObj.h"
#include "objects/Skybox.h"
#include "scene/Colour.h"
#include "scene/ObjHelper.h"
#include "scene/Renderable.h"
#include "state/DisplayVars.h"
#include "support/FetchWait.h"
#include "support/TestColours.h"
#include "world3d/Light.h"
#include "world3d/Model.h"
#include "world3d/ModelBuffer.h"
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
    // Four corners are shared by two triangles, 0 1 2 and 0 2 3. The last argument of AddData is
    // the element count, so 12 floats go in as 4 vertices and the index list as 6 scalars; a
    // changed list needs its count changed too.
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

// Files written here are reached by the command lines under several spellings: cube.glb,
// Models/cube.glb and /models/cube.glb name the same file.
class CmdHandlerWorld3dGlTest : public test::CommandGlWorld {
protected:
    // Writes the bytes under the project's Models folder.
    void WriteModelFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        // The name may hold subfolders, since the parent folder of the whole path is created
        // first.
        const std::filesystem::path file = log.Root() / "read" / "Data" / "Models" / name;
        std::filesystem::create_directories(file.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the next command line reads a complete file.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The content is the same square whatever the name, so the tests tell two models apart by
    // their buffer's file path and not by their looks.
    void WriteModel(const std::string& name) { WriteModelFile(name, World3dSquare().Glb()); }
};

TEST_F(CmdHandlerWorld3dGlTest, PreLoadFillsTheModelPoolWithBinaryModelsOnly) {
    WriteModel("cube.glb");
    WriteModelFile("notes.txt", {'h', 'i'});
    CBufferMgr& buffers = CBufferMgr::GetInstance();
    // The pooled value is the total in the pool after the line, not what the line adds.
    struct Case {
        const wchar_t* line;
        CommandResult result;
        std::size_t pooled;
    };
    // The cases share one pool and depend on their order. The first fills it, and a 1 in the later
    // ones means that the line added nothing: the same file in other letter case, a file that is
    // no model, and a missing file.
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

TEST_F(CmdHandlerWorld3dGlTest, ModelChecksItsNumbersThenItsNameThenItsFile) {
    WriteModel("cube.glb");
    WriteSolid("pic.png", 4, 4, test::kWhite);
    ASSERT_EQ(Run(L"cg pic pic.png 0 0 0"), CommandResult::success);
    struct Case {
        const wchar_t* line;
        CommandResult result;
        const wchar_t* logged;
    };
    // The order of the checks shows in lines with two possible errors. The name pic belongs to a
    // picture, yet a bad z coordinate gives invalid_tokens, so the numbers are read first; with
    // good numbers the same name gives failed. Only a line with good numbers and a free name gets
    // as far as the missing file. An extra word after the coordinates, here z, is no error.
    const Case cases[] = {
        {L"model box cube.glb x 0 0", CommandResult::invalid_tokens, nullptr},
        {L"model pic cube.glb 0 0 y", CommandResult::invalid_tokens, nullptr},
        {L"model box cube.glb 0 0 0 z", CommandResult::success, nullptr},
        {L"model pic cube.glb 0 0 0", CommandResult::failed, nullptr},
        {L"model gone missing.glb 0 0 0", CommandResult::failed_assume_handled, L"could not create model"},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << NHelper::WStringToUtf8(c.line);
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
        }
    }
    // The refused line left the picture under its name, and the missing file left no object
    // behind.
    EXPECT_EQ(Find(L"pic")->GetType(), NType::cg);
    EXPECT_FALSE(Find(L"gone"));

    ASSERT_EQ(Run(L"model box Models/cube.glb 1.5 -0.5 2.7"), CommandResult::success);
    const NObjPtr box = Find(L"box");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->GetType(), NType::model);
    // Coordinates are rounded down to whole numbers: 1.5 becomes 1, and -0.5 becomes -1 where
    // cutting off the fraction would give 0.
    EXPECT_EQ(Transform(box).GetPosition().x(), 1.0f);
    EXPECT_EQ(Transform(box).GetPosition().y(), -1.0f);
    // Both box lines and the other spelling of the path share one buffer, and the missing file
    // left none in the pool.
    EXPECT_EQ(CBufferMgr::GetInstance().CountModelBuffers(), 1u);

    // A value holding braces names that very file: the handler's expansion is the only one.
    FoundationHooks hooks = GetFoundationHooks();
    // With this hook set, foundation code can expand script text as well. A second expansion of
    // the file name would then show: n is 1, so m{{n}}.glb would turn into m1.glb, which does not
    // exist.
    hooks.expandScriptText = [](const std::wstring& text) { return CVarParserMgr::GetInstance().GetExpanded(text); };
    SetFoundationHooks(hooks);
    WriteModel("m{{n}}.glb");
    ASSERT_EQ(Run(L"var n = 1"), CommandResult::success);
    // The braces are joined from three pieces so that no single piece holds a complete {{n}},
    // which could be replaced before the value is stored. The check below makes sure that the
    // variable really holds the braces.
    ASSERT_EQ(Run(L"var part = \"m{\" + \"{n}\" + \"}\""), CommandResult::success);
    ASSERT_EQ(Value(L"part"), L"m{{n}}");
    EXPECT_EQ(RunTokens({L"model", L"braces", L"{{part}}.glb", L"0", L"0", L"0"}), CommandResult::success) << log.Text();
    ASSERT_TRUE(Find(L"braces"));
    EXPECT_EQ(std::dynamic_pointer_cast<NModel>(Find(L"braces"))->Buffer()->getFilepath(), NFilepath(L"Models/m{{n}}.glb"));

    ASSERT_EQ(Run(L"model0 faded cube.glb 0 0 0"), CommandResult::success);
    // The command ending in 0 makes its object with alpha 0, so it is there but invisible.
    EXPECT_EQ(Current(Find(L"faded")).GetComponent<CColour>()->GetColour().a, 0.0f);
    EXPECT_EQ(Current(Find(L"faded")).GetComponent<CRenderable>()->_camera_relationship, 0);
    ASSERT_EQ(Run(L"model held cube.glb 0 0 0 on_camera"), CommandResult::success);
    EXPECT_EQ(Current(Find(L"held")).GetComponent<CRenderable>()->_camera_relationship, 1);
}

TEST_F(CmdHandlerWorld3dGlTest, AModelLineReplacesItsNamesakeAndARollbackBringsTheOldOneBack) {
    WriteModel("cube.glb");
    WriteModel("other.glb");
    SetLine(5);
    ASSERT_EQ(Run(L"model box cube.glb 0 0 0"), CommandResult::success);
    const NObjPtr old = Find(L"box");
    SetLine(9);
    ASSERT_EQ(Run(L"model box other.glb 20 0 0"), CommandResult::success);
    const NObjPtr replacement = Find(L"box");
    ASSERT_NE(replacement, old);
    EXPECT_EQ(std::dynamic_pointer_cast<NModel>(replacement)->Buffer()->getFilepath(), NFilepath(L"/models/other.glb"));
    EXPECT_EQ(Transform(replacement).GetPosition().x(), 20.0f);
    // The replaced model is no longer alive and no longer counted under the root, but it must stay
    // restorable for the rollback below.
    EXPECT_NE(old->GetRunState(), ALIVE);
    EXPECT_EQ(RootChildren(), 1u);

    SetLine(6);
    // The rollback returns the very same object, not a new one made from the same file.
    EXPECT_EQ(Find(L"box"), old);
    EXPECT_EQ(old->GetRunState(), ALIVE);
    EXPECT_EQ(std::dynamic_pointer_cast<NModel>(old)->Buffer()->getFilepath(), NFilepath(L"/models/cube.glb"));
}

// A line read from a script file waits for its files, one at a time, then makes its object.
TEST_F(CmdHandlerWorld3dGlTest, ScriptLinesWaitForTheirFilesThenCreate) {
    WriteModel("cube.glb");
    for (const char* face : {"f0.png", "f1.png", "f2.png", "f3.png", "f4.png", "f5.png"}) {
        WriteSolid(face, 4, 4, test::kWhite);
    }
    test::SetPlayMode(true);
    // Play mode and this parse type together make Run treat the line as one from a script being
    // played, which fetches files in the background.
    parseType = 0;
    struct Case {
        const wchar_t* line;
        const wchar_t* name;
        int waits;
    };
    // The expected waits equal the number of files: one for the model and six for the faces of the
    // sky.
    for (const Case& c : {Case{L"model box cube.glb 0 0 0", L"box", 1},
                          Case{L"sky f0.png f1.png f2.png f3.png f4.png f5.png", L"vn_skybox", 6}}) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.line));
        int waits = 0;
        CommandResult result = Run(c.line);
        // The bound of 10 ends the loop for a line that keeps waiting; the checks on the result
        // and the count then fail instead of the test hanging.
        while (result == CommandResult::wait_threaded_resource_fetch && waits < 10) {
            ++waits;
            EXPECT_FALSE(Find(c.name));
            ASSERT_TRUE(test::WaitForFetches());
            // The whole line is run again after a fetch. For the sky, runs one to six each report
            // a wait and the seventh creates the object.
            result = Run(c.line);
        }
        EXPECT_EQ(result, CommandResult::success) << log.Text();
        EXPECT_EQ(waits, c.waits);
        EXPECT_TRUE(Find(c.name));
    }
}

TEST_F(CmdHandlerWorld3dGlTest, SkyReplacesTheOneSkyBoxWhateverItsName) {
    for (const char* face : {"a0.png", "a1.png", "a2.png", "a3.png", "a4.png", "a5.png", "b.png"}) {
        WriteSolid(face, 4, 4, test::kWhite);
    }
    // Twice as wide as the other faces, for the case with unequal sizes below.
    WriteSolid("wide.png", 8, 4, test::kWhite);
    const std::wstring first = L"sky a0.png a1.png a2.png a3.png a4.png a5.png";
    SetLine(5);
    ASSERT_EQ(Run(first), CommandResult::success) << log.Text();
    const NObjPtr old = Find(L"vn_skybox");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->GetType(), NType::sysSkybox);
    EXPECT_EQ(Current(old).GetComponent<CColour>()->GetColour().a, 255.0f);

    // No name on the line: the second sky replaces the first; a rollback brings the first back.
    SetLine(9);
    // One image may serve for all six faces.
    ASSERT_EQ(Run(L"sky0 b.png b.png b.png b.png b.png b.png"), CommandResult::success);
    const NObjPtr second = Find(L"vn_skybox");
    ASSERT_NE(second, old);
    EXPECT_NE(old->GetRunState(), ALIVE);
    EXPECT_EQ(Current(second).GetComponent<CColour>()->GetColour().a, 0.0f) << "sky0 starts invisible";
    EXPECT_EQ(getObjsWithType(NType::sysSkybox).size(), 1u);
    SetLine(6);
    EXPECT_EQ(Find(L"vn_skybox"), old);
    EXPECT_EQ(old->GetRunState(), ALIVE);

    // Faces that cannot make a cube map: handled, nothing changes.
    SetLine(12);
    const NObjPtr kept = Find(L"vn_skybox");
    ASSERT_TRUE(kept);
    struct Case {
        const wchar_t* line;
        const wchar_t* logged;
    };
    for (const Case& c : {Case{L"sky a0.png a1.png a2.png gone.png a4.png a5.png", L"could not get stream: /images/gone.png"},
                          Case{L"sky a0.png a1.png a2.png a3.png a4.png wide.png",
                               L"[TextureCube] texture sizes are not equal"}}) {
        log.Clear();
        EXPECT_EQ(Run(c.line), CommandResult::failed_assume_handled) << NHelper::WStringToUtf8(c.line);
        EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
        EXPECT_EQ(Find(L"vn_skybox"), kept);
    }
}

// The sky's name taken by another type: the new sky cannot be added, and the scene keeps the sky
// it had (a loaded one may bear another name).
TEST_F(CmdHandlerWorld3dGlTest, ARefusedSkyNameKeepsTheOldSky) {
    for (const char* face : {"a.png", "b.png"}) WriteSolid(face, 4, 4, test::kWhite);
    // Made directly and not by a command, because the sky command gives its object the name
    // vn_skybox.
    const std::shared_ptr<NSkybox> kept = NSkybox::Create(L"old_sky", L"a.png", L"a.png", L"a.png", L"a.png", L"a.png", L"a.png");
    ASSERT_TRUE(kept);
    ASSERT_TRUE(CObjMgr::GetInstance().AddToEntities(kept));
    ASSERT_EQ(Run(L"cg vn_skybox a.png 0 0 0"), CommandResult::success);
    log.Clear();
    // A name conflict gives failed, unlike faces that cannot be used, which give
    // failed_assume_handled.
    EXPECT_EQ(Run(L"sky b.png b.png b.png b.png b.png b.png"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"(AddToEntities) name:vn_skybox already exists")) << log.Text();
    EXPECT_EQ(kept->GetRunState(), ALIVE);
    // The sky is found by type here, since the name vn_skybox leads to the picture.
    EXPECT_EQ(getObjWithType(NType::sysSkybox), kept);
    EXPECT_EQ(Find(L"vn_skybox")->GetType(), NType::cg);
}

TEST_F(CmdHandlerWorld3dGlTest, LightsAreLimitedToTwelveAndReplacedByName) {
    WriteSolid("pic.png", 4, 4, test::kWhite);
    ASSERT_EQ(Run(L"cg pic pic.png 0 0 0"), CommandResult::success);
    // The name is looked up before the numbers.
    EXPECT_EQ(Run(L"light pic x 0 0"), CommandResult::failed);
    EXPECT_EQ(Run(L"light lamp x 0 0"), CommandResult::invalid_tokens);
    // The names run from l0 to l11, which reaches the limit exactly. The rejected lamp line above
    // took no place, or l11 would be refused.
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(Run(L"light l" + std::to_wstring(i) + L" 1.5 2.25 3"), CommandResult::success) << i;
    }
    EXPECT_EQ(Transform(Find(L"l0")).GetPosition().x(), 1.5f) << "fractions are kept";
    log.Clear();
    EXPECT_EQ(Run(L"light l12 0 0 0"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"cannot create more than 12 lights")) << log.Text();
    EXPECT_FALSE(Find(L"l12"));
    EXPECT_EQ(getObjsWithType(NType::light).size(), 12u);
    // At the limit a line that names an existing light still works, because it replaces that light
    // and the count stays at 12.
    EXPECT_EQ(Run(L"light0 l3 7 8 9"), CommandResult::success);
    EXPECT_EQ(getObjsWithType(NType::light).size(), 12u);
    EXPECT_EQ(Transform(Find(L"l3")).GetPosition().x(), 7.0f);
    EXPECT_EQ(Current(Find(L"l3")).GetComponent<CColour>()->GetColour().a, 0.0f);
}

TEST_F(CmdHandlerWorld3dGlTest, TheEditorsPreviewLightCountsTowardTheLimit) {
    // The preview is not added to the scene's entities; it is only put in the slot for the
    // controlled object.
    std::shared_ptr<NLight> preview = NLight::Create(L"vn_controlled_obj");
    preview->GetState(NStateGetMethod::PUSH).AddComponent<CManipulateObj>(0);
    CoreHelper::Entities().pControlledObj = preview;
    // Eleven lights and the preview make twelve, so l11 would be the thirteenth.
    for (int i = 0; i < 11; ++i) {
        ASSERT_EQ(Run(L"light l" + std::to_wstring(i) + L" 0 0 0"), CommandResult::success) << i;
    }
    log.Clear();
    EXPECT_EQ(Run(L"light l11 0 0 0"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"cannot create more than 12 lights")) << log.Text();
    // The local pointer still keeps the light alive, so it is the emptied slot that makes room and
    // not the end of the object.
    CoreHelper::Entities().pControlledObj.reset();
    EXPECT_EQ(Run(L"light l11 0 0 0"), CommandResult::success) << "room again once the preview is gone";
}

TEST_F(CmdHandlerWorld3dGlTest, LightApplyAndLightModeSwitchLightingPerModelAndForTheScene) {
    WriteModel("cube.glb");
    WriteSolid("pic.png", 4, 4, test::kWhite);
    ASSERT_EQ(Run(L"cg pic pic.png 0 0 0"), CommandResult::success);
    for (const wchar_t* name : {L"a", L"b", L"c"}) {
        ASSERT_EQ(Run(std::wstring(L"model ") + name + L" cube.glb 0 0 0"), CommandResult::success);
    }
    // Only for names of models: the cast gives null for another type, and the result is used
    // unchecked.
    const auto lit = [](const wchar_t* name) {
        return std::dynamic_pointer_cast<NModel>(Find(name))->GetState(NStateGetMethod::CURRENT)._light_apply;
    };
    // The picture in the list is passed over without making the line fail, and model a, which is
    // not named, keeps its light.
    EXPECT_EQ(Run(L"lightApply b, c, pic false"), CommandResult::success);
    EXPECT_TRUE(lit(L"a"));
    EXPECT_FALSE(lit(L"b"));
    EXPECT_FALSE(lit(L"c"));
    EXPECT_EQ(Run(L"lightApply c true"), CommandResult::success);
    EXPECT_TRUE(lit(L"c"));
    // Only true and false appear as accepted words here; yes is rejected and the model's setting
    // stays as it was.
    EXPECT_EQ(Run(L"lightApply a yes"), CommandResult::invalid_tokens);
    EXPECT_TRUE(lit(L"a"));
    // A name that no object bears is no error either.
    EXPECT_EQ(Run(L"lightApply nobody false"), CommandResult::success);

    SetLine(5);
    ASSERT_EQ(Run(L"lightMode 2"), CommandResult::success);
    SetLine(8);
    ASSERT_EQ(Run(L"lightMode 0"), CommandResult::success);
    EXPECT_EQ(CoreHelper::DisplayVars().light_mode.getCurVal(true), 0);
    EXPECT_EQ(Run(L"lightMode on"), CommandResult::invalid_tokens);
    SetLine(6);
    EXPECT_EQ(CoreHelper::DisplayVars().light_mode.getCurVal(true), 2) << "rolled back before the second line";
}

} // namespace
} // namespace kmr
