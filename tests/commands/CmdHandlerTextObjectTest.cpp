// text, text0, textbox, textbox0, textboxSkin and useTextbox.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "commands/TextCommandWorld.h"
#include "foundation/FoundationHooks.h"
#include "objects/Image.h"

namespace kmr::test {
namespace {

// Runs script lines through the text and textbox commands and checks what they leave in the scene,
// in the textbox state, in the log and in the backlog. A test hands a line to Run, compares the
// CommandResult, then looks the object up by name with Find and reads its state, transform and
// components. Lines within one test share one world, so a later line often works on what an
// earlier one left, and their order matters. Refused lines are checked for what they must not
// leave behind as well as for their result.
class TextObjectTest : public TextCommandWorld {
protected:
    // On the scale used here 255 is fully shown and 0 is transparent.
    static float Alpha(const NObjPtr& obj) { return Current(obj).GetComponent<CColour>()->GetColour().a; }
    // The tests only ask whether this is zero: nonzero means that on_camera was given.
    static std::int32_t Camera(const NObjPtr& obj) {
        return Current(obj).GetComponent<CRenderable>()->_camera_relationship;
    }
};

TEST_F(TextObjectTest, TheTextCommandReadsItsOptionalItems) {
    struct Case {
        const wchar_t* line;
        const wchar_t* shown;
        std::int32_t lineSize;
        bool vertical;
        bool onCamera;
    };
    // After the font come size, line size and character limit, each later one optional. With "24"
    // alone the line size falls back to 24; "24 30" makes it 30; "24 30 5" also cuts "Hello world"
    // to "Hello". A limit of -1 keeps the whole text and 0 shows none of it. Words without quotes
    // run successfully but show nothing. In the last row the script's \n becomes a line break and
    // \c does not appear in the shown text.
    const Case cases[] = {
        {L"text t 100 50 0 dejavu.ttf 24 \"Hello world\"", L"Hello world", 24, false, false},
        {L"text t 100 50 0 dejavu.ttf 24 30 \"Hello\"", L"Hello", 30, false, false},
        {L"text t 100 50 0 dejavu.ttf 24 30 5 \"Hello world\"", L"Hello", 30, false, false},
        {L"text t 100 50 0 dejavu.ttf 24 30 horizontal left -1 \"Hello world\"", L"Hello world", 30, false, false},
        {L"text t 100 50 0 dejavu.ttf 24 30 0 on_camera \"Hello\"", L"", 30, false, true},
        {L"text t 100 50 0 ipag.ttf 24 vertical \"縦書き\"", L"縦書き", 24, true, false},
        {L"text t 100 50 0 dejavu.ttf 24 plain words", L"", 24, false, false},
        {L"text t 100 50 0 dejavu.ttf 24 \"a\\nb\\c\"", L"a\nb", 24, false, false},
    };
    // Every row uses the name t, so each line also meets the object left by the row before it; the
    // child count after the loop relies on that.
    for (const Case& c : cases) {
        ASSERT_EQ(Run(c.line), CommandResult::success) << c.line << log.Text();
        const NObjPtr obj = Find(L"t");
        // The reads below go through this object, so the test has to stop here if it is absent.
        ASSERT_TRUE(obj) << c.line;
        EXPECT_EQ(obj->GetType(), NType::text);
        sTextbox& state = State(L"t");
        EXPECT_EQ(state.text, c.shown) << c.line;
        // An unset line size becomes -1, a value no row expects, so it shows up as a failed
        // comparison.
        EXPECT_EQ(state.textLineSize.value_or(-1), c.lineSize) << c.line;
        EXPECT_EQ(state.textVertical, c.vertical) << c.line;
        // Speed 0 belongs with the IsTextFlowing check below: the text stands complete as soon as
        // the command returns.
        EXPECT_EQ(state.textSpeed.value_or(-1), 0);
        EXPECT_EQ(state.default_face.getFontSize(), 24);
        EXPECT_EQ(Camera(obj) != 0, c.onCamera) << c.line;
        EXPECT_FALSE(Box(L"t")->IsTextFlowing()) << c.line;
        EXPECT_EQ(Transform(obj).GetPositionXY().x(), 100.0f) << c.line;
        EXPECT_EQ(Transform(obj).GetZ(), 0.0f) << c.line;
        EXPECT_EQ(Alpha(obj), 255.0f);
    }
    // Running it again and again left one object of the name.
    EXPECT_EQ(RootChildren(), 1u);
}

TEST_F(TextObjectTest, TheAnchorPlacesTheLaidOutText) {
    ASSERT_EQ(Run(L"text t 100 50 0 dejavu.ttf 24 \"Hello\""), CommandResult::success);
    // The sizes are copied out of the left-anchored run and serve as the yardstick for the runs
    // below, which therefore must keep the same text, font and size.
    const float w = State(L"t").text_bounds.w;
    const float h = State(L"t").text_bounds.h;
    // With a width of 0 the expected x would be 100 for every anchor, and the checks would pass
    // without the anchor moving anything.
    ASSERT_GT(w, 0.0f);
    ASSERT_EQ(Run(L"text t 100 50 0 dejavu.ttf 24 middle \"Hello\""), CommandResult::success);
    // The middle anchor shifts both axes by half the laid-out size: a width of 60 would put x at
    // 100 - 30 = 70.
    EXPECT_FLOAT_EQ(Transform(Find(L"t")).GetPositionXY().x(), 100.0f - w * 0.5f);
    EXPECT_FLOAT_EQ(Transform(Find(L"t")).GetPositionXY().y(), 50.0f - h * 0.5f);
    ASSERT_EQ(Run(L"text t 100 50 0 dejavu.ttf 24 right \"Hello\""), CommandResult::success);
    // The right anchor shifts x by the full width and leaves y alone.
    EXPECT_FLOAT_EQ(Transform(Find(L"t")).GetPositionXY().x(), 100.0f - w);
    EXPECT_FLOAT_EQ(Transform(Find(L"t")).GetPositionXY().y(), 50.0f);

    // Vertical text runs downwards, so the same anchor word works on the other axis: y moves up by
    // the full height and x stays at 100.
    ASSERT_EQ(Run(L"text v 100 50 0 ipag.ttf 24 vertical right \"縦\""), CommandResult::success);
    const float vh = State(L"v").text_bounds.h;
    EXPECT_FLOAT_EQ(Transform(Find(L"v")).GetPositionXY().x(), 100.0f);
    EXPECT_FLOAT_EQ(Transform(Find(L"v")).GetPositionXY().y(), 50.0f - vh);
}

TEST_F(TextObjectTest, TheTextCommandRefusesWhatItCannotShow) {
    struct Case {
        const wchar_t* line;
        CommandResult result;
        const wchar_t* message;
    };
    // The results fall into three groups. A number that does not parse, or a missing text, gives
    // invalid_tokens; a size or line size of 0 and an empty name give failed; a font that cannot
    // be loaded or cannot be laid out vertically gives failed_assume_handled together with a log
    // message. A null message means that only the result is compared.
    const Case cases[] = {
        {L"text t x 50 0 dejavu.ttf 24 \"a\"", CommandResult::invalid_tokens, nullptr},
        {L"text t 1 50 0 dejavu.ttf big \"a\"", CommandResult::invalid_tokens, nullptr},
        {L"text t 1 50 0 dejavu.ttf 24 30 vertical", CommandResult::invalid_tokens, nullptr},
        {L"text t 1 50 0 dejavu.ttf 0 \"a\"", CommandResult::failed, nullptr},
        {L"text t 1 50 0 dejavu.ttf 24 0 \"a\"", CommandResult::failed, nullptr},
        {L"text \"\" 1 50 0 dejavu.ttf 24 \"a\"", CommandResult::failed, nullptr},
        {L"text t 1 50 0 missing.ttf 24 \"a\"", CommandResult::failed_assume_handled, L"failed to load font"},
        {L"text t 1 50 0 dejavu.ttf 24 vertical \"a\"", CommandResult::failed_assume_handled,
         L"current font:'/fonts/dejavu.ttf' doesn't support vertical layouts"},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so that a message logged by an earlier row cannot satisfy this
        // one.
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << c.line;
        if (c.message) {
            EXPECT_TRUE(log.Contains(c.message)) << c.line << log.Text();
        }
        // No row succeeds in making t, so finding it would mean that a refused line left a
        // half-made object behind.
        EXPECT_FALSE(Find(L"t")) << c.line;
    }
}

TEST_F(TextObjectTest, TextZeroStartsTransparentAndInBacklogRecordsTheText) {
    // The backlog has to be in place before the first line runs, since pushed is where the
    // recorded entries are read from.
    InstallBacklog();
    ASSERT_EQ(Run(L"text0 t 0 0 0 dejavu.ttf 24 \"Fade\" inBacklog"), CommandResult::success);
    EXPECT_EQ(Alpha(Find(L"t")), 0.0f);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].text, L"Fade");
    ASSERT_EQ(Run(L"text t 0 0 0 dejavu.ttf 24 \"Quiet\""), CommandResult::success);
    // The second line lacks inBacklog, so the count stays at 1.
    EXPECT_EQ(pushed.size(), 1u);
}

