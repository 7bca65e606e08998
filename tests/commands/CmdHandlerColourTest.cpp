// The colour, fade and screen-transition commands and the tween control commands as scripts
// write them: the tween records each line hands to its targets, the refused lines, and what the
// fades do to sounds, undestroyable objects, the backlog and the whole screen.

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "ObjectCommandWorld.h"
#include "commands/CmdHandlerTween.h"
#include "objects/Empty.h"
#include "text/BacklogLink.h"
#include "scene/NonDestroyable.h"
#include "scene/Playable.h"
#include "scene/ShaderCtrl.h"
#include "scene/StateObj.h"
#include "tween/TweenHelper.h"
#include "tween/TweenMgr.h"

namespace kmr {
namespace {

using test::Floats;
using test::SameBits;

// Sends script lines through Run and then checks what they left behind: the tween records on the
// targets, the objects' run state, the parser state and the log. CmdHandlerColourTest supplies the
// objects a and f and the helpers Add, ClearAllTweens and ExpectTweens, and tests that need a
// tween manager create one. CmdHandlerTweenControlTest builds on it with play mode, a manager and
// a parser that counts as parsing, so that waits can hold. Records pile up on an object, so the
// tables of exact records clear them before each row.
constexpr float K = FLT_MIN;  // left alone
constexpr float C = FLT_MAX;  // current value

// Records with only the components a case needs.
struct sBare : NState_Abstract {
    // With neither colour nor volume there is nothing for a fade to move, so a fade-out of this
    // object destroys it at once.
    sBare() { AddComponent<CTweenCtrl>(); }
};
// Has no CTweenCtrl, which is what makes tweenListAdd answer that the object is not tweenable.
struct sPlain : NState_Abstract {};
struct sSound : NState_Abstract {
    sSound() {
        AddComponent<CPlayable>(PlayState::playing);
        AddComponent<CTweenCtrl>();
        // 20 lies strictly between the two fade targets, 0 and 100, so a record shows both where
        // the fade started and which way it goes.
        AddComponent<CVolume>().val = 20.0f;
    }
};
// Differs from sSound only in its play state, so the start volume of 0 instead of 20 in its
// fade-out record comes from being paused.
struct sPausedSound : NState_Abstract {
    sPausedSound() {
        AddComponent<CPlayable>(PlayState::paused);
        AddComponent<CTweenCtrl>();
        AddComponent<CVolume>().val = 20.0f;
    }
};
// Could be faded by its colour like sColoured. CNonDestroyable is the only difference, so an empty
// tween list after a fade-out is owed to that component.
struct sKept : NState_Abstract {
    sKept() {
        AddComponent<CTweenCtrl>();
        AddComponent<CColour>();
        AddComponent<CNonDestroyable>();
    }
};
// Gives objects of different NType the same components, which leaves the type as the only reason
// for alpha to pass one over.
struct sColoured : NState_Abstract {
    sColoured() {
        AddComponent<CTweenCtrl>();
        AddComponent<CColour>();
    }
};

// Turns a state struct into an object that can be put in the scene, under a type and name of the
// test's choosing.
template <typename S>
class TestObj : public StateObj<S> {
public:
    TestObj(NType type, std::wstring name) : StateObj<S>(type, std::move(name)) {}
    // The base class depends on S, so UpdateState is only found when it is called through this.
    void Update() override { this->UpdateState(); }
};

// One expected record. The defaults describe a line without duration, easing or skip token, so a
// row spells out only what its line changes.
struct Expected {
    TweenType type;
    std::vector<float> init;
    std::vector<float> dest;
    double time = 0;
    // The easing token sets this number: "a3" gives 3, and a line without such a token gives 1.
    int method = 1;
    // 0 without a skip token; "skipNone" on a colour or fade line gives 2.
    int skip = 0;
    bool kill = false;
};

class CmdHandlerColourTest : public test::ObjectCommandWorld {
protected:
    void SetUp() override {
        ObjectCommandWorld::SetUp();
        ASSERT_EQ(Run(L"empty a 10 20 1"), CommandResult::success);
        ASSERT_EQ(Run(L"empty f 0 0 0"), CommandResult::success);
        // f starts transparent, so a fade-in has something to do.
        Current(Find(L"f")).GetComponent<CColour>()->SetColour(CoreMath::Colour(255.0f, 255.0f, 255.0f, 0.0f));
        // Drops what the setup lines logged, so that a later log check can only match output of
        // the test itself.
        log.Clear();
    }
    // The link goes first because one test installs a lambda that refers to a local vector, which
    // is gone by now. The manager is destroyed only if it exists, since many tests never create
    // one, and both steps come before the base world is taken down.
    void TearDown() override {
        SetBacklogLink({});
        if (CTweenMgr::Exists()) CTweenMgr::DestroyInstance();
        ObjectCommandWorld::TearDown();
    }

