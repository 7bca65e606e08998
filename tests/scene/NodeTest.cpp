#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneWorld.h"
#include "scene/Location.h"
#include "scene/NonDestroyable.h"

namespace {

using kmr::NStateGetMethod;
using scene_test::Attach;
using scene_test::ChildNames;
using scene_test::MakeItem;
using scene_test::NItem;
using scene_test::PhaseLog;

class NodeTest : public scene_test::SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        PhaseLog().clear();
        RecordSentLines();
    }
};

TEST_F(NodeTest, AddChildMovesTheChildAndARollbackRestoresBothLinks) {
    SetLine(1);
    auto p = MakeItem(L"p");
    auto q = MakeItem(L"q");
    auto x = MakeItem(L"x");
    auto c = MakeItem(L"c");
    auto y = MakeItem(L"y");
    for (const auto& child : {x, c, y}) ASSERT_TRUE(Attach(*p, child));

    SetLine(5);
    // Attaching to q is enough to take c out of p's list; no separate removal is needed.
    ASSERT_TRUE(Attach(*q, c));
    EXPECT_EQ(ChildNames(*p), (std::vector<std::wstring>{L"x", L"y"}));
    EXPECT_EQ(ChildNames(*q), std::vector<std::wstring>{L"c"});
    EXPECT_EQ(c->Node().GetParent(), q.get());
    // The old parent's list changed in a version of its own at line 5.
    EXPECT_EQ(p->GetStateCurLine(), 5);

    SetLine(3);
    EXPECT_EQ(ChildNames(*p), (std::vector<std::wstring>{L"x", L"c", L"y"}));
    EXPECT_TRUE(ChildNames(*q).empty());
    EXPECT_EQ(c->Node().GetParent(), p.get());
}

TEST_F(NodeTest, AddingTheSameChildTwiceKeepsOneEntry) {
    SetLine(1);
    auto p = MakeItem(L"p");
    auto c = MakeItem(L"c");
    EXPECT_TRUE(Attach(*p, c));
    // The repeat counts as a success although nothing is added.
    EXPECT_TRUE(Attach(*p, c));
    EXPECT_EQ(ChildNames(*p), std::vector<std::wstring>{L"c"});
}

TEST_F(NodeTest, LoopsOfParentLinksAreRefused) {
    SetLine(1);
    auto a = MakeItem(L"a");
    auto b = MakeItem(L"b");
    auto c = MakeItem(L"c");
    auto twin = MakeItem(L"a");
    ASSERT_TRUE(Attach(*a, b));
    ASSERT_TRUE(Attach(*b, c));
    // Empties the log so that the first case is compared with its own message alone.
    TakeLog();

    struct Case {
        kmr::NObj* parent;
        std::shared_ptr<NItem> child;
        const wchar_t* error;
    };
    // With a above b and b above c, putting a under c would close a ring, and a walk from child to
    // parent would never end. An equal name is refused even between different objects.
    const Case cases[] = {
        {a.get(), a, L"cannot make a a child of a.\n"},
        {twin.get(), a, L"cannot make a a child of a.\n"},         // a different object of the same name
        {c.get(), a, L"cannot make a a child of c: c lies below a.\n"},  // would hang the walk up
        {b.get(), a, L"cannot make a a child of b: b lies below a.\n"},
    };
    for (const auto& test : cases) {
        EXPECT_FALSE(Attach(*test.parent, test.child)) << test.error;
        EXPECT_EQ(TakeLog(), test.error);
    }
    // A refused attach must leave the existing links as they were.
    EXPECT_EQ(ChildNames(*a), std::vector<std::wstring>{L"b"});
    EXPECT_EQ(ChildNames(*b), std::vector<std::wstring>{L"c"});
    EXPECT_TRUE(ChildNames(*c).empty());
    EXPECT_EQ(a->Node().GetParent(), nullptr);

    // Moving a subtree sideways is no loop.
    EXPECT_TRUE(Attach(*twin, c));
    EXPECT_TRUE(ChildNames(*b).empty());
}