TEST_F(TextObjectTest, ATextboxIsMadeEmptyOrWithItsTextShownAtOnce) {
    ASSERT_EQ(Run(L"textbox box 10 20 5 1280 220 dejavu.ttf 28"), CommandResult::success) << log.Text();
    const NObjPtr box = Find(L"box");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->GetType(), NType::textbox);
    // State and Box called without a name read the textbox named box.
    EXPECT_EQ(State().width, 1280);
    EXPECT_EQ(State().height, 220);
    EXPECT_TRUE(State().text.empty());
    EXPECT_FALSE(State().ignoreOverflow);
    EXPECT_EQ(State().default_face.getFontSize(), 28);
    // The line does not mention a shadow, so this pins the value a new textbox starts with.
    EXPECT_EQ(State().textShadow, 1);
    EXPECT_EQ(Transform(box).GetPositionXY().x(), 10.0f);
    EXPECT_EQ(Transform(box).GetZ(), 5.0f);
    EXPECT_EQ(Alpha(box), 255.0f);

    // The same name again, with other values for size, alpha and overflow, so a leftover from the
    // first textbox would show. The script receives \w at the end of the text; it must not appear
    // in the stored text.
    ASSERT_EQ(Run(L"textbox0 box 0 0 0 300 100 dejavu.ttf 20 ignoreOverflow on_camera \"Shown\\w\""),
              CommandResult::success);
    EXPECT_EQ(RootChildren(), 1u);
    EXPECT_EQ(Alpha(Find(L"box")), 0.0f);
    EXPECT_NE(Camera(Find(L"box")), 0);
    EXPECT_TRUE(State().ignoreOverflow);
    EXPECT_EQ(State().text, L"Shown");
    EXPECT_FALSE(Box()->IsTextFlowing());
    // Showing the text at once must not leave the main parser in its finished state.
    EXPECT_NE(Main().getParserState(), ParserState::PARSE_FIN);
}

