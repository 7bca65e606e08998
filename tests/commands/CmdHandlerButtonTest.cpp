// button, btnText, touchableRes, highlight_if, onTouchStart, onTouchExit and setButtonGroup: what
// the new button holds, how its caption is placed and replaced, the default looks, the touch
// lines, and which buttons a group takes.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TextCommandWorld.h"
#include "input/Clickable.h"
#include "objects/Button.h"
#include "objects/Trackbar.h"
#include "render/Font.h"
#include "render/SpriteAnimationCtrl.h"
#include "text/Face.h"
#include "text/FaceBuffer.h"

namespace kmr {
namespace {

// Runs button script lines through Run and checks the objects, states and log text they leave.
// SetUp writes the pictures before it sets the default looks with touchableRes, so a button line
// that names no image has pictures to use. The tests then look objects up by name and read them
// through the static helpers, which fetch the state that is current at the present script line.
// That is why a test can move with SetLine and see what an earlier line had left. The log is
// cleared once set-up is done, so log checks see the tested lines and not the set-up.
class CmdHandlerButtonTest : public test::TextCommandWorld {
protected:
    void SetUp() override {
        TextCommandWorld::SetUp();
        // A skip raised in the base set-up returns from that function only, so the rest of this
        // one has to be left out here by hand.
        if (IsSkipped()) return;
        // These eight share one size, 100 by 50. The touch area check and the caption centring,
        // with its 50 and 25, rest on it.
        for (const char* name : {"up.png", "over.png", "down.png", "hi.png", "a.png", "b.png", "c.png", "d.png"}) {
            WriteImage(name, 100, 50);
        }
        WriteImage("ball.png", 20, 20);
        ASSERT_EQ(Run(L"touchableRes up.png over.png down.png"), CommandResult::success);
        log.Clear();
    }

