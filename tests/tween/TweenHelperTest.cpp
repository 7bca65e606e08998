// The readers of a tween command's trailing tokens and the loop settings of new tweens.

#include <string>
#include <vector>

#include "TweenTestSupport.h"
#include "script/CommandMgr.h"
#include "script/ParseHandler.h"
#include "tween/TweenHelper.h"

namespace tween_test {
namespace {

using namespace kmr;

class TweenHelperTest : public TweenWorld {
protected:
    void SetUp() override {
        TweenWorld::SetUp();
        // The keywords as the command file spells them.
        CCommandMgr::CreateInstance();
        for (const wchar_t* key : {L"skipNone", L"oneFrameOnly"}) {
            CCommandMgr::GetInstance()._data.cmdOptionMap[key].aliases.insert(key);
        }
    }
    void TearDown() override {
        CCommandMgr::DestroyInstance();
        TweenWorld::TearDown();
    }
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
    const Case cases[] = {{L"a5", true, 5},   {L"A5", false, 1}, {L"a", false, 1},    {L"ax", false, 1},
                          {L"5", false, 1},   {L"a300", true, 44}, {L"a1.9", true, 1}, {L"a19", true, 19}};
    for (const Case& c : cases) {
        const TweenHelper::EasingResult result = TweenHelper::ParseEasingMethod(c.token);
        EXPECT_EQ(result.ok, c.ok) << NHelper::WStringToUtf8(c.token);
        EXPECT_EQ(result.value, c.value) << NHelper::WStringToUtf8(c.token);
    }
    const std::vector<std::wstring> line{L"rotate", L"a", L"90", L"500", L"a3"};
    EXPECT_EQ(TweenHelper::ParseEasingMethodAt(View(line), 4).value, 3);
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
    const Case cases[] = {
        {L"1000", true, Type::total_time_ms, 1000}, {L"1.9", true, Type::total_time_ms, 1},
        {L"-5", true, Type::total_time_ms, 0},      {L"200ups", true, Type::unit_per_sec, 200},
        {L"2.5ups", true, Type::unit_per_sec, 2.5}, {L"ups", false, Type::total_time_ms, 0},
        {L"fastups", false, Type::total_time_ms, 0}, {L"fast", false, Type::total_time_ms, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::WStringToUtf8(c.token));
        const std::vector<std::wstring> line{L"move", L"a", L"10", c.token};
        TakeLog();
        const TweenHelper::DurationResult result = TweenHelper::ParseDuration(View(line), 3);
        EXPECT_EQ(result.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(result.type, c.type);
            EXPECT_EQ(result.value, c.value);
        }
        EXPECT_FALSE(result.one_frame_only);
        EXPECT_EQ(Contains(TakeLog(), L"duration: -5 < 0"), std::wstring(c.token) == L"-5");
    }

    const std::vector<std::wstring> oneFrame{L"move", L"a", L"10", L"1000", L"oneFrameOnly"};
    const TweenHelper::DurationResult result = TweenHelper::ParseDuration(View(oneFrame), 3);
    EXPECT_TRUE(result.ok && result.one_frame_only);
    EXPECT_EQ(result.value, 1000);
    // No duration token: not ok, though the keyword is still seen.
    const std::vector<std::wstring> none{L"move", L"a", L"oneFrameOnly"};
    EXPECT_FALSE(TweenHelper::ParseDuration(View(none), 3).ok);
    EXPECT_TRUE(TweenHelper::ParseDuration(View(none), 3).one_frame_only);
}

TEST_F(TweenHelperTest, SkipNoneIsTakenFromTheEndOnly) {
    const std::vector<std::wstring> line{L"move", L"a", L"10", L"1000", L"skipNone"};
    NHelper::TokenView view = View(line);
    EXPECT_EQ(TweenHelper::ParseSkipCondition(view), 2);
    EXPECT_EQ(view.count, 4);
    EXPECT_EQ(TweenHelper::ParseSkipCondition(view), 0);
    EXPECT_EQ(view.count, 4);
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
    const Case cases[] = {{0, -1, TweenPlayType::Once, -1},
                          {1, 3, TweenPlayType::Loop, 3},
                          {2, 2, TweenPlayType::PingPong, 4},
                          {1, -1, TweenPlayType::Loop, -1}};
    for (const Case& c : cases) {
        TweenHelper::SetLoopSettings(c.playType, c.repetitions);
        TweenInfo tween = Record(std::wstring(L"v"), TweenType::VarChange, {0}, {1});
        RunWithCurParseLine(L"move2 a 10 100", [&] { TweenHelper::ApplyLoopSettings(tween); });
        EXPECT_EQ(tween.tween_play_type, c.type) << c.playType;
        EXPECT_EQ(tween.tween_reps_dest, c.legs) << c.playType;
        EXPECT_EQ(tween.tween_loop_cmd, L"move2 a 10 100");
    }
    // Without a manager nothing is kept and new tweens run once.
    CTweenMgr::DestroyInstance();
    TweenHelper::SetLoopSettings(1, 3);
    TweenInfo tween = Record(std::wstring(L"v"), TweenType::VarChange, {0}, {1});
    TweenHelper::ApplyLoopSettings(tween);
    EXPECT_EQ(tween.tween_play_type, TweenPlayType::Once);
    CTweenMgr::CreateInstance();
}

} // namespace
} // namespace tween_test
