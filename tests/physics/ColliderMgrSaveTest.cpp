// The collider manager's saved form: what it writes, what it reads back, and the elements it
// refuses.

#include <gtest/gtest.h>

#include <string>

#include <pugixml.hpp>

#include "PhysicsWorld.h"

namespace {

using kmr::CColliderMgr;
using kmr::CollisionResult;
using kmr::CollisionType;

// Collider manager contents are written to XML, read into a new manager and compared, or XML
// written by hand is loaded directly. The saved element holds the checks, the pair states and the
// table of group names and ids; the ids in checks and states have meaning just through that table,
// so they have to come back together. Hand-written documents cover defaults, odd numbers, the last
// usable id and elements that stop a load. A failed load keeps what was read before the bad
// element.
class ColliderMgrSaveTest : public physics_test::PhysicsWorld {
protected:
    // A new manager reading the document's element, as a load makes one.
    bool Load(const char* xml) {
        EXPECT_TRUE(doc.load_string(xml)) << xml;
        CColliderMgr::CreateInstance();
        return Mgr().CreateFromData(doc);
    }
    bool SaveAndReload() {
        pugi::xml_document saved;
        // Saving comes before the new manager is made, so whatever a test finds afterwards has
        // passed through the XML. References taken from the old manager must not be used after
        // this call.
        EXPECT_TRUE(Mgr().SaveToData(saved));
        CColliderMgr::CreateInstance();
        return Mgr().CreateFromData(saved);
    }

