/*
 * Evaluates script expressions as text and compares the list and hash map functions' results, side
 * effects and error messages with expected values. A fixture puts fresh global variables into
 * `vars`. A test then runs `Eval`, turns the returned token into text with `Show`, and where it
 * matters reads the variable back and asks `HasError` for a message. The plain calls sit in one
 * table, while copying, shuffling, JSON loading and the element bound have their own tests. The
 * shuffle seed and the element bound are set through functions outside the fixture, so a test that
 * depends on one sets it first.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "BuiltinTestFixture.h"
#include "vars/ContainerBound.h"

using Calc::HashMapToken;
using Calc::ListToken;
using Calc::Token;
using Calc::TokenPtr;
using Calc::TokenType;

namespace {

// A value as short text: lists in brackets, maps in braces with sorted keys, strings quoted,
// floats with six decimals, "invalid" for a failed expression.
std::wstring Show(const TokenPtr& t) {
    // A null pointer gets its own text, so a missing token fails a comparison readably instead of
    // crashing the test.
    if (!t) return L"<null>";
    if (t->type == TokenType::LIST) {
        std::wstring s = L"[";
        // The text starts as "[", so a size above 1 means an element is already there and a comma
        // is due: 1 and 2 give "[1,2]". The recursion handles nested containers, and the type test
        // above is what makes the downcast valid.
        for (const auto& e : static_cast<const ListToken&>(*t).list) s += (s.size() > 1 ? L"," : L"") + Show(e);
        return s + L"]";
    }
    if (t->type == TokenType::HASH_MAP) {
        std::vector<std::wstring> items;
        for (const auto& [k, v] : static_cast<const HashMapToken&>(*t).map) items.push_back(k + L":" + Show(v));
        // Sorting makes the text independent of the order in which the map iterates. Whole entries
        // are compared, not bare keys, so keys `a` and `a1` come out as "a1:" before "a:", because
        // '1' sorts before ':'.
        std::sort(items.begin(), items.end());
        std::wstring s = L"{";
        for (const auto& i : items) s += (s.size() > 1 ? L"," : L"") + i;
        return s + L"}";
    }
    return t->ToStringQuoted();
}

TokenPtr Int(int x) { return std::make_shared<Token>(TokenType::INTEGER, x); }
TokenPtr StrOf(const std::wstring& s) { return Token::MakeString(s); }
// Stores the given pointers without copying the tokens, so one token passed to two containers
// would be shared by both.
TokenPtr ListOf(std::initializer_list<TokenPtr> items) {
    auto l = std::make_shared<ListToken>();
    for (const auto& i : items) l->list.push_back(i);
    return l;
}
TokenPtr Map(std::initializer_list<std::pair<const wchar_t*, TokenPtr>> items) {
    auto m = std::make_shared<HashMapToken>();
    // Assignment through the key means a repeated key keeps its last value.
    for (const auto& [k, v] : items) m->map[k] = v;
    return m;
}

class ContainerFunctionsTest : public kmr::test::BuiltinTest {
protected:
    // The base fixture is set up first, because `ResetVars` writes into the `vars` it provides.
    void SetUp() override {
        BuiltinTest::SetUp();
        ResetVars();
    }
    // Builds new tokens on each call, so a container changed by an earlier expression cannot leak
    // into the next. Only the names listed here are put back; a variable added by a single test
    // stays as that test left it. In `lm` the integer at index 0 is there to be skipped by the key
    // search, and the `id` values 2, "2" and 2 show that the first match wins and that an integer
    // does not match a string.
    void ResetVars() {
        Put(L"l3", ListOf({Int(1), Int(2), Int(3)}));
        Put(L"le", ListOf({}));
        Put(L"m", Map({{L"a", Int(1)}, {L"b", StrOf(L"x")}}));
        Put(L"me", Map({}));
        Put(L"lm", ListOf({Int(7), Map({{L"id", Int(2)}}), Map({{L"id", StrOf(L"2")}}), Map({{L"id", Int(2)}})}));
        Put(L"lempty", ListOf({ListOf({}), Map({}), std::make_shared<Token>()}));
        Put(L"s", StrOf(L"abc"));
        Put(L"n", Int(5));
    }
    void Put(const std::wstring& name, TokenPtr value) {
        kmr::VNVar var;
        var.range = kmr::VNVarRange::GLOBAL;
        var.value = std::move(value);
        vars[name] = var;
    }
};

// One expression per row; `after` is the shown value of the variable `var` afterwards (empty:
// not checked) and `error` a message the error list must hold (empty: none checked).
struct Case {
    const wchar_t* expression;
    const wchar_t* result;
    const wchar_t* var;
    // Rows for refused calls repeat the starting value here, which pins that a failed call leaves
    // its variable alone: `kmListPushAt(l3, 3, 9)` must still leave [1,2,3].
    const wchar_t* after;
    const wchar_t* error;
};

TEST_F(ContainerFunctionsTest, EachFunctionChangesOrAnswersAsCalled) {
    // Fractions are cut toward zero: 2.7 creates two elements, and -0.5 becomes index 0 and
    // removes the 1 from [1,2,3], while -1 is refused. Inserting needs the index of an existing
    // element, so index 3 of a three-element list fails and an empty list refuses even 0.
    // Appending `l3` to itself adds its three original elements once. `kmListIndexEmptyFirst`
    // answers 1 for `lempty`, so the empty list at index 0 does not count as empty but the empty
    // map after it does.
    const Case cases[] = {
        // kmCopyDeep
        {L"kmCopyDeep(l3, 9)", L"[1,2,3]", L"", L"", L""},
        {L"kmCopyDeep()", L"invalid", L"", L"", L"invalid input"},
        // kmCreateVarList
        {L"kmCreateVarList(0)", L"[]", L"", L"", L""},
        {L"kmCreateVarList(-1)", L"invalid", L"", L"", L"invalid input"},
        {L"kmCreateVarList(2.7)", L"[undefined,undefined]", L"", L"", L""},
        {L"kmCreateVarList(2, \"q\")", L"[\"q\",\"q\"]", L"", L"", L""},
        {L"kmCreateVarList(2, 1, 1)", L"[undefined,undefined]", L"", L"", L""},
        {L"kmCreateVarList(3, undefined)", L"invalid", L"", L"", L"invalid input"},
        {L"kmCreateVarList(\"3\")", L"invalid", L"", L"", L"invalid input"},
        // push and append
        {L"kmListPushFront(l3, 0)", L"[0,1,2,3]", L"l3", L"[0,1,2,3]", L""},
        {L"kmListPushBack(l3, \"z\")", L"[1,2,3,\"z\"]", L"l3", L"[1,2,3,\"z\"]", L""},
        {L"kmListPushBack(m, 1)", L"invalid", L"m", L"{a:1,b:\"x\"}", L"invalid input"},
        {L"kmListAppendBack(l3, l3)", L"[1,2,3,1,2,3]", L"l3", L"[1,2,3,1,2,3]", L""},
        {L"kmListAppendBack(l3, 1)", L"invalid", L"l3", L"[1,2,3]", L"invalid input"},
        // pops
        {L"kmListPopFront(l3)", L"[2,3]", L"l3", L"[2,3]", L""},
        {L"kmListPopFront(le)", L"invalid", L"", L"", L"list is empty"},
        {L"kmListPopBack(l3)", L"[1,2]", L"l3", L"[1,2]", L""},
        {L"kmListPopBack(le)", L"invalid", L"", L"", L"list is empty"},
        // indexed
        {L"kmListPushAt(l3, 1, 9)", L"[1,9,2,3]", L"l3", L"[1,9,2,3]", L""},
        {L"kmListPushAt(l3, 3, 9)", L"invalid", L"l3", L"[1,2,3]", L"index: '3' out of range: [0, 2]"},
        {L"kmListPushAt(le, 0, 9)", L"invalid", L"", L"", L"index: '0' out of range. list is empty"},
        {L"kmListPopAt(l3, 2)", L"[1,2]", L"l3", L"[1,2]", L""},
        {L"kmListPopAt(l3, -1)", L"invalid", L"l3", L"[1,2,3]", L"index: '-1' out of range: [0, 2]"},
        {L"kmListPopAt(l3, -0.5)", L"[2,3]", L"l3", L"[2,3]", L""},
        // searches
        {L"kmListIndexWithHashKeyValue(lm, \"id\", 2)", L"1", L"", L"", L""},
        {L"kmListIndexWithHashKeyValue(lm, \"id\", \"2\")", L"2", L"", L"", L""},
        {L"kmListIndexWithHashKeyValue(l3, \"id\", 2)", L"-1", L"", L"", L""},
        {L"kmListIndexWithHashKeyValue(lm, l3, 2)", L"invalid", L"", L"", L"invalid input"},
        {L"kmListIndexEmptyFirst(lempty)", L"1", L"", L"", L""},
        {L"kmListIndexEmptyFirst(l3)", L"-1", L"", L"", L""},
        // maps
        {L"kmCreateVarHashMap()", L"{}", L"", L"", L""},
        {L"kmCreateVarHashMap(1)", L"invalid", L"", L"", L"invalid input"},
        {L"kmHashMapHasKey(m, \"a\")", L"true", L"", L"", L""},
        {L"kmHashMapHasKey(m, \"zz\")", L"false", L"", L"", L""},
        {L"kmHashMapEraseKey(m, \"a\")", L"{b:\"x\"}", L"m", L"{b:\"x\"}", L""},
        {L"kmHashMapEraseKey(m, \"zz\")", L"invalid", L"m", L"{a:1,b:\"x\"}", L"hashmap does not contain key: 'zz'"},
        // sizes, clearing, emptiness
        {L"kmSize(l3)", L"3", L"", L"", L""},
        {L"kmSize(m)", L"2", L"", L"", L""},
        {L"kmSize(s)", L"3", L"", L"", L""},
        {L"kmSize(\"\")", L"0", L"", L"", L""},
        {L"kmSize(n)", L"invalid", L"", L"", L"invalid input"},
        {L"kmClear(l3)", L"[]", L"l3", L"[]", L""},
        {L"kmClear(m)", L"{}", L"m", L"{}", L""},
        {L"kmClear(n)", L"invalid", L"", L"", L"invalid token type: NUMBER (INTEGER)"},
        {L"kmIsEmpty(\"\")", L"true", L"", L"", L""},
        {L"kmIsEmpty(le)", L"true", L"", L"", L""},
        {L"kmIsEmpty(me)", L"true", L"", L"", L""},
        {L"kmIsEmpty(l3)", L"false", L"", L"", L""},
        {L"kmIsEmpty(n)", L"invalid", L"", L"", L"invalid input"},
        {L"kmShuffle(le)", L"[]", L"", L"", L""},
        {L"kmShuffle(n)", L"invalid", L"", L"", L"invalid input"},
    };
    for (const auto& c : cases) {
        // Many rows change their variable. Without the reset, `kmListPushFront(l3, 0)` would leave
        // [0,1,2,3] and the following push of "z" would no longer give [1,2,3,"z"].
        ResetVars();
        EXPECT_EQ(Show(Eval(c.expression)), c.result) << c.expression;
        // Tests the first character, so an empty name reads as the terminator and the lookup is
        // skipped.
        if (*c.var) {
            EXPECT_EQ(Show(vars[c.var].value), c.after) << c.expression;
        }
        if (*c.error) {
            EXPECT_TRUE(HasError(c.error)) << c.expression;
        }
    }
}

// `kmListPushBack(m, 1)` reports "invalid input" for a wrong argument; this function returns an
// invalid token without that message, and scripts see the difference only in the error list.
TEST_F(ContainerFunctionsTest, PopBackWithAWrongArgumentFailsWithoutAMessage) {
    EXPECT_EQ(Eval(L"kmListPopBack(n)")->type, TokenType::INVALID);
    EXPECT_FALSE(HasError(L"invalid input"));
}

TEST_F(ContainerFunctionsTest, StoredValuesAreCopiesTheArgumentCannotReach) {
    Eval(L"kmListPushBack(le, m)");
    Eval(L"kmHashMapEraseKey(m, \"a\")");
    // Had the list stored the map itself, the erase would show through and this would read
    // [{b:"x"}].
    EXPECT_EQ(Show(vars[L"le"].value), L"[{a:1,b:\"x\"}]");

    // Each filled element is its own copy.
    const TokenPtr lists = Eval(L"kmCreateVarList(3, l3)");
    // Stops the test on a mismatch, because the casts and `outer[0]` below rely on a list whose
    // first element is a list.
    ASSERT_EQ(Show(lists), L"[[1,2,3],[1,2,3],[1,2,3]]");
    auto& outer = static_cast<ListToken&>(*lists).list;
    // Changes one element directly, past the script functions; if the fill value were shared, all
    // three would turn empty.
    static_cast<ListToken&>(*outer[0]).list.clear();
    EXPECT_EQ(Show(lists), L"[[],[1,2,3],[1,2,3]]");
}

TEST_F(ContainerFunctionsTest, ShuffleKeepsTheElementsAndFollowsItsSeed) {
    Put(L"big", ListOf({Int(1), Int(2), Int(3), Int(4), Int(5), Int(6), Int(7), Int(8)}));
    kmr::SeedShuffleRandomEngine(42);
    const std::wstring first = Show(Eval(L"kmCopyDeep(kmShuffle(big))"));
    Put(L"big", ListOf({Int(1), Int(2), Int(3), Int(4), Int(5), Int(6), Int(7), Int(8)}));
    // The outcome depends on both the starting order and the engine state, so both are put back
    // before the second run. Only the equality of the two runs is checked, which keeps the test
    // free of any particular order.
    kmr::SeedShuffleRandomEngine(42);
    EXPECT_EQ(Show(Eval(L"kmShuffle(big)")), first);
    auto elements = static_cast<ListToken&>(*vars[L"big"].value).list;
    std::vector<int> numbers;
    for (const auto& e : elements) numbers.push_back(e->GetInteger());
    std::sort(numbers.begin(), numbers.end());
    // Comparing sorted values catches an element that was lost or doubled, whatever order the
    // shuffle chose.
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

struct JsonCase {
    const char* bytes;
    const wchar_t* result;
    const wchar_t* error;
};

TEST_F(ContainerFunctionsTest, JsonFilesBecomeNestedMaps) {
    const JsonCase cases[] = {
        {R"({"a": [1, 2.5, "x", true, null], "b": {}, "c": {"d": 1.0}})",
         L"{a:[1,2.500000,\"x\",true,undefined],b:{},c:{d:1.000000}}", L""},
        {R"({"k\u00e9y": "v"})", L"{k\u00e9y:\"v\"}", L""},
        {R"([1, 2])", L"invalid", L""},
        {"{\"a\": 1, // note\n}", L"invalid", L"invalid json. filepath: 'Scripts/t.json'"},
        {R"({"a": 1,})", L"invalid", L"invalid json. filepath: 'Scripts/t.json'"},
        {R"({"a": )", L"invalid", L"invalid json. filepath: 'Scripts/t.json'"},
    };
    for (const auto& c : cases) {
        // The same path is rewritten for each row, so a row passes only if the file's current
        // content is read.
        WriteDataFile("Scripts/t.json", c.bytes);
        const TokenPtr value = Eval(L"kmCreateVarHashMapFromJson(\"Scripts/t.json\")");
        EXPECT_EQ(Show(value), c.result) << c.bytes;
        if (*c.error) {
            EXPECT_TRUE(HasError(c.error)) << c.bytes;
        }
    }
    // The FLOAT of 1.0 stays a FLOAT.
    WriteDataFile("Scripts/t.json", R"({"d": 1.0})");
    const TokenPtr value = Eval(L"kmCreateVarHashMapFromJson(\"Scripts/t.json\")");
    // The cast below is valid only for a map, so any other type ends the test here.
    ASSERT_EQ(value->type, TokenType::HASH_MAP);
    EXPECT_EQ(static_cast<HashMapToken&>(*value).map[L"d"]->type, TokenType::FLOAT);
}

// Nested deeper than the reader allows: refused by name and line before anything recurses (a
// file 30,000 deep overflowed the stack).
TEST_F(ContainerFunctionsTest, DeepJsonIsRefusedWithItsLine) {
    // The newline puts the brackets on the second line, which is the line the message must name.
    std::string deep = "{\"a\":\n";
    for (int i = 0; i < 30000; ++i) deep += "[";
    for (int i = 0; i < 30000; ++i) deep += "]";
    deep += "}";
    WriteDataFile("Scripts/deep.json", deep);
    EXPECT_EQ(Eval(L"kmCreateVarHashMapFromJson(\"Scripts/deep.json\")")->type, TokenType::INVALID);
    EXPECT_TRUE(HasError(L"json nested deeper than 256 levels at line 2. filepath: 'Scripts/deep.json'"));
    // Brackets inside strings are text, and 200 levels are read.
    std::string fine = "{\"s\": \"" + std::string(1000, '[') + "\", \"a\": ";
    // The 1000 brackets in the string would pass the limit of 256 if they were counted. The real
    // depth is 201: the outer object and 200 arrays.
    for (int i = 0; i < 200; ++i) fine += "[";
    for (int i = 0; i < 200; ++i) fine += "]";
    fine += "}";
    WriteDataFile("Scripts/fine.json", fine);
    EXPECT_EQ(Eval(L"kmCreateVarHashMapFromJson(\"Scripts/fine.json\")")->type, TokenType::HASH_MAP);
}

// A list past the bound is refused before it is built ("kmCreateVarList(2000000000)" grew to 8 GB),
// nested elements counted, and lists that double themselves stop at it too.
TEST_F(ContainerFunctionsTest, ListsStopAtTheElementBound) {
    const std::wstring bound =
        L"the list would hold more than 1000 elements (setting MaxContainerElements of settings.xml)";
    // The bound outlives this test, so the default is restored at the end. The checks in between
    // are EXPECT and not ASSERT, because a failing ASSERT would return early and leave 1000 in
    // force for later tests.
    kmr::SetMaxContainerElements(1000);
    struct BoundCase { const wchar_t* expression; bool refused; };
    // Exactly 1000 elements are allowed: 999 plus one passes, 1000 plus one does not. Nested
    // elements count, so 200 copies of the three-element `l3` fit, but 400 copies hold at least
    // 1200 and are refused although the outer list has only 400. Appending 600 to 600 fails
    // although each list alone is within the bound.
    const BoundCase cases[] = {
        {L"kmCreateVarList(2000000000)", true},        {L"kmCreateVarList(1000)", false},
        {L"kmCreateVarList(1001)", true},              {L"kmCreateVarList(400, l3)", true},
        {L"kmCreateVarList(200, l3)", false},          {L"kmListPushBack(kmCreateVarList(1000), 1)", true},
        {L"kmListPushFront(kmCreateVarList(999), 1)", false},
        {L"kmListAppendBack(kmCreateVarList(600), kmCreateVarList(600))", true},
    };
    for (const auto& c : cases) {
        const TokenPtr value = Eval(c.expression);
        EXPECT_EQ(value->type == TokenType::INVALID, c.refused) << c.expression;
        // Also requires that the message is absent for accepted rows, so an error from an earlier
        // row must not linger.
        EXPECT_EQ(HasError(bound), c.refused) << c.expression;
    }
    Put(L"grow", ListOf({Int(1)}));
    // An accepted push puts a copy of the whole list inside itself, so the nested count at least
    // doubles: 1, 2, 4 and so on, past 1000 by the tenth round. The remaining rounds must go on
    // being refused, or the count would pass 2 to the power of 40.
    for (int i = 0; i < 40; ++i) Eval(L"kmListPushBack(grow, grow)");
    EXPECT_LE(static_cast<ListToken&>(*vars[L"grow"].value).list.size(), 1000u);
    EXPECT_TRUE(HasError(bound));
    // A JSON file builds one value per element too.
    std::string wide = "{\"a\": [0";
    for (int i = 1; i < 2000; ++i) wide += ",0";
    wide += "]}";
    WriteDataFile("Scripts/wide.json", wide);
    EXPECT_EQ(Eval(L"kmCreateVarHashMapFromJson(\"Scripts/wide.json\")")->type, TokenType::INVALID);
    EXPECT_TRUE(HasError(L"json holds more than 1000 values (setting MaxContainerElements of settings.xml). "
                         L"filepath: 'Scripts/wide.json'"));
    kmr::SetMaxContainerElements(kmr::kDefaultMaxContainerElements);
}

TEST_F(ContainerFunctionsTest, JsonPathsOutsideTheProjectOrMissingFilesAreRefused) {
    WriteDataFile("Scripts/t.json", R"({"a": 1})");
    // A missing file, a path climbing out with "..", an absolute path and a file not under
    // `Scripts` all get the same message, so a script cannot tell from it why a path was refused.
    const wchar_t* refused[] = {L"Scripts/missing.json", L"Scripts/../settings.xml", L"/etc/passwd",
                                L"settings.xml"};
    for (const wchar_t* path : refused) {
        const std::wstring expression = std::wstring(L"kmCreateVarHashMapFromJson(\"") + path + L"\")";
        EXPECT_EQ(Eval(expression)->type, TokenType::INVALID) << path;
        EXPECT_TRUE(HasError(std::wstring(L"failed to load: '") + path + L"'")) << path;
    }
    EXPECT_EQ(Eval(L"kmCreateVarHashMapFromJson(1)")->type, TokenType::INVALID);
    // After C++ unescaping the script holds a single backslash before the "t". It must act as a
    // folder separator and not form a tab.
    EXPECT_EQ(Show(Eval(L"kmCreateVarHashMapFromJson(\"Scripts\\t.json\")")), L"{a:1}");

    // Found beside the scripts whatever the letter case of the folders and the file.
    WriteDataFile("Scripts/Tables/Items.JSON", R"({"sword": 3})");
    EXPECT_EQ(Show(Eval(L"kmCreateVarHashMapFromJson(\"Scripts/tables/items.json\")")), L"{sword:3}");
    // A file in the read folder outside the data folder is not a script resource.
    WriteReadFile("Scripts/read.json", R"({"a": 1})");
    EXPECT_EQ(Eval(L"kmCreateVarHashMapFromJson(\"Scripts/read.json\")")->type, TokenType::INVALID);

    // Braces inside a computed path are data: they are neither expanded nor followed.
    WriteDataFile("Scripts/1t.json", R"({"a": 1})");
    // `Scripts/1t.json` exists, so expanding {{1}} to 1 would make the load succeed. The call must
    // fail and its message must show the braces unchanged.
    Put(L"p", StrOf(L"Scripts/{{1}}t.json"));
    EXPECT_EQ(Eval(L"kmCreateVarHashMapFromJson(p)")->type, TokenType::INVALID);
    EXPECT_TRUE(HasError(L"failed to load: 'Scripts/{{1}}t.json'"));
}

} // namespace
