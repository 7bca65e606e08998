// The empty object: its record, its first version, and its saved form through the object save
// and the object factory.

#include <pugixml.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ObjFactory.h"
#include "objects/Empty.h"
#include "scene/Colour.h"
#include "scene/Location.h"
#include "scene/Node.h"
#include "scene/ObjHelper.h"
#include "scene/ObjMgr.h"
#include "scene/Playable.h"
#include "scene/Renderable.h"
#include "scene/SceneWorld.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"

namespace kmr {
namespace {

using scene_test::SceneWorld;

// Exposes the state track, to count versions.
class ProbedEmpty : public NEmpty {
public:
    using NEmpty::NEmpty;
    // Gives a read-only view of the track itself, so counting the versions doesn't go through
    // GetState.
    const LineTrackVar<sEmpty>& States() const { return _states; }
};

// Keeps the order of the document, so comparing two of these lists checks the order of the
// elements as well as their presence.
std::vector<std::string> ChildElementNames(const pugi::xml_node& node) {
    std::vector<std::string> names;
    for (const pugi::xml_node child : node.children()) names.emplace_back(child.name());
    return names;
}

class EmptyTest : public SceneWorld {
protected:
    // Fetches the state for writing at the current line. Call SetLine first, so that the change
    // lands on the intended line.
    static sEmpty& Write(NEmpty& obj) { return obj.GetState(NStateGetMethod::PUSH); }
};

TEST_F(EmptyTest, ANewEmptyHasOneVersionAtItsLineAndPlays) {
    // Set before the constructor runs, because the first version is stored under the line current
    // at that moment: the key read back below is 12.
    SetLine(12);
    ProbedEmpty obj(L"group");
    ASSERT_EQ(obj.States().size(), 1u);
    EXPECT_EQ(obj.States().GetVersions().begin()->first, 12);
    EXPECT_EQ(obj.GetType(), NType::empty);

    const sEmpty& state = obj.GetState(NStateGetMethod::CURRENT);
    for (const bool held : {state.HasComponent<CNode>(), state.HasComponent<CLocation>(),
                            state.HasComponent<CPlayable>(), state.HasComponent<CTweenCtrl>(),
                            state.HasComponent<CRenderable>(), state.HasComponent<CColour>(),
                            state.HasComponent<CTransform>()}) {
        EXPECT_TRUE(held);
    }
    EXPECT_EQ(state.PeekComponent<CPlayable>()->GetOwnPlayState(), PlayState::playing);

    // Before its line the object has no version of its own.
    SetLine(11);
    EXPECT_EQ(obj.GetStateCurLine(), -1);
    EXPECT_EQ(AllFailedChecks(), 0);
}

TEST_F(EmptyTest, SavedAndLoadedWithItsComponentsAndChildren) {
    SetLine(3);
    auto group = NEmpty::Create(L"group");
    Write(*group).GetComponent<CTransform>()->SetPositionXY({40.0f, 25.0f});
    // An alpha of 128 and a position off the origin differ from plain defaults, so the checks
    // after loading can't pass on a freshly made object.
    Write(*group).GetComponent<CColour>()->SetColour(CoreMath::Colour(10, 20, 30, 128));
    auto kid = NEmpty::Create(L"kid");
    ASSERT_TRUE(Write(*group).GetComponent<CNode>()->AddChild(kid));

    pugi::xml_document doc;
    CObjMgr::SaveObjToDataDFS(doc, group);
    const pugi::xml_node saved = doc.child("obj");
    ASSERT_TRUE(saved);
    EXPECT_STREQ(saved.attribute("name").as_string(), "group");
    EXPECT_EQ(saved.attribute("nType").as_int(), 4);
    EXPECT_EQ(ChildElementNames(saved), (std::vector<std::string>{"components", "obj_properties", "children"}));
    EXPECT_EQ(ChildElementNames(saved.child("components")),
              (std::vector<std::string>{"CTransform", "CNode", "CLocation", "CRenderable", "CColour", "CPlayable",
                                        "CTweenCtrl"}));
    // An empty object adds no properties of its own, yet the element is written, with neither
    // children nor attributes.
    EXPECT_TRUE(saved.child("obj_properties").first_child().empty());
    EXPECT_TRUE(saved.child("obj_properties").first_attribute().empty());
    EXPECT_STREQ(saved.child("children").child("obj").attribute("name").as_string(), "kid");

    // Loading happens at another line than the saving at 3, so the result can't lean on the line
    // the object was made at.
    SetLine(20);
    std::shared_ptr<NObj> loaded = CreateFromData_DFS(saved);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetName(), L"group");
    EXPECT_EQ(loaded->GetType(), NType::empty);
    NState_Abstract& state = loaded->GetAbstractState(NStateGetMethod::CURRENT);
    // The same seven components as in the saved list above: none lost, none added by loading.
    EXPECT_EQ(state.GetComponentMap().size(), 7u);
    EXPECT_EQ(state.GetComponent<CTransform>()->GetPositionXY(), (CoreMath::Vector2<float>{40.0f, 25.0f}));
    EXPECT_EQ(state.GetComponent<CColour>()->GetColour(), CoreMath::Colour(10, 20, 30, 128));
    const auto& children = state.GetComponent<CNode>()->GetChildren();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0]->GetName(), L"kid");
    EXPECT_EQ(children[0]->GetType(), NType::empty);

    // Saved again, the loaded object gives the same document.
    pugi::xml_document again;
    CObjMgr::SaveObjToDataDFS(again, loaded);
    // Compares the names and order of the components, which must survive a full round of saving
    // and loading.
    EXPECT_EQ(ChildElementNames(again.child("obj").child("components")),
              ChildElementNames(saved.child("components")));
    EXPECT_EQ(AllFailedChecks(), 0);
}

