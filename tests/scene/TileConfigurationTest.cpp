// The tile component: its saved form, the after-movement line and the look-at rule.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "SceneWorld.h"
#include "scene/ObjMgr.h"
#include "scene/TileConfiguration.h"

namespace {

using kmr::CTileConfiguration;
using Tile = CoreMath::Vector2<int>;

// The constructor adds the tile component, which is what lets Tiles() below dereference the
// pointer from GetComponent without a null test.
struct sTiled : kmr::NState_Abstract {
    sTiled() {
        AddComponent<kmr::CTransform>();
        AddComponent<CTileConfiguration>();
    }
};

class NTiled : public kmr::StateObj<sTiled> {
public:
    explicit NTiled(std::wstring name) : StateObj(kmr::NType::tilemap_char, std::move(name)) {}
    void Update() override { UpdateState(); }
    // Returns a reference into the current state, so a test that writes through it changes the
    // component that is saved with the object.
    CTileConfiguration& Tiles() { return *GetState(kmr::NStateGetMethod::CURRENT).GetComponent<CTileConfiguration>(); }
};

class TileConfigurationTest : public scene_test::SceneWorld {};

TEST_F(TileConfigurationTest, ANewComponentSavesAnEmptyRouteAndZeros) {
    CTileConfiguration tiles;
    EXPECT_TRUE(tiles.destination_route.empty());
    EXPECT_EQ(tiles.direction, 0);
    EXPECT_EQ(tiles.GetTilePos(), Tile(0, 0));
    EXPECT_EQ(tiles.offset_from_tile_center, Tile(0, 0));
    EXPECT_EQ(tiles.GetPhases(), kmr::kPhaseNone);

    pugi::xml_document doc;
    tiles.SaveToData(doc.append_child("components"));
    const pugi::xml_node node = doc.child("components").child("CTileConfiguration");
    ASSERT_TRUE(node);
    EXPECT_TRUE(node.child("destination_route"));
    // The route element is written even for an empty route; it just has no children.
    EXPECT_FALSE(node.child("destination_route").first_child());
    // The fallback of -1 differs from the expected 0, so a missing element or attribute fails here
    // instead of passing as a zero.
    EXPECT_EQ(node.attribute("direction").as_int(-1), 0);
    EXPECT_EQ(node.child("offset_from_tile_center").attribute("x").as_int(-1), 0);
    EXPECT_EQ(node.child("current_tile_x_y").attribute("y").as_int(-1), 0);
    // pugixml also gives an empty string for a missing attribute, so presence is asserted before
    // the text is compared.
    ASSERT_TRUE(node.attribute("command_after_movement"));
    EXPECT_STREQ(node.attribute("command_after_movement").as_string(), "");
}

TEST_F(TileConfigurationTest, SavedFieldsComeBackWithTheRouteFrontFirst) {
    CTileConfiguration tiles;
    tiles.destination_route = {Tile(1, 2), Tile(3, 4), Tile(5, 6)};
    tiles.direction = kmr::kTileDirectionUp;
    tiles.offset_from_tile_center = Tile(0, -8);
    tiles.SetTilePos(Tile(7, 9));
    // The accented letter and the quotes must survive the change between wide and narrow text. The
    // document stays in memory and is not printed and parsed again, so XML escaping plays no part
    // here.
    tiles.command_after_movement = L"jump \"après\"";

    pugi::xml_document doc;
    tiles.SaveToData(doc.append_child("components"));
    const auto loaded = CTileConfiguration::CreateFromData(doc.child("components").child("CTileConfiguration"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->destination_route, tiles.destination_route);
    EXPECT_EQ(loaded->direction, kmr::kTileDirectionUp);
    EXPECT_EQ(loaded->offset_from_tile_center, Tile(0, -8));
    EXPECT_EQ(loaded->GetTilePos(), Tile(7, 9));
    EXPECT_EQ(loaded->command_after_movement, tiles.command_after_movement);
    EXPECT_EQ(AllFailedChecks(), 0);
}

TEST_F(TileConfigurationTest, TheLoaderRefusesAnotherElementAndAStrangeRouteEntry) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<CTransform/>"
                                "<CTileConfiguration direction=\"2\"><destination_route>"
                                "<node x=\"1\" y=\"1\"/><step x=\"2\" y=\"1\"/></destination_route></CTileConfiguration>"));
    EXPECT_FALSE(CTileConfiguration::CreateFromData(doc.child("CTransform")));
    EXPECT_EQ(FailedChecks("tstring(component_node.name()) == L\"CTileConfiguration\""), 1);
    // The first entry is a proper node, yet the step entry after it makes the loader give up the
    // whole component rather than return a route of one tile.
    EXPECT_FALSE(CTileConfiguration::CreateFromData(doc.child("CTileConfiguration")));
    EXPECT_EQ(FailedChecks("tstring(child.name()) == L\"node\""), 1);

    // Missing parts take the defaults.
    ASSERT_TRUE(doc.load_string("<CTileConfiguration/>"));
    const auto bare = CTileConfiguration::CreateFromData(doc.child("CTileConfiguration"));
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->destination_route.empty());
    EXPECT_TRUE(bare->command_after_movement.empty());
}