    // Hangs a new object under the root node, where script lines can reach it by name. The tree
    // and the returned pointer share ownership, so a test can still read the run state after a
    // command has destroyed the object.
    template <typename S>
    static NObjPtr Add(const std::wstring& name, NType type = NType::empty) {
        auto obj = std::make_shared<TestObj<S>>(type, name);
        CoreHelper::Entities().pRoot->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(obj);
        return obj;
    }

    // Without this between rows, records of an earlier line would still be in the list and break
    // the exact count in ExpectTweens. Objects without a CTweenCtrl are passed over.
    static void ClearAllTweens() {
        for (const NObjPtr& obj : getObjsWithType(NType::all)) {
            if (auto* tweens = Current(obj).FindComponent<CTweenCtrl>()) tweens->ClearTweens();
        }
    }

    // Compares the records in list order, so the expected ones must be given in the order the line
    // adds them. A failed ASSERT leaves only this helper; the calling test goes on with its next
    // step.
    static void ExpectTweens(const NObjPtr& obj, const std::vector<Expected>& expected, const std::string& label) {
        const std::list<TweenInfo>& tweens = Tweens(obj);
        ASSERT_EQ(tweens.size(), expected.size()) << label;
        auto it = tweens.begin();
        for (const Expected& e : expected) {
            const TweenInfo& t = *it++;
            EXPECT_EQ(t.tweenType, e.type) << label;
            EXPECT_EQ(static_cast<int>(t.method), e.method) << label;
            EXPECT_EQ(t.duration.type, TweenInfo::DurationType::total_time_ms) << label;
            EXPECT_DOUBLE_EQ(t.duration.time, e.time) << label;
            EXPECT_EQ(t.skip_condition, e.skip) << label;
            EXPECT_EQ(t.killEntityWhenDone, e.kill) << label;
            // The lines checked here run outside a loop command, so a single play and the
            // repetition target -1 are expected without a field in Expected.
            EXPECT_EQ(t.tween_play_type, TweenPlayType::Once) << label;
            EXPECT_EQ(t.GetRepetitionTarget(), -1) << label;
            ASSERT_EQ(t.initVals.size(), e.init.size()) << label;
            ASSERT_EQ(t.destVals.size(), e.dest.size()) << label;
            // One index serves both lists, so a row needs as many dest values as init values.
            for (std::size_t i = 0; i < e.init.size(); ++i) {
                // Bits are compared because the channel markers must arrive unchanged. K is about
                // 1.2e-38, and a comparison with a tolerance would accept a plain 0 in its place.
                EXPECT_TRUE(SameBits(t.initVals[i], e.init[i])) << label << " init " << Floats(t.initVals);
                EXPECT_TRUE(SameBits(t.destVals[i], e.dest[i])) << label << " dest " << Floats(t.destVals);
            }
        }
    }
};

using TT = TweenType;

TEST_F(CmdHandlerColourTest, EachColourAndFadeLineHandsItsTargetTheTweensOfItsRow) {
    // The starting HSL values are read from the object instead of being written down, so the hsl
    // row does not depend on how white converts. The size check protects the indexing in the
    // table.
    const std::vector<float> hsl = getInitVals(*Find(L"a"), TT::HSL);
    ASSERT_EQ(hsl.size(), 4u);
    struct Case {
        const wchar_t* line;
        const wchar_t* target;
        std::vector<Expected> tweens;
    };
    // Lines ending in 2 are relative and the others absolute: "alpha2 a -50" gives 255 - 50 = 205,
    // while "alpha a 100.7" gives 100, the fraction being cut off. In hex, 10 20 30 become 16, 32
    // and 48. A fourth hex pair is accepted but not used, so alpha stays K.
    const Case cases[] = {
        {L"alpha2 a -50", L"a", {{TT::Colour, {K, K, K, 255}, {K, K, K, 205}}}},
        {L"alpha a 100.7 500 a3", L"a", {{TT::Colour, {K, K, K, 255}, {K, K, K, 100}, 500, 3}}},
        {L"alpha a 100 500 skipNone", L"a", {{TT::Colour, {K, K, K, 255}, {K, K, K, 100}, 500, 1, 2}}},
        {L"rgb a #102030 300", L"a", {{TT::Colour, {255, 255, 255, K}, {16, 32, 48, K}, 300}}},
        {L"rgb a #10203040 300 a2", L"a", {{TT::Colour, {255, 255, 255, K}, {16, 32, 48, K}, 300, 2}}},
        // The fourth number is the duration, not an alpha.
        {L"rgb a 10 20 30 128 1000", L"a", {{TT::Colour, {255, 255, 255, K}, {10, 20, 30, K}, 128}}},
        {L"rgb2 a -5 0 0", L"a", {{TT::Colour, {255, 255, 255, K}, {250, 255, 255, K}}}},
        {L"hsl a 120 50 40 200 a4", L"a", {{TT::HSL, {hsl[0], hsl[1], hsl[2], K}, {120, 50, 40, K}, 200, 4}}},
        {L"fadein f", L"f", {{TT::Colour, {K, K, K, 0}, {K, K, K, 255}}}},
        {L"fadein f 300 a2", L"f", {{TT::Colour, {K, K, K, 0}, {K, K, K, 255}, 300, 2}}},
        // An image token (at T+2, or T+3 after an easing): the alpha starts just short of opaque.
        {L"fadein f 300 wipe.png", L"f", {{TT::Colour, {K, K, K, 254}, {K, K, K, 255}, 300}}},
        {L"fadein f 300 a2 wipe.png 0.3", L"f", {{TT::Colour, {K, K, K, 254}, {K, K, K, 255}, 300, 2}}},
        {L"fadein f 300 \"\"", L"f", {{TT::Colour, {K, K, K, 254}, {K, K, K, 255}, 300}}},
        // The image read where the duration belongs: no duration and no image.
        {L"fadein f wipe.png", L"f", {{TT::Colour, {K, K, K, 0}, {K, K, K, 255}}}},
        {L"fadeout a 400", L"a", {{TT::Colour, {K, K, K, 255}, {K, K, K, 0}, 400, 1, 0, true}}},
        {L"fadeout a 400 a3 skipNone", L"a", {{TT::Colour, {K, K, K, 255}, {K, K, K, 0}, 400, 3, 2, true}}},
        // An image token that expands to nothing fades by alpha, as if there were none.
        {L"fadeout a 400 \"\"", L"a", {{TT::Colour, {K, K, K, 255}, {K, K, K, 0}, 400, 1, 0, true}}},
        // A target without an image to draw is faded by alpha even when the line names an image.
        {L"fadeout a 400 wipe.png", L"a", {{TT::Colour, {K, K, K, 255}, {K, K, K, 0}, 400, 1, 0, true}}},
    };
    for (const Case& c : cases) {
        ClearAllTweens();
        const std::string label = NHelper::WStringToUtf8(c.line);
        ASSERT_EQ(Run(c.line), CommandResult::success) << label << "\n" << log.Text();
        ExpectTweens(Find(c.target), c.tweens, label);
    }
}

TEST_F(CmdHandlerColourTest, MalformedValuesAreRefusedWithoutTouchingAnObject) {
    // Covers an exponent without digits, hex colours of the wrong length or with other letters,
    // and missing or non-numeric channels. In "rgb a 1 2 x" two good numbers precede the bad one,
    // so the empty tween list shows that the values are checked before the target is changed.
    for (const wchar_t* line : {L"alpha a x", L"alpha2 a 1e", L"rgb a #12345", L"rgb a #GG0000",
                                L"rgb a 1 2", L"rgb a 1 2 x", L"hsl a 1 2 x", L"hsl2 a 1 x 3"}) {
        EXPECT_EQ(Run(line), CommandResult::invalid_tokens) << NHelper::WStringToUtf8(line);
        EXPECT_TRUE(Tweens(Find(L"a")).empty()) << NHelper::WStringToUtf8(line);
    }
}

TEST_F(CmdHandlerColourTest, AlphaLeavesOutSoundsVoicesTheCameraAndTheMusic) {
    const NType skipped[] = {NType::sound_effect, NType::sound_voice, NType::sysCamera, NType::sysBackgroundMusic};
    std::vector<NObjPtr> objects;
    // The names start with s so that the one pattern "s.*" matches every object added here.
    for (NType type : skipped) objects.push_back(Add<sColoured>(L"s" + std::to_wstring(static_cast<int>(type)), type));
    // The counter-check: it has the same components and matches the same pattern but is an image.
    // Without it the test would also pass if the pattern matched nothing.
    const NObjPtr kept = Add<sColoured>(L"s_image", NType::cg);
    ASSERT_EQ(Run(L"alpha s.* 10"), CommandResult::success);
    for (const NObjPtr& obj : objects) EXPECT_TRUE(Tweens(obj).empty()) << NHelper::WStringToUtf8(obj->GetName());
    EXPECT_EQ(Tweens(kept).size(), 1u);
}

TEST_F(CmdHandlerColourTest, FadesMoveTheVolumeOfSoundsAndDestroyWhatHasNothingToFade) {
    const NObjPtr sound = Add<sSound>(L"snd");
    ASSERT_EQ(Run(L"fadein snd 500"), CommandResult::success);
    // A sound fades in from its present volume, 20, and not from silence.
    ExpectTweens(sound, {{TT::Volume, {20}, {100}, 500}}, "fadein snd");
    ClearAllTweens();
    ASSERT_EQ(Run(L"fadeout snd 500"), CommandResult::success);
    ExpectTweens(sound, {{TT::Volume, {20}, {0}, 500, 1, 0, true}}, "fadeout snd");

    // A paused sound is silenced at once and goes when its tween ends.
    const NObjPtr paused = Add<sPausedSound>(L"paused");
    ASSERT_EQ(Run(L"fadeout paused 500"), CommandResult::success);
    ExpectTweens(paused, {{TT::Volume, {0}, {0}, 500, 1, 0, true}}, "fadeout paused");
    EXPECT_FLOAT_EQ(Current(paused).GetComponent<CVolume>()->val, 0.0f);

    const NObjPtr bare = Add<sBare>(L"bare");
    ASSERT_EQ(Run(L"fadeout bare 500"), CommandResult::success);
    // With no record to carry the kill flag, the object does not wait for the 500 ms. The check
    // only asks that it is no longer alive and leaves open which state it is in.
    EXPECT_NE(bare->GetRunState(), NRunState::ALIVE);

    // Undestroyable objects are no fade-out targets at all.
    const NObjPtr kept = Add<sKept>(L"kept");
    // The line still succeeds although its only match is left out.
    ASSERT_EQ(Run(L"fadeout kept 500"), CommandResult::success);
    EXPECT_TRUE(Tweens(kept).empty());
    EXPECT_EQ(kept->GetRunState(), NRunState::ALIVE);
}

TEST_F(CmdHandlerColourTest, HandleColourRefusesValuesThatAreNotFourChannels) {
    // Calls the function directly with three values on each side. The failed size condition is
    // logged as its own text, and no record is added.
    NCommands::HandleColour(NCommands::FadeMode::colour, TweenMethod::Linear, ParseInfo::FromCommandLine(L"alpha a 1"),
                            false, {Find(L"a")}, {K, K, C}, {K, K, 1}, {}, 0);
    EXPECT_TRUE(Tweens(Find(L"a")).empty());
    EXPECT_TRUE(log.Contains(L"initVal.size() == 4 && destVal.size() == 4")) << log.Text();
}

TEST_F(CmdHandlerColourTest, AnImageFadeThatCannotBeBuiltChangesNothing) {
    // These objects have an image to draw, unlike a in the table above, so a fade that names an
    // image really takes the image path instead of falling back to alpha.
    WriteImage("pic.png", 4, 4);
    ASSERT_EQ(Run(L"cg pic pic.png 0 0 0"), CommandResult::success);
    ASSERT_EQ(Run(L"cg pic2 pic.png 0 0 0"), CommandResult::success);
    log.Clear();
    // Without the image (and, here, without GL) the first target refuses before anything changes.
    EXPECT_EQ(Run(L"fadein pic, pic2 300 missing.png"), CommandResult::failed_assume_handled);
    // The same missing image gives a different result for each direction: failed_assume_handled
    // for the fade-in, failed for the fade-out.
    EXPECT_EQ(Run(L"fadeout pic, pic2 300 missing.png"), CommandResult::failed);
    for (const wchar_t* name : {L"pic", L"pic2"}) {
        EXPECT_TRUE(Tweens(Find(name)).empty());
        // Checked on both objects, because a refusal at the first target must not leave a shader,
        // a record or a destroyed object at the second either.
        EXPECT_TRUE(Current(Find(name)).GetComponent<CShaderCtrl>()->GetShaders().empty());
        EXPECT_EQ(Find(name)->GetRunState(), NRunState::ALIVE);
    }
}

TEST_F(CmdHandlerColourTest, TheBacklogIsShownOrDismissedInsteadOfFaded) {
    // Taking the name from the type keeps the lines aimed at the backlog even if its name changes.
    const std::wstring backlog = GetObjTypeName(NType::sysBacklog);
    // No link is installed yet. The command still succeeds, and the only trace of the missing
    // scroll is the logged message.
    EXPECT_EQ(Run(L"fadein " + backlog + L" 300"), CommandResult::success);
    EXPECT_TRUE(log.Contains(L"display backlog"));
    EXPECT_TRUE(log.Contains(L"attempting to scroll backlog when not initialised")) << log.Text();

    struct Scroll {
        NObj* backlog;
        std::int32_t lines;
        bool close;
    };
    std::vector<Scroll> scrolls;
    BacklogLink link;
    link.ScrollBacklog = [&scrolls](NObj& obj, std::int32_t lines, bool close) { scrolls.push_back({&obj, lines, close}); };
    SetBacklogLink(link);
    // Any object will do here, since the test only checks that the link is handed this very
    // pointer.
    CoreHelper::Entities().pBacklog = NEmpty::Create(L"vn_backlog");
    EXPECT_EQ(Run(L"fadein " + backlog), CommandResult::success);
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls[0].backlog, CoreHelper::Entities().pBacklog.get());
    // Showing the backlog comes down to one scroll by -1 with the close flag set.
    EXPECT_EQ(scrolls[0].lines, -1);
    EXPECT_TRUE(scrolls[0].close);