    // Gives null both when no object has the name and when the object is of another type, so
    // callers assert the result before they use it.
    static std::shared_ptr<NButton> Button(const std::wstring& name) {
        return std::dynamic_pointer_cast<NButton>(Find(name));
    }
    static sButton& State(const std::shared_ptr<NButton>& button) {
        return button->GetState(NStateGetMethod::CURRENT);
    }
    // The object must exist and carry a CClickable, as both pointers are followed directly.
    static CClickable& Click(const NObjPtr& obj) { return *Current(obj).GetComponent<CClickable>(); }
    // The first letter's baseline, from the caption's top.
    static float FirstBaseline(const sTextbox& state) {
        // Returns at the first letter found, passing over lines that hold none. A caption without
        // letters gives 0.
        for (const auto& line : state.lines) {
            for (const auto& face : line) return face->GetFaceBuffer().getBasePos().y();
        }
        return 0.0f;
    }
    // The middle of the caption's line boxes from its top, as the font measures them.
    static float LineBoxMiddle(const sTextbox& state) {
        const std::shared_ptr<Font> font = state.default_face.getFont();
        // The limits start far outside real coordinates, so the first letter replaces both. With
        // no letters they cancel out and the middle is 0.
        float top = 1e9f;
        float bottom = -1e9f;
        for (const auto& line : state.lines) {
            for (const auto& face : line) {
                const CFaceBuffer& buffer = face->GetFaceBuffer();
                const auto size = static_cast<std::uint32_t>(buffer.getFontSize());
                // y grows downwards, so the ascent is taken off the baseline and the descent
                // added. With a baseline of 20, an ascent of 18 and a descent of 5, the box runs
                // from 2 to 25 and its middle is 13.5.
                top = std::min(top, buffer.getBasePos().y() - font->getAscent(size));
                bottom = std::max(bottom, buffer.getBasePos().y() + font->getDescent(size));
            }
        }
        return (top + bottom) * 0.5f;
    }
    // Children of the button alive at the current line.
    static std::vector<NObjPtr> AliveChildren(const NObjPtr& obj) {
        std::vector<NObjPtr> alive;
        for (const auto& child : Current(obj).GetComponent<CNode>()->GetChildren()) {
            // Counting by run state keeps the size checks right whether or not a replaced caption
            // stays in the child list.
            if (child->GetRunState() == ALIVE) alive.push_back(child);
        }
        return alive;
    }
};

TEST_F(CmdHandlerButtonTest, ANewButtonTakesItsLooksPositionAndClickActionFromTheLine) {
    struct Case {
        const wchar_t* line;
        UIBasicRes looks;
        float x, y, z;
        // Expected alpha: 255 after "button" and 0 after "button0".
        float alpha;
        // Expected camera relationship: 0 with no keyword, 1 for on_camera and 5 for lock_xy.
        int camera;
        bool ignoreTrans;
        // In the cases below this is 0 without a click action or with "none", 1 for
        // backlogVoiceReplay and 2 when a script line is to run on the click.
        std::uint8_t trigger;
        const wchar_t* clickLine;
        // Left at -1 by the lines that do not use backlogVoiceReplay, so only the last case sets
        // it.
        std::int32_t backlogIndex = -1;
    };
    // SetUp gave three pictures only. The sixth look, the highlighted one, is expected to repeat
    // the clicked picture, and the seventh the untouched one.
    const UIBasicRes defaults{L"up.png", L"over.png", L"down.png", L"", L"", L"down.png", L"up.png"};
    const Case cases[] = {
        {L"button b 10 20 3", defaults, 10, 20, 3, 255, 0, false, 0, L""},
        // One image replaces the untouched one only; the empty looks are filled from it.
        {L"button0 b a.png 10.5 20 3", {L"a.png", L"over.png", L"down.png", L"", L"", L"down.png", L"a.png"}, 10.5f,
         20, 3, 0, 0, false, 0, L""},
        {L"button b a.png b.png c.png 1 2 3 ignoreTrans on_camera jump s1",
         {L"a.png", L"b.png", L"c.png", L"", L"", L"c.png", L"a.png"}, 1, 2, 3, 255, 1, true, 2, L"jump s1"},
        {L"button b a.png 1 2 3 lock_xy SystemLog \"hi there\"",
         {L"a.png", L"over.png", L"down.png", L"", L"", L"down.png", L"a.png"}, 1, 2, 3, 255, 5, false, 2,
         L"SystemLog \"hi there\""},
        {L"button b a.png 1 2 3 none", {L"a.png", L"over.png", L"down.png", L"", L"", L"down.png", L"a.png"}, 1, 2, 3,
         255, 0, false, 0, L""},
        {L"button b 1 2 3 backlogVoiceReplay 4", defaults, 1, 2, 3, 255, 0, false, 1, L"", 4},
    };
    // The cases share the name b on purpose: each line must replace the button of the case before,
    // which the count after the loop confirms.
    for (const Case& c : cases) {
        const std::string line = NHelper::WStringToUtf8(c.line);
        ASSERT_EQ(Run(c.line), CommandResult::success) << line << log.Text();
        const std::shared_ptr<NButton> button = Button(L"b");
        ASSERT_TRUE(button) << line;
        // Compares the looks after filling, not the images as the line wrote them. With a.png
        // alone, the first and last looks change while over.png and down.png stay from the
        // defaults.
        EXPECT_EQ(State(button).resources, c.looks) << line;
        EXPECT_EQ(Transform(button).GetPositionXY().x(), c.x) << line;
        EXPECT_EQ(Transform(button).GetPositionXY().y(), c.y) << line;
        EXPECT_EQ(Transform(button).GetZ(), c.z) << line;
        EXPECT_EQ(Current(button).GetComponent<CColour>()->GetColour().a, c.alpha) << line;
        EXPECT_EQ(Current(button).GetComponent<CRenderable>()->_camera_relationship, c.camera) << line;
        EXPECT_EQ(button->_ignore_trans, c.ignoreTrans) << line;
        EXPECT_EQ(button->triggerType, c.trigger) << line;
        EXPECT_EQ(Click(button).on_clicked_up_kmr_command, c.clickLine) << line;
        EXPECT_EQ(button->GetBacklogVoiceIndex(), c.backlogIndex) << line;
        // The touch area is the whole picture.
        EXPECT_EQ(State(button).touchArea, CoreMath::Rect<float>(0, 0, 100, 50)) << line;
    }
    EXPECT_EQ(RootChildren(), 1u) << "each line replaced the button before";
}

TEST_F(CmdHandlerButtonTest, RefusedButtonLinesMakeNothing) {
    // This object has two uses: its type clashes with the last case's button line, and it is the
    // one root child that may remain at the end.
    ASSERT_EQ(Run(L"empty taken 0 0 0"), CommandResult::success);
    struct Case {
        const wchar_t* line;
        CommandResult result;
        // Null means that only the result is checked, not the log text.
        const wchar_t* logged;
    };
    // In the first case the index counts the command word as 0, so b is 1, the four images are 2
    // to 5 and x falls on 6. Three images, as in the accepted lines, put x on 5.
    const Case cases[] = {
        {L"button b a.png b.png c.png d.png 1 2 3", CommandResult::failed, L"(ExecuteButton) xPosIdx:6 invalid"},
        // A name that is a number is taken for the position.
        {L"button 5 1 2 3", CommandResult::invalid_tokens, nullptr},
        {L"button b a.png 1 x 3", CommandResult::invalid_tokens, nullptr},
        {L"button b a.png b.png c.png", CommandResult::invalid_tokens, nullptr},
        {L"button b a.png 1 2 3 backlogVoiceReplay", CommandResult::failed, nullptr},
        {L"button b a.png 1 2 3 backlogVoiceReplay x", CommandResult::failed, nullptr},
        {L"button b missing.png 1 2 3", CommandResult::failed, nullptr},
        {L"button taken a.png 1 2 3", CommandResult::failed,
         L"name:'taken' is being used by different ntype! (actual: empty) (search_range: button)"},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << NHelper::WStringToUtf8(c.line);
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
        }
        // A refusal must leave no half-made button behind, even where the line reads well and it
        // is the picture that cannot be found.
        EXPECT_FALSE(Find(L"b"));
    }
    EXPECT_EQ(RootChildren(), 1u);
}

TEST_F(CmdHandlerButtonTest, ACaptionIsCentredOnItsButtonAndANewOneReplacesIt) {
    // The button is made unlike the default, with alpha 0 and fixed to the screen, so the checks
    // below can tell whether the caption takes these from it. Its position, 100 by 200, does not
    // enter the expected caption positions, which are relative to the button.
    ASSERT_EQ(Run(L"button0 b 100 200 1 on_camera"), CommandResult::success);
    const std::shared_ptr<NButton> button = Button(L"b");
    struct Case {
        const wchar_t* line;
        int dx, dy;
        const wchar_t* text;
    };
    // One number before the caption moves it along x, and two move it along x and y. Fractions are
    // cut off, so 4.8 counts as 4, and a word after the quoted caption has no effect.
    const Case cases[] = {
        {L"btnText b dejavu.ttf 20 \"Start\"", 0, 0, L"Start"},
        {L"btnText b dejavu.ttf 20 7 \"Go on\"", 7, 0, L"Go on"},
        {L"btnText b dejavu.ttf 20 -3 4.8 \"Quit\" ignored", -3, 4, L"Quit"},
    };
    for (const Case& c : cases) {
        const std::string line = NHelper::WStringToUtf8(c.line);
        ASSERT_EQ(Run(c.line), CommandResult::success) << line << log.Text();
        const std::vector<NObjPtr> children = AliveChildren(button);
        // From the second case on, this shows that the new caption took the old one's place and
        // was not added beside it.
        ASSERT_EQ(children.size(), 1u) << line;
        const auto caption = std::dynamic_pointer_cast<NTextbox>(children.front());
        ASSERT_TRUE(caption) << line;
        EXPECT_EQ(caption->GetName(), L"b_text");
        EXPECT_EQ(caption->GetType(), NType::text);
        const sTextbox& text = caption->GetState(NStateGetMethod::CURRENT);
        EXPECT_EQ(text.text, c.text) << line;
        // An empty text box would make the centring sums below pass or fail for the wrong reason.
        ASSERT_GT(text.text_bounds.w, 0.0f) << line;
        // Centres the width on the 100 pixel button and rounds down to a whole pixel. A caption 41
        // wide gives 50 - 20.5 = 29.5, so 29, and an offset of 7 makes it 36.
        EXPECT_EQ(Transform(caption).GetPositionXY().x(), c.dx + std::floor(50.0f - text.text_bounds.w * 0.5f)) << line;
        // Down, the middle of the line box (ascender to descender round the baseline) meets
        // the button's middle.
        EXPECT_EQ(Transform(caption).GetPositionXY().y(), c.dy + std::floor(25.0f - LineBoxMiddle(text))) << line;
        EXPECT_EQ(Transform(caption).GetZ(), 1.0f);
        // It fades with the button (alpha 0 here), and is fixed to the screen as the button is.
        EXPECT_EQ(Current(caption).GetComponent<CColour>()->GetColourWorld().a, 0.0f) << line;
        EXPECT_EQ(Current(caption).GetComponent<CRenderable>()->_camera_relationship, 1) << line;
    }

    log.Clear();
    // Refused in turn: a caption without quotes, a size that is no number, a line with no caption
    // and a button that does not exist. The last one has a result of its own, since its tokens are
    // well formed.
    EXPECT_EQ(Run(L"btnText b dejavu.ttf 20 Start"), CommandResult::invalid_tokens);
    EXPECT_EQ(Run(L"btnText b dejavu.ttf big \"Start\""), CommandResult::invalid_tokens);
    EXPECT_EQ(Run(L"btnText b dejavu.ttf 20 5"), CommandResult::invalid_tokens);
    EXPECT_EQ(Run(L"btnText nobody dejavu.ttf 20 \"Start\""), CommandResult::failed_assume_handled);
    // The caption of the last accepted line must survive the refusals, so a refused line may not
    // remove the old caption first.
    ASSERT_EQ(AliveChildren(button).size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<NTextbox>(AliveChildren(button).front())->GetState(NStateGetMethod::CURRENT).text,
              L"Quit");
}

// Captions with and without descenders on buttons of one height share a baseline: centring
// the ink would lift "Play" above "Menu" by half its descender.
TEST_F(CmdHandlerButtonTest, CaptionsWithAndWithoutDescendersShareABaseline) {
    const wchar_t* const captions[] = {L"Menu", L"Play", L"jQy", L"HO", L"..."};
    std::vector<float> baselines;
    std::vector<float> inkTops;
    for (const wchar_t* caption : captions) {
        // The number of results so far names the buttons b0 to b4. Each caption thus has its own
        // button, and the first can be found again below as b0_text.
        const std::wstring name = std::wstring(L"b") + std::to_wstring(baselines.size());
        ASSERT_EQ(Run(L"button " + name + L" 0 0 0"), CommandResult::success);
        ASSERT_EQ(Run(L"btnText " + name + L" dejavu.ttf 24 \"" + caption + L"\""), CommandResult::success)
            << log.Text();
        const auto text = std::dynamic_pointer_cast<NTextbox>(AliveChildren(Find(name)).front());
        const sTextbox& state = text->GetState(NStateGetMethod::CURRENT);
        const float y = Transform(text).GetPositionXY().y();
        // The caption's top within the button plus the baseline within the caption gives the
        // baseline within the button, which can be compared from one button to the next.
        baselines.push_back(y + FirstBaseline(state));
        inkTops.push_back(y);
    }
    for (std::size_t i = 1; i < baselines.size(); ++i) {
        // The comparison is exact, so a caption rounded to a neighbouring pixel fails too.
        EXPECT_EQ(baselines[i], baselines[0]) << NHelper::WStringToUtf8(captions[i]);
    }
    // The ink itself does move: "..." starts far lower than "Menu".
    EXPECT_GT(inkTops[4], inkTops[0] + 5.0f);
    // One line of DejaVu at 24 px round a 50 px button: the baseline a little below the middle.
    const std::shared_ptr<Font> font = Box(L"b0_text")->GetState(NStateGetMethod::CURRENT).default_face.getFont();
    ASSERT_TRUE(font);
    // A line box centred on 25 has its baseline half the difference of ascent and descent below
    // that. An ascent of 23 and a descent of 6 would give 25 + 8.5 = 33.5. The tolerance of one
    // pixel covers the rounding down of the caption's position.
    EXPECT_NEAR(baselines[0], 25.0f + (font->getAscent(24) - font->getDescent(24)) * 0.5f, 1.0f);
}

TEST_F(CmdHandlerButtonTest, ARolledBackCaptionChangeShowsTheEarlierCaption) {
    SetLine(2);
    ASSERT_EQ(Run(L"button b 0 0 0"), CommandResult::success);
    ASSERT_EQ(Run(L"btnText b dejavu.ttf 20 \"First\""), CommandResult::success);
    SetLine(6);
    ASSERT_EQ(Run(L"btnText b dejavu.ttf 20 \"Second\""), CommandResult::success);
    SetLine(3);
    const std::vector<NObjPtr> children = AliveChildren(Find(L"b"));
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<NTextbox>(children.front())->GetState(NStateGetMethod::CURRENT).text, L"First");
}