TEST_F(TextObjectTest, ATextboxNamedByAnExpressionIsReplacedUnderTheSameName) {
    ASSERT_EQ(Run(L"textbox box{{1+1}} 0 0 0 300 100 dejavu.ttf 20"), CommandResult::success) << log.Text();
    // Both lines expand to box2. The second has to look up the expanded name to find the first
    // object; looking for the raw text would leave two children. The x of 5 shows that the newer
    // line won.
    ASSERT_EQ(Run(L"textbox box{{1+1}} 5 0 0 300 100 dejavu.ttf 20"), CommandResult::success) << log.Text();
    EXPECT_TRUE(Find(L"box2"));
    EXPECT_EQ(Transform(Find(L"box2")).GetPositionXY().x(), 5.0f);
    EXPECT_EQ(RootChildren(), 1u);
}

TEST_F(TextObjectTest, TheTextboxCommandRefusesWhatItCannotMake) {
    // Occupies the name with an object of another type, which a textbox may not replace.
    ASSERT_EQ(Run(L"empty taken 0 0 0"), CommandResult::success);
    struct Case {
        const wchar_t* line;
        CommandResult result;
        const wchar_t* message;
    };
    // A size of 0 is refused as invalid_tokens with both values in the message, whereas the taken
    // name gives failed. None of the rows may leave an object named box.
    const Case cases[] = {
        {L"textbox box 0 0 0 0 220 dejavu.ttf 20", CommandResult::invalid_tokens,
         L"textbox width and height need to be > 0. width: 0, height: 220"},
        {L"textbox box 0 0 0 300 a dejavu.ttf 20", CommandResult::invalid_tokens, nullptr},
        {L"textbox taken 0 0 0 300 100 dejavu.ttf 20", CommandResult::failed, nullptr},
        {L"textbox box 0 0 0 300 100 missing.ttf 20", CommandResult::failed_assume_handled, L"failed to load font"},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << c.line;
        if (c.message) {
            EXPECT_TRUE(log.Contains(c.message)) << c.line << log.Text();
        }
        EXPECT_FALSE(Find(L"box")) << c.line;
    }
}