    SetLine(2);
    Sys().reading.backlogShowing.getCurValForWrite() = true;
    SetLine(3);
    EXPECT_EQ(Run(L"fadeout " + backlog + L" 300"), CommandResult::success);
    EXPECT_TRUE(log.Contains(L"dismiss backlog"));
    EXPECT_FALSE(Sys().reading.backlogShowing.getCurVal(false));
    // Entities() is not owned by the fixture, so the object placed there is taken out again by
    // hand.
    CoreHelper::Entities().pBacklog.reset();
}

TEST_F(CmdHandlerColourTest, ScreenTransitionsOutsidePlayModeEndAtOnce) {
    CTweenMgr::CreateInstance();
    kmr::RegisterTweenSeams();
    CParserMgr::GetInstance().SetParserIndex(0);  // the main parser is parsing this line
    ASSERT_EQ(Run(L"screenIn 500"), CommandResult::success);
    // The fade took the line's wait and, done at once, gave it back.
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
    // f began with alpha 0, so 255 straight after the call shows that the 500 ms were not waited
    // for.
    EXPECT_FLOAT_EQ(Current(Find(L"f")).GetComponent<CColour>()->GetColour().a, 255.0f);

    // Both pointers are taken before screenOut destroys the objects, so their run state can be
    // read afterwards without looking them up by name.
    const NObjPtr a = Find(L"a");
    const NObjPtr f = Find(L"f");
    ASSERT_EQ(Run(L"screenOut 500"), CommandResult::success);
    EXPECT_NE(Main().getParserState(), ParserState::WAIT_CMDFIN);
    EXPECT_NE(a->GetRunState(), NRunState::ALIVE);
    EXPECT_NE(f->GetRunState(), NRunState::ALIVE);
    // Edit mode keeps no wait.
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);