TEST_F(CmdHandlerButtonTest, TouchableResKeepsTheDefaultLooksAsGivenAtTheLine) {
    SetLine(3);
    ASSERT_EQ(Run(L"touchableRes a.png \"\" c.png"), CommandResult::success);
    EXPECT_TRUE(log.Contains(L"[Execute_touchableRes] updated"));
    EXPECT_EQ(Sys().assets.resources.getCurVal(true), (UIBasicRes{L"a.png", L"", L"c.png", L"", L"", L"", L""}));
    // A later line with all seven values, so that going back has something to undo.
    SetLine(7);
    ASSERT_EQ(Run(L"touchableRes a.png b.png c.png se1.ogg se2.ogg hi.png d.png"), CommandResult::success);
    EXPECT_EQ(Sys().assets.resources.getCurVal(true),
              (UIBasicRes{L"a.png", L"b.png", L"c.png", L"se1.ogg", L"se2.ogg", L"hi.png", L"d.png"}));
    SetLine(4);
    EXPECT_EQ(Sys().assets.resources.getCurVal(true).image_touched, L"");
    // A button fills its own copy: touched from untouched, clicked as given.
    ASSERT_EQ(Run(L"button b 0 0 0"), CommandResult::success);
    EXPECT_EQ(State(Button(L"b")).resources, (UIBasicRes{L"a.png", L"a.png", L"c.png", L"", L"", L"c.png", L"a.png"}));
}

