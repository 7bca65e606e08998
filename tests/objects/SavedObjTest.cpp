// The start the picture objects' loaders share: a missing element is refused with one failed
// check that still names the loader it happened in.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "objects/Button.h"
#include "objects/FlowCG.h"
#include "objects/MaskObj.h"
#include "objects/NineCG.h"
#include "objects/PictureObjectWorld.h"
#include "scene/SavedObj.h"

namespace kmr {
namespace {

// Calls the shared reader of a saved object's name and properties directly, then runs four loaders
// on a null node to see how the failure is reported. An element that is there but lacks its parts
// gives empty values and no failed check, while an absent element gives a null object and one
// logged check. The log is the evidence, so it is cleared before each loader runs.
class SavedObjTest : public test::PictureObjectWorld {};

TEST_F(SavedObjTest, TheNameAndPropertiesOfTheSavedElementAreRead) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<obj name=\"h\xc3\xa9ro\"><properties direction=\"1\"/></obj>"));
    const std::optional<SavedObjHead> saved = ReadSavedObjHead(doc.child("obj"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, L"h\u00e9ro");
    // Has to come before doc is parsed again: load_string destroys the old tree, and with it the
    // node that saved->properties refers to.
    EXPECT_STREQ(saved->properties.attribute("direction").as_string(), "1");

    // No "properties": every attribute reads as its default.
    ASSERT_TRUE(doc.load_string("<obj/>"));
    const std::optional<SavedObjHead> bare = ReadSavedObjHead(doc.child("obj"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->name, L"");
    EXPECT_FALSE(bare->properties);
    EXPECT_EQ(log->Text().find(L"FAILED CHECK"), std::wstring::npos);
}

TEST_F(SavedObjTest, AMissingElementIsOneFailedCheckInTheLoaderThatMetIt) {
    using Load = std::shared_ptr<NObj> (*)(pugi::xml_node);
    struct Case {
        const wchar_t* file;
        Load load;
    };
    // Captureless lambdas with a stated return type convert to the one function pointer type of
    // Case, whatever pointer type a loader returns.
    const Case cases[] = {
        {L"objects/FlowCG.cpp", [](pugi::xml_node n) -> std::shared_ptr<NObj> { return NFlowCG::CreateFromData(n); }},
        {L"objects/NineCG.cpp", [](pugi::xml_node n) -> std::shared_ptr<NObj> { return NNineCG::CreateFromData(n); }},
        {L"objects/MaskObj.cpp", [](pugi::xml_node n) -> std::shared_ptr<NObj> { return NMask::CreateFromData(n); }},
        {L"objects/Button.cpp", [](pugi::xml_node n) -> std::shared_ptr<NObj> { return NButton::CreateFromData(n); }},
    };
    for (const Case& c : cases) {
        log->Clear();
        EXPECT_EQ(c.load(pugi::xml_node()), nullptr) << NHelper::WStringToUtf8(c.file);
        const std::wstring text = log->Text();
        const std::wstring head = L"FAILED CHECK: obj_node \n\nFILE: ";
        const std::size_t at = text.find(head);
        ASSERT_NE(at, std::wstring::npos) << NHelper::WStringToUtf8(c.file);
        // The search restarts one character past the first hit, so a further failed check would be
        // found.
        EXPECT_EQ(text.find(L"FAILED CHECK", at + 1), std::wstring::npos) << "once";
        const std::size_t file_end = text.find(L" \n", at + head.size());
        ASSERT_NE(file_end, std::wstring::npos);
        const std::wstring file = text.substr(at + head.size(), file_end - at - head.size());
        // Only the end is compared, as the start of the path can depend on where the sources were
        // built.
        EXPECT_TRUE(file.ends_with(c.file)) << NHelper::WStringToUtf8(file);
        EXPECT_NE(text.find(L"FUNCTION:CreateFromData", file_end), std::wstring::npos);
    }
}

} // namespace
} // namespace kmr
