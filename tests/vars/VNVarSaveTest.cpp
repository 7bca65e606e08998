/*
 * Checks how variables are written to XML and read back. SaveObjToData adds a vnvar element with
 * the name, the range and a nested value element, and CreateFromData rebuilds the variable from
 * such an element. The tests cover the full round trip, the exact text of numbers and containers,
 * the nesting limit, and input that is damaged or incomplete. A damaged structure gives the
 * default variable and a logged failed check, whereas a missing attribute is mostly filled in from
 * the value's type.
 */
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "support/LogCapture.h"
#include "vars/VNVar.h"

using Calc::TokenType;
using kmr::VNVar;
using kmr::VNVarRange;

namespace {

std::shared_ptr<Calc::Token> Num(double x) { return std::make_shared<Calc::Token>(x); }

// A list of the integer 1, the float 0.1, a string, a map holding true and a nested list.
std::shared_ptr<Calc::Token> NestedValue() {
    // The inner list holds -7 and an empty list, so an empty container is also written below the
    // top level.
    auto inner = std::make_shared<Calc::ListToken>();
    inner->list.push_back(Num(-7));
    inner->list.push_back(std::make_shared<Calc::ListToken>());
    auto map = std::make_shared<Calc::HashMapToken>();
    map->map[L"k"] = std::make_shared<Calc::Token>(true);
    map->map[L"list"] = inner;
    // An empty key is a legal key and has to come back as one; a pair whose name attribute is
    // missing is refused instead.
    map->map[L""] = Calc::Token::MakeString(L"empty key");
    auto list = std::make_shared<Calc::ListToken>();
    list->list.push_back(Num(1));
    list->list.push_back(Num(static_cast<double>(0.1)));
    // Quotes, markup characters and a letter outside ASCII have to survive both the XML escaping
    // and the conversion from wide text.
    list->list.push_back(Calc::Token::MakeString(L"a \"q\" <&> ü"));
    list->list.push_back(map);
    list->list.push_back(std::make_shared<Calc::HashMapToken>());
    return list;
}

// Saves the variable, prints the document to text, parses that text into a second document and
// loads the variable from there. Going through text catches what a copy of the node tree would
// hide, such as lost digits or wrong escaping.
VNVar RoundTrip(const VNVar& var, const std::wstring& name) {
    pugi::xml_document doc;
    pugi::xml_node parent = doc.append_child("Variables");
    // The function returns a value, so only EXPECT can be used here; the ASSERT macros need a
    // function that returns void.
    EXPECT_TRUE(var.SaveObjToData(parent, name));
    // Through text, as a save file goes.
    std::ostringstream out;
    doc.save(out);
    pugi::xml_document back;
    EXPECT_TRUE(back.load_string(out.str().c_str()));
    pugi::xml_node node = back.child("Variables").child("vnvar");
    // The name is checked on the node, because the variable that is returned does not carry it.
    EXPECT_EQ(std::string(node.attribute("name").value()), NHelper::WStringToUtf8(name));
    return VNVar::CreateFromData(node);
}

TEST(VNVarSaveTest, EveryRangeAndKindRoundTrips) {
    struct Case {
        const char* what;
        std::shared_ptr<Calc::Token> value;
    };
    // The tiny float guards against writing numbers the way ToString prints them: with six
    // decimals 1.25e-7 would be saved as 0.000000 and come back as zero. The negative integer is
    // one above the 32-bit minimum.
    const Case values[] = {
        {"integer", Num(3)},
        {"negative integer", Num(-2147483647)},
        {"float", Num(0.1)},
        {"tiny float", Num(1.25e-7)},
        {"string", Calc::Token::MakeString(L"ab")},
        {"true", std::make_shared<Calc::Token>(true)},
        {"false", std::make_shared<Calc::Token>(false)},
        {"undefined", std::make_shared<Calc::Token>()},
        {"blank", Calc::Token::InitBlank()},
        {"nested", NestedValue()},
    };
    // The numbers 0 to 5 are the six named ranges, TEMP_LOCAL to SYSTEM_NON_MODIFIABLE.
    for (int r = 0; r <= 5; ++r) {
        for (const Case& c : values) {
            VNVar var;
            var.range = static_cast<VNVarRange>(r);
            var.value = c.value;
            var.created_at = L"scripts/a.txt:12";
            const VNVar back = RoundTrip(var, L"name_" + std::to_wstring(r));
            EXPECT_EQ(back.range, var.range) << c.what << " range " << r;
            EXPECT_EQ(back.created_at, var.created_at) << c.what;
            // This stops the test before the pointer is followed in the checks below.
            ASSERT_TRUE(back.value) << c.what;
            EXPECT_TRUE(back.value->Equals(*c.value)) << c.what << " range " << r;
            EXPECT_EQ(back.value->literal, c.value->literal) << c.what;
        }
    }
}

TEST(VNVarSaveTest, WrittenFormOfNumbersAndContainers) {
    struct Case {
        double number;
        const char* text;
    };
    // Numbers are written with up to 17 significant digits, which is enough to give back exactly
    // the same double; that is why 0.1 appears as 0.10000000000000001. Whole numbers stay short,
    // so 3 is just "3".
    const Case cases[] = {{3, "3"}, {0.1, "0.10000000000000001"}, {1e20, "1e+20"}, {0.00001, "1.0000000000000001e-05"}};
    for (const Case& c : cases) {
        VNVar var;
        var.value = Num(c.number);
        pugi::xml_document doc;
        ASSERT_TRUE(var.SaveObjToData(doc, L"n"));
        pugi::xml_node value = doc.child("vnvar").child("value");
        EXPECT_STREQ(value.attribute("number").value(), c.text) << c.text;
        // pugixml gives an empty text for an absent attribute as well, so this holds whether the
        // literal is written empty or left out.
        EXPECT_STREQ(value.attribute("literal").value(), "");
    }

    // The second half saves a list of the integer 1 and a map in the GLOBAL range and walks down
    // the elements that result.
    VNVar var;
    var.range = VNVarRange::GLOBAL;
    auto list = std::make_shared<Calc::ListToken>();
    list->list.push_back(Num(1));
    auto map = std::make_shared<Calc::HashMapToken>();
    map->map[L"k"] = std::make_shared<Calc::Token>(true);
    list->list.push_back(map);
    var.value = list;
    pugi::xml_document doc;
    ASSERT_TRUE(var.SaveObjToData(doc, L"g"));
    pugi::xml_node node = doc.child("vnvar");
    // Attribute order is part of the format.
    EXPECT_STREQ(node.first_attribute().name(), "name");
    EXPECT_STREQ(node.first_attribute().next_attribute().name(), "range");
    EXPECT_STREQ(node.attribute("range").value(), "3");
    // The map is the second list element, hence last_child. Its entries are pair elements that
    // carry the key as name and hold the value as a nested value element.
    pugi::xml_node pair = node.child("value").child("list_content").last_child().child("hashmap_content").child("pair");
    EXPECT_STREQ(pair.attribute("name").value(), "k");
    // 46 is the number of BTRUE, so a boolean is stored through its type and repeats its text in
    // the literal.
    EXPECT_STREQ(pair.child("value").attribute("type").value(), "46");
    EXPECT_STREQ(pair.child("value").attribute("literal").value(), "true");
}

// A broken input and a piece of text that must turn up in the log, which ties each row to the very
// check that should reject it and not just to any failure.
struct MalformedCase {
    const char* what;
    const char* xml;
    const wchar_t* check; // the failed check the author sees
};

// A list nested `depth` levels deep (the outer value included), as XML text.
std::string NestedLists(int depth) {
    std::string xml = R"(<vnvar name="deep" range="2">)";
    // Starting at 1 leaves one level for the integer in the middle: a depth of 256 gives 255 lists
    // around one number, and a depth of 1 gives the number alone.
    for (int i = 1; i < depth; ++i) xml += R"(<value type="9" literal="LIST"><list_content>)";
    xml += R"(<value type="4" number="1"/>)";
    for (int i = 1; i < depth; ++i) xml += "</list_content></value>";
    return xml + "</vnvar>";
}

// The limit is tested on both sides: 256 levels load and 257 do not. The 100000 levels show that
// reading stops at the limit, since a reader that first went all the way down could run out of
// stack.
TEST(VNVarSaveTest, ValuesNestedBeyondTheBoundAreRefusedWithoutDeepRecursion) {
    struct Case {
        int depth;
        bool loads;
    };
    for (const Case& c : {Case{256, true}, Case{257, false}, Case{100000, false}}) {
        kmr::test::LogCapture log;
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(NestedLists(c.depth).c_str())) << c.depth;
        const VNVar var = VNVar::CreateFromData(doc.first_child());
        // A refused value is not cut off at the limit; the whole variable falls back, so its type
        // is no longer LIST.
        EXPECT_EQ(var.value->type == TokenType::LIST, c.loads) << c.depth;
        EXPECT_EQ(log.Contains(L"nested deeper than 256 levels"), !c.loads) << c.depth;
    }
}