TEST_F(EmptyTest, TerminatedObjectsAreNotSaved) {
    SetLine(3);
    auto group = NEmpty::Create(L"group");
    auto gone = NEmpty::Create(L"gone");
    Write(*group).GetComponent<CNode>()->AddChild(gone);
    SetLine(4);
    gone->Destroy();
    pugi::xml_document doc;
    CObjMgr::SaveObjToDataDFS(doc, group);
    // A missing element comes back from pugixml as an empty node, which tests as false.
    EXPECT_FALSE(doc.child("obj").child("children").child("obj"));
}

TEST_F(EmptyTest, LoadingFailuresAreReportedAndGiveNoObject) {
    EXPECT_EQ(NEmpty::CreateFromData(pugi::xml_node()), nullptr);
    EXPECT_EQ(FailedChecks("obj_node"), 1);

    pugi::xml_document doc;
    // The type number is right but the element is called "object" instead of "obj", so the refusal
    // comes from the element name alone.
    pugi::xml_node wrong = doc.append_child("object");
    wrong.append_attribute("nType") = 4;
    EXPECT_EQ(NEmpty::CreateFromData(wrong), nullptr);
    EXPECT_EQ(FailedChecks("obj->InitFromData(obj_node)"), 1);

    pugi::xml_node unknown_type = doc.append_child("obj");
    // The axes helper is drawn by the editor, never saved: no loader.
    unknown_type.append_attribute("nType") = 3;
    EXPECT_EQ(CreateFromData_DFS(unknown_type), nullptr);
    EXPECT_TRUE(Contains(TakeLog(), L"obj of type: axes not loaded!"));
}

