// ninecg, flow_cg, flow_cg_set and sound_cg, and the reading of sound_cg lines: what the new objects hold,
// the refusals, and rollback of a speed change.

#include <map>

#include "ObjectCommandWorld.h"
#include "commands/CmdHandlerNineSlice.h"
#include "media/SoundSprite.h"
#include "objects/FlowCG.h"
#include "objects/NineCG.h"
#include "support/FetchWait.h"

namespace kmr {
namespace {

// Runs script lines against a small object world and checks what the nine-slice, flowing and
// sound-driven image commands leave behind. Most tests pass text to Run, look the object up by
// name and compare its current state, the result code and the logged messages; the sound line
// reader is also called directly, without making an object. The scene, the log, the current line
// and the parse type carry over from one Run to the next within a test, so the order of the lines
// matters.
class CmdHandlerNineSliceTest : public test::ObjectCommandWorld {
protected:
    // The base set-up comes first. The log is cleared last, so nothing logged while the images are
    // written can satisfy a later check. The 8 by 8 size of frame.png is what the cut and size
    // limits in the refusal cases are measured against.
    void SetUp() override {
        ObjectCommandWorld::SetUp();
        WriteImage("frame.png", 8, 8);
        WriteImage("sky.png", 16, 8);
        log.Clear();
    }

    static int Camera(const NObjPtr& obj) { return Current(obj).GetComponent<CRenderable>()->_camera_relationship; }
    static float Alpha(const NObjPtr& obj) { return Current(obj).GetComponent<CColour>()->GetColour().a; }
    // Casting to a reference throws std::bad_cast when the object is of another type, so a wrong
    // type ends the test instead of reading through a null pointer. The result refers to state
    // inside the object, which must therefore outlive it.
    static sNineCG& Nine(const NObjPtr& obj) { return dynamic_cast<NNineCG&>(*obj).GetState(NStateGetMethod::CURRENT); }
    static sFlowCG& Flow(const NObjPtr& obj) { return dynamic_cast<NFlowCG&>(*obj).GetState(NStateGetMethod::CURRENT); }

