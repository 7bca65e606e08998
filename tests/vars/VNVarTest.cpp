/*
 * Tests the script variable, a token value together with its range and the place where it was
 * created. The tests follow it from construction, which picks the token type from the argument,
 * through typed writes that refuse another kind, to copies that own their containers. The last two
 * cover the free functions for range names and for the check of variable names; that check
 * consults a replaceable test for reserved type names, which is shared state and has to be reset
 * after use.
 */
#include <gtest/gtest.h>

#include "foundation/Helper.h"
#include "vars/VNVar.h"

using Calc::TokenType;
using kmr::VNVar;
using kmr::VNVarRange;

namespace {

TEST(VNVarTest, ConstructionPicksTheValueKind) {
    struct Case {
        const char* what;
        VNVar var;
        TokenType type;
        double number;
        const wchar_t* text;
    };
    // A whole float becomes an INTEGER token, so 100.0f reads "100" while 0.5f reads "0.500000".
    // The text row also guards the overloads: C++ prefers turning a pointer into bool over
    // building a wstring, so a wide literal without a fitting constructor would silently become
    // true. The value 0.1f is expected as a widened float, because it is not equal to the double
    // 0.1.
    const Case cases[] = {
        {"default", VNVar(), TokenType::UNDEFINED, 0, L"undefined"},
        {"whole float", VNVar(100.0f, VNVarRange::DATA), TokenType::INTEGER, 100, L"100"},
        {"half", VNVar(0.5f, VNVarRange::DATA), TokenType::FLOAT, 0.5, L"0.500000"},
        {"single precision", VNVar(0.1f, VNVarRange::DATA), TokenType::FLOAT, static_cast<double>(0.1f), L"0.100000"},
        {"bool", VNVar(true, VNVarRange::GLOBAL), TokenType::BTRUE, 0, L"true"},
        {"text", VNVar(L"ab", VNVarRange::TEMP_GLOBAL), TokenType::STRING, 0, L"ab"},
        {"float 2.5", VNVar(2.5f, VNVarRange::DATA), TokenType::FLOAT, 2.5, L"2.500000"},
        {"int 3", VNVar(3.0f, VNVarRange::DATA), TokenType::INTEGER, 3, L"3"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.var.value) << c.what;
        EXPECT_EQ(c.var.value->type, c.type) << c.what;
        // GetNumber gives 0 for other kinds, so only number rows compare it.
        if (c.var.value->IsNumber()) {
            EXPECT_EQ(c.var.GetNumber(), c.number) << c.what;
        }
        EXPECT_EQ(c.var.GetString(), c.text) << c.what;
        EXPECT_TRUE(c.var.created_at.empty()) << c.what;
    }
    EXPECT_EQ(VNVar().range, VNVarRange::TEMP_LOCAL);
    EXPECT_EQ(VNVar(L"x", VNVarRange::SYSTEM).range, VNVarRange::SYSTEM);
}

// A write succeeds only if the variable already holds that kind, and a refused write returns false
// and leaves the value alone. Integer and float count as one kind: writing 2.0f over 1.5 succeeds
// and turns the token into an INTEGER. Range and place of creation stay as they were.
TEST(VNVarTest, TypedWritesKeepTheKind) {
    VNVar number(1.5f, VNVarRange::DATA);
    number.created_at = L"a.txt:3";
    EXPECT_TRUE(number.SetFromNum(2.0f));
    EXPECT_EQ(number.value->type, TokenType::INTEGER);
    EXPECT_EQ(number.GetNumber(), 2);
    EXPECT_EQ(number.range, VNVarRange::DATA);
    EXPECT_EQ(number.created_at, L"a.txt:3");
    EXPECT_FALSE(number.SetFromBool(true));
    EXPECT_FALSE(number.SetFromString(L"x"));
    EXPECT_FALSE(number.GetBool());
    EXPECT_EQ(number.GetNumber(), 2);

    VNVar text(L"a", VNVarRange::DATA);
    EXPECT_FALSE(text.SetFromNum(1.0f));
    EXPECT_EQ(text.GetString(), L"a");
    EXPECT_TRUE(text.SetFromString(L"b c"));
    EXPECT_EQ(text.value->literal, L"\"b c\"");
    EXPECT_EQ(text.GetNumber(), 0);

    VNVar flag(false, VNVarRange::DATA);
    EXPECT_TRUE(flag.SetFromBool(true));
    EXPECT_TRUE(flag.GetBool());
    EXPECT_FALSE(flag.SetFromString(L"x"));
    EXPECT_TRUE(flag.GetBool());
}

TEST(VNVarTest, CopiesNeverShareAContainer) {
    auto list = std::make_shared<Calc::ListToken>();
    list->list.push_back(std::make_shared<Calc::Token>(1.0));
    VNVar original;
    original.range = VNVarRange::DATA;
    original.value = list;
    original.created_at = L"s.txt:1";

    VNVar copied(original);
    VNVar assigned;
    assigned = original;
    // Both ways of copying go through the same checks. The second pass also shows that the changes
    // made to the first copy did not reach the original, as the comparison would fail otherwise.
    for (VNVar* var : {&copied, &assigned}) {
        EXPECT_EQ(var->range, VNVarRange::DATA);
        EXPECT_EQ(var->created_at, L"s.txt:1");
        EXPECT_TRUE(*var == original);
        auto& theirs = static_cast<Calc::ListToken&>(*var->value);
        // Appending would reveal a shared list, and writing to element 0 would reveal a copied
        // list whose elements are still shared.
        theirs.list.push_back(std::make_shared<Calc::Token>(2.0));
        theirs.list[0]->number = 9; // an element assignment, as a built-in would do in place
    }
    EXPECT_EQ(list->list.size(), 1u);
    EXPECT_EQ(list->list[0]->number, 1);
    EXPECT_FALSE(copied == original);

    VNVar other(1.0f, VNVarRange::DATA);
    // The value is the same, so only the range makes the two differ.
    VNVar sameValueOtherRange(1.0f, VNVarRange::GLOBAL);
    EXPECT_FALSE(other == sameValueOtherRange);
}

TEST(VNVarTest, RangeNames) {
    struct Case {
        int range;
        const wchar_t* name;
    };
    const Case cases[] = {{0, L"TEMP_LOCAL"}, {1, L"TEMP_GLOBAL"}, {2, L"DATA"}, {3, L"GLOBAL"},
                          {4, L"SYSTEM"}, {5, L"SYSTEM_NON_MODIFIABLE"}, {6, L"undefined"}, {-1, L"undefined"}};
    for (const Case& c : cases) {
        EXPECT_EQ(kmr::GetVNVarRangeString(static_cast<VNVarRange>(c.range)), c.name) << c.range;
    }
    EXPECT_EQ(VNVar(true, VNVarRange::GLOBAL).RangeStr(), L"GLOBAL");
}

TEST(VNVarTest, ValidVariableNames) {
    // The parser of names asks this callback which names are taken by object types; two are enough
    // to show that only the exact name is refused, since "images" passes.
    kmr::SetObjTypeNameTest([](const std::wstring& name) { return name == L"image" || name == L"camera"; });
    struct Case {
        const wchar_t* name;
        bool valid;
    };
    const Case cases[] = {
        {L"", false},         {L"5abc", false},   {L"a.b", false},   {L"a/b", false},
        {L"a*b", false},      {L"a&b", false},    {L"a b", false},   {L"a\tb", false},
        {L"true", false},     {L"false", false},  {L"undefined", true}, {L"_x", true},
        {L"score2", true},    {L"-x", true},      {L"image", false}, {L"camera", false},
        {L"images", true},    {L"a:b", true},     {L"名前", true},
    };
    for (const Case& c : cases) EXPECT_EQ(kmr::IsValidVarName(c.name), c.valid) << NHelper::WStringToUtf8(c.name);
    // The callback is global to the process, so leaving it set would make "image" and "camera"
    // invalid for tests that run later. The check below confirms that without a callback they are
    // ordinary names.
    kmr::SetObjTypeNameTest(nullptr);
    EXPECT_TRUE(kmr::IsValidVarName(L"image"));
}

} // namespace