    CParserMgr::GetInstance().Continue(0);  // a pass ends: no parser is parsing
    EXPECT_EQ(Run(L"screenOut 500"), CommandResult::script_only);
    EXPECT_EQ(Run(L"screenIn 500"), CommandResult::script_only);
}

TEST_F(CmdHandlerColourTest, AWipeWithoutTheRenderManagerFailsWithoutHoldingTheParser) {
    CTweenMgr::CreateInstance();
    kmr::RegisterTweenSeams();
    CParserMgr::GetInstance().SetParserIndex(0);  // the main parser is parsing this line
    // The state is remembered, not assumed, because the point is that a failed wipe leaves it as
    // it was. It is compared after each of the two lines, so neither can hide behind the other.
    const ParserState before = Main().getParserState();
    EXPECT_EQ(Run(L"screenIn 500 wipe.png"), CommandResult::failed);
    EXPECT_EQ(Main().getParserState(), before);
    EXPECT_EQ(Run(L"screenOut 500 wipe.png"), CommandResult::failed);
    EXPECT_EQ(Main().getParserState(), before);
}

TEST_F(CmdHandlerColourTest, DestroyAllObjectsRunsAgainUntilNothingIsLeft) {
    const NObjPtr kept = Add<sKept>(L"kept");
    const NObjPtr a = Find(L"a");
    // Seeds a counter so that the moment of clearing can be seen.
    CObjMgr::GetInstance().NameCounters()[L"x"] = 3;
    // The first call destroys a and f and asks for the line to be run again, with the counters
    // still in place. The second finds nothing more to destroy, clears the counters and succeeds.
    // The undestroyable object must not count as left over, or the line would be retried for ever.
    EXPECT_EQ(NCommands::DestroyAllObjects(ParseInfo{}), CommandResult::retry_line);
    EXPECT_NE(a->GetRunState(), NRunState::ALIVE);
    EXPECT_FALSE(CObjMgr::GetInstance().NameCounters().empty());
    EXPECT_EQ(NCommands::DestroyAllObjects(ParseInfo{}), CommandResult::success);
    EXPECT_TRUE(CObjMgr::GetInstance().NameCounters().empty());
    EXPECT_EQ(kept->GetRunState(), NRunState::ALIVE);
}

