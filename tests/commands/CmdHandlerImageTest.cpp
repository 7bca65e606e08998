// bg, cg and empty: what the new object holds, how a name of the same or another type is
// treated, the image fetched ahead of creation, and rollback of a replacement.

#include <chrono>
#include <thread>

#include "ObjectCommandWorld.h"
#include "foundation/StreamLoadMgr.h"
#include "objects/Image.h"
#include "script/Parser.h"
#include "support/FetchWait.h"

namespace kmr {
namespace {

class CmdHandlerImageTest : public test::ObjectCommandWorld {
protected:
    void SetUp() override {
        ObjectCommandWorld::SetUp();
        WriteImage("sky.png", 8, 6);
        WriteImage("chara.png", 4, 4);
        log.Clear();
    }

    static CoreMath::Colour Colour(const NObjPtr& obj) { return Current(obj).GetComponent<CColour>()->GetColour(); }
    static int Camera(const NObjPtr& obj) { return Current(obj).GetComponent<CRenderable>()->_camera_relationship; }
    // The main parser, as the one parsing the line, with its autoOnCamera setting.
    static void AutoOnCamera(bool on) {
        CParserMgr::GetInstance().SetParserIndex(0);
        Main().info.auto_on_camera.getCurValForWrite() = on;
    }
};

TEST_F(CmdHandlerImageTest, ANewObjectTakesItsPositionColourAndCameraRelationshipFromTheLine) {
    struct Case {
        const wchar_t* line;
        const wchar_t* name;
        NType type;
        float x, y, z;
        float alpha;
        int camera;
        bool autoOnCamera = false;
    };
    const Case cases[] = {
        {L"bg back sky.png", L"back", NType::bg, 0, 0, 0, 255, 0},
        {L"bg0 back sky.png", L"back", NType::bg, 0, 0, 0, 0, 0},
        // A background is placed on whole numbers, a cg keeps fractions.
        {L"bg back sky.png 10.7 -1.5", L"back", NType::bg, 10, -1, 0, 255, 0},
        {L"bg back sky.png 10.7 -1.5 2.9 on_camera", L"back", NType::bg, 10, -1, 2, 255, 1},
        {L"cg pic chara.png 10.7 -1.5 2", L"pic", NType::cg, 10.7f, -1.5f, 2, 255, 0},
        {L"cg0 pic chara.png 1 2 3 lock_xy", L"pic", NType::cg, 1, 2, 3, 0, 5},
        {L"cg pic chara.png 1 2 3 2DView 3DView", L"pic", NType::cg, 1, 2, 3, 255, 2},
        // The camera relationship is read right after the numbers.
        {L"bg back sky.png lock_y", L"back", NType::bg, 0, 0, 0, 255, 4},
        {L"bg back sky.png 5 lock_y", L"back", NType::bg, 5, 0, 0, 255, 4},
        {L"bg back sky.png 5 nonsense", L"back", NType::bg, 5, 0, 0, 255, 0},
        {L"empty box 1.5 2.5 3 3DView", L"box", NType::empty, 1.5f, 2.5f, 3, 255, 3},
        {L"empty0 box 1 2 3", L"box", NType::empty, 1, 2, 3, 0, 0},
        {L"cg pic chara.png 1 2 3", L"pic", NType::cg, 1, 2, 3, 255, 1, true},
        {L"empty box 1 2 3 lock_y", L"box", NType::empty, 1, 2, 3, 255, 1, true},
    };
    for (const Case& c : cases) {
        const std::string line = NHelper::WStringToUtf8(c.line);
        AutoOnCamera(c.autoOnCamera);
        ASSERT_EQ(Run(c.line), CommandResult::success) << line;
        const NObjPtr obj = Find(c.name);
        ASSERT_TRUE(obj) << line;
        EXPECT_EQ(obj->GetType(), c.type) << line;
        EXPECT_EQ(Transform(obj).GetPositionXY().x(), c.x) << line;
        EXPECT_EQ(Transform(obj).GetPositionXY().y(), c.y) << line;
        EXPECT_EQ(Transform(obj).GetZ(), c.z) << line;
        EXPECT_EQ(Colour(obj), CoreMath::Colour(255, 255, 255, c.alpha)) << line;
        EXPECT_EQ(Camera(obj), c.camera) << line;
    }
    EXPECT_EQ(RootChildren(), 3u);
}

TEST_F(CmdHandlerImageTest, ASameTypedNameIsReplacedAtTheLineAndARollbackBringsTheOldObjectBack) {
    SetLine(5);
    ASSERT_EQ(Run(L"cg pic chara.png 0 0 0"), CommandResult::success);
    const NObjPtr old = Find(L"pic");
    SetLine(9);
    ASSERT_EQ(Run(L"cg pic chara.png 50 0 0"), CommandResult::success);
    const NObjPtr replacement = Find(L"pic");
    ASSERT_NE(replacement, old);
    EXPECT_EQ(Transform(replacement).GetPositionXY().x(), 50.0f);
    EXPECT_NE(old->GetRunState(), ALIVE);
    EXPECT_EQ(RootChildren(), 1u);

    SetLine(6);
    EXPECT_EQ(Find(L"pic"), old);
    EXPECT_EQ(old->GetRunState(), ALIVE);
}

TEST_F(CmdHandlerImageTest, RefusedNamesChangeNothing) {
    ASSERT_EQ(Run(L"cg pic chara.png 0 0 0"), CommandResult::success);
    const NObjPtr pic = Find(L"pic");
    log.Clear();

    // Another type under the name: reported by the look-up.
    EXPECT_EQ(Run(L"bg pic sky.png"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"name:'pic' is being used by different ntype! (actual: cg) (search_range: bg)"));
    EXPECT_EQ(Run(L"empty pic 0 0 0"), CommandResult::failed);
    EXPECT_EQ(Find(L"pic"), pic);
    EXPECT_EQ(pic->GetRunState(), ALIVE);

    // An empty name is refused without a message.
    log.Clear();
    EXPECT_EQ(Run(L"cg \"\" chara.png 1 2 3"), CommandResult::failed);
    EXPECT_EQ(Run(L"empty \"\" 1 2 3"), CommandResult::failed);
    EXPECT_FALSE(log.Contains(L"name:"));
    EXPECT_EQ(RootChildren(), 1u);

    // Invalid numbers: 15 before any look-up.
    EXPECT_EQ(Run(L"cg pic chara.png 1 x 3"), CommandResult::invalid_tokens);
    EXPECT_EQ(Run(L"empty pic 1 2 z"), CommandResult::invalid_tokens);
    EXPECT_EQ(Find(L"pic"), pic);

    // An image that cannot be loaded.
    EXPECT_EQ(Run(L"cg pic missing.png 1 2 3"), CommandResult::failed);
    EXPECT_EQ(Find(L"pic"), pic);
}

TEST_F(CmdHandlerImageTest, AReplacementTheSceneRefusesLeavesTheOldObjectAlive) {
    // A name the scene's name check refuses ("." is not allowed), held by an object made
    // without that check, as a loaded one may be.
    const NObjPtr old = NSprite::Create(NType::cg, L"odd.name", L"chara.png");
    ASSERT_TRUE(old);
    CoreHelper::Entities().pRoot->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(old);
    log.Clear();
    EXPECT_EQ(Run(L"cg odd.name chara.png 9 9 9"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"(AddToEntities) name:odd.name is not a valid object name"));
    EXPECT_EQ(old->GetRunState(), ALIVE);
    EXPECT_EQ(Find(L"odd.name"), old);
    EXPECT_EQ(Transform(old).GetPositionXY().x(), 0.0f);
    EXPECT_EQ(RootChildren(), 1u);
}

TEST_F(CmdHandlerImageTest, AScriptLineWaitsForItsImageInPlayModeThenCreatesTheObject) {
    test::SetPlayMode(true);
    parseType = 0;
    EXPECT_EQ(Run(L"cg pic chara.png 1 2 3"), CommandResult::wait_threaded_resource_fetch);
    EXPECT_FALSE(Find(L"pic"));
    test::WaitForFetches();
    EXPECT_EQ(Run(L"cg pic chara.png 1 2 3"), CommandResult::success);
    EXPECT_TRUE(Find(L"pic"));
    // A path that names nothing is refused at the fetch.
    EXPECT_EQ(Run(L"bg back \"\""), CommandResult::failed);
    EXPECT_FALSE(Find(L"back"));
}

} // namespace
} // namespace kmr
