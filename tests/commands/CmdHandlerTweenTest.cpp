// The transform tween commands as scripts write them: the tween records each line hands to its
// targets, the lines refused as invalid, and how target tokens pick objects.

#include <cstring>
#include <string>
#include <vector>

#include "ObjectCommandWorld.h"
#include "commands/CmdHandlerTween.h"
#include "objects/Empty.h"
#include "script/ParseHandler.h"
#include "tween/TweenHelper.h"

namespace kmr {
namespace {

using test::Floats;
using test::SameBits;

// What one row expects of one tween. The defaults are those of a line with no duration, easing or
// keyword, so a row states only what differs.
struct Expected {
    TweenType type;
    std::vector<float> init;
    std::vector<float> dest;
    TweenInfo::DurationType durationType = TweenInfo::DurationType::total_time_ms;
    double time = 0;
    // The number after "a" on the line: a3 gives 3, and a line without one gives 1.
    int method = 1;
    // 0 for an ordinary tween. It is 2 with skipNone, and also for speed, acceleration and jump
    // tweens whatever the line says.
    int skip = 0;
    // Speed tweens hold the stop bits alone, acceleration tweens hold them in the middle of three
    // values, and a jump holds its start speed followed by two signs.
    std::vector<float> extra = {};
    bool oneFrameOnly = false;
};

using DT = TweenInfo::DurationType;
using TT = TweenType;

// Runs tween commands as script lines and reads back the records left on the objects. The tests
// cover the values of each record, refused lines, and how target tokens select objects by name,
// list, type, pattern, camera and screen space. SetUp places two objects, a and b, whose positions
// are the start values used throughout. Tweens pile up on an object, so ClearAllTweens comes
// before each line whose effect is read on its own.
class CmdHandlerTweenTest : public test::ObjectCommandWorld {
protected:
    void SetUp() override {
        ObjectCommandWorld::SetUp();
        // The start values expected of absolute and relative moves come from here: x 10, y 20,
        // layer 1.
        ASSERT_EQ(Run(L"empty a 10 20 1"), CommandResult::success);
        ASSERT_EQ(Run(L"empty b 0 0 0"), CommandResult::success);
        log.Clear();
    }

    // An object whose name the name check would refuse, as loaded or engine-made objects have.
    static NObjPtr AddUnchecked(const std::wstring& name) {
        // Made without the empty command, so its name check does not apply and names such as "c.d"
        // are possible.
        auto obj = NEmpty::Create(name);
        CoreHelper::Entities().pRoot->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(obj);
        return obj;
    }

    static void ClearAllTweens() {
        for (const NObjPtr& obj : getObjsWithType(NType::all)) {
            if (auto* tweens = Current(obj).FindComponent<CTweenCtrl>()) tweens->ClearTweens();
        }
    }