class CmdHandlerTweenControlTest : public CmdHandlerColourTest {
protected:
    // Play mode is switched on after the base setup and is what lets a wait last; outside it the
    // screen transitions give theirs back at once.
    void SetUp() override {
        CmdHandlerColourTest::SetUp();
        test::SetPlayMode(true);
        CTweenMgr::CreateInstance();
        kmr::RegisterTweenSeams();
        CParserMgr::GetInstance().SetParserIndex(0);  // the main parser is parsing the lines
    }
    // Needs an object with at least one record, since front() of an empty list is undefined. The
    // reference points into the object's own list, so it should not be kept across a command.
    static const TweenInfo& First(const wchar_t* name) { return Tweens(Find(name)).front(); }
    // Loop settings sit in the manager while the inner line runs. They must be back at 0 and -1
    // afterwards, whether that line worked or not, or the next plain move would loop too.
    static void ExpectDefaultLoop() {
        EXPECT_EQ(CTweenMgr::GetInstance().GetLoopPlayType(), 0);
        EXPECT_EQ(CTweenMgr::GetInstance().GetLoopRepetitions(), -1);
    }
};

TEST_F(CmdHandlerTweenControlTest, LoopGivesTheInnerLinesTweensItsSettingsAndOnlyThem) {
    struct Case {
        const wchar_t* line;
        TweenPlayType play;
        int reps;
        const wchar_t* loopLine;
    };
    // A ping-pong counts each way separately, so "loop 2 x3" gives 3 * 2 = 6, while "loop 1 x2"
    // stays at 2. "x-1" means the same as no count. The last row has no loop and shows that
    // nothing carries over from the rows before it.
    const Case cases[] = {
        {L"loop 2 x3 move a 100 200 1000", TweenPlayType::PingPong, 6, L"move a 100 200 1000"},
        {L"loop 1 move a 100 200 1000", TweenPlayType::Loop, -1, L"move a 100 200 1000"},
        {L"loop 1 x2 move2 a 10 0 100", TweenPlayType::Loop, 2, L"move2 a 10 0 100"},
        {L"loop 1 x-1 move a 100 200 1000", TweenPlayType::Loop, -1, L"move a 100 200 1000"},
        {L"move a 1 2 1000", TweenPlayType::Once, -1, nullptr},
    };
    for (const Case& c : cases) {
        ClearAllTweens();
        const std::string label = NHelper::WStringToUtf8(c.line);
        ASSERT_EQ(Run(c.line), CommandResult::success) << label << "\n" << log.Text();
        // Needed because the loop below would pass without checking anything on an empty list.
        ASSERT_FALSE(Tweens(Find(L"a")).empty()) << label;
        for (const TweenInfo& t : Tweens(Find(L"a"))) {
            EXPECT_EQ(t.tween_play_type, c.play) << label;
            EXPECT_EQ(t.GetRepetitionTarget(), c.reps) << label;
            if (c.loopLine) {
                EXPECT_EQ(t.tween_loop_cmd, c.loopLine) << label;
            }
        }
        ExpectDefaultLoop();
    }
}

