/*
 * Checks the key, arithmetic, random and clock built-ins by evaluating script expressions and
 * looking at the kind, literal or number of the token that comes back. The fixture adds the input
 * manager and its look-up to the shared built-in fixture, so a key test sets a state in the
 * manager and then asks for it through an expression. Arguments that do not fit give an INVALID
 * token, mostly together with the "invalid input" error. The random seed, clock source and time
 * zone are set through free functions outside the fixture, so the clock test takes its own values
 * out again before it ends.
 */
#include <chrono>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <string>

#include "BuiltinTestFixture.h"
#include "input/InputMgr.h"

using Calc::Token;
using Calc::TokenPtr;
using Calc::TokenType;
using kmr::KeyState;

namespace {

// The real input manager, its key states set directly.
class KeyTimeMathTest : public kmr::test::BuiltinTest {
protected:
    void SetUp() override {
        BuiltinTest::SetUp();
        kmr::CInputMgr::CreateInstance();
        kmr::RegisterInputSeams();
    }
    void TearDown() override {
        // The input part goes down before the base fixture, which was there before it in SetUp.
        kmr::CInputMgr::DestroyInstance();
        kmr::RemoveInputSeams();
        BuiltinTest::TearDown();
    }
    // Writes through the reference that the manager hands out, so the next expression sees the
    // state without an input event.
    static void SetKey(const wchar_t* name, KeyState state) {
        kmr::CInputMgr::GetInstance().GetKmrKeyStateInfo(name).state = state;
    }
};

TEST_F(KeyTimeMathTest, KeyBuiltinsAnswerForEveryState) {
    struct Case {
        KeyState state;
        const wchar_t* free;
        const wchar_t* down;
        const wchar_t* pressed;
    };
    // The state pressed_start answers false to all three questions, so kmKeyPressed turns true
    // with the state pressed and not before. The states up and none both count as free.
    const Case cases[] = {
        {KeyState::down, L"false", L"true", L"false"},
        {KeyState::pressed_start, L"false", L"false", L"false"},
        {KeyState::pressed, L"false", L"false", L"true"},
        {KeyState::up, L"true", L"false", L"false"},
        {KeyState::none, L"true", L"false", L"false"},
    };
    for (const auto& c : cases) {
        SetKey(L"a", c.state);
        const int n = static_cast<int>(c.state);
        EXPECT_EQ(Eval(L"kmKeyFree(\"a\")")->literal, c.free) << n;
        EXPECT_EQ(Eval(L"kmKeyDown(\"a\")")->literal, c.down) << n;
        EXPECT_EQ(Eval(L"kmKeyPressed(\"a\")")->literal, c.pressed) << n;
    }
}

TEST_F(KeyTimeMathTest, UnknownKeyNamesAndNonStringsAreInvalidInput) {
    // With shift.l held down, an INVALID answer for "shift" shows that a shortened name is not
    // matched to the longer one.
    SetKey(L"shift.l", KeyState::down);
    for (const wchar_t* expression : {L"kmKeyDown(\"shift\")", L"kmKeyDown(1)", L"kmKeyFree()", L"kmKeyPressed(\"a\", \"b\")"}) {
        EXPECT_EQ(Eval(expression)->type, TokenType::INVALID) << expression;
        EXPECT_TRUE(HasError(L"invalid input")) << expression;
    }
    // Without an input manager the function names what is missing instead of the script, with the
    // look-up still registered (the core's start-up in tool mode) and with none.
    kmr::CInputMgr::DestroyInstance();
    EXPECT_EQ(Eval(L"kmKeyDown(\"shift.l\")")->type, TokenType::INVALID);
    EXPECT_TRUE(HasError(L"kmKeyDown is not available in this build"));
    // TearDown makes this call and DestroyInstance a second time after this test, so both have to
    // bear being called when nothing is left.
    kmr::RemoveInputSeams();
    EXPECT_EQ(Eval(L"kmKeyFree(\"a\")")->type, TokenType::INVALID);
    EXPECT_TRUE(HasError(L"kmKeyFree is not available in this build"));
}

// The value is a double for INTEGER results as well, so one table can hold both kinds.
struct MathCase {
    const wchar_t* expression;
    TokenType type;
    double value; // NAN: the result must be NaN
};

TEST_F(KeyTimeMathTest, MathFunctionsGiveTheirKindAndValue) {
    const double pi = std::numbers::pi;
    // kmMin and kmMax hand back the chosen argument in its own kind: kmMax(1.5, 2) is INTEGER 2,
    // kmMin(2.5) stays FLOAT. Halves round away from zero, so -2.5 gives -3. Numbers go through
    // single precision: 16777217 is 2^24 + 1 and lands on 16777216, and 3.99999999 is already 4
    // before kmFloor sees it. For the same reason z_to_r(100) comes out just below 1 and does not
    // exactly undo r_to_z(1).
    const MathCase cases[] = {
        {L"kmMin(3)", TokenType::INTEGER, 3},
        {L"kmMin(2.5)", TokenType::FLOAT, 2.5},
        {L"kmMin(4, 2, 3)", TokenType::INTEGER, 2},
        {L"kmMax(1.5, 2)", TokenType::INTEGER, 2},
        {L"kmMax(-1, -1.5)", TokenType::INTEGER, -1},
        {L"kmRoundToInteger(2.5)", TokenType::INTEGER, 3},
        {L"kmRoundToInteger(-2.5)", TokenType::INTEGER, -3},
        {L"kmRoundToInteger(16777217)", TokenType::INTEGER, 16777216},
        {L"kmFloor(-0.5)", TokenType::INTEGER, -1},
        {L"kmFloor(3.99999999)", TokenType::INTEGER, 4},
        {L"kmMath::pi()", TokenType::FLOAT, pi},
        {L"kmMath::deg(kmMath::pi())", TokenType::FLOAT, 180},
        {L"kmMath::rad(180)", TokenType::FLOAT, pi},
        {L"kmMath::r_to_z(1)", TokenType::FLOAT, 100},
        {L"kmMath::z_to_r(100)", TokenType::FLOAT, 0.9999999776482582},
        {L"kmMath::abs(-3)", TokenType::INTEGER, 3},
        {L"kmMath::abs(-2.5)", TokenType::FLOAT, 2.5},
        {L"kmMath::sin(0)", TokenType::FLOAT, 0},
        {L"kmMath::cos(0)", TokenType::FLOAT, 1},
        {L"kmMath::tan(0)", TokenType::FLOAT, 0},
        {L"kmMath::asin(1)", TokenType::FLOAT, pi / 2},
        {L"kmMath::acos(1)", TokenType::FLOAT, 0},
        {L"kmMath::atan(1)", TokenType::FLOAT, pi / 4},
        {L"kmMath::atan2(1, 0)", TokenType::FLOAT, pi / 2},
        {L"kmMath::sqrt(9)", TokenType::FLOAT, 3},
        {L"kmMath::sqrt(-1)", TokenType::FLOAT, NAN},
        {L"kmMath::asin(2)", TokenType::FLOAT, NAN},
        {L"kmMath::acos(-2)", TokenType::FLOAT, NAN},
    };
    for (const auto& c : cases) {
        const TokenPtr t = Eval(c.expression);
        ASSERT_EQ(t->type, c.type) << c.expression;
        // NaN differs from every number including itself, so EXPECT_NEAR could not pass for these
        // cases.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(t->number)) << c.expression;
        } else {
            EXPECT_NEAR(t->number, c.value, 1e-12) << c.expression;
        }
    }
    EXPECT_TRUE(Errors().empty()); // NaN is a value, not an error
}