TEST_F(CmdHandlerButtonTest, HighlightIfShowsTheHighlightedPictureAtOnce) {
    // The picture for highlighting has to stand sixth, and it differs from the clicked one so that
    // the two cannot be mistaken for each other.
    ASSERT_EQ(Run(L"touchableRes up.png over.png down.png \"\" \"\" hi.png"), CommandResult::success);
    ASSERT_EQ(Run(L"var flag = 1"), CommandResult::success);
    ASSERT_EQ(Run(L"button b 0 0 0"), CommandResult::success);
    const std::shared_ptr<NButton> button = Button(L"b");
    // Looks the component up on each call, so it reports the picture shown at that moment.
    auto shown = [&] { return Current(button).GetComponent<CSpriteAnimationCtrl>()->GetAnimName(); };
    EXPECT_EQ(shown(), L"up.png");

    ASSERT_EQ(Run(L"highlight_if b \"flag == 1\""), CommandResult::success);
    EXPECT_EQ(State(button).highlightCondition, L"flag == 1");
    // No frame is run between the command and this check: the command itself has to evaluate the
    // condition and change the picture.
    EXPECT_EQ(shown(), L"hi.png");

    EXPECT_EQ(Run(L"highlight_if b flag"), CommandResult::invalid_tokens);
    EXPECT_EQ(Run(L"highlight_if nobody \"flag == 1\""), CommandResult::failed_assume_handled);
    // Neither the unquoted condition nor the unknown button may disturb the condition stored
    // before.
    EXPECT_EQ(State(button).highlightCondition, L"flag == 1");
}