TEST(VNVarSaveTest, MalformedElementsFallBackToTheDefaultVariable) {
    // Each row breaks one rule of the structure. In the list with a stranger two good values come
    // before the item element, and in the last row the fault sits three containers down; both must
    // still discard everything, not keep the part read so far.
    const MalformedCase cases[] = {
        {"wrong element", R"(<var name="x" range="2"><value type="4" number="1"/></var>)", L"vnvar"},
        {"no value", R"(<vnvar name="x" range="2"/>)", L"ret.value"},
        {"list without content", R"(<vnvar name="x" range="2"><value type="9" literal="LIST"/></vnvar>)",
         L"content_node"},
        {"list with a stranger",
         R"(<vnvar name="x" range="2"><value type="9"><list_content><value type="4" number="1"/>)"
         R"(<value type="4" number="2"/><item type="4"/></list_content></value></vnvar>)",
         L"L\"value\""},
        {"map without content", R"(<vnvar name="x" range="2"><value type="10"/></vnvar>)", L"content_node"},
        {"pair without name",
         R"(<vnvar name="x" range="2"><value type="10"><hashmap_content><pair><value type="4"/></pair>)"
         R"(</hashmap_content></value></vnvar>)",
         L"value_node.attribute"},
        {"pair without value",
         R"(<vnvar name="x" range="2"><value type="10"><hashmap_content><pair name="a"/>)"
         R"(</hashmap_content></value></vnvar>)",
         L"value_node.child"},
        {"map with a stranger",
         R"(<vnvar name="x" range="2"><value type="10"><hashmap_content><entry name="a"/>)"
         R"(</hashmap_content></value></vnvar>)",
         L"L\"pair\""},
        {"broken deep inside",
         R"(<vnvar name="x" range="3"><value type="9"><list_content><value type="10"><hashmap_content>)"
         R"(<pair name="a"><value type="9"/></pair></hashmap_content></value></list_content></value></vnvar>)",
         L"content_node"},
    };
    for (const MalformedCase& c : cases) {
        kmr::test::LogCapture log;
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(c.xml)) << c.what;
        const VNVar var = VNVar::CreateFromData(doc.first_child());
        // The rows ask for range 2 or 3, so finding TEMP_LOCAL shows that the range read before
        // the failure is not kept either.
        EXPECT_EQ(var.range, VNVarRange::TEMP_LOCAL) << c.what;
        ASSERT_TRUE(var.value) << c.what;
        EXPECT_EQ(var.value->type, TokenType::UNDEFINED) << c.what;
        EXPECT_EQ(var.value->literal, L"undefined") << c.what;
        EXPECT_TRUE(var.created_at.empty()) << c.what;
        const std::wstring text = log.Text();
        EXPECT_NE(text.find(L"FAILED CHECK"), std::wstring::npos) << c.what;
        // The log holds the text of the failed condition, so renaming a variable used in such a
        // check also changes what has to be searched for here.
        EXPECT_NE(text.find(c.check), std::wstring::npos) << c.what;
    }
}