    // Fills in just the tokens and the parse type, which is enough for ReadSoundSpriteLine to be
    // tested without running a command.
    ParseInfo Line(const std::wstring& text) {
        ParseInfo info;
        info.tokens = SplitTokens(text);
        info.parse_type = parseType;
        return info;
    }
};

TEST_F(CmdHandlerNineSliceTest, NineCgReadsItsStretchTypeCameraRelationshipAndFlooredPosition) {
    struct Case {
        const wchar_t* line;
        CommandResult result;
        int stretch;
        int camera;
        float x, y;
        float alpha = 255;
    };
    // Tokens 0 to 11: command, name, image, x, y, z, two x cuts, two y cuts, width and height.
    // Each case's text is appended from token 12 on.
    const wchar_t* base = L"ninecg n frame.png 10 20 0 2 6 2 6 24 16";
    // The stretch type is optional, and a camera keyword may stand directly in its place: "
    // on_camera" gives stretch 0 and camera 1. Stretch types 0 to 2 are accepted and 3 is refused.
    // A -1 still uses up the place, so in " -1 on_camera" the keyword is not read and the camera
    // stays 0.
    const Case cases[] = {
        {L"", CommandResult::success, 0, 0, 10, 20},
        {L" 1", CommandResult::success, 1, 0, 10, 20},
        {L" 2 3DView", CommandResult::success, 2, 3, 10, 20},
        {L" 3", CommandResult::invalid_tokens, 0, 0, 0, 0},
        {L" on_camera", CommandResult::success, 0, 1, 10, 20},
        // A negative number is no stretch type, and no keyword either.
        {L" -1", CommandResult::success, 0, 0, 10, 20},
        {L" -1 on_camera", CommandResult::success, 0, 0, 10, 20},
    };
    for (const Case& c : cases) {
        const std::wstring text = std::wstring(base) + c.line;
        const std::string line = NHelper::WStringToUtf8(text);
        ASSERT_EQ(Run(text), c.result) << line;
        // After a refused line the name still leads to the object of an earlier case, so the
        // checks below would compare the wrong object.
        if (c.result != CommandResult::success) continue;
        const NObjPtr obj = Find(L"n");
        ASSERT_TRUE(obj) << line;
        EXPECT_EQ(obj->GetType(), NType::nine_cg) << line;
        EXPECT_EQ(Nine(obj).stretch_type, c.stretch) << line;
        EXPECT_EQ(Camera(obj), c.camera) << line;
        EXPECT_EQ(Transform(obj).GetPositionXY().x(), c.x) << line;
        EXPECT_EQ(Transform(obj).GetPositionXY().y(), c.y) << line;
        EXPECT_EQ(Nine(obj).cut_x, (CoreMath::Vector2<int>{2, 6})) << line;
        EXPECT_EQ(Nine(obj).cut_y, (CoreMath::Vector2<int>{2, 6})) << line;
    }

    // Rounded down; the cuts and size are cut at the point.
    ASSERT_EQ(Run(L"ninecg0 n frame.png -1.5 2.5 -0.5 2.9 6 2 6.5 24 16"), CommandResult::success);
    // Position is floored: -1.5 gives -2, 2.5 gives 2 and a z of -0.5 gives -1, where dropping the
    // fraction would give -1, 2 and 0. The cuts 2.9 and 6.5 become 2 and 6.
    const NObjPtr obj = Find(L"n");
    EXPECT_EQ(Transform(obj).GetPositionXY().x(), -2.0f);
    EXPECT_EQ(Transform(obj).GetPositionXY().y(), 2.0f);
    EXPECT_EQ(Transform(obj).GetZ(), -1.0f);
    EXPECT_EQ(Nine(obj).cut_x, (CoreMath::Vector2<int>{2, 6}));
    EXPECT_EQ(Nine(obj).start_size, (CoreMath::Vector2<int>{24, 16}));
    // The form of the command ending in 0 makes the object fully transparent.
    EXPECT_EQ(Alpha(obj), 0.0f);
    // Every successful line above reused the name n, so a single child shows that each new object
    // replaced the one before.
    EXPECT_EQ(RootChildren(), 1u);
}

TEST_F(CmdHandlerNineSliceTest, NineCgRefusalsLeaveTheSceneAlone) {
    ASSERT_EQ(Run(L"ninecg n frame.png 0 0 0 2 6 2 6 24 16"), CommandResult::success);
    // Holding the pointer keeps the first object in memory, so the identity check at the end
    // cannot be fooled by a new object at the same address.
    const NObjPtr old = Find(L"n");
    ASSERT_EQ(Run(L"cg pic frame.png 0 0 0"), CommandResult::success);
    struct Case {
        const wchar_t* line;
        CommandResult result;
        const wchar_t* logged;
    };
    // The first three lines break the rule for cuts: a cut at 0, a pair in falling order (6 then
    // 2), and a cut of 9 on an image 8 wide. The fourth asks for a width of 4, below the image's
    // 8. A token that is no number gives invalid_tokens, while a readable but unusable value gives
    // failed.
    const Case cases[] = {
        {L"ninecg n frame.png 0 0 0 0 6 2 6 24 16", CommandResult::failed, L"invalid input"},
        {L"ninecg n frame.png 0 0 0 6 2 2 6 24 16", CommandResult::failed, L"invalid input"},
        {L"ninecg n frame.png 0 0 0 2 9 2 6 24 16", CommandResult::failed, L"invalid input"},
        {L"ninecg n frame.png 0 0 0 2 6 2 6 4 16", CommandResult::failed,
         L"start_size: (4, 16) cannot be less than texture_size: (8, 8)"},
        {L"ninecg n frame.png 0 0 0 2 6 2 6 24 x", CommandResult::invalid_tokens, L""},
        {L"ninecg n missing.png 0 0 0 2 6 2 6 24 16", CommandResult::failed, L""},
        {L"ninecg pic frame.png 0 0 0 2 6 2 6 24 16", CommandResult::failed, L"is being used by different ntype"},
    };
    for (const Case& c : cases) {
        // Several cases expect the same message, so one left over from an earlier case would hide
        // a missing one.
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << NHelper::WStringToUtf8(c.line);
        EXPECT_TRUE(log.Contains(c.logged)) << NHelper::WStringToUtf8(c.line) << "\n" << NHelper::WStringToUtf8(log.Text());
    }
    EXPECT_EQ(Find(L"n"), old);
    EXPECT_EQ(old->GetRunState(), ALIVE);
    // The two children are n and pic: no refused line added an object or removed one.
    EXPECT_EQ(RootChildren(), 2u);
}

TEST_F(CmdHandlerNineSliceTest, FlowCgReadsDirectionOffsetAndWholeSpeed) {
    struct Case {
        const wchar_t* line;
        bool vertical;
        float speed;
        float offsetX, offsetY;
        int camera;
        float x, y;
    };
    // The number after the speed is an offset along the flow: 120 after vertical lands in y, 200
    // without a direction lands in x. A camera keyword may take the offset's place, as lock_y
    // does, leaving the offset 0. Position is floored (-1.5 to -2) and the speed loses its
    // fraction (1.9 to 1).
    const Case cases[] = {
        {L"flow_cg f sky.png 1.5 -1.5 0 1.9", false, 1, 0, 0, 0, 1, -2},
        {L"flow_cg f sky.png 0 0 0 -30", false, -30, 0, 0, 0, 0, 0},
        {L"flow_cg f sky.png 0 0 0 30 vertical 120 on_camera", true, 30, 0, 120, 1, 0, 0},
        {L"flow_cg f sky.png 0 0 0 30 200", false, 30, 200, 0, 0, 0, 0},
        {L"flow_cg f sky.png 0 0 0 30 vertical lock_y", true, 30, 0, 0, 4, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string line = NHelper::WStringToUtf8(c.line);
        ASSERT_EQ(Run(c.line), CommandResult::success) << line;
        const NObjPtr obj = Find(L"f");
        ASSERT_TRUE(obj) << line;
        const sFlowCG& state = Flow(obj);
        EXPECT_EQ(state.direction, c.vertical) << line;
        EXPECT_EQ(state.move_units_per_second, c.speed) << line;
        EXPECT_EQ(state.offset_px.x(), c.offsetX) << line;
        EXPECT_EQ(state.offset_px.y(), c.offsetY) << line;
        EXPECT_EQ(Camera(obj), c.camera) << line;
        EXPECT_EQ(Transform(obj).GetPositionXY().x(), c.x) << line;
        EXPECT_EQ(Transform(obj).GetPositionXY().y(), c.y) << line;
    }

    // 1.9 is one unit per second.
    ASSERT_EQ(Run(L"flow_cg0 f sky.png 0 0 0 1.9"), CommandResult::success);
    auto& flow = dynamic_cast<NFlowCG&>(*Find(L"f"));
    // 3000 milliseconds at 1 unit per second moves the offset by 3; a speed kept as 1.9 would give
    // 5.7.
    flow.AdvanceFlow(3000.0);
    EXPECT_FLOAT_EQ(Flow(Find(L"f")).offset_px.x(), 3.0f);
    EXPECT_EQ(Alpha(Find(L"f")), 0.0f);
}

TEST_F(CmdHandlerNineSliceTest, FlowCgRefusesAStillFlowBeforeMakingAnything) {
    ASSERT_EQ(Run(L"flow_cg f sky.png 0 0 0 10"), CommandResult::success);
    const NObjPtr old = Find(L"f");
    log.Clear();
    // The image is never looked at: the loader says nothing.
    EXPECT_EQ(Run(L"flow_cg f missing.png 0 0 0 0.5"), CommandResult::failed);
    // A speed of 0.5 becomes 0 once its fraction is dropped, so the zero test has to follow the
    // conversion.
    EXPECT_TRUE(log.Contains(L"movement cannot be 0"));
    EXPECT_FALSE(log.Contains(L"missing.png"));
    EXPECT_EQ(Find(L"f"), old);
    EXPECT_EQ(old->GetRunState(), ALIVE);

    // An image that cannot be loaded counts as handled.
    EXPECT_EQ(Run(L"flow_cg f missing.png 0 0 0 10"), CommandResult::failed_assume_handled);
    EXPECT_EQ(Run(L"flow_cg f sky.png 0 0 0 fast"), CommandResult::invalid_tokens);
    EXPECT_EQ(Find(L"f"), old);
    EXPECT_EQ(RootChildren(), 1u);
}

TEST_F(CmdHandlerNineSliceTest, FlowCgSetChangesSpeedAndDirectionAtTheLine) {
    SetLine(2);
    ASSERT_EQ(Run(L"flow_cg f sky.png 0 0 0 10 vertical 3"), CommandResult::success);
    const NObjPtr flow = Find(L"f");
    struct Case {
        const wchar_t* line;
        float speed;
        bool vertical;
    };
    // Each case starts from the state the previous one left. An unknown word such as sideways
    // changes the speed and keeps the direction, as does leaving the direction out. -5.7 becomes
    // -5: the speed is cut toward zero, not floored like a position.
    const Case cases[] = {
        {L"flow_cg_set f 20 sideways", 20, true},
        {L"flow_cg_set f -5.7 horizontal", -5, false},
        {L"flow_cg_set f 7 vertical", 7, true},
        {L"flow_cg_set f 8", 8, true},
    };
    int line = 4;
    for (const Case& c : cases) {
        // Every change gets its own line, 4 to 7, so that going back has separate steps to undo.
        SetLine(line++);
        ASSERT_EQ(Run(c.line), CommandResult::success) << NHelper::WStringToUtf8(c.line);
        EXPECT_EQ(Flow(flow).move_units_per_second, c.speed) << NHelper::WStringToUtf8(c.line);
        EXPECT_EQ(Flow(flow).direction, c.vertical) << NHelper::WStringToUtf8(c.line);
        // The starting offset of 3 in y survives even the change to horizontal, so the command
        // leaves the picture where it was.
        EXPECT_EQ(Flow(flow).offset_px.y(), 3.0f);
    }

    EXPECT_EQ(Run(L"flow_cg_set f 0.5"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"movement cannot be 0"));
    // 8 is the speed from the last case, so the refused line changed nothing.
    EXPECT_EQ(Flow(flow).move_units_per_second, 8.0f);
    EXPECT_EQ(Run(L"flow_cg_set f x"), CommandResult::invalid_tokens);

    ASSERT_EQ(Run(L"cg pic sky.png 0 0 0"), CommandResult::success);
    log.Clear();
    EXPECT_EQ(Run(L"flow_cg_set pic 5"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"is being used by different ntype"));
    // An object of the wrong type is reported twice: once for its type, and once as if no flow of
    // that name existed.
    EXPECT_TRUE(log.Contains(L"flow_cg with name: 'pic' does not exist"));
    EXPECT_EQ(Run(L"flow_cg_set nothing 5"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"flow_cg with name: 'nothing' does not exist"));

    // Back before the changes: the speed the flow was made with.
    SetLine(3);
    EXPECT_EQ(Flow(flow).move_units_per_second, 10.0f);
    EXPECT_TRUE(Flow(flow).direction);
}

TEST_F(CmdHandlerNineSliceTest, SoundCgLinesReadIntoTheirParts) {
    using Images = std::vector<std::pair<std::int32_t, std::wstring>>;
    struct Case {
        const wchar_t* line;
        int transition;
        Images images;
        int offset;
        int cameraIndex;
    };
    // The first image always gets threshold 0. A number directly before the first pair, as in "2
    // 50 img2", is the transition type, which is otherwise 1. The camera index is the token after
    // the last pair or offset: with two pairs the pairs end at token 11, giving 12, and an offset
    // of 20 moves it to 13. It may point one past the last token, so it has to be checked before
    // use.
    const Case cases[] = {
        {L"sound_cg name img 10 20 0 voice1 100 50 img2 80 img3", 1, {{0, L"img"}, {50, L"img2"}, {80, L"img3"}}, 0,
         12},
        {L"sound_cg name img 10 20 0 voice1 100 2 50 img2", 2, {{0, L"img"}, {50, L"img2"}}, 0, 11},
        {L"sound_cg name img 10 20 0 voice1 100 50 img2 80 img3 20", 1,
         {{0, L"img"}, {50, L"img2"}, {80, L"img3"}}, 20, 13},
        {L"sound_cg name img 10 20 0 voice1 100 50 img2 80 img3 on_camera", 1,
         {{0, L"img"}, {50, L"img2"}, {80, L"img3"}}, 0, 12},
        // An offset and a camera relationship cannot both be given: they read as a pair.
        {L"sound_cg name img 10 20 0 voice1 100 50 img2 80 img3 20 on_camera", 1,
         {{0, L"img"}, {50, L"img2"}, {80, L"img3"}, {20, L"on_camera"}}, 0, 14},
    };
    for (const Case& c : cases) {
        const std::string text = NHelper::WStringToUtf8(c.line);
        const std::optional<NCommands::SoundSpriteLine> read = NCommands::ReadSoundSpriteLine(Line(c.line));
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(read->name, L"name") << text;
        EXPECT_EQ(read->sound_name, L"voice1") << text;
        EXPECT_EQ(read->judge_ms, 100) << text;
        EXPECT_EQ(read->transition_type, c.transition) << text;
        EXPECT_EQ(read->images, c.images) << text;
        EXPECT_EQ(read->offset_ms, c.offset) << text;
        EXPECT_EQ(read->camera_index, c.cameraIndex) << text;
    }

    const auto placed = NCommands::ReadSoundSpriteLine(Line(L"sound_cg name img 1.7 2 0 voice1 100 50 img2"));
    ASSERT_TRUE(placed);
    // The x of 1.7 is already a whole number in the parsed line, before any object is made.
    EXPECT_EQ(placed->x, 1);
    EXPECT_EQ(placed->y, 2);

    // No pair that could change the picture, a pair without a number, or a missing number.
    for (const wchar_t* refused : {L"sound_cg name img 10 20 0 voice1 100 50 60",
                                   L"sound_cg name img 10 20 0 voice1 100 2 0 img2",
                                   L"sound_cg name img 10 20 0 voice1 100 loud img2",
                                   L"sound_cg name img 10 x 0 voice1 100 50 img2"}) {
        // In "2 0 img2" the one pair sits at threshold 0, where it would merely stand in for the
        // first image, so there would be nothing to switch to.
        EXPECT_FALSE(NCommands::ReadSoundSpriteLine(Line(refused))) << NHelper::WStringToUtf8(refused);
    }
}

TEST_F(CmdHandlerNineSliceTest, SoundCgMakesAnImageFollowingASoundByName) {
    WriteImage("img.png", 8, 8);
    WriteImage("img2.png", 8, 8);
    struct Case {
        const wchar_t* line;
        CommandResult result;
        std::map<std::int32_t, std::wstring> thresholds;
        int transition;
        int offset;
        int camera;
        float x;
        float alpha = 255;
    };
    using Table = std::map<std::int32_t, std::wstring>;
    // The thresholds are held in order, so the pair at 20 comes before the one at 50 although it
    // is written later. A pair at 0 replaces the first image: "0 img2.png" leaves img2.png as the
    // starting picture, and img.png shows up again just at 50.
    const Case cases[] = {
        {L"sound_cg s img.png 10 20 0 voice1 100 2 50 img2.png", CommandResult::success,
         Table{{0, L"img.png"}, {50, L"img2.png"}}, 2, 0, 0, 10},
        {L"sound_cg s img.png 10 20 0 voice1 100 50 img2.png 20", CommandResult::success,
         Table{{0, L"img.png"}, {50, L"img2.png"}}, 1, 20, 0, 10},
        {L"sound_cg s img.png 10 20 0 voice1 100 50 img2.png on_camera", CommandResult::success,
         Table{{0, L"img.png"}, {50, L"img2.png"}}, 1, 0, 1, 10},
        // Read as the pair (20, on_camera): a picture that does not exist is only met later.
        {L"sound_cg s img.png 10 20 0 voice1 100 50 img2.png 20 on_camera", CommandResult::success,
         Table{{0, L"img.png"}, {20, L"on_camera"}, {50, L"img2.png"}}, 1, 0, 0, 10},
        {L"sound_cg0 s img.png 1.7 2 0 voice1 100 50 img2.png", CommandResult::success,
         Table{{0, L"img.png"}, {50, L"img2.png"}}, 1, 0, 0, 1, 0},
        {L"sound_cg s img.png 10 20 0 voice1 100 0 img2.png 50 img.png", CommandResult::success,
         Table{{0, L"img2.png"}, {50, L"img.png"}}, 1, 0, 0, 10},
    };
    for (const Case& c : cases) {
        const std::string line = NHelper::WStringToUtf8(c.line);
        ASSERT_EQ(Run(c.line), c.result) << line << NHelper::WStringToUtf8(log.Text());
        // The cast gives null both for a missing object and for one of another type, so the next
        // check covers both.
        const auto sprite = std::dynamic_pointer_cast<NSoundSprite>(Find(L"s"));
        ASSERT_TRUE(sprite) << line;
        EXPECT_EQ(sprite->GetType(), NType::sound_cg) << line;
        EXPECT_EQ(sprite->GetImageThresholds(), c.thresholds) << line;
        EXPECT_EQ(sprite->GetSoundName(), L"voice1") << line;
        EXPECT_EQ(sprite->GetJudgeIntervalMs(), 100) << line;
        EXPECT_EQ(sprite->GetTransitionType(), c.transition) << line;
        EXPECT_EQ(sprite->GetLookAheadMs(), c.offset) << line;
        EXPECT_EQ(Camera(sprite), c.camera) << line;
        EXPECT_EQ(Transform(sprite).GetPositionXY().x(), c.x) << line;
        // The expected y is worked out from x: the one case with x 1 has y 2 and the others have
        // 20. A new case with another y needs a field of its own.
        EXPECT_EQ(Transform(sprite).GetPositionXY().y(), c.x == 1 ? 2.0f : 20.0f) << line;
        EXPECT_EQ(Alpha(sprite), c.alpha) << line;
    }
    EXPECT_EQ(RootChildren(), 1u);
}

TEST_F(CmdHandlerNineSliceTest, SoundCgRefusalsLeaveTheSceneAlone) {
    WriteImage("img.png", 8, 8);
    WriteImage("img2.png", 8, 8);
    ASSERT_EQ(Run(L"sound_cg s img.png 0 0 0 voice1 100 50 img2.png"), CommandResult::success);
    const NObjPtr old = Find(L"s");
    // pic serves two cases: as a sound name that belongs to an object without audio, and as a
    // target name already taken by another type.
    ASSERT_EQ(Run(L"cg pic img.png 0 0 0"), CommandResult::success);
    struct Case {
        const wchar_t* line;
        CommandResult result;
        const wchar_t* logged;
    };
    const Case cases[] = {
        {L"sound_cg s img.png 0 0 0 pic 100 50 img2.png", CommandResult::failed, L"pic is not an audio object"},
        {L"sound_cg s img.png 0 0 0 voice1 100 50 60", CommandResult::invalid_tokens, L""},
        {L"sound_cg s img.png 0 0 0 voice1 x 50 img2.png", CommandResult::invalid_tokens, L""},
        {L"sound_cg pic img.png 0 0 0 voice1 100 50 img2.png", CommandResult::failed,
         L"is being used by different ntype"},
        {L"sound_cg s missing.png 0 0 0 voice1 100 50 img2.png", CommandResult::failed, L"missing.png"},
        {L"sound_cg s img.png 0 0 0 voice1 100 50 ../../img2.png", CommandResult::failed, L"../../img2.png"},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << NHelper::WStringToUtf8(c.line);
        EXPECT_TRUE(log.Contains(c.logged)) << NHelper::WStringToUtf8(c.line) << "\n" << NHelper::WStringToUtf8(log.Text());
    }
    EXPECT_EQ(Find(L"s"), old);
    EXPECT_EQ(old->GetRunState(), ALIVE);
    EXPECT_EQ(RootChildren(), 2u);
}

// A script line fetches each of its pictures in the background first, waiting once per picture.
TEST_F(CmdHandlerNineSliceTest, SoundCgFromAScriptWaitsForItsPicturesThenCreates) {
    WriteImage("img.png", 8, 8);
    WriteImage("img2.png", 8, 8);
    // Play mode and parse type 0 must both be set before the first Run, as this test depends on
    // the line being handled as part of a running script.
    test::SetPlayMode(true);
    parseType = 0;
    const std::wstring line = L"sound_cg s img.png 0 0 0 voice1 100 50 img2.png";
    int waits = 0;
    CommandResult result = Run(line);
    // The limit of 5 keeps a line that never stops asking for a fetch from hanging the test.
    while (result == CommandResult::wait_threaded_resource_fetch && waits < 5) {
        ++waits;
        // Nothing may exist under the name while pictures are still being fetched, because the
        // whole line is run again from its start after each wait.
        EXPECT_FALSE(Find(L"s"));
        ASSERT_TRUE(test::WaitForFetches());
        result = Run(line);
    }
    EXPECT_EQ(result, CommandResult::success) << NHelper::WStringToUtf8(log.Text());
    // The first run waits for img.png, the second for img2.png, and the third creates the object.
    EXPECT_EQ(waits, 2) << "one wait for each picture";
    EXPECT_TRUE(Find(L"s"));

    // A picture whose fetch cannot start refuses the line.
    EXPECT_EQ(Run(L"sound_cg t \"\" 0 0 0 voice1 100 50 img2.png"), CommandResult::failed);
    // The name t has not been used before, so the object s made above cannot hide a wrongly
    // created one.
    EXPECT_FALSE(Find(L"t"));
}

} // namespace
} // namespace kmr