TEST_F(TextObjectTest, AReplacementTheSceneRefusesKeepsTheOldTextbox) {
    // A name the scene's name check refuses, held by a textbox made without that check.
    const auto old = std::make_shared<NTextbox>(NType::textbox, L"odd.box", 100, 100);
    CoreHelper::Entities().pRoot->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(old);
    EXPECT_EQ(Run(L"textbox odd.box 0 0 0 300 100 dejavu.ttf 20"), CommandResult::failed);
    // The old textbox must not be retired before the scene has accepted the new one; otherwise a
    // refused line would leave the script with no textbox at all.
    EXPECT_EQ(old->GetRunState(), ALIVE);
    // Compares the pointers, so a new object under the same name would not pass.
    EXPECT_EQ(Find(L"odd.box"), old);
}

TEST_F(TextObjectTest, UseTextboxChoosesAnExistingTextboxOrTextOnly) {
    MakeBox();
    EXPECT_EQ(Sys().GetTextboxName(), L"box");
    // MakeBox also selects the textbox it makes, which is where this message comes from.
    EXPECT_TRUE(log.Contains(L"[ExecuteUseTextbox] assigning textbox:'box'"));
    EXPECT_EQ(Run(L"useTextbox nobody"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"[useTextbox] textbox: 'nobody' does not exist. "));
    // A failed choice keeps the earlier one, so later text still has a textbox to go to.
    EXPECT_EQ(Sys().GetTextboxName(), L"box");
    EXPECT_EQ(Run(L"useTextbox \"\""), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"[Execute_useTextbox] attempting to set empty name. invalid."));
    ASSERT_EQ(Run(L"text label 0 0 0 dejavu.ttf 20 \"x\""), CommandResult::success);
    // An object made by the text command is accepted as well as a real textbox.
    EXPECT_EQ(Run(L"useTextbox label"), CommandResult::success);
    EXPECT_EQ(Sys().GetTextboxName(), L"label");
}

// A name whose value still holds braces is expanded once, by the command: the look-up and the
// object use that name, not the one the braces would expand to (an object of another type here).
TEST_F(TextObjectTest, ANameHoldingBracesIsTheNameOfTheTextObjectOrTextbox) {
    // Names expand as the core has them expand.
    FoundationHooks hooks = GetFoundationHooks();
    hooks.expandScriptText = [](const std::wstring& text) { return CVarParserMgr::GetInstance().GetExpanded(text); };
    SetFoundationHooks(hooks);
    ASSERT_EQ(Run(L"var n = 1"), CommandResult::success);
    struct Case {
        const wchar_t* prefix;  // of the variable's value and of the object already named "<prefix>1"
        std::vector<std::vector<std::wstring>> lines;
        NType type;  // of the object the lines leave under "<prefix>{{n}}"
        bool current;  // that object is the current textbox
    };
    // With prefix t, part holds "t{{n}}" and n is 1. One expansion of {{part}} gives the name
    // "t{{n}}"; a second would give "t1", which is already taken by an empty object. The last row
    // runs two lines, to check that useTextbox resolves the name the same way as textbox.
    const Case cases[] = {
        {L"t", {{L"text", L"{{part}}", L"0", L"0", L"0", L"dejavu.ttf", L"20", L"\"x\""}}, NType::text, false},
        {L"b", {{L"textbox", L"{{part}}", L"0", L"0", L"0", L"300", L"100", L"dejavu.ttf", L"20"}}, NType::textbox,
         false},
        {L"u",
         {{L"textbox", L"{{part}}", L"0", L"0", L"0", L"300", L"100", L"dejavu.ttf", L"20"},
          {L"useTextbox", L"{{part}}"}},
         NType::textbox, true},
    };
    for (const Case& c : cases) {
        const std::wstring prefix = c.prefix;
        SCOPED_TRACE(NHelper::WStringToUtf8(c.lines.back().front()));
        // The decoy: a command that expands twice ends up at this object and fails on its type.
        ASSERT_EQ(Run(L"empty " + prefix + L"1 0 0 0"), CommandResult::success);
        // The value is joined from pieces, "t{" + "{n}" + "}", so that no piece holds a complete
        // {{n}} that could be expanded while the variable is being set.
        ASSERT_EQ(Run(L"var part = \"" + prefix + L"{\" + \"{n}\" + \"}\""), CommandResult::success);
        ASSERT_EQ(Value(L"part"), prefix + L"{{n}}");
        log.Clear();
        // The tokens are passed already split, with {{part}} still in place, so that the expansion
        // under test is the command's own.
        for (const std::vector<std::wstring>& tokens : c.lines) {
            EXPECT_EQ(RunTokens(tokens), CommandResult::success) << log.Text();
        }
        EXPECT_FALSE(log.Contains(L"is being used by different ntype")) << log.Text();
        const NObjPtr made = Find(prefix + L"{{n}}");
        ASSERT_TRUE(made);
        EXPECT_EQ(made->GetType(), c.type);
        // The decoy must also survive with its type unchanged.
        EXPECT_EQ(Find(prefix + L"1")->GetType(), NType::empty);
        if (c.current) {
            EXPECT_EQ(Sys().GetTextboxName(), prefix + L"{{n}}");
        }
    }
}

