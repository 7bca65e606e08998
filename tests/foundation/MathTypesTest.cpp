/*
 * Checks how the small vector, colour and rectangle types start out, load from XML attributes and
 * save back to them, and how single floats turn into text and back. Most tests build a pugixml
 * document in memory, pass a node to a constructor or to SaveToData, and compare the outcome with
 * literal values. Float tests compare raw bits, so the sign of zero and the last digit count. The
 * helpers at the top parse a snippet, list attribute names in document order and capture
 * failed-check text through the process's debug output sink, which has to be released again after
 * use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/MathTypes.h"
#include "foundation/XmlFloat.h"
#include "platform/os.h"

namespace {

// Records failed-check reports (they go to the debugger output while no log manager exists).
class CheckRecorder {
public:
    // The sink's lambda holds this object's address, so a recorder must stay where it was built
    // until its destructor runs. Each view is copied into a string of its own, so a report remains
    // readable after the reporting call returns.
    CheckRecorder() {
        kmr::platform::os::setDebugOutputSink([this](std::string_view text) { reports.emplace_back(text); });
    }
    // Clears the sink instead of restoring an earlier one, so recorders must not overlap: the
    // first to be destroyed would silence the other.
    ~CheckRecorder() { kmr::platform::os::setDebugOutputSink(nullptr); }
    std::vector<std::string> reports;
};

// Parsing replaces the whole content of doc, which invalidates nodes from an earlier call on the
// same document. The tests that reuse one document therefore consume each returned node within the
// same expression.
pugi::xml_node Element(pugi::xml_document& doc, const char* xml) {
    EXPECT_TRUE(doc.load_string(xml)) << xml;
    return doc.first_child();
}

std::vector<std::string> AttributeNames(const pugi::xml_node& node) {
    std::vector<std::string> names;
    for (const auto& attribute : node.attributes()) names.emplace_back(attribute.name());
    return names;
}

TEST(MathTypesTest, Defaults) {
    EXPECT_EQ(CoreMath::Vector2<int>(), CoreMath::Vector2<int>(0, 0));
    EXPECT_EQ(CoreMath::Vector3<float>(), CoreMath::Vector3<float>(0, 0, 0));
    EXPECT_EQ(CoreMath::Vector3<bool>(), CoreMath::Vector3<bool>(false, false, false));
    EXPECT_EQ(CoreMath::Colour(), CoreMath::Colour(255, 255, 255, 255));
    CoreMath::Vector2<float> v(1.5f, 2.5f);
    // y() must return a reference for this assignment to reach the stored component.
    v.y() = 4.0f;
    EXPECT_EQ(v.x(), 1.5f);
    EXPECT_EQ(v.y(), 4.0f);
    const CoreMath::Rect<int> rect(1, 2, 3, 4);
    EXPECT_EQ(rect.w, 3);
    EXPECT_EQ(rect.h, 4);
}

TEST(MathTypesTest, LoadReadsEachAttributeAndMissingOnesAsZero) {
    pugi::xml_document doc;
    // Missing attributes overwrite the default of 255 with 0, so an empty element gives a
    // different colour from a default-constructed one.
    EXPECT_EQ(CoreMath::Colour(Element(doc, "<c/>")), CoreMath::Colour(0, 0, 0, 0));
    EXPECT_EQ(CoreMath::Colour(Element(doc, R"(<c r="1" g="2.5" b="3"/>)")), CoreMath::Colour(1, 2.5f, 3, 0));
    // 2^32 + 1 keeps the low 32 bits; hexadecimal is read; out-of-range text is limited to 64 bits first.
    EXPECT_EQ(CoreMath::Vector2<int>(Element(doc, R"(<v x="4294967297" y="0x10"/>)")), CoreMath::Vector2<int>(1, 16));
    // The z text exceeds the signed 64-bit range, so it is limited to 2^63 - 1, whose low 32 bits
    // are all ones and read as -1. Text without digits, as in y, gives 0.
    EXPECT_EQ(CoreMath::Vector3<int>(Element(doc, R"(<v x="-7" y="abc" z="99999999999999999999"/>)")),
              CoreMath::Vector3<int>(-7, 0, -1));
    EXPECT_EQ(CoreMath::Vector2<float>(Element(doc, R"(<v x="0.125" y="-3e2"/>)")), CoreMath::Vector2<float>(0.125f, -300));
    // Truth depends on more than one spelling: "yes", "T" and "1" count as true, while "0", "no"
    // and a missing attribute count as false.
    EXPECT_EQ(CoreMath::Vector3<bool>(Element(doc, R"(<v x="yes" y="0"/>)")), CoreMath::Vector3<bool>(true, false, false));
    EXPECT_EQ(CoreMath::Vector3<bool>(Element(doc, R"(<v x="T" y="1" z="no"/>)")), CoreMath::Vector3<bool>(true, true, false));
    // The first attribute of a name counts; longer names that start with a component letter do not.
    EXPECT_EQ(CoreMath::Vector3<float>(Element(doc, R"(<v xx="5" z="3" x="1" y="2" x="9" z="8"/>)")),
              CoreMath::Vector3<float>(1, 2, 3));
    EXPECT_EQ(CoreMath::Colour(Element(doc, R"(<c a="4" alpha="7" g="2" r="1" a="6" b="3"/>)")), CoreMath::Colour(1, 2, 3, 4));
}

// A null node differs from an element without attributes: nothing is overwritten, so the
// constructor leaves its default of 255 and an existing vector keeps 1, 2, 3.
TEST(MathTypesTest, LoadFromAnEmptyNodeIsAFailedCheckAndKeepsTheValue) {
    CheckRecorder checks;
    EXPECT_EQ(CoreMath::Colour(pugi::xml_node()), CoreMath::Colour(255, 255, 255, 255));
    CoreMath::Vector3<int> v(1, 2, 3);
    v.LoadFromData(pugi::xml_node());
    EXPECT_EQ(v, CoreMath::Vector3<int>(1, 2, 3));
    // One report comes from the constructor and one from the direct call. Both name LoadFromData,
    // which shows that the constructor loads through it.
    ASSERT_EQ(checks.reports.size(), 2u);
    for (const auto& report : checks.reports) {
        EXPECT_NE(report.find("FAILED CHECK: !node.empty()"), std::string::npos) << report;
        EXPECT_NE(report.find("FUNCTION:LoadFromData"), std::string::npos) << report;
    }
}

// T needs SaveToData, a constructor taking an XML node, and equality. The names must be given in
// the order they are written, because the lists are compared element by element.
template <typename T>
void ExpectRoundTrip(const T& value, const std::vector<std::string>& names) {
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("value");
    value.SaveToData(element);
    EXPECT_EQ(AttributeNames(element), names);
    // Through text, as a saved file would go.
    std::ostringstream saved;
    doc.save(saved);
    pugi::xml_document reloaded;
    ASSERT_TRUE(reloaded.load_string(saved.str().c_str()));
    EXPECT_EQ(T(reloaded.child("value")), value) << saved.str();
}

TEST(MathTypesTest, XmlRoundTripOfEveryValueType) {
    const std::vector<std::string> xy = {"x", "y"}, xyz = {"x", "y", "z"}, rgba = {"r", "g", "b", "a"};
    // The lowest int is spelled as a subtraction because 2147483648 does not fit in an int, so
    // negating that literal would give a wider type.
    ExpectRoundTrip(CoreMath::Vector2<int>(-2147483647 - 1, 2147483647), xy);
    ExpectRoundTrip(CoreMath::Vector2<float>(0.1f, -123456.789f), xy);
    ExpectRoundTrip(CoreMath::Vector3<int>(1, -2, 3), xyz);
    ExpectRoundTrip(CoreMath::Vector3<float>(1.0f / 3.0f, 1e-7f, 3.4e38f), xyz);
    ExpectRoundTrip(CoreMath::Vector3<bool>(true, false, true), xyz);
    ExpectRoundTrip(CoreMath::Colour(0.5f, 128, 255, 12.25f), rgba);
}

TEST(MathTypesTest, SaveWritesDecimalFloatsAndTruthWords) {
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("v");
    CoreMath::Vector3<bool>(true, false, false).SaveToData(element);
    EXPECT_STREQ(element.attribute("x").value(), "true");
    EXPECT_STREQ(element.attribute("z").value(), "false");
    CoreMath::Colour(255, 0.1f, 0, 255).SaveToData(doc.append_child("c"));
    const pugi::xml_node colour = doc.child("c");
    EXPECT_STREQ(colour.attribute("r").value(), "255");
    EXPECT_STREQ(colour.attribute("g").value(), "0.1"); // the shortest text that reads back exactly
}

// The written text, and that it reads back to the same bits through both readers.
TEST(MathTypesTest, FloatTextIsShortestAndReadsBackExactly) {
    struct Case {
        float value;
        const char* text;
    };
    // 16777217 is 2^24 + 1, which a float cannot hold, so the literal already rounds to 16777216
    // before any text is made.
    const Case cases[] = {
        {0.0f, "0"},
        {-0.0f, "-0"},
        {1.0f, "1"},
        {0.1f, "0.1"},
        {-123456.789f, "-123456.79"},
        {1.0f / 3.0f, "0.33333334"},
        {16777217.0f, "16777216"},
        {1e-7f, "1e-07"},
        {3.4e38f, "3.4e+38"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        // Its shortest text "7.038531e-26" reads back, through a double, as the next float.
        {0x1.5c87fap-84f, "7.03853069e-26"},
    };
    for (const Case& c : cases) {
        pugi::xml_document doc;
        pugi::xml_node element = doc.append_child("v");
        NHelperXML::AppendFloat(element, "f", c.value);
        const pugi::xml_attribute attribute = element.attribute("f");
        EXPECT_STREQ(attribute.value(), c.text);
        // Both readers are tried because as_float goes through a double and rounds twice, which
        // can land on a neighbouring float even when the text is the shortest for a direct
        // reading.
        for (const float read : {NHelperXML::ReadFloat(attribute), attribute.as_float()}) {
            // Comparing bytes tells -0 from 0, which == would treat as equal.
            EXPECT_EQ(std::memcmp(&read, &c.value, sizeof(float)), 0) << c.text << " read as " << read;
        }
    }
    // NaN gets its own check because its bit pattern need not survive the trip through text.
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("v");
    NHelperXML::AppendFloat(element, "f", std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(NHelperXML::ReadFloat(element.attribute("f"))));
}

// Where the standard library lacks floating-point to_chars, the fallback's text must read back
// as the very same float, through both readers, for any bit pattern.
TEST(MathTypesTest, FloatTextWithoutToCharsReadsBackExactly) {
    struct Case {
        float value;
        const char* text;
    };
    // The fallback is held to exact reading, not to the fewest characters: 100 becomes "1e+02",
    // which is longer than "100".
    const Case cases[] = {
        {0.0f, "0"},          {-0.0f, "-0"},      {0.1f, "0.1"},
        {100.0f, "1e+02"},    {1e-7f, "1e-07"},   {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {-123456.789f, "-123456.79"},             {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::infinity(), "inf"},
    };
    for (const Case& c : cases) {
        char text[32];
        const std::size_t length = NHelperXML::detail::FormatFloatFallback(c.value, text);
        // The string is built from the returned length, so the test does not rely on a terminating
        // zero in the buffer.
        EXPECT_EQ(std::string(text, length), c.text);
    }
    // The fixed seed makes every run test the same bit patterns, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 5000; ++i) {
        const std::uint32_t bits = random();
        float value = 0;
        std::memcpy(&value, &bits, sizeof(value));
        // Patterns with all exponent bits set are infinities or NaNs, about 1 in 256. They are
        // skipped here; positive infinity is covered by the table above.
        if (!std::isfinite(value)) continue;
        char text[32];
        const std::size_t length = NHelperXML::detail::FormatFloatFallback(value, text);
        pugi::xml_document doc;
        pugi::xml_attribute attribute = doc.append_child("v").append_attribute("f");
        attribute.set_value(text, length);
        for (const float read : {NHelperXML::ReadFloat(attribute), attribute.as_float()})
            ASSERT_EQ(std::memcmp(&read, &value, sizeof(float)), 0) << attribute.value() << " read as " << read;
    }
}

// Text from older saves and hand-written files reads as pugixml's own reading always did.
TEST(MathTypesTest, FloatReadingKeepsEveryFormerText) {
    // The list mixes nine-digit decimals, leading blanks, a plus sign, trailing letters,
    // hexadecimal and values beyond the range of float or double. For instance, 4e-320 is still a
    // nonzero double but becomes 0 as a float.
    const char* const texts[] = {"0.100000001", "0.333333343", "1e-07", "3.40000005e+38", "", "  2.5", "+2.5", "2.5px",
                                 "0x1p-3",      "abc",         "1e999", "-1e999",         "1e-400", "4e-320", "nan", "-inf"};
    for (const char* text : texts) {
        pugi::xml_document doc;
        pugi::xml_attribute attribute = doc.append_child("v").append_attribute("f");
        attribute.set_value(text);
        // The expected value is computed from pugixml's double reading instead of being written
        // out, so the test pins agreement with that reader for odd text too.
        const float expected = static_cast<float>(attribute.as_double());
        const float read = NHelperXML::ReadFloat(attribute);
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(read)) << text;
        else
            EXPECT_EQ(std::memcmp(&read, &expected, sizeof(float)), 0) << '"' << text << "\" read as " << read;
    }
    // A null attribute, as returned when looking up a missing name, reads as zero.
    EXPECT_EQ(NHelperXML::ReadFloat(pugi::xml_attribute()), 0.0f);
}

// Saving twice must not leave duplicates: loading takes the first attribute of a name, so an
// appended second x would leave the old 9 in force. Unrelated attributes such as name have to
// survive.
TEST(MathTypesTest, SaveReplacesExistingAttributes) {
    pugi::xml_document doc;
    pugi::xml_node element = Element(doc, R"(<v name="pos" x="9" y="9"/>)");
    CoreMath::Vector2<int>(1, 2).SaveToData(element);
    EXPECT_EQ(AttributeNames(element), (std::vector<std::string>{"name", "x", "y"}));
    EXPECT_EQ(CoreMath::Vector2<int>(element), CoreMath::Vector2<int>(1, 2));

    pugi::xml_node colour = doc.append_child("c");
    CoreMath::Colour(1, 2, 3, 4).SaveToData(colour);
    CoreMath::Colour(5, 6, 7, 8).SaveToData(colour);
    EXPECT_EQ(AttributeNames(colour), (std::vector<std::string>{"r", "g", "b", "a"}));
    EXPECT_EQ(CoreMath::Colour(colour), CoreMath::Colour(5, 6, 7, 8));
}

} // namespace