    pugi::xml_document doc;
};

TEST_F(ColliderMgrSaveTest, AnEmptyManagerWritesAnEmptyElement) {
    pugi::xml_document saved;
    ASSERT_TRUE(Mgr().SaveToData(saved));
    // The element is written even when there is nothing to put in it, because loading a document
    // without it fails.
    ASSERT_TRUE(saved.child("CColliderMgr"));
    EXPECT_FALSE(saved.child("CColliderMgr").first_child());
    ASSERT_TRUE(SaveAndReload());
    EXPECT_TRUE(Mgr().GetCollisionChecks().empty());
    EXPECT_TRUE(Mgr().GetCollisionStates().empty());
    EXPECT_TRUE(Mgr().GetColliderGroupIds().empty());
    EXPECT_TRUE(Mgr().GetColliderGroupNames().empty());
}

TEST_F(ColliderMgrSaveTest, ChecksStatesAndGroupsComeBack) {
    // The checks added next record the screen space on top of the stack, here menu with parser 4,
    // which gives the test values other than the defaults to look for after the load.
    Sys().screens.screenSpaceStack.getCurValForWrite().Write().push_back({L"menu", 4, true, L""});
    ASSERT_TRUE(Mgr().AddCollisionCheck(L"hero", L"wall", CollisionType::colliision_exit, L"jump out", L"x > 1"));
    ASSERT_TRUE(Mgr().AddFaceCollisionCheck(L"npc", L"hero", L"talk", L"", {1, 4}));
    kmr::CollisionState& state = Mgr().GetCollisionStatesForWrite()[L"h1"][L"w1"];
    state.lhs_group_id = 1;
    state.rhs_group_id = 2;
    state.result = CollisionResult::cont;
    // The two results differ so that a load that mixed them up would be noticed.
    state.result_previous = CollisionResult::start;
    state.objects_and_check_screenspace = L"menu";
    state.overlap = CoreMath::Vector3<float>(1, 2, 0);
    state.event_fired = true;

    pugi::xml_document saved;
    ASSERT_TRUE(Mgr().SaveToData(saved));
    // Directions are saved as element names, and an XML name cannot start with a digit, hence the
    // underscore before the number.
    const pugi::xml_node directions = saved.child("CColliderMgr").find_child_by_attribute("command", "talk").child("restrict_to_directions");
    EXPECT_TRUE(directions.child("_1") && directions.child("_4"));
    // The pair's object names stand in the attributes that say "group_id".
    EXPECT_STREQ(saved.child("CColliderMgr").child("CollisionState").attribute("lhs_group_id").as_string(), "h1");

    ASSERT_TRUE(SaveAndReload());
    ASSERT_EQ(Mgr().GetCollisionChecks().size(), 2u);
    const kmr::CollisionCheck& exit = Mgr().GetCollisionChecks()[0];
    EXPECT_EQ(exit.type, CollisionType::colliision_exit);
    EXPECT_EQ(exit.command, L"jump out");
    EXPECT_EQ(exit.trigger_condition, L"x > 1");
    EXPECT_EQ(exit.screenspace_name, L"menu");
    EXPECT_EQ(exit.source_parser_unique_id, 4);
    // The id is turned back into a name through the loaded table, so this checks that the check
    // and the table still agree.
    EXPECT_EQ(Mgr().GetColliderGroupName(exit.obj_lhs_group_id), L"hero");
    EXPECT_EQ(Mgr().GetCollisionChecks()[1].restrict_to_directions, (std::unordered_set<std::int32_t>{1, 4}));

    const kmr::CollisionState& back = Mgr().GetCollisionStates().at(L"h1").at(L"w1");
    EXPECT_EQ(back.result, CollisionResult::cont);
    EXPECT_EQ(back.result_previous, CollisionResult::start);
    EXPECT_EQ(back.objects_and_check_screenspace, L"menu");
    // The group ids too, so that the contact can still end after the load.
    EXPECT_EQ(back.lhs_group_id, 1u);
    EXPECT_EQ(back.rhs_group_id, 2u);
    // The overlap was 1, 2, 0 and the event flag was set before saving. Both come back cleared,
    // since they belong to a single tick.
    EXPECT_EQ(back.overlap, CoreMath::Vector3<float>(0, 0, 0));
    EXPECT_FALSE(back.event_fired || back.updated_this_tick);

    // Numbering goes on after the loaded names.
    EXPECT_EQ(Mgr().GetColliderGroupId(L"door"), 4u);
}

TEST_F(ColliderMgrSaveTest, LoadedValuesTakeTheirDefaultsAndLenientNumbers) {
    ASSERT_TRUE(Load("<CColliderMgr>"
                     "<CollisionCheck obj_lhs_group_id=\"1\" obj_rhs_group_id=\"2\" type=\"3\" command=\"c\">"
                     "<restrict_to_directions><x2/><_1.5/></restrict_to_directions></CollisionCheck>"
                     "<CollisionCheck type=\"7\" command=\"never\"/>"
                     "<CollisionState lhs_group_id=\"a\" rhs_group_id=\"b\" result=\"2\"/>"
                     "<collidergroup2id group_name=\"hero\" id=\"1\"/>"
                     "<collidergroup2id group_name=\"hero\" id=\"5\"/>"
                     "</CColliderMgr>"));
    ASSERT_EQ(Mgr().GetCollisionChecks().size(), 2u);
    const kmr::CollisionCheck& face = Mgr().GetCollisionChecks()[0];
    // The first character of a direction's element name is dropped whatever it is, so x2 reads as
    // 2, and the fraction of _1.5 is cut off to give 1.
    EXPECT_EQ(face.restrict_to_directions, (std::unordered_set<std::int32_t>{1, 2}));
    // A check saved without its parser runs on the main screen space's.
    EXPECT_EQ(face.source_parser_unique_id, -1);
    // An unknown type number does not stop the load. It is kept as it is, and asking for its name
    // gives an empty string.
    EXPECT_EQ(static_cast<int>(Mgr().GetCollisionChecks()[1].type), 7);
    EXPECT_EQ(CColliderMgr::GetCollisionTypeString(Mgr().GetCollisionChecks()[1].type), L"");

    // An older save's pair state has no group ids.
    const kmr::CollisionState& state = Mgr().GetCollisionStates().at(L"a").at(L"b");
    EXPECT_EQ(state.result, CollisionResult::exit);
    EXPECT_EQ(state.lhs_group_id, 0u);

    // A repeated name keeps its first id; the second id still names it, and is never given out.
    EXPECT_EQ(Mgr().GetColliderGroupId(L"hero"), 1u);
    EXPECT_EQ(Mgr().GetColliderGroupName(5), L"hero");
    // The next id follows the highest one loaded, which is 5, and not the number of names, which
    // would give 2 and in time reach the 5 already in use.
    EXPECT_EQ(Mgr().GetColliderGroupId(L"wall"), 6u);
}

TEST_F(ColliderMgrSaveTest, ALoadedTableAtTheLastIdRefusesTheNextName) {
    // The loaded id is one below the largest 32-bit unsigned value. The next name would need
    // 4294967295, which is the limit, so it gets 0, the answer for no group, and the table keeps
    // its one entry.
    ASSERT_TRUE(Load("<CColliderMgr><collidergroup2id group_name=\"last\" id=\"4294967294\"/></CColliderMgr>"));
    EXPECT_EQ(Mgr().GetColliderGroupId(L"last"), 4294967294u);
    TakeLog();
    EXPECT_EQ(Mgr().GetColliderGroupId(L"one more"), 0u);
    EXPECT_TRUE(Contains(TakeLog(), L"collision id has reached max: 4294967295. "));
    EXPECT_EQ(Mgr().GetColliderGroupIds().size(), 1u);
}

TEST_F(ColliderMgrSaveTest, MalformedElementsFailTheLoad) {
    struct Case {
        const char* xml;
        const char* check;
    };
    // The second text is the condition whose failure is counted. A lone underscore leaves an empty
    // string once its first character is dropped, which is no number. Plain text is a node without
    // a name in pugixml, so it fails the name check among directions and counts as an unknown
    // element directly under the manager.
    const Case cases[] = {
        {"<Other/>", "node"},
        {"<CColliderMgr><CollisionCheck command=\"c\"><restrict_to_directions><_/></restrict_to_directions>"
         "</CollisionCheck></CColliderMgr>",
         "NHelper::checkStringIsNumber(direction_number)"},
        {"<CColliderMgr><CollisionCheck command=\"c\"><restrict_to_directions>text</restrict_to_directions>"
         "</CollisionCheck></CColliderMgr>",
         "!direction_node_name.empty()"},
        {"<CColliderMgr>text</CColliderMgr>", "false"},
        {"<CColliderMgr><collidergroup2id group_name=\"a\" id=\"1\"/><Unknown/></CColliderMgr>", "false"},
    };
    for (const Case& c : cases) {
        // Two rows fail the same condition, so the count is compared with its value just before
        // the load and not with a fixed number.
        const int before = FailedChecks(c.check);
        EXPECT_FALSE(Load(c.xml)) << c.xml;
        EXPECT_EQ(FailedChecks(c.check), before + 1) << c.xml;
        EXPECT_TRUE(Mgr().GetCollisionChecks().empty()) << c.xml;
    }
    // What was read before the failure stays.
    EXPECT_EQ(Mgr().GetColliderGroupIds().size(), 1u);
}

} // namespace