TEST_F(CmdHandlerTweenControlTest, LoopRefusesSettingsThatNeverEndAndReportsAFailedInnerLine) {
    struct Case {
        const wchar_t* line;
        CommandResult result;
    };
    // Bad settings of the loop itself, or a missing inner line, give invalid_tokens. Once the
    // settings are accepted, an error in the inner line is reported as failed, even when its cause
    // is a malformed number as in "move a x 2 100".
    const Case cases[] = {
        {L"loop x move a 1 2 100", CommandResult::invalid_tokens},
        {L"loop 3 move a 1 2 100", CommandResult::invalid_tokens},
        {L"loop -1 move a 1 2 100", CommandResult::invalid_tokens},
        {L"loop 1 x0 move a 1 2 100", CommandResult::invalid_tokens},
        {L"loop 1 x2", CommandResult::invalid_tokens},
        {L"loop 1 move a x 2 100", CommandResult::failed},
        {L"loop 1 x2 nosuchcommand a", CommandResult::failed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.line), c.result) << NHelper::WStringToUtf8(c.line);
        EXPECT_TRUE(Tweens(Find(L"a")).empty()) << NHelper::WStringToUtf8(c.line);
        ExpectDefaultLoop();
    }
}

TEST_F(CmdHandlerTweenControlTest, TweenListAddQueuesTheLineAsWritten) {
    Add<sPlain>(L"plain");
    struct Case {
        const wchar_t* line;
        CommandResult result;
        const wchar_t* logged;
    };
    const Case cases[] = {
        {L"tweenListAdd a 500 move  a 10   10 100", CommandResult::success, nullptr},
        {L"tweenListAdd a x move a 10 10", CommandResult::invalid_tokens, nullptr},
        {L"tweenListAdd nobody 100 move a 1 1", CommandResult::failed, L"obj: 'nobody' does not exist"},
        {L"tweenListAdd plain 100 move a 1 1", CommandResult::failed, L"obj: 'plain' is not tweenable"},
        {L"tweenListAdd a -1 move a 1 1", CommandResult::failed, L"cannot add duration < 0 to tween stack."},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << NHelper::WStringToUtf8(c.line);
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
        }
    }
    const auto& stack = Current(Find(L"a")).GetComponent<CTweenCtrl>()->GetTweenStack();
    // Only the first row may leave an entry; the refused lines for a, with the durations "x" and
    // -1, must add none.
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_FLOAT_EQ(stack[0].wait_ms, 500.0f);
    // The queued text is joined from tokens, so runs of spaces shrink to one: "move  a 10   10
    // 100" is stored as "move a 10 10 100".
    EXPECT_EQ(stack[0].command, L"move a 10 10 100");
}