TEST_F(NodeTest, ANullChildIsAFailedCheck) {
    SetLine(1);
    auto p = MakeItem(L"p");
    EXPECT_FALSE(Attach(*p, nullptr));
    // Together with the attach above this makes two failed checks on the same expression, and both
    // calls return normally.
    p->Node(NStateGetMethod::PUSH).remove_child(nullptr);
    EXPECT_EQ(FailedChecks("child"), 2);
}

TEST_F(NodeTest, ATerminatedObjectHasNoParentAndPopChildUnlinksNothing) {
    SetLine(1);
    auto p = MakeItem(L"p");
    auto c = MakeItem(L"c");
    auto d = MakeItem(L"d");
    Attach(*p, c);
    Attach(*p, d);

    // PopChild takes the last entry, d, off the list and does nothing else: d stays alive and its
    // link still leads to p.
    p->Node(NStateGetMethod::PUSH).PopChild();
    EXPECT_EQ(ChildNames(*p), std::vector<std::wstring>{L"c"});
    EXPECT_EQ(d->GetRunState(), kmr::ALIVE);
    EXPECT_EQ(d->Node().GetParent(), p.get());

    SetLine(2);
    EXPECT_TRUE(c->Destroy());
    // p is still alive here; it is c's own terminated state that makes GetParent return null.
    EXPECT_EQ(c->Node().GetParent(), nullptr);
    SetLine(1);  // before the destruction: alive again, with its parent
    c->UpdateTree();
    EXPECT_EQ(c->Node().GetParent(), p.get());
}

TEST_F(NodeTest, DestroyTakesTheSubtreeFirstToLastThenSendsTheLine) {
    SetLine(1);
    auto p = MakeItem(L"p");
    auto a = MakeItem(L"a");
    auto a1 = MakeItem(L"a1");
    auto b = MakeItem(L"b");
    Attach(*p, a);
    Attach(*a, a1);
    Attach(*p, b);
    for (const auto& item : {p, a, a1, b}) item->Node(NStateGetMethod::PUSH).SetOnDestroy(L"say " + item->GetName());

    SetLine(2);
    EXPECT_TRUE(p->Destroy());
    // A child is finished before its parent sends its line: a1 goes before a, then b follows, and
    // p comes last.
    EXPECT_EQ(SentLines(), (std::vector<std::wstring>{L"a1: say a1", L"a: say a", L"b: say b", L"p: say p"}));
    for (const auto& item : {p, a, a1, b}) EXPECT_EQ(item->GetRunState(), kmr::TERMINATED) << item->GetName();
    // The children stay listed, so a rollback brings the whole subtree back.
    EXPECT_EQ(ChildNames(*p), (std::vector<std::wstring>{L"a", L"b"}));
    SetLine(1);
    p->UpdateTree();
    for (const auto& item : {p, a, a1, b}) EXPECT_EQ(item->GetRunState(), kmr::ALIVE) << item->GetName();
}

TEST_F(NodeTest, AChildThatRefusesLeavesTheParentTerminatedButFalse) {
    SetLine(1);
    auto p = MakeItem(L"p");
    auto kept = MakeItem(L"kept");
    auto c = MakeItem(L"c");
    // The component sits on the child, so it is the child's own Destroy that refuses and not the
    // parent's.
    kept->GetAbstractState(NStateGetMethod::PUSH).AddComponent<kmr::CNonDestroyable>();
    Attach(*p, kept);
    Attach(*p, c);
    p->Node(NStateGetMethod::PUSH).SetOnDestroy(L"bye");

    SetLine(2);
    // False only reports that something below refused. The parent still ends, its line is still
    // sent, and c, listed after the refusing child, is still destroyed.
    EXPECT_FALSE(p->Destroy());
    EXPECT_EQ(p->GetRunState(), kmr::TERMINATED);
    EXPECT_EQ(kept->GetRunState(), kmr::ALIVE);
    EXPECT_EQ(c->GetRunState(), kmr::TERMINATED);
    EXPECT_EQ(SentLines(), std::vector<std::wstring>{L"p: bye"});
    EXPECT_TRUE(Contains(TakeLog(), L"(warning) attempting to destroy un-destroyable entity: 'kept'. skipping.\n"));
}

