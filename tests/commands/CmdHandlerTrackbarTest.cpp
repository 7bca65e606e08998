// trackbar: what the new track bar holds from the line, where its ball stands, and the lines it
// refuses.

#include <memory>
#include <string>
#include <vector>

#include "ObjectCommandWorld.h"
#include "input/Clickable.h"
#include "objects/Image.h"
#include "objects/Trackbar.h"

namespace kmr {
namespace {

// Checks what a track bar takes from its command line and which lines are refused. One table runs
// good lines and reads the resulting state: looks, track, bound variable, position and ball. The
// other runs bad lines and checks that no bar appears. Both rely on SetUp, which makes the images,
// the default looks and the variable v with the value 100.
class CmdHandlerTrackbarTest : public test::ObjectCommandWorld {
protected:
    void SetUp() override {
        ObjectCommandWorld::SetUp();
        // All images are 20 x 20. The width matters, because the ball is centred on its track
        // position and its left edge lies 10 before it.
        for (const char* name : {"ball.png", "over.png", "down.png", "a.png", "b.png"}) WriteImage(name, 20, 20);
        ASSERT_EQ(Run(L"touchableRes ball.png over.png down.png"), CommandResult::success);
        ASSERT_EQ(Run(L"var v = 100"), CommandResult::success);
        log.Clear();
    }
    // Null for a missing object and for one of another type, so the refused "taken" line also
    // reads as having no bar.
    static std::shared_ptr<NTrackbar> Bar(const std::wstring& name = L"t") {
        return std::dynamic_pointer_cast<NTrackbar>(Find(name));
    }
};

TEST_F(CmdHandlerTrackbarTest, ANewTrackBarTakesItsTrackBindingAndLooksFromTheLine) {
    struct Case {
        const wchar_t* line;
        UIBasicRes looks;
        bool horizontal;
        // Start and end of the track along its own axis, in the parent's coordinates: x 10 with
        // length 200 gives 10 to 210, and the vertical row starts from y 20 and gives 20 to 220.
        CoreMath::Vector2<int> track;
        // Kept in the order the line gives, so a reversed bar holds 100 and 0.
        CoreMath::Vector2<int> range;
        float x, y;
        float alpha = 255;
        bool ignoreTrans = false;
        int camera = 0;
        const wchar_t* clickLine = L"";
        // With v at 100 in the range 0 to 100 the ball's centre is at the end of the track, 200
        // from the bar, and its left edge at 190. In the reversed row the centre is at 0 and the
        // edge at -10. With length 50 it is 40.
        float ballX = 0;  // the ball's left edge, relative to the bar
    };
    // touchableRes gave three images, and the last two entries repeat the down and ball images.
    // They keep those values even in the row that names a.png and b.png.
    const UIBasicRes defaults{L"ball.png", L"over.png", L"down.png", L"", L"", L"down.png", L"ball.png"};
    const Case cases[] = {
        {L"trackbar t 10 20 3 horizontal 200 v 0 100", defaults, true, {10, 210}, {0, 100}, 10, 20, 255, false, 0,
         L"", 190},
        // Images given replace the defaults as they are; the defaults were filled first.
        {L"trackbar t a.png b.png 10 20 3 horizontal 200 v 0 100",
         {L"a.png", L"b.png", L"down.png", L"", L"", L"down.png", L"ball.png"}, true, {10, 210}, {0, 100}, 10, 20, 255,
         false, 0, L"", 190},
        {L"trackbar t 10 20 3 vertical 200 v 0 100", defaults, false, {20, 220}, {0, 100}, 10, 20},
        // Reversed: the value 100 puts the ball at the start.
        {L"trackbar t 10 20 3 horizontal 200 v 100 0", defaults, true, {10, 210}, {100, 0}, 10, 20, 255, false, 0,
         L"", -10},
        {L"trackbar0 t 10.5 20 3 horizontal 200 v 0 100", defaults, true, {10, 210}, {0, 100}, 10, 20, 0, false, 0,
         L"", 190},
        {L"trackbar t 0 0 0 horizontal 50 v 0 100 ignoreTrans on_camera SystemLog \"moved\"", defaults, true, {0, 50},
         {0, 100}, 0, 0, 255, true, 1, L"SystemLog \"moved\"", 40},
    };
    // Every row uses the name t, so each line after the first also replaces the bar of the row
    // before.
    for (const Case& c : cases) {
        const std::string line = NHelper::WStringToUtf8(c.line);
        ASSERT_EQ(Run(c.line), CommandResult::success) << line << log.Text();
        const std::shared_ptr<NTrackbar> bar = Bar();
        ASSERT_TRUE(bar) << line;
        const sTrackbar& state = bar->GetState(NStateGetMethod::CURRENT);
        EXPECT_EQ(state.resources, c.looks) << line;
        EXPECT_EQ(state.is_horizontal, c.horizontal) << line;
        EXPECT_EQ(state.position_range, c.track) << line;
        EXPECT_EQ(state.trackVarRange, c.range) << line;
        EXPECT_EQ(state.trackVarName, L"v") << line;
        EXPECT_EQ(state.ignore_transparent_pixels, c.ignoreTrans) << line;
        // The position loses its fraction: the row with x 10.5 expects 10.
        EXPECT_EQ(Transform(bar).GetPositionXY(), (CoreMath::Vector2<float>{c.x, c.y})) << line;
        EXPECT_EQ(Current(bar).GetComponent<CColour>()->GetColour().a, c.alpha) << line;
        EXPECT_EQ(Current(bar).GetComponent<CRenderable>()->_camera_relationship, c.camera) << line;
        EXPECT_EQ(Current(bar).GetComponent<CClickable>()->on_clicked_up_kmr_command, c.clickLine) << line;
        // The vertical row leaves ballX at its default, so the ball is compared for horizontal
        // bars only.
        if (c.horizontal) {
            const auto& ball = *bar->GetTrackball()->GetState(NStateGetMethod::CURRENT).GetComponent<CTransform>();
            EXPECT_EQ(ball.GetPositionXY().x(), c.ballX) << line;
        }
    }
    // A replaced bar left under the root would raise this count.
    EXPECT_EQ(RootChildren(), 1u) << "each line replaced the bar before";
}

TEST_F(CmdHandlerTrackbarTest, RefusedTrackBarLinesMakeNothing) {
    // Holds a name with an object of another type. It is also the one root child that the last
    // check expects.
    ASSERT_EQ(Run(L"empty taken 0 0 0"), CommandResult::success);
    struct Case {
        // The line is given as finished tokens, so quotes and braces reach the command exactly as
        // written here.
        std::vector<std::wstring> tokens;
        CommandResult result;
        const wchar_t* logged;
    };
    const Case cases[] = {
        {{L"trackbar", L"t", L"10", L"20", L"3", L"horizontal", L"long", L"v", L"0", L"100"},
         CommandResult::invalid_tokens, nullptr},
        {{L"trackbar", L"t", L"10", L"20", L"3", L"horizontal", L"200", L"v", L"0", L"top"},
         CommandResult::invalid_tokens, nullptr},
        // Two images take two more tokens.
        {{L"trackbar", L"t", L"a.png", L"b.png", L"10", L"20", L"3", L"horizontal", L"200", L"v", L"0"},
         CommandResult::invalid_tokens, nullptr},
        // The variable name is taken as written: quotes and braces stay.
        {{L"trackbar", L"t", L"10", L"20", L"3", L"horizontal", L"200", L"\"v\"", L"0", L"100"},
         CommandResult::failed, L"(ExecuteTrackbar) var:'\"v\"'"},
        {{L"trackbar", L"t", L"10", L"20", L"3", L"horizontal", L"200", L"{{name}}", L"0", L"100"},
         CommandResult::failed, L"(ExecuteTrackbar) var:'{{name}}' doesn't exist!"},
        {{L"trackbar", L"taken", L"10", L"20", L"3", L"horizontal", L"200", L"v", L"0", L"100"}, CommandResult::failed,
         L"name:'taken' is being used by different ntype! (actual: empty) (search_range: trackbar)"},
        {{L"trackbar", L"t", L"missing.png", L"10", L"20", L"3", L"horizontal", L"200", L"v", L"0", L"100"},
         CommandResult::failed, nullptr},
    };
    // The variable called name holds "v", which exists. If the command evaluated {{name}}, that
    // row would make a bar instead of failing.
    ASSERT_EQ(Run(L"var name = \"v\""), CommandResult::success);
    for (const Case& c : cases) {
        const std::string line = NHelper::WStringToUtf8(JoinTokens(c.tokens));
        log.Clear();
        EXPECT_EQ(RunTokens(c.tokens), c.result) << line;
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << line << log.Text();
        }
        // Checked after every row, as a refusal must leave no half-made bar, even when the fault
        // is an image that cannot be found.
        EXPECT_FALSE(Bar()) << line;
    }
    EXPECT_EQ(RootChildren(), 1u);
}

} // namespace
} // namespace kmr
