/*
 * Checks when a CRenderable counts as drawn, how blend modes compare, how a command's camera word
 * becomes a number, and that saving, loading and cloning keep the component's fields. The drawing
 * tests ask the same question in two engine states, since the name rules apply only while a
 * screenshot is taken. The camera test builds a command table and a current parser first, because
 * the parsing function receives only the words and reads the rest from shared managers. All of
 * that shared state is taken down after each test.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ComponentTestSupport.h"
#include "runtime/CoreVars.h"
#include "foundation/Helper.h"
#include "script/CommandMgr.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "script/ParserServices.h"
#include "script/RenderableOptions.h"

using namespace kmr;
using namespace scene_test;

namespace {

class RenderableTest : public SceneWorld {
protected:
    // Runs after every test of the fixture, though only the camera keyword test creates the parser
    // and command managers, hence the Exists checks. The base class goes last because it destroys
    // the core and log managers that SetUp built before the test body ran.
    void TearDown() override {
        CoreHelper::CoreVars(true);
        if (CParserMgr::Exists()) CParserMgr::DestroyInstance();
        RemoveScriptSeams();
        if (CCommandMgr::Exists()) CCommandMgr::DestroyInstance();
        SceneWorld::TearDown();
    }
};

TEST_F(RenderableTest, BlendModeConstructorsAndEquality) {
    const BlendMode normal;
    // Pins the default constructor to its six values as well as to the named constant, so a change
    // to either one shows here.
    EXPECT_EQ(normal, BlendMode(0x0302, 0x0303, 0x8006, 1, 0x0303, 0x8006));
    EXPECT_EQ(normal, kBlendModeNormal);

    // With three arguments the last three values repeat the first three, so (1, 0, 0x8006) becomes
    // (1, 0, 0x8006, 1, 0, 0x8006).
    const BlendMode three(1, 0, 0x8006);
    EXPECT_EQ(three, BlendMode(1, 0, 0x8006, 1, 0, 0x8006));

    // Each field on its own makes two modes differ.
    for (int field = 0; field < 6; ++field) {
        std::uint32_t values[6] = {0x0302, 0x0303, 0x8006, 1, 0x0303, 0x8006};
        // Changes one value and leaves the other five normal, so a comparison that skips a field
        // fails in that round. Field 0, for example, gives 0x0303 against 0x0302. The array is
        // rebuilt each round, so changes do not add up.
        values[field] += 1;
        const BlendMode changed(values[0], values[1], values[2], values[3], values[4], values[5]);
        EXPECT_NE(changed, normal) << field;
        EXPECT_FALSE(changed == normal) << field;
    }
    EXPECT_EQ(CRenderable().blendMode, kBlendModeNormal);
}

TEST_F(RenderableTest, EveryObjectIsDrawnOutsideTheScreenshot) {
    auto named = MakeDrawn(L"a");
    auto unnamed = MakeDrawn(L"");
    EXPECT_TRUE(named->Get<CRenderable>().IsRenderable());
    EXPECT_TRUE(unnamed->Get<CRenderable>().IsRenderable());
    EXPECT_TRUE(CRenderable().IsRenderable());
    // Even the component without an owner must pass quietly here; in the screenshot state the same
    // call reports a failed check.
    EXPECT_EQ(AllFailedChecks(), 0);
}

TEST_F(RenderableTest, ScreenshotLeavesOutUnnamedAndExcludedObjects) {
    auto named = MakeDrawn(L"a");
    auto hidden = MakeDrawn(L"hud_1");
    auto unnamed = MakeDrawn(L"");
    // The hook returns a pattern for names to leave out: "hud_1" matches it and "a" does not. The
    // base fixture clears the hooks around each test, so the pattern does not leak into the next
    // one.
    GetSceneHooks().noSaveScreenshotRange = [] { return std::wstring(L"hud_.*"); };
    CoreHelper::CoreVars().engineState = EngineState::screenshot;
    // Drops what was logged while the objects were made, so the log read below holds only the
    // lines of the three queries.
    TakeLog();

    EXPECT_TRUE(named->Get<CRenderable>().IsRenderable());
    EXPECT_FALSE(hidden->Get<CRenderable>().IsRenderable());
    EXPECT_FALSE(unnamed->Get<CRenderable>().IsRenderable());
    const std::wstring log = TakeLog();
    EXPECT_TRUE(Contains(log, L"NOT SAVING IN SS: hud_1\n")) << log;
    // The unnamed object is reported too, with nothing between the colon and the line break.
    EXPECT_TRUE(Contains(log, L"NOT SAVING IN SS: \n")) << log;
    EXPECT_FALSE(Contains(log, L"NOT SAVING IN SS: a")) << log;

    // A component in no object cannot be judged: not drawn, and a failed check.
    EXPECT_FALSE(CRenderable().IsRenderable());
    EXPECT_EQ(FailedChecks("owner"), 1);
}

TEST_F(RenderableTest, CameraRelationshipKeywords) {
    CommandMgrData& data = CCommandMgr::CreateInstance()._data;
    // The map key is the canonical keyword and the list holds its accepted spellings. The second
    // spelling of on_camera is the word at index 3 below.
    data.cmdOptionMap[L"on_camera"] = {L"on_camera", {L"on_camera", L"カメラ固定"}};
    data.cmdOptionMap[L"lock_y"] = {L"lock_y", {L"lock_y"}};
    data.cmdOptionMap[L"lock_xy"] = {L"lock_xy", {L"lock_xy"}};
    data.cmdOptionMap[L"2DView"] = {L"2DView", {L"2DView"}};
    data.cmdOptionMap[L"3DView"] = {L"3DView", {L"3DView"}};

    // A parser that is parsing a line, whose auto-on-camera flag the cases switch.
    CParserMgr::CreateInstance();
    RegisterScriptSeams();
    auto parser = Parser::CreateFromText(L"main.txt", NFilepath(L"Scripts/main.txt"), L"a\n", 1);
    ASSERT_TRUE(parser);
    // ParseCameraRelationship gets no parser argument, so the flag written in the loop reaches it
    // only through the manager's current parser, which these two calls set up.
    ASSERT_TRUE(CParserMgr::GetInstance().InitWithParser(parser));
    CParserMgr::GetInstance().SetParserIndex(0);

    const std::vector<std::wstring> words = {L"cg", L"a", L"lock_xy", L"カメラ固定", L"2DView", L"3DView",
                                             L"lock_y", L"big"};
    const NHelper::TokenView tokens{words.data(), static_cast<int>(words.size())};
    struct Case {
        int index;
        bool autoOnCamera;
        std::optional<std::int32_t> value;
        bool found;
    };
    // The value and the found flag are separate answers. Without the flag, lock_xy at index 2
    // gives 5 and found. With it the value is 1 in each row, while found still tells whether a
    // keyword stood there: true for index 2, false for "big" at index 7. Index 8 is one past the
    // last word and -1 lies before the first; both count as no keyword.
    const Case cases[] = {
        {2, false, 5, true}, {3, false, 1, true},  {4, false, 2, true},          {5, false, 3, true},
        {6, false, 4, true}, {7, false, std::nullopt, false}, {8, false, std::nullopt, false},
        {-1, false, std::nullopt, false},
        {2, true, 1, true},  {7, true, 1, false},  {8, true, 1, false},
    };
    for (const auto& c : cases) {
        parser->info.auto_on_camera.getCurValForWrite() = c.autoOnCamera;
        const auto [value, found] = ParseCameraRelationship(tokens, c.index);
        EXPECT_EQ(value, c.value) << c.index << " " << c.autoOnCamera;
        EXPECT_EQ(found, c.found) << c.index << " " << c.autoOnCamera;
    }
}

TEST_F(RenderableTest, SavedFormRoundTripAndMissingAttributes) {
    CRenderable renderable;
    renderable._camera_relationship = 4;
    renderable._same_z_resolution = 1;
    renderable.blendMode = kBlendModeAdd;
    pugi::xml_document doc;
    const pugi::xml_node node = Saved(doc, renderable);
    EXPECT_STREQ(node.name(), "CRenderable");
    std::vector<std::string> names;
    for (const auto& attribute : node.attributes()) names.emplace_back(attribute.name());
    // Fixes the attribute names and their order, with the blend mode flattened into six attributes
    // of the same element.
    EXPECT_EQ(names, (std::vector<std::string>{"_camera_relationship", "_same_z_resolution", "blendMode.rgbSrcFactor",
                                               "blendMode.rgbDstFactor", "blendMode.rgbEquation",
                                               "blendMode.alphaSrcFactor", "blendMode.alphaDstFactor",
                                               "blendMode.alphaEquation"}));
    const auto loaded = CRenderable::CreateFromData(node);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->_camera_relationship, 4);
    EXPECT_EQ(loaded->_same_z_resolution, 1);
    EXPECT_EQ(loaded->blendMode, kBlendModeAdd);

    pugi::xml_document partial;
    // Attributes that are absent leave their fields at the defaults instead of failing the load.
    const auto bare = CRenderable::CreateFromData(Parsed(partial, "<CRenderable _camera_relationship=\"1\"/>"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->_camera_relationship, 1);
    EXPECT_EQ(bare->_same_z_resolution, 0);
    EXPECT_EQ(bare->blendMode, kBlendModeNormal);

    pugi::xml_document wrong;
    // An element of another name gives null and one failed check, counted by the exact text of its
    // condition.
    EXPECT_FALSE(CRenderable::CreateFromData(Parsed(wrong, "<CColour/>")));
    EXPECT_EQ(FailedChecks("tstring(component_node.name()) == L\"CRenderable\""), 1);
}

TEST_F(RenderableTest, CopiesCarryEveryField) {
    CRenderable renderable;
    renderable._camera_relationship = 3;
    renderable._same_z_resolution = 1;
    renderable.blendMode = kBlendModeMultiply;
    const auto copy = renderable.Clone();
    // Clone returns the component base type, so the copy is cast back before its own fields can be
    // read.
    const auto& typed = static_cast<const CRenderable&>(*copy);
    EXPECT_EQ(typed._camera_relationship, 3);
    EXPECT_EQ(typed._same_z_resolution, 1);
    EXPECT_EQ(typed.blendMode, kBlendModeMultiply);
}

} // namespace
