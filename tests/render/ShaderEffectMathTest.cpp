// The numbers the fade, image-transition and user-shader effects hand their programs, without
// GL: the fade band, how each effect counts its time, the progress fraction, how a user shader
// reads its values and which image an animation definition stands for.

#include <cfloat>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/ShaderEffectSupport.h"
#include "render/ShaderFadeAlphaTex.h"
#include "render/ShaderImageTransition.h"
#include "render/ShaderUserCustom.h"

namespace kmr {
namespace {

TEST(ShaderEffectMathTest, TheFadeBandIsVagueWideAndSweepsPastEveryAlphaValue) {
    // 500 of 1000 ms with vague 0.1: a pixel of red 0.5 sits in the middle of the band.
    const FadeBand half = FadeBandAt(shader_effect::ProgressFraction(500.0, 1000.0), 0.1f);
    EXPECT_NEAR(half.g_min, 0.45f, 1e-6f);
    EXPECT_NEAR(half.g_max, 0.55f, 1e-6f);

    const FadeBand start = FadeBandAt(0.0f, 0.1f);
    EXPECT_NEAR(start.g_min, -0.1f, 1e-6f);
    EXPECT_NEAR(start.g_max, 0.0f, 1e-6f);
    const FadeBand end = FadeBandAt(1.0f, 0.1f);
    EXPECT_NEAR(end.g_min, 1.0f, 1e-6f);
    EXPECT_NEAR(end.g_max, 1.1f, 1e-6f);

    // No vague: both edges meet at the threshold (the program then steps hard there).
    const FadeBand hard = FadeBandAt(0.3f, 0.0f);
    EXPECT_FLOAT_EQ(hard.g_min, hard.g_max);
    EXPECT_FLOAT_EQ(hard.g_min, 0.3f);
}

TEST(ShaderEffectMathTest, ProgressIsCappedAtOneAndADurationOfNothingIsDone) {
    struct Case {
        double passed, duration;
        float expected;
    };
    const Case cases[] = {{1000, 2000, 0.5f}, {2000, 2000, 1.0f}, {5000, 2000, 1.0f}, {0, 0, 1.0f}, {3, 0, 1.0f}, {0, 1000, 0.0f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(shader_effect::ProgressFraction(c.passed, c.duration), c.expected) << c.passed << "/" << c.duration;
    }
}

TEST(ShaderEffectMathTest, EachEffectCountsItsFirstUpdateAsItsOwnRuleSays) {
    // The fade's first update counts at most 1 ms, later ones the whole frame; never below 0.
    EXPECT_FLOAT_EQ(AdvanceFadeMs(0.0f, 1500.0f), 1.0f);
    EXPECT_FLOAT_EQ(AdvanceFadeMs(0.0f, 0.25f), 0.25f);
    EXPECT_FLOAT_EQ(AdvanceFadeMs(400.0f, 16.7f), 416.7f);
    EXPECT_FLOAT_EQ(AdvanceFadeMs(0.0f, -5.0f), 0.0f);

    // The transition counts whole milliseconds: 1 first, then 16 per 16.7 ms frame, and ends on
    // the first update that reaches 1000.
    std::int32_t passed = 0;
    int updates = 0;
    std::vector<std::int32_t> first_steps;
    while (passed < 1000) {
        passed = AdvanceTransitionMs(passed, 16.7f);
        if (++updates <= 3) first_steps.push_back(passed);
    }
    EXPECT_EQ(first_steps, (std::vector<std::int32_t>{1, 17, 33}));
    EXPECT_EQ(updates, 64);
    EXPECT_EQ(passed, 1009);
    EXPECT_EQ(AdvanceTransitionMs(0, 0.5f), 0);

    // The user shader's first update counts at least 1 ms.
    EXPECT_EQ(AdvanceUserShaderMs(0, 0.3f), 1);
    EXPECT_EQ(AdvanceUserShaderMs(0, 1000.0f), 1000);
    EXPECT_EQ(AdvanceUserShaderMs(1000, 16.7f), 1016);
    EXPECT_EQ(AdvanceUserShaderMs(INT32_MAX - 5, 100.0f), INT32_MAX) << "stops, does not wrap";
}

TEST(ShaderEffectMathTest, UserShaderValuesAreNumbersOrImageNames) {
    struct Case {
        const wchar_t* text;
        std::optional<float> number;  // nothing: an image name
    };
    const Case cases[] = {{L"0.5", 0.5f}, {L"-2", -2.0f}, {L"+3.", 3.0f}, {L"12.", 12.0f},   {L"glow", std::nullopt},
                          {L".5", std::nullopt}, {L"1e3", std::nullopt}, {L"-", std::nullopt}, {L"", std::nullopt}};
    for (const Case& c : cases) {
        const std::optional<UserShaderValue> value = ReadUserShaderValue(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(value->number, c.number) << c.text;
        if (!c.number) {
            EXPECT_EQ(value->image, c.text);
        }
    }
    // Numbers the float cannot hold are refused rather than turned into infinity.
    const std::wstring huge = L"1" + std::wstring(40, L'0');
    EXPECT_FALSE(ReadUserShaderValue(huge));
    EXPECT_FALSE(ReadUserShaderValue(L"-" + huge));
    EXPECT_TRUE(ReadUserShaderValue(L"340000000000000000000000000000000000000")) << "just below FLT_MAX";
}

TEST(ShaderEffectMathTest, ADefinitionStandsForItsFirstImageToken) {
    using Tokens = std::vector<std::wstring>;
    struct Case {
        Tokens tokens;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {{L"100", L"x3", L"walk_a", L"walk_b"}, L"walk_a"},
        {{L"1", L"walk_a.png", L"100"}, L"walk_a.png"},
        {{L"x3", L"a"}, L"x3"},          // a loop count only counts in the second place
        {{L"0", L"1", L"x2", L"b"}, L"x2"},
        {{L"1", L"2"}, L""},
        {{}, L""},
    };
    for (const Case& c : cases) EXPECT_EQ(shader_effect::DefinitionImageToken(c.tokens), c.expected);
}

} // namespace
} // namespace kmr
