/*
 * Runs four number parsers, a float and a double version of both the library route and the
 * fallback, over one table and compares result code, end position, value and sign. CheckParser is
 * instantiated for a width and handed one parser, so each row is judged the same way four times.
 * Infinity and NaN texts have no fixed expectation here: a second test only requires the two
 * double parsers to give the same answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

#include "foundation/FloatParse.h"

using NHelper::FloatParseResult;

namespace {

struct FloatCase {
    const char* text;
    std::errc ec;
    // Checked for out-of-range input too: 1e999 overflows, yet all 5 characters count as read. For
    // invalid input the end must be the start itself.
    std::size_t consumed; // characters read
    double value;         // when ec is success
    // Kept apart from value because -0.0 == 0.0 is true, so comparing values alone would accept a
    // lost minus sign.
    bool negative = false;
};

// The same table for the library's parser and the stand-in, for both widths: the two must agree
// wherever the browser build uses the stand-in.
const FloatCase kFloatCases[] = {
    {"1.5", std::errc(), 3, 1.5},
    {"+2", std::errc::invalid_argument, 0, 0},
    {"-0", std::errc(), 2, 0.0, true},
    {"1e3", std::errc(), 3, 1000.0},
    {"1e999", std::errc::result_out_of_range, 5, 0},
    {"abc", std::errc::invalid_argument, 0, 0},
    {"", std::errc::invalid_argument, 0, 0},
    {"3.5x", std::errc(), 3, 3.5},
    {" 1", std::errc::invalid_argument, 0, 0},
    {"0x10", std::errc(), 1, 0.0},
    {".25", std::errc(), 3, 0.25},
    {"7.", std::errc(), 2, 7.0},
    {"2e", std::errc(), 1, 2.0},
    {"2e+x", std::errc(), 1, 2.0},
    {"-12.5e-1", std::errc(), 8, -1.25, true},
    {".", std::errc::invalid_argument, 0, 0},
    {"-", std::errc::invalid_argument, 0, 0},
};

template <typename T>
void CheckParser(FloatParseResult (*parse)(const char*, const char*, T&), const char* parserName) {
    for (const FloatCase& c : kFloatCases) {
        SCOPED_TRACE(std::string(parserName) + " '" + c.text + "'");
        const char* first = c.text;
        const char* last = c.text + std::strlen(c.text);
        // No row expects 42, so an untouched value cannot be mistaken for a parsed one.
        T value = T(42);
        const FloatParseResult result = parse(first, last, value);
        EXPECT_EQ(result.ec, c.ec);
        if (c.ec == std::errc::invalid_argument) {
            EXPECT_EQ(result.end, first);
        } else {
            EXPECT_EQ(result.end, first + c.consumed);
        }
        if (c.ec == std::errc()) {
            // Exact equality works for float as well, since every value in the table is a short
            // binary fraction.
            EXPECT_EQ(value, static_cast<T>(c.value));
            EXPECT_EQ(std::signbit(value), c.negative);
        } else {
            EXPECT_EQ(value, T(42)) << "a failed parse leaves the value alone";
        }
    }
}

} // namespace

TEST(FloatParseTest, LibraryAndFallbackAgreeOnEveryCase) {
    CheckParser<float>(&NHelper::ParseFloat, "ParseFloat");
    CheckParser<double>(&NHelper::ParseDouble, "ParseDouble");
    CheckParser<float>(&NHelper::detail::ParseFloatFallback, "ParseFloatFallback");
    CheckParser<double>(&NHelper::detail::ParseDoubleFallback, "ParseDoubleFallback");
}

TEST(FloatParseTest, FallbackReadsInfinityAndNanAsTheLibraryDoes) {
    // "infinit" breaks off inside the long spelling, so the parsers must also agree on where
    // reading stops.
    const char* texts[] = {"inf", "-Infinity", "nan", "NaN(123)x", "infinit"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const char* last = text + std::strlen(text);
        double library = 0;
        double fallback = 0;
        const FloatParseResult a = NHelper::ParseDouble(text, last, library);
        const FloatParseResult b = NHelper::detail::ParseDoubleFallback(text, last, fallback);
        EXPECT_EQ(a.ec, b.ec);
        EXPECT_EQ(a.end, b.end);
        // NaN is unequal even to itself, so the kind is compared first and the value only for the
        // rest.
        EXPECT_EQ(std::isnan(library), std::isnan(fallback));
        if (!std::isnan(library)) {
            EXPECT_EQ(library, fallback);
        }
    }
}