TEST_F(CmdHandlerButtonTest, TouchLinesGoToButtonsAndTrackBarsOnly) {
    ASSERT_EQ(Run(L"var v = 5"), CommandResult::success);
    ASSERT_EQ(Run(L"button b 0 0 0"), CommandResult::success);
    ASSERT_EQ(Run(L"trackbar t ball.png 0 0 0 horizontal 100 v 0 10"), CommandResult::success) << log.Text();
    // A picture object exists under this name but is neither a button nor a trackbar, so its
    // refusal below is due to its type and not to a missing name.
    ASSERT_EQ(Run(L"cg pic a.png 0 0 0"), CommandResult::success);
    struct Case {
        const wchar_t* line;
        CommandResult result;
        const wchar_t* object;
        bool start;  // which line the case writes
        const wchar_t* stored;
    };
    // The command is stored with single spaces between its words, as the three blanks of the first
    // case show, while the quotes round its text are kept.
    const Case cases[] = {
        {L"onTouchStart b SystemLog   \"over b\"", CommandResult::success, L"b", true, L"SystemLog \"over b\""},
        {L"onTouchExit b jump away", CommandResult::success, L"b", false, L"jump away"},
        {L"onTouchStart t var v = 1", CommandResult::success, L"t", true, L"var v = 1"},
        {L"onTouchExit t var v = 2", CommandResult::success, L"t", false, L"var v = 2"},
        {L"onTouchStart pic var v = 3", CommandResult::failed_assume_handled, nullptr, true, nullptr},
        {L"onTouchExit nobody var v = 3", CommandResult::failed_assume_handled, nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        const std::string line = NHelper::WStringToUtf8(c.line);
        EXPECT_EQ(Run(c.line), c.result) << line;
        // The refused cases have no object to look at, so the result is all they check.
        if (!c.object) continue;
        const CClickable& click = Click(Find(c.object));
        EXPECT_EQ(c.start ? click.on_touch_start_kmr_command : click.on_touch_exit_kmr_command, c.stored) << line;
    }
    EXPECT_EQ(Click(Find(L"b")).on_clicked_up_kmr_command, L"") << "the click line is untouched";
}

TEST_F(CmdHandlerButtonTest, AButtonGroupTakesTheButtonsWhoseNamesBeginWithThePrefix) {
    // "choices" begins like the two wanted names but lacks the underscore, so it shows that the
    // whole prefix has to match.
    for (const wchar_t* name : {L"choice_a", L"choice_b", L"choices", L"other"}) {
        ASSERT_EQ(Run(std::wstring(L"button ") + name + L" 0 0 0"), CommandResult::success) << log.Text();
    }
    ASSERT_EQ(Run(L"setButtonGroup choice_"), CommandResult::success);
    const auto& groups = Sys().input.btn_wait_group_prefixes.getCurVal(true).Get();
    ASSERT_TRUE(groups.contains(L"choice_"));
    const InputVars::ButtonWaitGroup& group = groups.at(L"choice_");
    EXPECT_EQ(group.prefix, L"choice_");
    EXPECT_FALSE(group.one_clicked);
    // The group holds the names found when the command ran, which is why the buttons are made
    // before it.
    EXPECT_EQ(group.names, (InputVars::NameSet{L"choice_a", L"choice_b"}));

    // The prefix is plain text, never a pattern: these would match as expressions.
    for (const wchar_t* prefix : {L"cho.ce_", L"c.*"}) {
        ASSERT_EQ(Run(std::wstring(L"setButtonGroup \"") + prefix + L"\""), CommandResult::success);
        // A prefix that fits no button still succeeds and makes a group, only with no names in it.
        // As a pattern, "cho.ce_" would have found choice_a.
        EXPECT_TRUE(Sys().input.btn_wait_group_prefixes.getCurVal(true).Get().at(prefix).names.empty());
    }

    log.Clear();
    // The group made first is still there after two more were added, so the same prefix is refused
    // a second time.
    EXPECT_EQ(Run(L"setButtonGroup choice_"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"already exists button group with prefix: choice_"));
    EXPECT_EQ(Run(L"setButtonGroup \"\""), CommandResult::invalid_tokens);
}

} // namespace
} // namespace kmr
