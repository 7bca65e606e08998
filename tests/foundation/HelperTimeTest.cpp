// g++ 12 reports a false "may be used uninitialized" inside <regex> when optimising.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Helper.h"
#include "foundation/LocalTimePrepare.h"
#include "platform/diag.h"

namespace {

using std::chrono::system_clock;

// 2026-01-02 03:04:05.789 UTC
const system_clock::time_point kInstant =
    system_clock::from_time_t(1767323045) + std::chrono::milliseconds(789);

// Pins the C library's local zone, which the fallback uses.
class ScopedTZ {
public:
    // Changes the environment of the whole process, so no other thread should be reading the zone
    // while an instance is being made or destroyed.
    explicit ScopedTZ(const char* zone) {
        // The old value is copied before setenv, which may invalidate the pointer from getenv. The
        // comma keeps both assignments under the if, and the flag tells an unset variable from an
        // empty one.
        if (const char* old = std::getenv("TZ")) _old = old, _hadOld = true;
        setenv("TZ", zone, 1);
        // Makes the C library take up the changed variable; the destructor does the same after
        // restoring it.
        tzset();
    }
    ~ScopedTZ() {
        if (_hadOld) setenv("TZ", _old.c_str(), 1); else unsetenv("TZ");
        tzset();
    }

private:
    std::string _old;
    bool _hadOld = false;
};

TEST(HelperTimeTest, FormatLocalTimeInAZone) {
    struct Case { const wchar_t* format; const char* zone; system_clock::time_point when; const wchar_t* expected; };
    // Tokyo is nine hours ahead, so 03:04:05 becomes 12:04:05 and the 789 ms are dropped. Adding
    // 180 days to 2 January leads to 1 July, when New York is on summer time: 03:04 UTC is 23:04
    // EDT the evening before, against 22:04 EST in winter.
    const Case cases[] = {
        {L"%y%m%d_%H%M%S", "Asia/Tokyo", kInstant, L"260102_120405"}, // whole seconds, no fraction
        {L"%Y-%m-%d %H:%M:%S", "UTC", kInstant, L"2026-01-02 03:04:05"},
        {L"%H:%M %Z", "America/New_York", kInstant + std::chrono::hours(24 * 180), L"23:04 EDT"},
        {L"%H:%M %Z", "America/New_York", kInstant, L"22:04 EST"},
        {L"\u65E5\u4ED8 %Y", "UTC", kInstant, L"\u65E5\u4ED8 2026"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NHelper::detail::FormatTimeInZone(c.format, c.when, c.zone), c.expected) << c.zone;
    }
}

TEST(HelperTimeTest, UnknownZoneLogsOnceAndFallsBackToTheCLibrary) {
    ScopedTZ utc("UTC0");
    // The fallback is reported only once, so an earlier use in the same process would otherwise
    // have used up the message this test waits for.
    NHelper::detail::RearmTimeFallbackReport();
    std::ostringstream errors;
    std::wstring text;
    std::wstring again;
    {
        kmr::platform::Error capture{&errors};
        text = NHelper::detail::FormatTimeInZone(L"%H:%M:%S", kInstant, "No/Such_Zone");
        again = NHelper::detail::FormatTimeInZone(L"%H:%M", kInstant, "No/Such_Zone");
    }
    EXPECT_EQ(text, L"03:04:05");
    EXPECT_EQ(again, L"03:04");
    const std::string log = errors.str();
    EXPECT_NE(log.find("error getting time for format: %H:%M:%S. error: "), std::string::npos) << log;
    // The first and the last occurrence are the same one, so the second call logged nothing.
    EXPECT_EQ(log.find("error getting time"), log.rfind("error getting time")) << "reported once: " << log;

    // A result past 79 bytes cannot be produced by the fallback: empty, not a crash.
    kmr::platform::Error silence{&errors};
    EXPECT_EQ(NHelper::detail::FormatTimeInZone(std::wstring(100, L'x'), kInstant, "No/Such_Zone"), L"");
    EXPECT_EQ(NHelper::detail::FormatTimeInZone(std::wstring(79, L'x'), kInstant, "No/Such_Zone"), std::wstring(79, L'x'));
}

TEST(HelperTimeTest, FormatLocalTimeUsesTheSystemZone) {
    const std::wstring now = NHelper::FormatLocalTime(L"%y%m%d_%H%M%S");
    // The clock is read inside the call, so only the shape of the text can be checked.
    EXPECT_TRUE(std::regex_match(now, std::wregex(L"[0-9]{6}_[0-9]{6}"))) << NHelper::WStringToUtf8(now);
    EXPECT_EQ(NHelper::FormatLocalTime(L"%Y", kInstant).size(), 4u);
}

// The engine prepares the zone data on a thread of its own while the engine thread may already
// format: neither waits wrongly, no text changes and nothing is reported.
TEST(HelperTimeTest, PreparingTheLocalTimeMeanwhileChangesNoTextAndReportsNothing) {
    std::ostringstream errors;
    kmr::platform::Error capture{&errors};
    std::vector<std::wstring> during;
    {
        std::vector<std::thread> preparers;
        // Three threads prepare at the same time, which also puts the preparations in competition
        // with each other, not just with the formatting below.
        for (int i = 0; i < 3; ++i) preparers.emplace_back([] { NHelper::PrepareLocalTime(); });
        for (int i = 0; i < 20; ++i) during.push_back(NHelper::FormatLocalTime(L"%Y-%m-%d %H:%M:%S %Z", kInstant));
        // A thread still joinable when its vector is destroyed would end the program. Joining also
        // ensures that preparation is complete before the reference text is made.
        for (std::thread& preparer : preparers) preparer.join();
    }
    const std::wstring after = NHelper::FormatLocalTime(L"%Y-%m-%d %H:%M:%S %Z", kInstant);
    ASSERT_FALSE(after.empty());
    // Texts made before, during and after preparation must be equal, including the zone name from
    // %Z.
    for (const std::wstring& text : during) EXPECT_EQ(text, after);
    EXPECT_EQ(errors.str(), "");
}

TEST(HelperTimeTest, CalcTimePassedLogsWholeMilliseconds) {
    struct Case { std::chrono::nanoseconds elapsed; const char* expected; };
    // Durations are cut, not rounded: 1,500,999,999 ns is 1500 ms and 999,999 ns is 0 ms. The wide
    // label comes out as UTF-8.
    const Case cases[] = {
        {std::chrono::nanoseconds(1'500'999'999), "CalcTimePassed: 1500 ms (load \xC3\xA9)\n"},
        {std::chrono::nanoseconds(999'999), "CalcTimePassed: 0 ms (load \xC3\xA9)\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        {
            kmr::platform::Debug capture{&out};
            NHelper::CalcTimePassed(c.elapsed, L"load \u00E9");
        }
        EXPECT_NE(out.str().find(c.expected), std::string::npos) << out.str();
    }

    // From a start point: at least the time that has passed, however long this thread waited.
    std::ostringstream out;
    {
        kmr::platform::Debug capture{&out};
        // A start point set 1500 ms in the past gives a known minimum without sleeping.
        NHelper::CalcTimePassed(std::chrono::steady_clock::now() - std::chrono::milliseconds(1500), L"load");
    }
    std::smatch match;
    // The match results point into this string, so it has to be a named variable that outlives
    // them.
    const std::string text = out.str();
    ASSERT_TRUE(std::regex_search(text, match, std::regex("CalcTimePassed: ([0-9]+) ms \\(load\\)\n"))) << text;
    EXPECT_GE(std::stol(match[1].str()), 1500) << text;
}

TEST(HelperTimeTest, RandomIntStaysInTheClosedRangeEitherOrder) {
    NHelper::SeedRandomInt(7);
    struct Case { int a, b; };
    // The span from INT_MIN to INT_MAX does not fit in an int, so these rows catch a width
    // computed in that type.
    const Case cases[] = {{5, 5}, {10, 1}, {1, 10}, {-3, 3}, {INT_MIN, INT_MAX}, {INT_MAX, INT_MAX - 1}, {INT_MIN, INT_MIN + 1}};
    for (const auto& c : cases) {
        const int low = std::min(c.a, c.b), high = std::max(c.a, c.b);
        bool sawLow = false, sawHigh = false;
        for (int i = 0; i < 2000; ++i) {
            const int value = NHelper::RandomInt(c.a, c.b);
            ASSERT_GE(value, low);
            ASSERT_LE(value, high);
            sawLow |= value == low;
            sawHigh |= value == high;
        }
        // Widened first because high - low would overflow for the full range. Both ends are
        // demanded only of ranges with at most 11 values, where 2000 draws practically cannot miss
        // one; in the full range they would hardly ever appear.
        if (static_cast<long long>(high) - low <= 10) {
            EXPECT_TRUE(sawLow) << c.a << " " << c.b;
            EXPECT_TRUE(sawHigh) << c.a << " " << c.b;
        }
    }
}

TEST(HelperTimeTest, RandomIntIsUniform) {
    NHelper::SeedRandomInt(12345);
    // Chi-square over ten values, the ends included; 27.88 is the 0.1% point for nine degrees of freedom.
    constexpr int kDraws = 100000;
    std::array<int, 10> counts{};
    // The bounds are given in reverse and cover -3 to 6; adding 3 maps them to the indices 0 to 9,
    // with 10000 draws expected in each.
    for (int i = 0; i < kDraws; ++i) ++counts[NHelper::RandomInt(6, -3) + 3];
    const double expected = kDraws / 10.0;
    double chiSquare = 0;
    for (int count : counts) chiSquare += (count - expected) * (count - expected) / expected;
    EXPECT_LT(chiSquare, 27.88) << ::testing::PrintToString(counts);

    // Every value of a range wider than 10000 comes out.
    constexpr int kHigh = 12000;
    std::vector<bool> seen(kHigh + 1);
    // 480000 draws over 12001 values hit each about 40 times, so a value left unseen points to a
    // gap in the generator and not to chance.
    for (int i = 0; i < 40 * kHigh; ++i) seen[NHelper::RandomInt(0, kHigh)] = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
}

TEST(HelperTimeTest, SeedingRepeatsTheSequence) {
    NHelper::SeedRandomInt(99);
    std::vector<int> first;
    for (int i = 0; i < 20; ++i) first.push_back(NHelper::RandomInt(0, 1000000));
    // Seeding again must restart the sequence, and the calls after it need the same bounds in the
    // same order to be comparable.
    NHelper::SeedRandomInt(99);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(NHelper::RandomInt(0, 1000000), first[i]);
}

} // namespace
