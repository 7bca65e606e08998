// mask, applyMask and autoApplyMask: the mask object a line makes, replacement and its
// rollback, which objects get a mask and how, and the automatic mask of later objects.

#include <chrono>
#include <thread>

#include "ObjectCommandWorld.h"
#include "foundation/StreamLoadMgr.h"
#include "objects/MaskObj.h"
#include "scene/Mask.h"
#include "script/Parser.h"
#include "support/FetchWait.h"

namespace kmr {
namespace {

// Shared ground for the mask commands: a few images of known size and helpers that read the
// current state of an object. The images differ in size where a test has to tell from the object
// which one was used.
class CmdHandlerMaskTest : public test::ObjectCommandWorld {
protected:
    void SetUp() override {
        ObjectCommandWorld::SetUp();
        WriteImage("circle.png", 64, 64);
        WriteImage("ring.png", 32, 32);
        WriteImage("wide.png", 6, 4);
        WriteImage("wide2.png", 6, 4);
        WriteImage("chara.png", 4, 4);
        // Drops what the set-up logged, so that a test's log checks concern its own lines.
        log.Clear();
    }

    static CoreMath::Colour Colour(const NObjPtr& obj) { return Current(obj).GetComponent<CColour>()->GetColour(); }
    static int Camera(const NObjPtr& obj) { return Current(obj).GetComponent<CRenderable>()->_camera_relationship; }
    // Dereferences the component at once, so it is only for objects that carry a CMask.
    static const CMask& MaskOf(const NObjPtr& obj) { return *Current(obj).GetComponent<CMask>(); }
    // The reference cast throws std::bad_cast when the object is no mask, which ends the test
    // instead of reading a wrong type.
    static NMask& AsMask(const NObjPtr& obj) { return dynamic_cast<NMask&>(*obj); }
    // Selects parser 0 before writing the main script's flag and leaves it selected, so that the
    // command that follows runs with that flag in force.
    static void AutoOnCamera(bool on) {
        CParserMgr::GetInstance().SetParserIndex(0);
        Main().info.auto_on_camera.getCurValForWrite() = on;
    }
};

// Rows reuse the name m1, so from the second row on each line also replaces the mask of the row
// before. The count of root children at the end shows that the replaced masks do not pile up.
TEST_F(CmdHandlerMaskTest, AMaskTakesItsPlaceSizeColourOverlayAndCameraRelationshipFromTheLine) {
    // Prepared for the last row, which names an animation where the others name an image. Both
    // frames are 6 by 4, so the expected size does not depend on which frame is current.
    ASSERT_EQ(Run(L"animation blink 1 wide.png 100 wide2.png 100"), CommandResult::success);
    struct Case {
        const wchar_t* line;
        float x, y, z;
        float alpha;
        // The rows expect 2 when the line has no keyword, 1 for `on_camera`, 3 for `3DView`, and 1
        // whatever the line says when the automatic flag is on.
        int camera;
        const wchar_t* overlay;
        float width, height;
        bool autoOnCamera = false;
    };
    const Case cases[] = {
        {L"mask m1 circle.png 640 360 0", 640, 360, 0, 255, 2, L"", 64, 64},
        {L"mask0 m1 circle.png 640 360 0", 640, 360, 0, 0, 2, L"", 64, 64},
        // Whole numbers, cut toward zero.
        {L"mask m1 circle.png 10.9 -1.5 2.7", 10, -1, 2, 255, 2, L"", 64, 64},
        // A camera keyword at token 6 is no overlay.
        {L"mask m1 circle.png 640 360 0 on_camera", 640, 360, 0, 255, 1, L"", 64, 64},
        {L"mask m1 circle.png 640 360 0 ring.png 3DView", 640, 360, 0, 255, 3, L"ring.png", 64, 64},
        {L"mask m1 circle.png 640 360 0 ring.png", 640, 360, 0, 255, 2, L"ring.png", 64, 64},
        // autoOnCamera forces the relationship, and the overlay is still read.
        {L"mask m1 circle.png 640 360 0 ring.png 3DView", 640, 360, 0, 255, 1, L"ring.png", 64, 64, true},
        {L"mask m1 circle.png 640 360 0", 640, 360, 0, 255, 1, L"", 64, 64, true},
        // An animation: sized by its current frame.
        {L"mask m1 blink 1 2 3", 1, 2, 3, 255, 2, L"", 6, 4},
    };
    for (const Case& c : cases) {
        const std::string line = NHelper::WStringToUtf8(c.line);
        // Written for every row, since the flag stays on the parser and would otherwise carry over
        // from an earlier row.
        AutoOnCamera(c.autoOnCamera);
        ASSERT_EQ(Run(c.line), CommandResult::success) << line;
        const NObjPtr obj = Find(L"m1");
        ASSERT_TRUE(obj) << line;
        EXPECT_EQ(obj->GetType(), NType::mask) << line;
        EXPECT_EQ(Transform(obj).GetPositionXY().x(), c.x) << line;
        EXPECT_EQ(Transform(obj).GetPositionXY().y(), c.y) << line;
        EXPECT_EQ(Transform(obj).GetZ(), c.z) << line;
        EXPECT_EQ(Transform(obj).GetSize().x(), c.width) << line;
        EXPECT_EQ(Transform(obj).GetSize().y(), c.height) << line;
        EXPECT_EQ(Transform(obj).GetAnchor().x(), 0.5f) << line;
        EXPECT_EQ(Colour(obj), CoreMath::Colour(255, 255, 255, c.alpha)) << line;
        EXPECT_EQ(Camera(obj), c.camera) << line;
        EXPECT_EQ(AsMask(obj).GetOverlayName(), c.overlay) << line;
    }
    // After the last row the mask's image name is the animation's name, not the file of one of its
    // frames.
    EXPECT_EQ(AsMask(Find(L"m1")).GetMaskName(), L"blink");
    EXPECT_EQ(RootChildren(), 1u);
}

TEST_F(CmdHandlerMaskTest, ReplacementRollsBackAndARefusedAddKeepsTheOldMask) {
    SetLine(5);
    ASSERT_EQ(Run(L"mask m1 circle.png 0 0 0"), CommandResult::success);
    const NObjPtr old = Find(L"m1");
    SetLine(9);
    ASSERT_EQ(Run(L"mask m1 ring.png 50 0 0"), CommandResult::success);
    const NObjPtr replacement = Find(L"m1");
    ASSERT_NE(replacement, old);
    // The local pointer keeps the old object in memory; only its run state says that it has left
    // the scene.
    EXPECT_NE(old->GetRunState(), ALIVE);
    SetLine(6);
    EXPECT_EQ(Find(L"m1"), old);
    EXPECT_EQ(old->GetRunState(), ALIVE);

    // A name the scene refuses, held by a mask made without that check: the old one stays.
    const NObjPtr odd = NMask::Create(L"odd.name", L"circle.png", L"");
    ASSERT_TRUE(odd);
    // Attached straight to the root node, because the usual way of adding would refuse the name.
    CoreHelper::Entities().pRoot->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(odd);
    // The replacement cannot be added under this name, so the old mask must not be given up before
    // the add has worked.
    EXPECT_EQ(Run(L"mask odd.name ring.png 9 9 9"), CommandResult::failed);
    EXPECT_EQ(odd->GetRunState(), ALIVE);
    EXPECT_EQ(Find(L"odd.name"), odd);

    // An image that cannot be loaded leaves the old mask too.
    EXPECT_EQ(Run(L"mask m1 missing.png 1 1 1"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"could not load from: 'missing.png'"));
    EXPECT_EQ(Find(L"m1"), old);
}

// Covers a name already held by another type and a coordinate that is no number; neither may leave
// a mask behind or disturb the existing object.
TEST_F(CmdHandlerMaskTest, RefusedLinesChangeNothing) {
    ASSERT_EQ(Run(L"cg pic chara.png 0 0 0"), CommandResult::success);
    log.Clear();
    // Another type under the name: counted as handled, as the look-up has said why.
    EXPECT_EQ(Run(L"mask pic circle.png 0 0 0"), CommandResult::failed_assume_handled);
    EXPECT_TRUE(log.Contains(L"name:'pic' is being used by different ntype!"));
    EXPECT_EQ(Run(L"mask m1 circle.png 0 y 0"), CommandResult::invalid_tokens);
    EXPECT_EQ(Find(L"pic")->GetType(), NType::cg);
    EXPECT_FALSE(Find(L"m1"));
}

TEST_F(CmdHandlerMaskTest, AScriptLineWaitsForTheMaskImageThenMakesTheMask) {
    test::SetPlayMode(true);
    // Together with play mode this makes the line go through the background fetch, so the first
    // send only requests the image and makes no object.
    parseType = 0;
    EXPECT_EQ(Run(L"mask m1 circle.png 1 2 3"), CommandResult::wait_threaded_resource_fetch);
    EXPECT_FALSE(Find(L"m1"));
    test::WaitForFetches();
    EXPECT_EQ(Run(L"mask m1 circle.png 1 2 3"), CommandResult::success);
    EXPECT_TRUE(Find(L"m1"));
}

// The targets form a comma-separated list, followed by the mask's name. Targets share one mask
// object, which is why the pointers are compared and not just the names.
TEST_F(CmdHandlerMaskTest, ApplyMaskMasksTheTargetsThatCanBeMasked) {
    ASSERT_EQ(Run(L"mask m1 circle.png 0 0 0"), CommandResult::success);
    ASSERT_EQ(Run(L"cg a chara.png 0 0 0"), CommandResult::success);
    ASSERT_EQ(Run(L"cg b chara.png 0 0 0"), CommandResult::success);
    ASSERT_EQ(Run(L"empty box 0 0 0"), CommandResult::success);
    const NObjPtr mask = Find(L"m1");

    EXPECT_EQ(Run(L"applyMask a, b m1"), CommandResult::success);
    for (const wchar_t* name : {L"a", L"b"}) {
        EXPECT_EQ(MaskOf(Find(name)).mask_obj, mask);
        EXPECT_EQ(MaskOf(Find(name)).mask_name, L"m1");
        EXPECT_EQ(MaskOf(Find(name)).apply_type, 0);
    }
    // The second form differs in the apply type, 1 instead of 0, and overwrites the mask set by
    // the line before.
    EXPECT_EQ(Run(L"applyMask2 b m1"), CommandResult::success);
    EXPECT_EQ(MaskOf(Find(L"b")).apply_type, 1);
    // An empty object cannot be masked: passed over.
    EXPECT_EQ(Run(L"applyMask box, a m1"), CommandResult::success);

    log.Clear();
    EXPECT_EQ(Run(L"applyMask a nosuchmask"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"mask does not exist. name: 'nosuchmask'"));
    // Here `b` exists but is a picture, which gives a different result from a name that does not
    // exist at all.
    EXPECT_EQ(Run(L"applyMask a b"), CommandResult::failed_assume_handled);
    // The comma makes both names targets, so no token is left for the mask.
    EXPECT_EQ(Run(L"applyMask a, b"), CommandResult::invalid_tokens);
}

TEST_F(CmdHandlerMaskTest, AutoApplyMaskMasksLaterObjectsAndRollsBack) {
    ASSERT_EQ(Run(L"mask m1 circle.png 0 0 0"), CommandResult::success);
    SetLine(3);
    ASSERT_EQ(Run(L"autoApplyMask2 true m1"), CommandResult::success);
    ASSERT_EQ(Run(L"cg a chara.png 0 0 0"), CommandResult::success);
    EXPECT_EQ(MaskOf(Find(L"a")).mask_obj, Find(L"m1"));
    EXPECT_EQ(MaskOf(Find(L"a")).apply_type, 1);

    SetLine(6);
    ASSERT_EQ(Run(L"autoApplyMask false"), CommandResult::success);
    ASSERT_EQ(Run(L"cg b chara.png 0 0 0"), CommandResult::success);
    EXPECT_FALSE(MaskOf(Find(L"b")).mask_obj);
    EXPECT_FALSE(Sys().display.autoApplyMask.getCurVal(true).use);

    // Turning the setting on needs a mask name, while turning it off above did not. The next line
    // shows that the switch must be `true` or `false`; `yes` is refused.
    EXPECT_EQ(Run(L"autoApplyMask true"), CommandResult::invalid_tokens);
    EXPECT_EQ(Run(L"autoApplyMask yes m1"), CommandResult::invalid_tokens);

    SetLine(4);
    const DisplayVars::AutoApplyMask restored = Sys().display.autoApplyMask.getCurVal(true);
    EXPECT_TRUE(restored.use);
    EXPECT_EQ(restored.mask_name, L"m1");
    EXPECT_TRUE(restored.mask_inverse);
}

} // namespace
} // namespace kmr