TEST_F(CmdHandlerTweenControlTest, TweenEndStopsTweensButNotAFadeOutAndLetsAWaitingParserGo) {
    ASSERT_EQ(Run(L"empty b 0 0 0"), CommandResult::success);
    ASSERT_EQ(Run(L"fadeout b 1000"), CommandResult::success);
    ASSERT_EQ(Run(L"tweenListAdd a 500 move a 1 1"), CommandResult::success);
    // Has to be set before the move, which finds the parser ready to wait and turns the state into
    // WAIT_CMDFIN.
    Main().setParserState(ParserState::TRY_WAIT_CMDFIN);
    ASSERT_EQ(Run(L"move a 100 100 1000"), CommandResult::success);
    ASSERT_EQ(Main().getParserState(), ParserState::WAIT_CMDFIN);

    ASSERT_EQ(Run(L"tweenEnd a, b"), CommandResult::success);
    EXPECT_TRUE(Tweens(Find(L"a")).empty());
    // Commands still queued by tweenListAdd are dropped along with the running tweens.
    EXPECT_TRUE(Current(Find(L"a")).GetComponent<CTweenCtrl>()->GetTweenStack().empty());
    // The wait ends although the fade-out of b is still in its list.
    EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
    EXPECT_EQ(Tweens(Find(L"b")).size(), 1u);
}

