// The readers of a tween command's trailing tokens and the loop settings of new tweens.

#include <cstring>
#include <string>
#include <vector>

#include "TweenTestSupport.h"
#include "script/CommandMgr.h"
#include "script/ParseHandler.h"
#include "tween/TweenHelper.h"

namespace tween_test {
namespace {

using namespace kmr;

// Each test runs with a command manager that exists only for that test. It is created after the
// base world is up and destroyed before that world is torn down.
class TweenHelperTest : public TweenWorld {
protected:
    void SetUp() override {
        TweenWorld::SetUp();
        // The keywords as the command file spells them.
        CCommandMgr::CreateInstance();
        // Each keyword is entered under its own key as its only alias. The keyword tests below
        // depend on these two entries.
        for (const wchar_t* key : {L"skipNone", L"oneFrameOnly"}) {
            CCommandMgr::GetInstance()._data.cmdOptionMap[key].aliases.insert(key);
        }
    }
    void TearDown() override {
        CCommandMgr::DestroyInstance();
        TweenWorld::TearDown();
    }
    // The view holds only a pointer and a count, so the vector must outlive it and keep its size
    // while the view is in use. That is why the tests name their token vectors instead of passing
    // temporaries.
    static NHelper::TokenView View(const std::vector<std::wstring>& tokens) {
        return {tokens.data(), static_cast<int>(tokens.size())};
    }
};

TEST_F(TweenHelperTest, EasingTokens) {
    struct Case {
        const wchar_t* token;
        bool ok;
        int value;
    };
    // A valid token is a lower-case "a" followed by a number; whatever is refused comes back with
    // the fallback value 1. The number stops at the decimal point, so "a1.9" gives 1. It also
    // wraps at 256 instead of failing: 300 - 256 = 44.
    const Case cases[] = {{L"a5", true, 5},   {L"A5", false, 1}, {L"a", false, 1},    {L"ax", false, 1},
                          {L"5", false, 1},   {L"a300", true, 44}, {L"a1.9", true, 1}, {L"a19", true, 19}};
    for (const Case& c : cases) {
        const TweenHelper::EasingResult result = TweenHelper::ParseEasingMethod(c.token);
        EXPECT_EQ(result.ok, c.ok) << NHelper::WStringToUtf8(c.token);
        EXPECT_EQ(result.value, c.value) << NHelper::WStringToUtf8(c.token);
    }
    const std::vector<std::wstring> line{L"rotate", L"a", L"90", L"500", L"a3"};
    EXPECT_EQ(TweenHelper::ParseEasingMethodAt(View(line), 4).value, 3);
    // Index 5 is one past the last of the five tokens. The reader must answer as for a bad token,
    // not read beyond the view.
    const TweenHelper::EasingResult past = TweenHelper::ParseEasingMethodAt(View(line), 5);
    EXPECT_FALSE(past.ok);
    EXPECT_EQ(past.value, 1);
}

TEST_F(TweenHelperTest, DurationTokens) {
    using Type = TweenInfo::DurationType;
    struct Case {
        const wchar_t* token;
        bool ok;
        Type type;
        double value;
    };
    // A plain number is milliseconds cut to a whole number, so "1.9" gives 1, while a speed with
    // "ups" keeps its fraction. A negative time is raised to 0 and still counts as ok. The suffix
    // without a number before it is refused.
    const Case cases[] = {
        {L"1000", true, Type::total_time_ms, 1000}, {L"1.9", true, Type::total_time_ms, 1},
        {L"-5", true, Type::total_time_ms, 0},      {L"200ups", true, Type::unit_per_sec, 200},
        {L"2.5ups", true, Type::unit_per_sec, 2.5}, {L"ups", false, Type::total_time_ms, 0},
        {L"fastups", false, Type::total_time_ms, 0}, {L"fast", false, Type::total_time_ms, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.token));
        const std::vector<std::wstring> line{L"move", L"a", L"10", c.token};
        // Empties the log first, so that the check at the end of the loop sees only what this
        // token caused.
        TakeLog();
        const TweenHelper::DurationResult result = TweenHelper::ParseDuration(View(line), 3);
        EXPECT_EQ(result.ok, c.ok);
        // In the refused rows the type and value are fillers and are not compared.
        if (c.ok) {
            EXPECT_EQ(result.type, c.type);
            EXPECT_EQ(result.value, c.value);
        }
        EXPECT_FALSE(result.one_frame_only);
        // The warning must appear for the "-5" row and for no other, so both sides of the
        // comparison are conditions.
        EXPECT_EQ(Contains(TakeLog(), L"duration: -5 < 0"), std::wstring(c.token) == L"-5");
    }