// Missing attributes are not errors as long as the elements are in place. A missing type reads as
// 0, UNDEFINED, yet the given literal "abc" and number 2 are kept; a missing number is 0 and a
// missing range is TEMP_LOCAL.
TEST(VNVarSaveTest, LenientReadsKeepWhatIsThere) {
    struct Case {
        const char* what;
        const char* xml;
        TokenType type;
        const wchar_t* literal;
        double number;
    };
    // A missing literal takes the type's own text, so the value prints as what it is.
    const Case cases[] = {
        {"true without literal", R"(<vnvar><value type="46"/></vnvar>)", TokenType::BTRUE, L"true", 0},
        {"false without literal", R"(<vnvar><value type="47"/></vnvar>)", TokenType::BFALSE, L"false", 0},
        {"string without literal", R"(<vnvar><value type="6"/></vnvar>)", TokenType::STRING, L"\"\"", 0},
        {"undefined without literal", R"(<vnvar><value type="0"/></vnvar>)", TokenType::UNDEFINED, L"undefined", 0},
        {"integer without number", R"(<vnvar><value type="4"/></vnvar>)", TokenType::INTEGER, L"", 0},
        {"missing type keeps the text", R"(<vnvar><value literal="abc" number="2"/></vnvar>)", TokenType::UNDEFINED,
         L"abc", 2},
        {"float", R"(<vnvar><value type="5" literal="" number="2.5"/></vnvar>)", TokenType::FLOAT, L"", 2.5},
    };
    for (const Case& c : cases) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(c.xml)) << c.what;
        const VNVar var = VNVar::CreateFromData(doc.first_child());
        EXPECT_EQ(var.value->type, c.type) << c.what;
        EXPECT_EQ(var.value->literal, c.literal) << c.what;
        EXPECT_EQ(var.value->number, c.number) << c.what;
        EXPECT_EQ(var.range, VNVarRange::TEMP_LOCAL) << c.what;
    }

    pugi::xml_document doc;
    // 258 is 256 + 2, so its low byte is 2, the number of DATA. The key "a" comes twice and an
    // empty name once, which makes two entries out of three pairs.
    ASSERT_TRUE(doc.load_string(R"(<vnvar range="258"><value type="10"><hashmap_content>)"
                                R"(<pair name="a"><value type="4" number="1"/></pair>)"
                                R"(<pair name="a"><value type="4" number="2"/></pair>)"
                                R"(<pair name=""><value type="4" number="3"/></pair>)"
                                R"(</hashmap_content></value></vnvar>)"));
    const VNVar var = VNVar::CreateFromData(doc.first_child());
    EXPECT_EQ(var.range, VNVarRange::DATA); // only the low byte counts
    // The cast proves that a real map object was built, not a plain token that merely has the map
    // type.
    const auto* map = dynamic_cast<const Calc::HashMapToken*>(var.value.get());
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->map.size(), 2u);
    EXPECT_EQ(map->map.at(L"a")->number, 1); // the first of two keeps its place
    EXPECT_EQ(map->map.at(L"")->number, 3);
}

} // namespace
