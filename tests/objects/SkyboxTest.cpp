// The sky box and its cube map, headless: which file goes to which face, the order the files
// are read in, what refuses the object, and the saved paths.

#include <gtest/gtest.h>

#include "foundation/FoundationHooks.h"
#include "foundation/Helper.h"
#include "objects/PictureObjectWorld.h"
#include "objects/Skybox.h"
#include "render/TextureCube.h"

namespace kmr {
namespace {

class SkyboxTest : public test::PictureObjectWorld {
protected:
    void SetUp() override {
        PictureObjectWorld::SetUp();
        for (const char* name : {"ny.png", "py.png", "pz.png", "nz.png", "nx.png", "px.png"}) WriteImage(name, 4, 4);
        WriteImage("rgb.png", 4, 4, false);
        WriteImage("wide.png", 8, 4);
    }
    static std::shared_ptr<NSkybox> Sky(const wchar_t* nx = L"nx.png", const wchar_t* px = L"px.png") {
        return NSkybox::Create(L"vn_skybox", L"ny.png", L"py.png", L"pz.png", L"nz.png", nx, px);
    }
};

TEST_F(SkyboxTest, FacesKeepTheirPlacesThroughSaveAndLoad) {
    const auto sky = Sky();
    ASSERT_TRUE(sky);
    EXPECT_EQ(sky->GetType(), NType::sysSkybox);
    pugi::xml_document doc;
    const auto loaded = std::dynamic_pointer_cast<NSkybox>(SaveAndLoad(sky, doc));
    const pugi::xml_node properties = doc.child("obj").child("properties");
    const std::string negative_x = properties.attribute("filepath_4").as_string();
    const std::string positive_x = properties.attribute("filepath_5").as_string();
    EXPECT_EQ(negative_x.front(), '/');
    EXPECT_NE(negative_x.find("nx.png"), std::string::npos) << negative_x;
    EXPECT_NE(positive_x.find("px.png"), std::string::npos) << positive_x;
    ASSERT_TRUE(loaded);
    const auto paths = loaded->GetTextureCube()->getFilepaths();
    EXPECT_EQ(NHelper::WStringToUtf8(paths[TextureCube::kNegativeX].GetFilepath()), negative_x);
    EXPECT_EQ(NHelper::WStringToUtf8(paths[TextureCube::kPositiveX].GetFilepath()), positive_x);
    EXPECT_NE(NHelper::WStringToUtf8(paths[TextureCube::kNegativeY].GetFilepath()).find("ny.png"), std::string::npos);
}

// Saved paths are read as they stand: braces name their own file, and a path leaving the project
// refuses the sky box.
TEST_F(SkyboxTest, SavedFacePathsAreUsedAsTheyStand) {
    WriteImage("{{s}} nx.png", 4, 4);
    const auto sky = Sky(L"{{s}} nx.png");
    ASSERT_TRUE(sky);
    pugi::xml_document doc;
    ASSERT_TRUE(SaveAndLoad(sky, doc));
    EXPECT_NE(std::string(doc.child("obj").child("properties").attribute("filepath_4").as_string()).find("{{s}} nx.png"),
              std::string::npos);

    doc.child("obj").child("properties").attribute("filepath_2").set_value("/Images/../../secret.png");
    log->Clear();
    EXPECT_EQ(CreateFromData_DFS(doc.child("obj")), nullptr);
    EXPECT_TRUE(log->Contains(L"saved sky box 'vn_skybox' refused: filepath_2 '/Images/../../secret.png'"))
        << NHelper::WStringToUtf8(log->Text());
}

// A script's path prefix and its variables apply to script arguments, not to the project paths a
// save holds: loading under both reads the very files that were saved.
TEST_F(SkyboxTest, ASavedSkyBoxLoadsItsOwnFilesUnderAScriptPrefixAndVariables) {
    WriteImage("sky{{n}}.png", 4, 4);
    WriteImage("sky1.png", 4, 4);
    const auto sky = Sky(L"sky{{n}}.png");
    ASSERT_TRUE(sky);
    pugi::xml_document doc;
    CObjMgr::SaveObjToDataDFS(doc, sky);

    FoundationHooks hooks = GetFoundationHooks();
    hooks.currentScriptPathPrefix = [] { return std::wstring(L"episode2/"); };
    hooks.expandScriptText = [](const std::wstring& text) {
        std::wstring out = text;
        NHelper::ReplaceAll(out, L"{{n}}", L"1");
        return out;
    };
    SetFoundationHooks(hooks);
    log->Clear();
    const auto loaded = std::dynamic_pointer_cast<NSkybox>(CreateFromData_DFS(doc.child("obj")));
    ASSERT_TRUE(loaded) << NHelper::WStringToUtf8(log->Text());
    const auto saved = sky->GetTextureCube()->getFilepaths();
    const auto back = loaded->GetTextureCube()->getFilepaths();
    for (std::size_t face = 0; face < back.size(); ++face) EXPECT_EQ(back[face], saved[face]) << face;
    EXPECT_EQ(back[TextureCube::kNegativeX], NFilepath(L"/images/sky{{n}}.png"));
}

TEST_F(SkyboxTest, AFaceOfAnotherSizeOrAnUnreadableOneRefusesTheSkyBox) {
    struct Case {
        const wchar_t* nx;
        const wchar_t* px;
        const wchar_t* error;
    };
    // With the fifth and sixth files both missing, the sixth is read first and reported.
    for (const Case c : {Case{L"wide.png", L"px.png", L"[TextureCube] texture sizes are not equal"},
                         Case{L"gone5.png", L"gone6.png", L"could not get stream: /images/gone6.png"}}) {
        log->Clear();
        EXPECT_EQ(Sky(c.nx, c.px), nullptr);
        EXPECT_TRUE(log->Contains(c.error)) << NHelper::WStringToUtf8(c.error) << "\n" << NHelper::WStringToUtf8(log->Text());
    }
    WriteData("Images/text.png", "not a picture");
    log->Clear();
    EXPECT_EQ(Sky(L"text.png"), nullptr);
    EXPECT_TRUE(log->Contains(L"[TextureCube] could not open data for: /images/text.png"));
}

TEST_F(SkyboxTest, FacesOfMixedPixelFormatsLoad) {
    EXPECT_TRUE(Sky(L"rgb.png"));
}

} // namespace
} // namespace kmr
