// The files a model names by URI: only relative paths inside "Models/", read through the stream
// loader from plain files and from a published store alike.

#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "foundation/FileTestSupport.h"
#include "foundation/FoundationHooks.h"
#include "foundation/HelperXML.h"
#include "foundation/ResourceStore.h"
#include "foundation/StreamLoadMgr.h"
#include "platform/diag.h"
#include "world3d/ModelExternalFiles.h"

namespace kmr {
namespace {

namespace fs = std::filesystem;

// Each test works in its own temporary tree, with a plain project folder, a user folder and, once
// exported, a published folder.
class ModelExternalFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Project());
        fs::create_directories(temp.path() / "User");
    }
    // The loader goes first, while the temporary folder it was opened on still exists; the temp
    // member is destroyed only after TearDown has returned.
    void TearDown() override {
        CStreamLoadMgr::DestroyInstance();
        NHelperXML::ResetCachedState();
        ResetFoundationHooks();
    }

    fs::path Project() const { return temp.path() / "Project"; }
    fs::path Published() const { return temp.path() / "Published"; }

    // Any earlier loader is destroyed so that later reads come from the new folder alone. The
    // ASSERT leaves just this helper on failure, not the calling test.
    void OpenFolder(const fs::path& folder) {
        CStreamLoadMgr::DestroyInstance();
        CStreamLoadMgr& loader = CStreamLoadMgr::CreateInstance(true);
        ASSERT_TRUE(loader.Init(folder.wstring(), (temp.path() / "User").wstring()));
    }

    test::TempDir temp;
};

TEST_F(ModelExternalFilesTest, OnlyRelativePathsInsideTheModelsFolderAreFiles) {
    const NFilepath model(L"Models/car.glb");
    struct Case {
        const char* uri;
        const wchar_t* resolved;  // null: refused
    };
    // Escapes are decoded before the path is judged: "sub%2Fa.bin" becomes "sub/a.bin" and is
    // accepted, while "%2e%2e/x.bin" is refused just like "../x.bin". Accepted paths come out in
    // lower case. "./a.bin" and "sub//a.bin" are refused even though they would stay inside the
    // folder.
    const Case cases[] = {
        {"sub/a.bin", L"/models/sub/a.bin"},
        {"Tex/Paint.PNG", L"/models/tex/paint.png"},
        {"sub%2Fa.bin", L"/models/sub/a.bin"},
        {"../x.bin", nullptr},
        {"%2e%2e/x.bin", nullptr},
        {"%2E%2E%2Fx.bin", nullptr},
        {"sub/../../x.bin", nullptr},
        {"./a.bin", nullptr},
        {"/etc/x", nullptr},
        {"%2Fetc/x", nullptr},
        {"\\etc\\x", nullptr},
        {"file:///x", nullptr},
        {"http://h/y.bin", nullptr},
        {"c:/x.bin", nullptr},
        {"data:application/octet-stream;base64,AAAA", nullptr},
        {"sub//a.bin", nullptr},
        {"a%2", nullptr},
        {"a%zz.bin", nullptr},
        {"a%00.bin", nullptr},
        {"sub/", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        // A fresh string for each case means a non-empty reason must come from this very call.
        std::string refusal;
        const auto resolved = ResolveModelFileUri(model, c.uri, &refusal);
        if (c.resolved) {
            ASSERT_TRUE(resolved) << c.uri << ": " << refusal;
            EXPECT_EQ(resolved->GetFilepath(), c.resolved) << c.uri;
        } else {
            EXPECT_FALSE(resolved) << c.uri;
            EXPECT_FALSE(refusal.empty()) << c.uri;
        }
    }
    // Against the model's own folder; a model outside "Models/" names no file at all.
    EXPECT_EQ(ResolveModelFileUri(NFilepath(L"Models/cars/red.glb"), "a.bin", nullptr)->GetFilepath(),
              L"/models/cars/a.bin");
    // From "Models/cars/" the two steps up leave "Models/" altogether, so the path is refused.
    // Passing null for the reason is allowed.
    EXPECT_FALSE(ResolveModelFileUri(NFilepath(L"Models/cars/red.glb"), "../../images/a.png", nullptr));
    EXPECT_FALSE(ResolveModelFileUri(NFilepath(L"Images/red.glb"), "a.bin", nullptr));
}

TEST_F(ModelExternalFilesTest, AnAcceptedFileIsReadFromPlainFilesAndFromAPublishedStore) {
    test::WriteText(Project() / "Data" / "Models" / "sub" / "a.bin", "buffer bytes");
    // This file really exists one level above "Models/", so the later refusal of "../secret.txt"
    // cannot be mistaken for a missing file.
    test::WriteText(Project() / "Data" / "secret.txt", "not a model file");
    const NFilepath model(L"Models/car.glb");

    OpenFolder(Project());
    EXPECT_EQ(ReadModelFileUri(model, "sub/a.bin"), "buffer bytes");

    // The export is given just a destination, so it runs while the project is still the open
    // folder, before the loader is switched to the published one.
    ASSERT_TRUE(ExportDataStore(Published().wstring() + L"/"));
    OpenFolder(Published());
    // With no plain copy in the published folder, the identical bytes read next must have come out
    // of the store.
    EXPECT_FALSE(fs::exists(Published() / "Data" / "Models" / "sub" / "a.bin")) << "served from the store";
    EXPECT_EQ(ReadModelFileUri(model, "sub/a.bin"), "buffer bytes");

    // A refused or missing file is a warning naming the URI.
    std::ostringstream warnings;
    {
        // The capture lives in its own scope and the stream outside it, so the text is still there
        // to be searched once capturing has ended.
        platform::Warning capture{&warnings};
        EXPECT_FALSE(ReadModelFileUri(model, "../secret.txt"));
        EXPECT_FALSE(ReadModelFileUri(model, "sub/missing.bin"));
    }
    EXPECT_NE(warnings.str().find("../secret.txt"), std::string::npos) << warnings.str();
    EXPECT_NE(warnings.str().find("sub/missing.bin"), std::string::npos) << warnings.str();
}

} // namespace
} // namespace kmr