    // The names of the objects holding a tween after the line, in scene order.
    std::vector<std::wstring> Moved(const std::wstring& line) {
        // Old tweens must go first, or objects moved by an earlier line would be listed again.
        ClearAllTweens();
        EXPECT_EQ(Run(line), CommandResult::success) << NHelper::WStringToUtf8(line);
        std::vector<std::wstring> names;
        for (const NObjPtr& obj : getObjsWithType(NType::all)) {
            const auto* tweens = Current(obj).FindComponent<CTweenCtrl>();
            if (tweens && tweens->HasTween()) names.push_back(obj->GetName());
        }
        return names;
    }
};

TEST_F(CmdHandlerTweenTest, EachLineHandsItsTargetTheTweensOfItsRow) {
    // Expected where a line leaves an axis alone: a zoom with two values sets x and y and gives z
    // this marker.
    constexpr float keep = kTweenKeepMarker;
    struct Case {
        const wchar_t* line;
        std::vector<Expected> tweens;
    };
    // Commands ending in 2 add to the current value: move2 by 10 from x 10 gives 20, and zoomx2 by
    // 10% gives 110. The others go to the value itself. A time is cut to whole milliseconds, so
    // 1.9 becomes 1.
    const Case cases[] = {
        {L"move a 100 200 1000", {{TT::MoveX, {10}, {100}, DT::total_time_ms, 1000}, {TT::MoveY, {20}, {200}, DT::total_time_ms, 1000}}},
        // The y offset of 0 changes nothing, so no y tween is kept.
        {L"move2 a 10 0", {{TT::MoveX, {10}, {20}}}},
        {L"movex2 a -5 100 a3", {{TT::MoveX, {10}, {5}, DT::total_time_ms, 100, 3}}},
        {L"movey a 30 1.9", {{TT::MoveY, {20}, {30}, DT::total_time_ms, 1}}},
        {L"movexyz a 0 0 300", {{TT::MoveX, {10}, {0}}, {TT::MoveY, {20}, {0}}, {TT::MoveZ, {100}, {300}}}},
        {L"movexyr a 10 20 3", {{TT::MoveLayer, {1}, {3}}}},
        {L"movez a 500 a3", {{TT::MoveZ, {100}, {500}, DT::total_time_ms, 0, 3}}},
        {L"mover2 a 1", {{TT::MoveLayer, {1}, {2}}}},
        {L"layer a 2 500 a4", {{TT::MoveLayer, {1}, {2}, DT::total_time_ms, 500, 4}}},
        {L"movex a 30 200 oneFrameOnly", {{.type = TT::MoveX, .init = {10}, .dest = {30}, .time = 200, .oneFrameOnly = true}}},
        {L"move a 100 200 1000 skipNone", {{TT::MoveX, {10}, {100}, DT::total_time_ms, 1000, 1, 2}, {TT::MoveY, {20}, {200}, DT::total_time_ms, 1000, 1, 2}}},
        // "skipNone" is not last, so it is no keyword; after the scope keyword it is no easing.
        {L"move a 100 200 1000 skipNone allScreenSpaces", {{TT::MoveX, {10}, {100}, DT::total_time_ms, 1000}, {TT::MoveY, {20}, {200}, DT::total_time_ms, 1000}}},
        {L"move a 100 200 fast", {{TT::MoveX, {10}, {100}}, {TT::MoveY, {20}, {200}}}},
        {L"move a 100 200 -5", {{TT::MoveX, {10}, {100}}, {TT::MoveY, {20}, {200}}}},
        {L"localmovex a 50 200", {{TT::LocalMoveX, {0}, {50}, DT::total_time_ms, 200}}},
        {L"localmovey a 50ups 200 a2", {{TT::LocalMoveY, {0}, {50}, DT::endless, 0, 2}}},
        {L"localmovez a -7", {{TT::LocalMoveZ, {0}, {-7}}}},
        {L"rotate a 90 100", {{TT::RotateZ, {0}, {90}, DT::total_time_ms, 100}}},
        {L"rotatex a 90", {{TT::RotateX, {0}, {90}}}},
        {L"rotatey a 90 45ups", {{TT::RotateY, {0}, {90}, DT::unit_per_sec, 45}}},
        {L"rotatez2 a 45", {{TT::RotateZ, {0}, {45}}}},
        {L"zoom a 150%", {{TT::ZoomX, {100}, {150}}, {TT::ZoomY, {100}, {150}}, {TT::ZoomZ, {100}, {150}}}},
        {L"zoom a 150% 50% 200", {{TT::ZoomX, {100}, {150}, DT::total_time_ms, 200}, {TT::ZoomY, {100}, {50}, DT::total_time_ms, 200}, {TT::ZoomZ, {100}, {keep}, DT::total_time_ms, 200}}},
        {L"zoom a 150% 50% 30% 200 a2", {{TT::ZoomX, {100}, {150}, DT::total_time_ms, 200, 2}, {TT::ZoomY, {100}, {50}, DT::total_time_ms, 200, 2}, {TT::ZoomZ, {100}, {30}, DT::total_time_ms, 200, 2}}},
        {L"zoomx2 a 10%", {{TT::ZoomX, {100}, {110}}}},
        {L"zoomy a 50% 300", {{TT::ZoomY, {100}, {50}, DT::total_time_ms, 300}}},
        {L"speedx a 5 500 a2 stopOnCollisionAll", {{TT::SpeedX, {0}, {5}, DT::total_time_ms_endless, 500, 2, 2, {63}}}},
        {L"speedz a -3 200ups a1 stopOnCollisionX+ stopOnCollisionZ-", {{TT::SpeedZ, {0}, {-3}, DT::unit_per_sec, 200, 1, 2, {33}}}},
        // Not a keyword here: skipped by the stop-option scan; speed tweens never skip anyway.
        {L"speedy a 5 skipNone", {{TT::SpeedY, {0}, {5}, DT::total_time_ms_endless, 0, 1, 2, {0}}}},
        {L"accelerationx a 5 500 stopOnCollisionAll", {{TT::AccelerationX, {0}, {5}, DT::total_time_ms_endless, 500, 1, 2, {0, 63, 0}}}},
        {L"accelerationy a 5 stopOnCollisionY", {{TT::AccelerationY, {0}, {5}, DT::total_time_ms_endless, 0, 1, 2, {0, 12, 0}}}},
        {L"accelerationz a 2 100 a5 stopOnCollisionZ stopOnCollisionX-", {{TT::AccelerationZ, {0}, {2}, DT::total_time_ms_endless, 100, 5, 2, {0, 50, 0}}}},
        {L"jumpy a 10 -9.8 - +", {{TT::Jump, {10, -9.8f}, {0, 0}, DT::endless, 0, 1, 2, {10, -1, 1}}}},
        {L"jumpy a 10 -9.8 none", {{TT::Jump, {10, -9.8f}, {0, 0}, DT::endless, 0, 1, 2, {10, 0, 0}}}},
    };
    const NObjPtr a = Find(L"a");
    ASSERT_TRUE(a);
    // A bad duration does not refuse the line. With "fast" or -5 the tween is still made with time
    // 0. A value in ups stays a speed when one axis moves, as with 45ups.
    for (const Case& c : cases) {
        const std::string line = NHelper::WStringToUtf8(c.line);
        ClearAllTweens();
        ASSERT_EQ(Run(c.line), CommandResult::success) << line;
        const std::list<TweenInfo>& tweens = Tweens(a);
        // Has to be an ASSERT, because the loop below steps through the list once per expected
        // tween without checking for its end.
        ASSERT_EQ(tweens.size(), c.tweens.size()) << line;
        auto it = tweens.begin();
        for (const Expected& e : c.tweens) {
            const TweenInfo& t = *it++;
            EXPECT_EQ(t.tweenType, e.type) << line;
            ASSERT_EQ(t.initVals.size(), e.init.size()) << line;
            ASSERT_EQ(t.destVals.size(), e.dest.size()) << line;
            // One index serves both lists, so a row must give as many start values as target
            // values.
            for (std::size_t i = 0; i < e.init.size(); ++i) {
                // Compared bit for bit, not within a tolerance, so the keep marker has to match
                // exactly too.
                EXPECT_TRUE(SameBits(t.initVals[i], e.init[i])) << line << " init " << Floats(t.initVals);
                EXPECT_TRUE(SameBits(t.destVals[i], e.dest[i])) << line << " dest " << Floats(t.destVals);
            }
            EXPECT_EQ(t.duration.type, e.durationType) << line;
            EXPECT_EQ(t.duration.time, e.time) << line;
            EXPECT_EQ(t.duration.one_frame_only, e.oneFrameOnly) << line;
            EXPECT_EQ(static_cast<int>(t.method), e.method) << line;
            EXPECT_EQ(t.skip_condition, e.skip) << line;
            // The stop bits are 1 and 2 for X+ and X-, 4 and 8 for Y, 16 and 32 for Z. So X+ with
            // Z- gives 33, both Z bits with X- give 50, and all of them give 63.
            EXPECT_EQ(t.extra_data, e.extra) << line;
            EXPECT_EQ(t.tween_play_type, TweenPlayType::Once) << line;
            EXPECT_EQ(t.tween_loop_cmd, GetCurParseLine()) << line;
        }
    }
    // The log is not cleared between rows, so it can be searched once here. The negative duration
    // is reported, while "none" is a valid sign word and is not.
    EXPECT_TRUE(log.Contains(L"duration: -5 < 0"));
    EXPECT_FALSE(log.Contains(L"invalid input: 'none'"));
}

TEST_F(CmdHandlerTweenTest, UnitsPerSecondOverSeveralAxesBecomeOneTimeFromTheStraightLine) {
    ASSERT_EQ(Run(L"move b 100 200 300ups"), CommandResult::success);
    const std::list<TweenInfo>& tweens = Tweens(Find(L"b"));
    ASSERT_EQ(tweens.size(), 2u);
    for (const TweenInfo& t : tweens) {
        EXPECT_EQ(t.duration.type, DT::total_time_ms);
        // From 0,0 to 100,200 the straight line is about 223.607 long. At 300 units per second
        // that takes 745.356 ms. Both axes get this time and so arrive together.
        EXPECT_NEAR(t.duration.time, 745.356, 0.001);
    }
}

TEST_F(CmdHandlerTweenTest, MalformedLinesAreRefusedBeforeAnyObjectChanges) {
    // Each line has as many tokens as its row asks for (fewer never reach the handler).
    for (const wchar_t* line :
         {L"move a 100 skipNone", L"move a x 200", L"movexyz a 1 2 x", L"movex a 123456789", L"zoomx a",
          L"zoom a 150", L"zoomz a -", L"rotate a abc", L"localmovex a, b", L"localmovex a fastups",
          L"jumpy a 10 y", L"jumpy a x 1", L"speedx a fast", L"accelerationz a b", L"move nothing 1 x",
          // A second target needs a comma after the first: "b" is read as the x value.
          L"move a b 1 2"}) {
        // The values are checked even when no object matches: "move nothing 1 x" is refused here,
        // while "move nothing 1 2" below succeeds.
        EXPECT_EQ(Run(line), CommandResult::invalid_tokens) << NHelper::WStringToUtf8(line);
        EXPECT_TRUE(Tweens(Find(L"a")).empty()) << NHelper::WStringToUtf8(line);
    }
    EXPECT_EQ(Run(L"move nothing 1 2"), CommandResult::success);
    // An unknown sign word is only reported. The line still succeeds, unlike one with an
    // unreadable number.
    EXPECT_EQ(Run(L"jumpy a 10 -9.8 up"), CommandResult::success);
    EXPECT_TRUE(log.Contains(L"invalid input: 'up'"));
}

TEST_F(CmdHandlerTweenTest, TargetTokensPickObjectsByNameListTypePatternAndCamera) {
    // Read as a pattern, "c.d" would match both of these names. The row "move c.d" expects only
    // the first, so an exact name is preferred to the pattern.
    AddUnchecked(L"c.d");
    AddUnchecked(L"cXd");
    ASSERT_EQ(Run(L"empty fixed 0 0 0 on_camera"), CommandResult::success);
    WriteImage("pic.png", 2, 2);
    ASSERT_EQ(Run(L"cg p1 pic.png 0 0 0"), CommandResult::success);
    ASSERT_EQ(Run(L"cg p2 pic.png 0 0 0 on_camera"), CommandResult::success);
    struct Case {
        const wchar_t* line;
        std::vector<std::wstring> moved;
    };
    // The token cg picks by type and finds both images. "!on_camera" picks the objects not fixed
    // to the camera, which leaves out fixed and p2. In the row with "c.D" that token matches
    // nothing, as case counts, and the escaped one finds c.d.
    const Case cases[] = {
        {L"move a, b 1 2", {L"a", L"b"}},
        {L"move a\u3001 b 1 2", {L"a", L"b"}},
        {L"move [ab] 1 2", {L"a", L"b"}},
        {L"move c.d 1 2", {L"c.d"}},
        {L"move c.D, c\\.d 1 2", {L"c.d"}},
        {L"move c[.]d 1 2", {L"c.d"}},
        {L"move cg 1 2", {L"p1", L"p2"}},
        {L"move !on_camera 1 2", {L"a", L"b", L"c.d", L"cXd", L"p1"}},
        {L"move nobody 1 2", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Moved(c.line), c.moved) << NHelper::WStringToUtf8(c.line);
    }
}

TEST_F(CmdHandlerTweenTest, TargetsAreFoundOnceInTheOrderTheTokensNameThem) {
    // A comma says that another target follows. The "a" without one ends the list, so 1 and 2 are
    // left as values.
    std::vector<std::wstring> tokens = {L"move", L"b,", L"a,", L"[ab],", L"a", L"1", L"2"};
    // The view points into the vector, which must stay unchanged while the view is in use.
    NHelper::TokenView view{tokens.data(), static_cast<int>(tokens.size())};
    const TweenHelper::TargetResult result = TweenHelper::ResolveTargets(view, false);
    // Counts the target tokens, not the objects found: four tokens lead to two objects.
    EXPECT_EQ(result.count, 4);
    std::vector<std::wstring> names;
    for (const NObjPtr& obj : result.objects) names.push_back(obj->GetName());
    // b comes first because it is named first. The pattern and the second "a" find only objects
    // already in the list.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"b", L"a"}));
}

TEST_F(CmdHandlerTweenTest, BadOrOverlongPatternsMatchNothingAndAreReportedOnce) {
    // A pattern that does not compile matches nothing, but it does not spoil the line: a is still
    // moved.
    EXPECT_EQ(Moved(L"move [, a 1 2"), std::vector<std::wstring>{L"a"});
    EXPECT_TRUE(log.Contains(L"[getObjsWithNameRegex] regex error: ["));
    log.Clear();
    // 300 characters is over the limit of 256. As a pattern it is refused with a message, and b is
    // still moved.
    const std::wstring longPattern(300, L'a');
    EXPECT_EQ(Moved(L"move " + longPattern + L", b 1 2"), std::vector<std::wstring>{L"b"});
    const std::wstring text = log.Text();
    EXPECT_NE(text.find(L"longer than 256"), std::wstring::npos);
}

TEST_F(CmdHandlerTweenTest, OnlyTheScreenSpacesTheLineAsksForAreReached) {
    ScreenVars::ScreenSpaceInfo menu;
    menu.name = L"menu";
    Sys().screens.screenSpaceStack.getCurValForWrite().Write().push_back(menu);
    // Created while menu is on top, so item belongs to that screen space while a and b are in the
    // one below.
    ASSERT_EQ(Run(L"empty item 0 0 0"), CommandResult::success);
    // The pattern fits all three objects, so the screen space alone decides which are reached.
    // Without a keyword that is the top one.
    EXPECT_EQ(Moved(L"move [ab]|item 1 2"), std::vector<std::wstring>{L"item"});
    EXPECT_EQ(Moved(L"move [ab]|item 1 2 sameLevelScreenSpaces"), std::vector<std::wstring>{L"item"});
    EXPECT_EQ(Moved(L"move [ab]|item 1 2 allScreenSpaces"), (std::vector<std::wstring>{L"a", L"b", L"item"}));
    // skipNone is still accepted after the scope keyword when it is the last token.
    EXPECT_EQ(Moved(L"move [ab]|item 1 2 allScreenSpaces skipNone"), (std::vector<std::wstring>{L"a", L"b", L"item"}));
}

TEST_F(CmdHandlerTweenTest, EachTargetGetsAStateVersionAtTheLineThatHoldsItsTween) {
    SetLine(7);
    ASSERT_EQ(Run(L"move a 50 60 1000"), CommandResult::success);
    EXPECT_EQ(Tweens(Find(L"a")).size(), 2u);
    SetLine(3);
    EXPECT_TRUE(Tweens(Find(L"a")).empty());
}

TEST_F(CmdHandlerTweenTest, StopOptionsOrTheirBitsAndSkipEverythingElse) {
    std::vector<std::wstring> tokens = {L"speedx", L"a", L"stopOnCollisionX+", L"junk", L"stopOnCollisionY",
                                        L"stopOnCollisionY-", L"stopOnCollisionZ+"};
    const NHelper::TokenView view{tokens.data(), static_cast<int>(tokens.size())};
    // The scan starts at index 2, after the command and target. Bits are combined, not added: X+
    // is 1, Y is 12 and already includes the 8 of Y-, and Z+ is 16, which makes 29. "junk" adds
    // nothing.
    EXPECT_EQ(NCommands::ParseStopOnCollisionFlags(view, 2).mask, 1 | 12 | 16);
    EXPECT_EQ(NCommands::ParseStopOnCollisionFlags(view, 5).mask, 8 | 16);
    // 7 is the number of tokens, so there is nothing left to scan and the mask is 0.
    EXPECT_EQ(NCommands::ParseStopOnCollisionFlags(view, 7).mask, 0);
}

} // namespace
} // namespace kmr