TEST_F(CmdHandlerTweenControlTest, FinishTweensReachesFadingObjectsAndEndsAWait) {
    ASSERT_EQ(Run(L"empty b 0 0 0"), CommandResult::success);
    ASSERT_EQ(Run(L"fadeout b 1000"), CommandResult::success);
    ASSERT_EQ(Run(L"move a 100 100 1000"), CommandResult::success);
    Main().StartWaitTime(5000);
    ASSERT_EQ(Main().getParserState(), ParserState::WAIT_TIME);

    ASSERT_EQ(Run(L"finishTweens"), CommandResult::success);
    // Finishing sets the remaining time to 0 and leaves the record in the list, which is why First
    // can still read it.
    EXPECT_EQ(First(L"a")._duration_ms, 0);
    EXPECT_EQ(First(L"b")._duration_ms, 0);
    // A count of 1 could not use up a wait of 5000, so leaving WAIT_TIME is the work of
    // finishTweens.
    Main().CountWaitTime(1);
    EXPECT_NE(Main().getParserState(), ParserState::WAIT_TIME);

    ASSERT_EQ(Run(L"move a 5 5 1000"), CommandResult::success);
    // With a name, the command reaches that target only, so the new move of a keeps its time.
    ASSERT_EQ(Run(L"finishTweens b"), CommandResult::success);
    EXPECT_GT(First(L"a")._duration_ms, 0);
}

TEST_F(CmdHandlerTweenControlTest, DelayedDestroyAndTheAcceptedNoOps) {
    test::SetPlayMode(false);
    CTweenMgr::DestroyInstance();  // the records stay as built
    // "skipNone" is accepted here but does not show in the record, whose skip condition stays 0.
    ASSERT_EQ(Run(L"delayedDestroy a 500 skipNone"), CommandResult::success);
    ExpectTweens(Find(L"a"), {{TT::DelayedDestroy, {}, {}, 500}}, "delayedDestroy a 500 skipNone");
    ClearAllTweens();
    // A word that is no number at all counts as a missing duration and gives 0, while "5ups" below
    // starts like a number and is refused.
    ASSERT_EQ(Run(L"delayedDestroy a soon"), CommandResult::success);
    ExpectTweens(Find(L"a"), {{TT::DelayedDestroy, {}, {}, 0}}, "delayedDestroy a soon");
    ClearAllTweens();
    EXPECT_EQ(Run(L"delayedDestroy a 5ups"), CommandResult::invalid_tokens);
    EXPECT_TRUE(Tweens(Find(L"a")).empty());
    EXPECT_EQ(Run(L"defaultTweenSkipCondition 2"), CommandResult::success);
    EXPECT_EQ(Run(L"directionTrack a b"), CommandResult::success);
}

} // namespace
} // namespace kmr
