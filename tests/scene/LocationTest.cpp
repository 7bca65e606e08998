/*
 * Checks the record of where an object was made: the screen space on top and the script position,
 * both captured when a CLocation is constructed. The fixture points the scene hooks at one static
 * World, which a test fills before it makes a location. Changing the World afterwards leaves the
 * captured names and index alone, but it does affect IsCurrentScreenSpace, and Update_First, which
 * drops the id of a parser that is gone. The last tests cover copying and the saved XML form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "SceneTestSupport.h"
#include "scene/Location.h"
#include "scene/Node.h"
#include "scene/StateObj.h"

namespace {

using kmr::CLocation;

// What the script side and the system state report to the location, set by each test.
struct World {
    std::vector<std::pair<std::wstring, int>> screenSpaces;  // name, parser unique id; bottom first
    bool parserMgr = false;
    bool parsing = false;
    std::wstring script;
    int line = 0;
    std::wstring executing;
    std::wstring source;
    std::vector<int> parsers;
};

// The hooks capture nothing, so they and the tests meet in this one static object.
World& TheWorld() {
    static World world;
    return world;
}

class LocationTest : public scene_test::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // The static world outlives a test, so screen spaces and parser ids from the one before
        // have to be cleared.
        TheWorld() = {};
        auto& hooks = kmr::GetSceneHooks();
        hooks.screenSpaceTop = [](kmr::ScreenSpaceTop& top) {
            const auto& stack = TheWorld().screenSpaces;
            // Returning false leaves top unfilled, and the location then reports an empty name and
            // -1 for its numbers.
            if (stack.empty()) return false;
            top.name = stack.back().first;
            top.parserUniqueId = stack.back().second;
            // The captured index is one less than this count: two screen spaces give index 1 for
            // the upper one.
            top.count = static_cast<int>(stack.size());
            return true;
        };
        hooks.parserMgrAvailable = [] { return TheWorld().parserMgr; };
        hooks.parsingPosition = [](std::wstring& script, std::int32_t& line) {
            // False means no script is being parsed, which makes created_at fall back to the
            // executing line.
            if (!TheWorld().parsing) return false;
            script = TheWorld().script;
            line = TheWorld().line;
            return true;
        };
        hooks.executingLine = [](std::wstring& line, std::wstring& source) {
            line = TheWorld().executing;
            source = TheWorld().source;
        };
        hooks.parserExists = [](std::int32_t id) {
            for (int parser : TheWorld().parsers) {
                if (parser == id) return true;
            }
            return false;
        };
    }
};

TEST_F(LocationTest, CapturesTheScreenSpaceOnTop) {
    CLocation before_start;
    EXPECT_EQ(before_start.screenspace_name, L"");
    EXPECT_EQ(before_start.screenspace_index, -1);
    EXPECT_EQ(before_start.parser_unique_id, -1);
    EXPECT_EQ(before_start.created_at, L"");

    TheWorld().screenSpaces = {{L"vn_screen_space_main", 0}};
    CLocation main;
    EXPECT_EQ(main.GetScreenSpaceName(), L"vn_screen_space_main");
    EXPECT_EQ(main.screenspace_index, 0);
    EXPECT_EQ(main.parser_unique_id, 0);

    TheWorld().screenSpaces.emplace_back(L"menu", 7);
    CLocation menu;
    EXPECT_EQ(menu.screenspace_index, 1);
    // The parser id belongs to the entry and is independent of its position: 7 at index 1.
    EXPECT_EQ(menu.parser_unique_id, 7);
    EXPECT_TRUE(menu.IsCurrentScreenSpace());
    EXPECT_FALSE(main.IsCurrentScreenSpace());

    // Neither location is captured anew, so the answers swap because the comparison uses the stack
    // as it is at the call.
    TheWorld().screenSpaces.pop_back();
    EXPECT_FALSE(menu.IsCurrentScreenSpace());
    EXPECT_TRUE(main.IsCurrentScreenSpace());
}

TEST_F(LocationTest, CreatedAtNamesTheScriptLineOrTheSentLine) {
    struct Case {
        bool parserMgr;
        bool parsing;
        const wchar_t* executing;
        const wchar_t* source;
        const wchar_t* created_at;
    };
    // Without a parser manager the text stays empty even while parsing. With one, the parsing
    // position is used if there is one, else the executing line, whose source part is left out
    // when empty.
    const Case cases[] = {
        {false, true, L"", L"", L""},
        {true, true, L"", L"", L"scripts/start.txt:12"},
        {true, false, L"cg bg1 a.png", L"obj: 'button1'", L"temp. line: cg bg1 a.png, source: obj: 'button1'"},
        {true, false, L"cg bg1 a.png", L"", L"temp. line: cg bg1 a.png"},
    };
    for (const auto& test : cases) {
        TheWorld().parserMgr = test.parserMgr;
        TheWorld().parsing = test.parsing;
        TheWorld().script = L"scripts/start.txt";
        TheWorld().line = 12;
        TheWorld().executing = test.executing;
        TheWorld().source = test.source;
        EXPECT_EQ(CLocation().created_at, test.created_at) << test.created_at;
    }
}

TEST_F(LocationTest, TheParserIdIsForgottenOnceItsParserIsGone) {
    TheWorld().screenSpaces = {{L"vn_screen_space_main", 0}, {L"menu", 4}};
    TheWorld().parsers = {0, 4};
    CLocation location;
    location.Update_First();
    EXPECT_EQ(location.parser_unique_id, 4);
    // Parser 4 is gone, so only the id is reset to -1; the name and index still tell where the
    // object was made.
    TheWorld().parsers = {0};
    location.Update_First();
    EXPECT_EQ(location.parser_unique_id, -1);
    EXPECT_EQ(location.screenspace_name, L"menu");
    EXPECT_EQ(location.screenspace_index, 1);
}

TEST_F(LocationTest, CopiesKeepTheCapture) {
    TheWorld().screenSpaces = {{L"vn_screen_space_main", 0}};
    kmr::NState_Abstract record;
    // The stack changes between construction and copy, so a copy that captured again would read
    // "later".
    TheWorld().screenSpaces = {{L"later", 3}};
    const kmr::NState_Abstract copy(record);
    EXPECT_EQ(copy.GetComponent<CLocation>()->screenspace_name, L"vn_screen_space_main");
    // The component has to point at the record that now holds it, not at the one it was copied
    // from.
    EXPECT_EQ(copy.GetComponent<CLocation>()->GetContainer(), &copy);
}

TEST_F(LocationTest, SavedForm) {
    TheWorld().screenSpaces = {{L"vn_screen_space_main", 0}, {L"menü", 2}};
    TheWorld().parserMgr = true;
    TheWorld().parsing = true;
    TheWorld().script = L"s.txt";
    TheWorld().line = 3;
    CLocation location;

    pugi::xml_document doc;
    pugi::xml_node components = doc.append_child("components");
    location.SaveToData(components);
    pugi::xml_node node = components.child("CLocation");
    ASSERT_TRUE(node);
    std::vector<std::string> attributes;
    for (pugi::xml_attribute attribute : node.attributes()) attributes.emplace_back(attribute.name());
    // The vectors compare in order, so the order of the attributes is part of the saved form.
    EXPECT_EQ(attributes,
              (std::vector<std::string>{"screenspace_name", "screenspace_index", "parser_unique_id", "created_at"}));

    // With the world emptied, the values below can come only from the element and not from a fresh
    // capture.
    TheWorld() = {};
    auto loaded = CLocation::CreateFromData(node);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->screenspace_name, L"menü");
    EXPECT_EQ(loaded->screenspace_index, 1);
    EXPECT_EQ(loaded->parser_unique_id, 2);
    EXPECT_EQ(loaded->created_at, L"s.txt:3");

    auto bare = CLocation::CreateFromData(doc.append_child("CLocation"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->screenspace_name, L"");
    // Missing numbers load as 0, unlike the -1 that a capture without a screen space gives.
    EXPECT_EQ(bare->screenspace_index, 0);
    EXPECT_EQ(bare->parser_unique_id, 0);
    EXPECT_EQ(bare->created_at, L"");

    // An element of another name gives no component and one failed check, which is looked up by
    // its expression text; rewording that check means changing this string.
    EXPECT_FALSE(CLocation::CreateFromData(doc.append_child("CNode")));
    EXPECT_EQ(FailedChecks("tstring(component_node.name()) == L\"CLocation\""), 1);
}

} // namespace
