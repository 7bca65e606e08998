/*
 * Builds, copies, compares, reads and writes script variables, and decides which names they may
 * take. The constructors shown leave a token in place, yet value is a public pointer, so each
 * read, write, copy and comparison tests it before use. A failed test is reported through
 * ReportVarCheck and then answered with a fallback result. Name checking also consults a
 * replaceable object-type test held in one static.
 */
#include "vars/VNVar.h"

#include <unordered_set>

#include "foundation/Log.h"
#include "foundation/Helper.h"

namespace kmr {

namespace {

// Reports under the function names scripts' failure reports have always shown.
void ReportVarCheck(const char* condition, int line, const char* function) {
    // The line comes from the caller because __LINE__ written here would name this helper for
    // every failure.
    ReportFailedCheck(condition, __FILE__, line, function, std::string());
    detail::BreakIfDebugging();
}

// The static is built on first call, so a test can be installed even during static initialization.
// Until then it is an empty function, which IsValidVarName skips.
ObjTypeNameTest& ObjTypeTest() {
    static ObjTypeNameTest test;
    return test;
}

} // namespace

std::wstring GetVNVarRangeString(VNVarRange range) {
    // CreateFromData casts a saved byte straight to the enum when no restore is active, so a value
    // such as 9 can match no case and drop out of the switch.
    switch (range) {
    case VNVarRange::TEMP_LOCAL: return L"TEMP_LOCAL";
    case VNVarRange::TEMP_GLOBAL: return L"TEMP_GLOBAL";
    case VNVarRange::DATA: return L"DATA";
    case VNVarRange::GLOBAL: return L"GLOBAL";
    case VNVarRange::SYSTEM: return L"SYSTEM";
    case VNVarRange::SYSTEM_NON_MODIFIABLE: return L"SYSTEM_NON_MODIFIABLE";
    }
    ReportVarCheck("false", __LINE__, "GetVNVarRangeString");
    return L"undefined";
}

VNVar::VNVar() : value(std::make_shared<Calc::Token>()) {}

VNVar::VNVar(bool b, VNVarRange range) : range(range), value(std::make_shared<Calc::Token>(b)) {}

VNVar::VNVar(float f, VNVarRange range)
    : range(range), value(std::make_shared<Calc::Token>(static_cast<double>(f))) {}

VNVar::VNVar(const std::wstring& text, VNVarRange range)
    : range(range), value(Calc::Token::MakeString(text)) {}

VNVar::VNVar(const VNVar& other) : range(other.range) {
    if (!other.value) {
        ReportVarCheck("other.value", __LINE__, "VNVar");
        value = std::make_shared<Calc::Token>();
        return;
    }
    value = other.value->Clone();
    created_at = other.created_at;
}

VNVar& VNVar::operator=(const VNVar& other) {
    if (this == &other) return *this;
    range = other.range;
    if (!other.value) {
        ReportVarCheck("other.value", __LINE__, "operator =");
        return *this;
    }
    value = other.value->Clone();
    created_at = other.created_at;
    return *this;
}

bool VNVar::operator==(const VNVar& other) const {
    if (!(value && other.value)) {
        ReportVarCheck("value && other.value", __LINE__, "operator ==");
        return false;
    }
    // created_at takes no part: equal values created in different places match, while the same
    // value under DATA and GLOBAL does not.
    return range == other.range && value->Equals(*other.value);
}

double VNVar::GetNumber() const {
    if (!(value && value->IsNumber())) {
        ReportVarCheck("value && value->IsNumber()", __LINE__, "GetNumber");
        return 0.0;
    }
    return value->number;
}

bool VNVar::GetBool() const {
    if (!(value && (value->type == Calc::TokenType::BTRUE || value->type == Calc::TokenType::BFALSE))) {
        ReportVarCheck("value && (value->type == Calc::TokenType::BTRUE || value->type == Calc::TokenType::BFALSE)",
                       __LINE__, "GetBool");
        return false;
    }
    // The truth value is carried by the token's type, not by its number.
    return value->type == Calc::TokenType::BTRUE;
}

std::wstring VNVar::GetString() const {
    if (!value) {
        ReportVarCheck("value", __LINE__, "GetString");
        return std::wstring();
    }
    return value->ToString();
}

bool VNVar::SetFromBool(bool b) {
    if (!(value && (value->type == Calc::TokenType::BTRUE || value->type == Calc::TokenType::BFALSE))) {
        ReportVarCheck("value && (value->type == Calc::TokenType::BTRUE || value->type == Calc::TokenType::BFALSE)",
                       __LINE__, "SetFromBool");
        return false;
    }
    // A new token replaces the old one instead of changing it, so another holder of the old
    // pointer keeps the earlier value.
    value = std::make_shared<Calc::Token>(b);
    return true;
}

bool VNVar::SetFromNum(float f) {
    if (!(value && value->IsNumber())) {
        ReportVarCheck("value && value->IsNumber()", __LINE__, "SetFromNum");
        return false;
    }
    // Only being a number is required, so an INTEGER 2 given 2.5f becomes a FLOAT. Widening keeps
    // the float's rounding: 0.1f is stored as about 0.100000001.
    value = std::make_shared<Calc::Token>(static_cast<double>(f));
    return true;
}

bool VNVar::SetFromString(const std::wstring& text) {
    if (!(value && value->type == Calc::TokenType::STRING)) {
        ReportVarCheck("value && value->type == Calc::TokenType::STRING", __LINE__, "SetFromString");
        return false;
    }
    value = Calc::Token::MakeString(text);
    return true;
}

// Replaces any earlier test; an empty function turns the object-type check off.
void SetObjTypeNameTest(ObjTypeNameTest test) { ObjTypeTest() = std::move(test); }

bool IsValidVarName(const std::wstring& name) {
    if (name.empty()) return false;
    if (const ObjTypeNameTest& isObjType = ObjTypeTest(); isObjType && isObjType(name)) return false;
    // Only the first character matters here: "2x" is refused, while "x2" passes this check.
    if (NHelper::IsNumberString(name.substr(0, 1))) return false;
    if (name == L"true" || name == L"false") return false; // the truth-value words
    static const std::unordered_set<wchar_t> forbidden{L'.', L'/', L'*', L'&'};
    for (wchar_t c : name) {
        if (forbidden.count(c) || NHelper::IsBlankChar(c)) return false;
    }
    return true;
}

} // namespace kmr