TEST_F(TileConfigurationTest, ASavedObjectBringsItsTileComponentBack) {
    SetLine(1);
    const auto obj = std::make_shared<NTiled>(L"walker");
    obj->Tiles().SetTilePos(Tile(3, 4));
    obj->Tiles().destination_route = {Tile(4, 4)};
    pugi::xml_document doc;
    kmr::CObjMgr::SaveObjToDataDFS(doc, obj);

    // A fresh object starts at tile (0, 0) with an empty route, so the values compared below can
    // come from nowhere but the saved document.
    const auto loaded = std::make_shared<NTiled>(L"walker");
    ASSERT_TRUE(loaded->InitFromData(doc.child("obj")));
    EXPECT_EQ(loaded->Tiles().GetTilePos(), Tile(3, 4));
    EXPECT_EQ(loaded->Tiles().destination_route.size(), 1u);
    EXPECT_FALSE(Contains(TakeLog(), L"not loading component"));
}

TEST_F(TileConfigurationTest, TheAfterMovementLineGoesOutOnEveryCallAndStays) {
    RecordSentLines();
    SetLine(1);
    const auto obj = std::make_shared<NTiled>(L"walker");
    ASSERT_TRUE(ObjMgr().AddToEntities(obj));

    // Nothing to send and nothing reported for an empty line.
    obj->Tiles().ExecuteCommandAfterMovement();
    EXPECT_TRUE(SentLines().empty());

    obj->Tiles().command_after_movement = L"jump arrived";
    obj->Tiles().ExecuteCommandAfterMovement();
    obj->Tiles().ExecuteCommandAfterMovement();
    // Two calls give two equal lines, each with the object's name in front. The command is not
    // used up by sending, so a caller that wants it once has to clear it.
    EXPECT_EQ(SentLines(), (std::vector<std::wstring>{L"walker: jump arrived", L"walker: jump arrived"}));
    EXPECT_EQ(obj->Tiles().command_after_movement, L"jump arrived");
    EXPECT_EQ(AllFailedChecks(), 0);

    // A component outside any object has no one to send it.
    CTileConfiguration loose;
    loose.command_after_movement = L"jump lost";
    // With no container the check on the owner fails and the call returns without sending: the
    // count stays at the two lines from above.
    loose.ExecuteCommandAfterMovement();
    EXPECT_EQ(SentLines().size(), 2u);
    EXPECT_EQ(FailedChecks("GetContainer() && GetContainer()->GetOwnerObj()"), 1);
}

// The column decides whenever it differs, however far away the row is. From (5, 5) to (6, 0) the
// step is +1 across and -5 in y, and the answer is still right. Up and down are used just for an
// equal x, with y growing downwards, and the tile itself gives no direction.
TEST_F(TileConfigurationTest, LookingAtATileTurnsHorizontallyFirst) {
    struct Case {
        Tile target;
        std::int32_t direction;
    };
    // From (5, 5).
    const Case cases[] = {
        {Tile(5, 5), kmr::kTileDirectionNone}, {Tile(4, 6), kmr::kTileDirectionLeft},
        {Tile(5, 2), kmr::kTileDirectionUp},   {Tile(6, 5), kmr::kTileDirectionRight},
        {Tile(6, 0), kmr::kTileDirectionRight}, {Tile(5, 6), kmr::kTileDirectionDown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kmr::TileDirectionToward(Tile(5, 5), c.target), c.direction) << c.target.x() << "," << c.target.y();
    }
}

} // namespace
