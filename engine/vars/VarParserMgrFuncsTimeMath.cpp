// Built-in functions for the time of day, random numbers, rounding and mathematics.

#include <cmath>

#include "foundation/Helper.h"
#include "vars/BuiltinSources.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

namespace kmr {

using Calc::Token;
using Calc::TokenList;
using Calc::TokenPtr;
using Calc::TokenType;

namespace {

// Shared with the transform component, which stores z times 100; kept single precision so the
// conversion back gives exactly what a reader of the stored value gets.
constexpr float kScriptZToStoredZ = 100.0f;
// As a float this is about 0.0099999998, and widening it to double keeps that difference: z_to_r
// of 300 gives about 2.99999993, not exactly 3.
constexpr float kStoredZToScriptZ = 0.01f;

// The arc cosine of -1 is pi, here at double precision.
double Pi() { return std::acos(-1.0); }

TokenPtr Float(double x) { return std::make_shared<Token>(TokenType::FLOAT, x); }

// One number argument through f to a FLOAT.
template <class F>
TokenPtr UnaryFloat(const TokenList& args, Calc::VarParser& parser, F f) {
    // The count is tested first, so args[0] is not touched when the list is empty.
    if (args.size() != 1 || !args[0]->IsNumber()) return parser.InvalidInput();
    return Float(f(args[0]->number));
}

// All arguments are checked before any is compared, so one non-number fails the whole call
// wherever it stands. At least one argument is required, which lets the search start from args[0].
TokenPtr MinMax(const TokenList& args, Calc::VarParser& parser, bool wantMin) {
    if (args.empty()) return parser.InvalidInput();
    for (const auto& a : args) {
        if (!a->IsNumber()) return parser.InvalidInput();
    }
    double kept = args[0]->number;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const double x = args[i]->number;
        // The comparison is strict, so a tie keeps the earlier value. For 3, 1, 2 with wantMin,
        // kept goes 3, 1, 1.
        if (wantMin ? x < kept : x > kept) kept = x;
    }
    // No type is named here, unlike in Float, so the constructor that takes a number alone settles
    // the token's type.
    return std::make_shared<Token>(kept);
}

} // namespace

TokenPtr process_kmTimeNow(const TokenList& args, Calc::VarParser& parser) {
    // The type test matters because the format is taken from the literal, not from the number.
    if (args.size() != 1 || args[0]->type != TokenType::STRING) return parser.InvalidInput();
    const std::wstring format = NHelper::StripQuotes(args[0]->literal);
    const auto now = builtin_sources::Now();
    const std::string& zone = builtin_sources::TimeZoneName();
    // An empty zone name selects local time; otherwise the same instant is written out for the
    // named zone.
    const std::wstring text = zone.empty() ? NHelper::FormatLocalTime(format, now)
                                           : NHelper::detail::FormatTimeInZone(format, now, zone);
    return Token::MakeString(text);
}

// Types are checked before the count. A non-number is invalid input at any count, while numbers in
// the wrong quantity, or no arguments at all, give a default-made token and report nothing here.
TokenPtr process_kmRandom(const TokenList& args, Calc::VarParser& parser) {
    for (const auto& a : args) {
        if (!a->IsNumber()) return parser.InvalidInput();
    }
    if (args.size() != 2) return std::make_shared<Token>();
    // Both bounds become int before the draw, so a fraction never reaches RandomInt. They are
    // passed on in the order given and are not sorted here.
    const int a = Calc::TruncateToInt32(args[0]->number);
    const int b = Calc::TruncateToInt32(args[1]->number);
    return std::make_shared<Token>(TokenType::INTEGER, static_cast<double>(NHelper::RandomInt(a, b)));
}

TokenPtr process_kmMin(const TokenList& args, Calc::VarParser& parser) { return MinMax(args, parser, true); }
TokenPtr process_kmMax(const TokenList& args, Calc::VarParser& parser) { return MinMax(args, parser, false); }

TokenPtr process_kmRoundToInteger(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 1 || !args[0]->IsNumber()) return parser.InvalidInput();
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The number is narrowed to float
    // first, so 2.49999999 becomes 2.5 and also gives 3.
    return std::make_shared<Token>(TokenType::INTEGER, static_cast<double>(std::round(static_cast<float>(args[0]->number))));
}