TEST_F(KeyTimeMathTest, MisfitsAreInvalidInput) {
    // kmFloor("1") shows that a string of digits is not converted. kmRandom(1, "a") has the right
    // number of arguments and fails for their kind, which is reported here; a wrong number of
    // arguments to kmRandom ends differently, as the next test shows.
    const wchar_t* misfits[] = {L"kmMin()", L"kmMax()", L"kmMin(1, \"a\")", L"kmMath::pi(1)", L"kmMath::sin()",
                                L"kmMath::atan2(1)", L"kmRoundToInteger(1, 2)", L"kmFloor(\"1\")",
                                L"kmRandom(1, \"a\")", L"kmTimeNow(1)"};
    for (const wchar_t* expression : misfits) {
        EXPECT_EQ(Eval(expression)->type, TokenType::INVALID) << expression;
        EXPECT_TRUE(HasError(L"invalid input")) << expression;
    }
}

TEST_F(KeyTimeMathTest, RandomDrawsBetweenTheBoundsAndFollowsTheSeed) {
    struct Case {
        const wchar_t* expression;
        int lo;
        int hi;
    };
    // Bounds may come in either order, and fractions are cut off: 1.9 and 4.9 draw from 1 to 4.
    const Case cases[] = {{L"kmRandom(5, 1)", 1, 5}, {L"kmRandom(3, 3)", 3, 3}, {L"kmRandom(1.9, 4.9)", 1, 4}};
    for (const auto& c : cases) {
        std::set<int> seen;
        // Both bounds must turn up for the checks below. With five equally likely values, the
        // chance that 300 draws miss a given one is (4/5)^300, about 1e-29.
        for (int i = 0; i < 300; ++i) {
            const TokenPtr t = Eval(c.expression);
            ASSERT_EQ(t->type, TokenType::INTEGER) << c.expression;
            seen.insert(t->GetInteger());
        }
        // The set is sorted, so its first and last elements show that both bounds are reached and
        // that no draw falls outside them.
        EXPECT_EQ(*seen.begin(), c.lo) << c.expression;
        EXPECT_EQ(*seen.rbegin(), c.hi) << c.expression;
    }
    // Seeding again with the same number must repeat the first draw. The same expression is used
    // both times, since other bounds could map the same random number to another result.
    NHelper::SeedRandomInt(7);
    const int first = Eval(L"kmRandom(0, 1000)")->GetInteger();
    NHelper::SeedRandomInt(7);
    EXPECT_EQ(Eval(L"kmRandom(0, 1000)")->GetInteger(), first);

    for (const wchar_t* expression : {L"kmRandom()", L"kmRandom(1)", L"kmRandom(1, 2, 3)"}) {
        EXPECT_EQ(Eval(expression)->type, TokenType::INVALID) << expression; // UNDEFINED fails the expression
        EXPECT_FALSE(HasError(L"invalid input")) << expression;
    }
}

TEST_F(KeyTimeMathTest, TimeNowFormatsTheInjectedClockInTheInjectedZone) {
    // 2021-03-04 05:06:07 UTC
    kmr::SetTimeNowSource([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1614834367)); });
    kmr::SetTimeZoneName("UTC");
    EXPECT_EQ(Eval(L"kmTimeNow(\"%Y-%m-%d %H:%M:%S\")")->literal, L"\"2021-03-04 05:06:07\"");
    // Tokyo is nine hours ahead of UTC, so 05 becomes 14. The clock source stays the same, which
    // shows that the zone is applied when the text is formatted.
    kmr::SetTimeZoneName("Asia/Tokyo");
    EXPECT_EQ(Eval(L"kmTimeNow(\"%H\")")->literal, L"\"14\"");
    // Empty values take the injected zone and clock out again. No fixed time is set from here on,
    // so the year is checked for its four characters and not for its value.
    kmr::SetTimeZoneName({});
    kmr::SetTimeNowSource({});
    const TokenPtr year = Eval(L"kmTimeNow(\"%Y\")");
    ASSERT_EQ(year->type, TokenType::STRING);
    EXPECT_EQ(year->ToString().size(), 4u);
}

} // namespace