TEST_F(TextObjectTest, TextboxSkinPutsAnImageBehindTheTextboxes) {
    WriteImage("frame.png", 8, 4);
    MakeBox();
    ASSERT_EQ(Run(L"textbox other 0 0 0 300 100 dejavu.ttf 20"), CommandResult::success);
    // Without a pattern the skin goes to the current textbox only, which is box here; the object
    // is named after the textbox with _skin added.
    ASSERT_EQ(Run(L"textboxSkin frame.png 3 4"), CommandResult::success) << log.Text();
    const NObjPtr skin = Find(L"box_skin");
    ASSERT_TRUE(skin);
    EXPECT_EQ(skin->GetType(), NType::cg);
    EXPECT_EQ(Transform(skin).GetZ(), -1.0f);
    EXPECT_EQ(Transform(skin).GetPositionXY().x(), 3.0f);
    EXPECT_FALSE(Find(L"other_skin"));

    // The first item is a pattern: oth.* matches other but not box. The percentages become scales
    // of 50 and 80, while box_skin keeps its 100.
    ASSERT_EQ(Run(L"textboxSkin oth.* frame.png 0 0 50% 80%"), CommandResult::success) << log.Text();
    const NObjPtr other = Find(L"other_skin");
    ASSERT_TRUE(other);
    EXPECT_FLOAT_EQ(Transform(other).GetScale().x(), 50.0f);
    EXPECT_FLOAT_EQ(Transform(other).GetScale().y(), 80.0f);
    EXPECT_EQ(Transform(Find(L"box_skin")).GetScale().x(), 100.0f);
    EXPECT_EQ(Run(L"textboxSkin frame.png x 4"), CommandResult::invalid_tokens);
    EXPECT_EQ(Run(L"textboxSkin box missing.png 1 2"), CommandResult::failed_assume_handled);
    // A pattern that matches no textbox is not an error, so success alone does not prove that a
    // skin was made.
    EXPECT_EQ(Run(L"textboxSkin nomatch frame.png 1 2"), CommandResult::success);
}

TEST_F(TextObjectTest, TextboxSkinExpandsItsPatternOnce) {
    WriteImage("frame.png", 8, 4);
    MakeBox();
    // The value of p is "{{q}}": read once it is that text, not the name q holds.
    ASSERT_EQ(Run(L"var q = \"box\""), CommandResult::success);
    ASSERT_EQ(Run(L"var p = \"{\" + \"{q}\" + \"}\""), CommandResult::success);
    ASSERT_EQ(Value(L"p"), L"{{q}}");
    // Expanded once, the pattern is the text {{q}}, which matches no textbox. The command still
    // succeeds, so the missing skin is the real check; a second expansion would have reached box.
    EXPECT_EQ(RunTokens({L"textboxSkin", L"{{p}}", L"frame.png", L"0", L"0"}), CommandResult::success);
    EXPECT_FALSE(Find(L"box_skin"));
    // The counterpart: with the same image and position, one expansion of {{q}} gives box and the
    // skin appears.
    EXPECT_EQ(RunTokens({L"textboxSkin", L"{{q}}", L"frame.png", L"0", L"0"}), CommandResult::success);
    EXPECT_TRUE(Find(L"box_skin"));
}

} // namespace
} // namespace kmr::test