TokenPtr process_kmFloor(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 1 || !args[0]->IsNumber()) return parser.InvalidInput();
    // Rounds toward minus infinity, so -1.5 gives -2. The narrowing to float comes first here too:
    // 2.99999999 becomes 3 and stays 3.
    return std::make_shared<Token>(TokenType::INTEGER, static_cast<double>(std::floor(static_cast<float>(args[0]->number))));
}

void CVarParserMgr::RegisterTimeAndMathFunctions() {
    RegisterFunction(L"kmTimeNow", process_kmTimeNow);
    RegisterFunction(L"kmRandom", process_kmRandom);
    RegisterFunction(L"kmMin", process_kmMin);
    RegisterFunction(L"kmMax", process_kmMax);
    RegisterFunction(L"kmRoundToInteger", process_kmRoundToInteger);
    RegisterFunction(L"kmFloor", process_kmFloor);

    constexpr std::wstring_view math = L"kmMath";
    RegisterModuleFunction(math, L"pi", [](const TokenList& args, Calc::VarParser& parser) {
        if (!args.empty()) return parser.InvalidInput();
        return Float(Pi());
    });
    RegisterModuleFunction(math, L"deg", [](const TokenList& args, Calc::VarParser& parser) {
        // Dividing first makes the ratio exactly 1 when x is the value of pi above, so the result
        // is exactly 180.
        return UnaryFloat(args, parser, [](double x) { return (x / Pi()) * 180.0; });
    });
    RegisterModuleFunction(math, L"rad", [](const TokenList& args, Calc::VarParser& parser) {
        // The inverse of deg: 90 gives about 1.5708.
        return UnaryFloat(args, parser, [](double x) { return (Pi() * x) / 180.0; });
    });
    RegisterModuleFunction(math, L"r_to_z", [](const TokenList& args, Calc::VarParser& parser) {
        return UnaryFloat(args, parser, [](double x) { return static_cast<double>(kScriptZToStoredZ) * x; });
    });
    RegisterModuleFunction(math, L"z_to_r", [](const TokenList& args, Calc::VarParser& parser) {
        return UnaryFloat(args, parser, [](double x) { return static_cast<double>(kStoredZToScriptZ) * x; });
    });
    RegisterModuleFunction(math, L"abs", [](const TokenList& args, Calc::VarParser& parser) {
        if (args.size() != 1 || !args[0]->IsNumber()) return parser.InvalidInput();
        // Like MinMax, this leaves the token's type to the constructor and does not force FLOAT,
        // so it does not go through UnaryFloat.
        return TokenPtr(std::make_shared<Token>(std::fabs(args[0]->number)));
    });
    // The std functions are overloaded, so each is wrapped in a lambda without captures, which
    // converts to the one pointer type the table holds. Angles are in radians.
    const std::pair<const wchar_t*, double (*)(double)> unary[] = {
        {L"sin", [](double x) { return std::sin(x); }},   {L"cos", [](double x) { return std::cos(x); }},
        {L"tan", [](double x) { return std::tan(x); }},   {L"asin", [](double x) { return std::asin(x); }},
        {L"acos", [](double x) { return std::acos(x); }}, {L"atan", [](double x) { return std::atan(x); }},
    };
    for (const auto& [name, f] : unary) {
        // The pointer is copied into the closure, which therefore does not depend on the table, a
        // local that ends with this function.
        RegisterModuleFunction(math, name, [f = f](const TokenList& args, Calc::VarParser& parser) {
            return UnaryFloat(args, parser, f);
        });
    }
    RegisterModuleFunction(math, L"atan2", [](const TokenList& args, Calc::VarParser& parser) {
        if (args.size() != 2 || !args[0]->IsNumber() || !args[1]->IsNumber()) return parser.InvalidInput();
        // The y value comes first, as in std::atan2: 1 and -1 give about 2.356, three quarters of
        // pi.
        return Float(std::atan2(args[0]->number, args[1]->number));
    });
    RegisterModuleFunction(math, L"sqrt", [](const TokenList& args, Calc::VarParser& parser) {
        return UnaryFloat(args, parser, [](double x) { return std::sqrt(x); });
    });
}

} // namespace kmr