TEST_F(NodeTest, PhasesWalkTheChildrenInOrderAndSkipDeadSubtrees) {
    SetLine(1);
    auto p = MakeItem(L"p");
    auto a = MakeItem(L"a");
    auto a1 = MakeItem(L"a1");
    auto b = MakeItem(L"b");
    auto b1 = MakeItem(L"b1");
    Attach(*p, a);
    Attach(*a, a1);
    Attach(*p, b);
    Attach(*b, b1);
    SetLine(2);
    // This takes b1 along, so neither name may appear in the log below.
    b->Destroy();

    p->UpdateTree_First();
    p->UpdateTree();
    p->UpdateTree_Fixed();
    p->UpdateTree_Last();
    // Within a phase a parent comes before its children, and a child's subtree is finished before
    // its next sibling.
    EXPECT_EQ(PhaseLog(), (std::vector<std::wstring>{L"p.first", L"a.first", L"a1.first", L"p.update", L"a.update",
                                                     L"a1.update", L"p.fixed", L"a.fixed", L"a1.fixed", L"p.last",
                                                     L"a.last", L"a1.last"}));
}

TEST_F(NodeTest, ChildrenAddedDuringAPhaseAreVisitedToo) {
    SetLine(1);
    auto p = MakeItem(L"p");
    auto a = MakeItem(L"a");
    Attach(*p, a);
    std::vector<std::shared_ptr<NItem>> added;
    a->onUpdate = [&] {
        // The children are added on the first call only, so a further update would not add more.
        if (!added.empty()) return;
        // Enough to make the list grow its storage while it is walked.
        for (int i = 0; i < 64; ++i) {
            added.push_back(MakeItem(L"n" + std::to_wstring(i)));
            Attach(*p, added.back());
        }
    };
    p->UpdateTree();
    // 66 is p, a and the 64 new children, so the walk has to notice the list growing instead of
    // fixing its length at the start.
    ASSERT_EQ(PhaseLog().size(), 66u);
    EXPECT_EQ(PhaseLog().back(), L"n63.update");
}

TEST_F(NodeTest, ChildrenDroppedDuringAPhaseAreNotVisitedNorTouched) {
    SetLine(1);
    auto p = MakeItem(L"p");
    auto first = MakeItem(L"c0");
    Attach(*p, first);
    // Held by the list alone, each with a child of its own: the walk looks ahead at all of them.
    for (int i = 1; i < 12; ++i) {
        auto child = MakeItem(L"c" + std::to_wstring(i));
        // The child is the sole holder of this grandchild, so dropping the child frees both.
        Attach(*child, MakeItem(L"g" + std::to_wstring(i)));
        Attach(*p, child);
    }
    first->onUpdate = [&] {
        // Eight of the twelve children leave from the end while c0 is being updated, which keeps
        // c0 to c3. The walk must not touch c4 to c11 after that, not even through pointers it
        // fetched ahead.
        for (int i = 0; i < 8; ++i) p->Node().PopChild();
    };
    p->UpdateTree();
    EXPECT_EQ(PhaseLog(), (std::vector<std::wstring>{L"p.update", L"c0.update", L"c1.update", L"g1.update",
                                                     L"c2.update", L"g2.update", L"c3.update", L"g3.update"}));
}