    const std::vector<std::wstring> oneFrame{L"move", L"a", L"10", L"1000", L"oneFrameOnly"};
    // The duration is read at index 3, while the keyword is found in the token after it. One call
    // reports both.
    const TweenHelper::DurationResult result = TweenHelper::ParseDuration(View(oneFrame), 3);
    EXPECT_TRUE(result.ok && result.one_frame_only);
    EXPECT_EQ(result.value, 1000);
    // No duration token: not ok, though the keyword is still seen.
    const std::vector<std::wstring> none{L"move", L"a", L"oneFrameOnly"};
    EXPECT_FALSE(TweenHelper::ParseDuration(View(none), 3).ok);
    EXPECT_TRUE(TweenHelper::ParseDuration(View(none), 3).one_frame_only);
}

// The skip reader looks at the last token only. On a match it returns 2 and shortens the view,
// here from 5 tokens to 4, so that readers called afterwards do not meet the keyword. The second
// call finds "1000" at the end, returns 0 and leaves the count alone.
TEST_F(TweenHelperTest, SkipNoneIsTakenFromTheEndOnly) {
    const std::vector<std::wstring> line{L"move", L"a", L"10", L"1000", L"skipNone"};
    NHelper::TokenView view = View(line);
    EXPECT_EQ(TweenHelper::ParseSkipCondition(view), 2);
    EXPECT_EQ(view.count, 4);
    EXPECT_EQ(TweenHelper::ParseSkipCondition(view), 0);
    EXPECT_EQ(view.count, 4);
    // A keyword between other tokens is an ordinary token: the result is 0 and the view keeps all
    // three.
    const std::vector<std::wstring> inside{L"move", L"skipNone", L"10"};
    NHelper::TokenView other = View(inside);
    EXPECT_EQ(TweenHelper::ParseSkipCondition(other), 0);
    EXPECT_EQ(other.count, 3);
}

TEST_F(TweenHelperTest, NewTweensTakeTheLoopSettingsAndTheirCommandLine) {
    struct Case {
        int playType;
        int repetitions;
        TweenPlayType type;
        int legs;
    };
    // Play types 0, 1 and 2 become Once, Loop and PingPong. A ping-pong counts its legs there and
    // back, so 2 repetitions become 4 legs. The value -1 stays as it is.
    const Case cases[] = {{0, -1, TweenPlayType::Once, -1},
                          {1, 3, TweenPlayType::Loop, 3},
                          {2, 2, TweenPlayType::PingPong, 4},
                          {1, -1, TweenPlayType::Loop, -1}};
    for (const Case& c : cases) {
        TweenHelper::SetLoopSettings(c.playType, c.repetitions);
        TweenInfo tween = Record(std::wstring(L"v"), TweenType::VarChange, {0}, {1});
        // The settings are applied while the line is the current one, because the tween copies its
        // loop command from there and not from an argument.
        RunWithCurParseLine(L"move2 a 10 100", [&] { TweenHelper::ApplyLoopSettings(tween); });
        EXPECT_EQ(tween.tween_play_type, c.type) << c.playType;
        EXPECT_EQ(tween.tween_reps_dest, c.legs) << c.playType;
        EXPECT_EQ(tween.tween_loop_cmd, L"move2 a 10 100");
    }
    // Without a manager nothing is kept and new tweens run once.
    CTweenMgr::DestroyInstance();
    // The seams are taken out along with the manager they belong to. They are put back at the end
    // of the test, so that the fixture's TearDown finds a manager again.
    kmr::RemoveTweenSeams();
    TweenHelper::SetLoopSettings(1, 3);
    TweenInfo tween = Record(std::wstring(L"v"), TweenType::VarChange, {0}, {1});
    TweenHelper::ApplyLoopSettings(tween);
    EXPECT_EQ(tween.tween_play_type, TweenPlayType::Once);
    CTweenMgr::CreateInstance();
    kmr::RegisterTweenSeams();
}


// Compares the bytes and not the numbers, so a marker matches only itself, even if its value were
// one that == treats specially. The sizes are compared first, which keeps memcmp within both
// buffers.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST_F(TweenHelperTest, CurrentValuesByTweenKind) {
    NTweened obj(L"o");
    CTransform& transform = obj.Get<CTransform>(NStateGetMethod::PUSH);
    transform.SetPositionXY({3.0f, -4.0f});
    transform.SetZ(2.5f);
    obj.Get<CColour>(NStateGetMethod::PUSH).SetColour(CoreMath::Colour(255, 0, 0, 128));
    obj.Get<CVolume>(NStateGetMethod::PUSH).val = 70;
    struct Case {
        TweenType kind;
        std::vector<float> values;
    };
    // The units depend on the kind. The same z of 2.5 reads as 250 for MoveZ but as 2.5 for
    // MoveLayer, and an untouched scale reads as 100. Pure red becomes hue 0, saturation 100,
    // lightness 50, and the fourth HSL channel holds the current-value marker instead of the alpha
    // of 128.
    const Case cases[] = {
        {TweenType::Colour, {255, 0, 0, 128}},
        {TweenType::HSL, {0, 100, 50, kTweenCurrentValueMarker}},
        {TweenType::MoveX, {3}},
        {TweenType::MoveY, {-4}},
        {TweenType::MoveZ, {250}},
        {TweenType::MoveLayer, {2.5f}},
        {TweenType::RotateZ, {0}},
        {TweenType::ZoomY, {100}},
        {TweenType::Volume, {70}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(SameBits(getInitVals(obj, c.kind), c.values)) << static_cast<int>(c.kind);
    }
    // A jump has no single starting value to read, so the list comes back empty.
    EXPECT_TRUE(getInitVals(obj, TweenType::Jump).empty());
}

// With the relative flag the given values are added channel by channel: 10 + 1 and 20 + 2. If the
// lengths differ no pairing is possible, and the start is returned, which makes a tween without
// movement.
TEST_F(TweenHelperTest, DestinationsAreGivenValuesOrOffsetsAndUnequalLengthsKeepTheStart) {
    EXPECT_EQ(setTweenDestVals({10, 20}, {1, 2}, false), (std::vector<float>{1, 2}));
    EXPECT_EQ(setTweenDestVals({10, 20}, {1, 2}, true), (std::vector<float>{11, 22}));
    EXPECT_EQ(setTweenDestVals({10, 20}, {1}, true), (std::vector<float>{10, 20}));
}

TEST_F(TweenHelperTest, MarkersStandForTheCurrentValueOrAChannelLeftAlone) {
    constexpr float now = kTweenCurrentValueMarker;
    constexpr float keep = kTweenKeepMarker;
    struct Case {
        std::vector<float> init, dest;
        bool relative;
        std::vector<float> wantInit, wantDest;
    };
    const std::vector<float> current = {100, 110, 120, 130};
    // Second row, relative: the start markers take 100, 120 and 130, while the given 5 stays. The
    // destinations become 100 + 10 = 110 and 130 - 30 = 100. A current-value marker as destination
    // gives 120 itself, not 120 added to the start, and a keep marker passes through unchanged.
    const Case cases[] = {
        {{now, now, now, now}, {0, keep, now, 255}, false, {100, 110, 120, 130}, {0, keep, 120, 255}},
        {{now, 5, now, now}, {10, keep, now, -30}, true, {100, 5, 120, 130}, {110, keep, 120, 100}},
        // Lengths that differ change nothing.
        {{now}, {1, 2}, true, {now}, {1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<float> init = c.init;
        std::vector<float> dest = c.dest;
        // The last row gets a current list of one value to match its start, so only the start and
        // destination lengths disagree.
        setTweenInitDestVals(init, dest, c.relative, c.init.size() == 4 ? current : std::vector<float>{1});
        EXPECT_TRUE(SameBits(init, c.wantInit));
        EXPECT_TRUE(SameBits(dest, c.wantDest));
    }
}

} // namespace
} // namespace tween_test