// Counts matches that don't overlap, as the search resumes behind each one: "aa" is found twice in
// "aaaa". The part must not be empty, or the position would stop advancing and the loop would not
// end.
std::size_t CountOf(const std::wstring& text, const std::wstring& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// An "obj" element of an empty object, as a save writes it, with room for children.
pugi::xml_node AppendSavedEmpty(pugi::xml_node parent, const std::string& name, int type = 4) {
    pugi::xml_node obj = parent.append_child("obj");
    obj.append_attribute("name") = name.c_str();
    obj.append_attribute("nType") = type;
    obj.append_child("components");
    obj.append_child("obj_properties");
    obj.append_child("children");
    // A pugixml node is a handle into its document, so the caller can go on filling this same
    // element through the returned value.
    return obj;
}

TEST_F(EmptyTest, TheFactoryLoadsTheSiblingsOfWhatItCannotRebuild) {
    SetLine(3);
    auto parent = NEmpty::Create(L"parent");
    pugi::xml_document doc;
    pugi::xml_node saved = AppendSavedEmpty(doc, "group");
    // Children that load and children that don't take turns, so stopping at the first failure
    // would lose b or c. Type 33 is reported as terrain and type 3 as axes.
    pugi::xml_node children = saved.child("children");
    AppendSavedEmpty(children, "a");
    AppendSavedEmpty(children, "terrain1", 33);
    AppendSavedEmpty(children, "b");
    AppendSavedEmpty(children, "terrain2", 33);
    AppendSavedEmpty(children, "axes", 3);
    // A child with its parent's name: the parent refuses it.
    AppendSavedEmpty(children, "group");
    AppendSavedEmpty(children, "c");
    // Discards what has been logged so far, so the counts below cover this one load.
    TakeLog();

    // False means that something was lost, not that nothing was loaded: the group is attached to
    // the parent and holds a, b and c.
    EXPECT_FALSE(CreateFromData_DFS(*parent, saved));
    const auto& kids = parent->GetAbstractState(NStateGetMethod::CURRENT).PeekComponent<CNode>()->GetChildren();
    ASSERT_EQ(kids.size(), 1u);
    std::vector<std::wstring> names;
    for (const auto& kid : kids.front()->GetAbstractState(NStateGetMethod::CURRENT).PeekComponent<CNode>()->GetChildren()) {
        names.push_back(kid->GetName());
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a", L"b", L"c"}));
    const std::wstring log = TakeLog();
    // Once per type and read, not once per object.
    EXPECT_EQ(CountOf(log, L"obj of type: terrain not loaded!"), 1u);
    EXPECT_EQ(CountOf(log, L"obj of type: axes not loaded!"), 1u);
    EXPECT_EQ(FailedChecks("parent.GetObjComponent<CNode>().AddChild(obj)"), 1);

    // Without "nType" the element is of type 0; 300 is no type at all (it used to be cut to its
    // low byte, 44) and is refused as such.
    pugi::xml_node untyped = doc.append_child("obj");
    untyped.append_attribute("name") = "x";
    EXPECT_EQ(CreateFromData_DFS(untyped), nullptr);
    pugi::xml_node wide = AppendSavedEmpty(doc, "y", 300);
    EXPECT_EQ(CreateFromData_DFS(wide), nullptr);
    const std::wstring later = TakeLog();
    EXPECT_TRUE(Contains(later, L"obj of type: undefined not loaded!"));
    EXPECT_TRUE(Contains(later, L"object 'y': nType '300' is outside 0 to 41"));
}

TEST_F(EmptyTest, TheFactoryRefusesATreeNestedBeyondItsBound) {
    struct Case {
        int depth;
        bool whole;
    };
    for (const Case& c : {Case{256, true}, Case{257, false}}) {
        SCOPED_TRACE(c.depth);
        SetLine(3);
        auto parent = NEmpty::Create(L"holder");
        pugi::xml_document doc;
        pugi::xml_node top = AppendSavedEmpty(doc, "n1");
        pugi::xml_node at = top;
        // Goes one level down each time, while top stays at n1 for the load. The number in a name
        // is therefore its level, and n257 is the first one past the bound.
        for (int i = 2; i <= c.depth; ++i) at = AppendSavedEmpty(at.child("children"), "n" + std::to_string(i));
        TakeLog();
        EXPECT_EQ(CreateFromData_DFS(*parent, top), c.whole);
        // The message must appear at depth 257 and must be absent at 256, so the bound itself is
        // still allowed.
        EXPECT_EQ(Contains(TakeLog(), L"saved object 'n257' refused: objects are nested deeper than 256 levels"),
                  !c.whole);
    }
}

TEST_F(EmptyTest, AnUnknownComponentIsSkippedWithAWarning) {
    pugi::xml_document doc;
    pugi::xml_node obj = doc.append_child("obj");
    obj.append_attribute("name") = "group";
    obj.append_attribute("nType") = 4;
    obj.append_child("components").append_child("CFuture");
    // The unknown component costs only itself: the object is still created, and the last check
    // shows that this is logged as a warning and not counted as a failed check.
    ASSERT_TRUE(NEmpty::CreateFromData(obj));
    EXPECT_TRUE(Contains(TakeLog(), L"not loading component: CFuture for object: group"));
    EXPECT_EQ(AllFailedChecks(), 0);
}

} // namespace
} // namespace kmr