TEST_F(NodeTest, RemoveChildrenIfDestroysOnlyWhatIsAliveAndKeepsTheOrder) {
    SetLine(1);
    auto p = MakeItem(L"p");
    auto a = MakeItem(L"col_a");
    auto b = MakeItem(L"b");
    auto c = MakeItem(L"col_c");
    for (const auto& child : {a, b, c}) {
        Attach(*p, child);
        child->Node(NStateGetMethod::PUSH).SetOnDestroy(L"gone");
    }
    SetLine(2);
    c->Destroy();
    // Forgets the line c sent when it was destroyed, so a repeat would show up below.
    SentLines().clear();

    auto& node = p->Node(NStateGetMethod::PUSH);
    // Both col_ children leave the list, but only a still has to be destroyed.
    EXPECT_TRUE(node.RemoveChildrenIf(
        [](const std::shared_ptr<kmr::NObj>& child) { return child->GetName().starts_with(L"col_"); }));
    EXPECT_EQ(ChildNames(*p), std::vector<std::wstring>{L"b"});
    EXPECT_EQ(a->GetRunState(), kmr::TERMINATED);
    // The parent link is cleared here, whereas PopChild leaves it set.
    EXPECT_EQ(a->Node().GetParentLink(), nullptr);
    EXPECT_EQ(c->Node().GetParentLink(), nullptr);
    // c was destroyed already: its line is not sent a second time.
    EXPECT_EQ(SentLines(), std::vector<std::wstring>{L"col_a: gone"});
    // With no match the result is false, so the return value tells whether anything was removed.
    EXPECT_FALSE(node.RemoveChildrenIf([](const std::shared_ptr<kmr::NObj>&) { return false; }));

    // Removing all children also destroys them, as b shows.
    node.RemoveAllChildren();
    EXPECT_TRUE(ChildNames(*p).empty());
    EXPECT_EQ(b->GetRunState(), kmr::TERMINATED);
}

TEST_F(NodeTest, SavedFormHoldsTheOnDestroyLine) {
    SetLine(1);
    auto p = MakeItem(L"p");
    // The quotes and the accented letter have to survive XML escaping and the change of encoding
    // in both directions.
    p->Node(NStateGetMethod::PUSH).SetOnDestroy(L"play \"bye\" é");
    pugi::xml_document doc;
    pugi::xml_node components = doc.append_child("components");
    p->Node().SaveToData(components);
    ASSERT_TRUE(components.child("CNode"));

    auto loaded = kmr::CNode::CreateFromData(components.child("CNode"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetOnDestroy(), L"play \"bye\" é");
    // A loaded node starts with no children and no parent link.
    EXPECT_TRUE(loaded->GetChildren().empty());
    EXPECT_EQ(loaded->GetParentLink(), nullptr);

    pugi::xml_node bare = doc.append_child("CNode");
    ASSERT_TRUE(kmr::CNode::CreateFromData(bare));
    // An element without the attribute loads as a node with an empty line and is not refused.
    EXPECT_EQ(kmr::CNode::CreateFromData(bare)->GetOnDestroy(), L"");

    EXPECT_FALSE(kmr::CNode::CreateFromData(doc.append_child("CLocation")));
    EXPECT_EQ(FailedChecks("tstring(component_node.name()) == L\"CNode\""), 1);
}

TEST_F(NodeTest, EveryRecordStartsWithANodeAndALocation) {
    SetLine(1);
    auto p = MakeItem(L"p");
    const auto& components = p->GetAbstractState(NStateGetMethod::CURRENT).GetComponentMap();
    // Stops the test on a wrong count, so the indexes below stay inside the container.
    ASSERT_EQ(components.size(), 3u);
    // Container order: transform, node, location.
    EXPECT_TRUE(dynamic_cast<kmr::CTransform*>(components[0].get()));
    // The cast gives null for another type, so these checks fix the position of each component as
    // well as its presence.
    EXPECT_TRUE(dynamic_cast<kmr::CNode*>(components[1].get()));
    EXPECT_TRUE(dynamic_cast<kmr::CLocation*>(components[2].get()));
}

} // namespace
