/*
 * Exercises a container that holds at most one component of each type, keeps them in a fixed order
 * by type and shares them between copies until one side asks for write access. Recorder components
 * log their calls and destruction under their names in one shared event list and count their
 * clones per type, so the tests can tell sharing from copying and see the order of calls. Each
 * component points back to the container it answers to, and many tests follow that pointer through
 * copies, moves and changes of owner. Because log and counters are shared, they are cleared just
 * before the step being measured.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SceneTestSupport.h"
#include "scene/ComponentContainer.h"
#include "scene/NonDestroyable.h"

namespace {

using kmr::CComponentContainer;
using scene_test::Events;
using A = scene_test::Recorder<1>;
using B = scene_test::Recorder<2>;
using C = scene_test::Recorder<3>;

class ComponentContainerTest : public scene_test::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // The list is shared by the whole program, so entries left by an earlier test would
        // otherwise count here.
        Events().clear();
    }
};

// The returned reference is the stored component itself, and the container's list does not grow.
TEST_F(ComponentContainerTest, AddingASecondOfATypeReplacesAndDestroysTheFirst) {
    CComponentContainer container;
    container.AddComponent<A>("first", 1);
    A& second = container.AddComponent<A>("second", 2);
    EXPECT_EQ(Events(), std::vector<std::string>{"first.destroyed"});
    ASSERT_EQ(container.GetComponentMap().size(), 1u);
    EXPECT_EQ(container.GetComponent<A>(), &second);
    EXPECT_EQ(second.GetContainer(), &container);
}

// Both containers get the same three types in different orders, yet each runs them as 1, 2, 3.
TEST_F(ComponentContainerTest, OrderIsFixedByTypeNotByInsertion) {
    CComponentContainer forward;
    forward.AddComponent<A>();
    forward.AddComponent<B>();
    forward.AddComponent<C>();
    CComponentContainer backward;
    backward.AddComponent<C>();
    backward.AddComponent<A>();
    backward.AddComponent<B>();

    for (CComponentContainer* container : {&forward, &backward}) {
        Events().clear();
        container->Update_Last();
        EXPECT_EQ(Events(), (std::vector<std::string>{"r1.Update_Last", "r2.Update_Last", "r3.Update_Last"}));
    }
}

TEST_F(ComponentContainerTest, BroadcastsReachEveryComponentInOrder) {
    CComponentContainer container;
    container.AddComponent<B>();
    container.AddComponent<A>().usesInput = true;  // using the input stops nobody

    struct Case {
        void (CComponentContainer::*broadcast)();
        std::vector<std::string> expected;
    };
    // Update finishes one component, its input step included, before it goes on to the next:
    // r1.UpdateInput comes ahead of r2.Update. The recorder that uses the input is first in the
    // order, so a broadcast that stopped there would lose r2.UpdateInput.
    const Case cases[] = {
        {&CComponentContainer::Update_First, {"r1.Update_First", "r2.Update_First"}},
        {&CComponentContainer::Update, {"r1.Update", "r1.UpdateInput", "r2.Update", "r2.UpdateInput"}},
        {&CComponentContainer::Update_Last, {"r1.Update_Last", "r2.Update_Last"}},
        {&CComponentContainer::Update_Fixed, {"r1.Update_Fixed", "r2.Update_Fixed"}},
        {&CComponentContainer::OnRevive, {"r1.OnRevive", "r2.OnRevive"}},
        {&CComponentContainer::OnTerminate, {"r1.OnTerminate", "r2.OnTerminate"}},
    };
    for (const auto& c : cases) {
        Events().clear();
        (container.*c.broadcast)();
        EXPECT_EQ(Events(), c.expected);
    }
}

TEST_F(ComponentContainerTest, SaveOrderIsTheUpdateOrder) {
    CComponentContainer container;
    container.AddComponent<C>();
    container.AddComponent<A>();
    container.AddComponent<B>();

    pugi::xml_document doc;
    pugi::xml_node components = doc.append_child("components");
    // Each component appends its own element, so the order of the children is the order of the
    // list.
    for (const auto& component : container.GetComponentMap()) component->SaveToData(components);
    std::vector<std::string> saved;
    for (pugi::xml_node child : components.children()) saved.emplace_back(child.name());
    EXPECT_EQ(saved, (std::vector<std::string>{"Recorder1", "Recorder2", "Recorder3"}));

    Events().clear();
    container.Update_First();
    EXPECT_EQ(Events(), (std::vector<std::string>{"r1.Update_First", "r2.Update_First", "r3.Update_First"}));
}

// Copying a container clones nothing. The first writable access to B clones B alone, and the two
// containers go on sharing A and C.
TEST_F(ComponentContainerTest, CopyClonesOnlyWhatItWritesAndKeepsTheSourceAsItWas) {
    CComponentContainer source;
    kmr::NObj* owner = reinterpret_cast<kmr::NObj*>(&source);  // only compared, never used
    source.SetOwner(owner);
    source.AddComponent<A>("a", 1);
    source.AddComponent<B>("b", 2);
    source.AddComponent<C>("c", 3);

    // The counters are static, one per recorder type, and keep their values from earlier tests.
    A::clones = B::clones = C::clones = 0;
    auto copy = std::make_unique<CComponentContainer>(source);
    EXPECT_EQ(copy->GetOwnerObj(), owner);
    // Asking for a component through GetComponent counts as writing, since the caller gets a
    // pointer it may write through. The clone is made before the assignment, which is why the
    // source still reads 2.
    copy->GetComponent<B>()->value = 20;
    EXPECT_EQ(B::clones, 1);
    EXPECT_EQ(A::clones + C::clones, 0);
    EXPECT_EQ(source.GetComponent<B>()->value, 2);
    EXPECT_EQ(copy->GetComponent<B>()->GetContainer(), copy.get());
    EXPECT_EQ(source.GetComponent<B>()->GetContainer(), &source);
    // Reading shares on; what was not written reads the same on both sides.
    EXPECT_EQ(copy->PeekComponent<A>()->value, 1);
    EXPECT_TRUE(copy->HasComponent<C>());
    EXPECT_EQ(A::clones + C::clones, 0);

    // Dropping the copy frees its own B only; the source's components all live on.
    Events().clear();
    copy.reset();
    EXPECT_EQ(Events(), std::vector<std::string>{"b.destroyed"});
    // With the copy gone the source is the sole holder again, so even writable access needs no
    // clone and the counters stay at 0.
    EXPECT_EQ(source.GetComponent<A>()->value, 1);
    EXPECT_EQ(source.GetComponent<C>()->value, 3);
    EXPECT_EQ(A::clones + C::clones, 0);
}

// Writes its value in every phase and broadcast.
struct Writer : kmr::CComponent {
    // Test components take ordinals well past the listed ones, each with its own distance, because
    // the ordinal decides both identity and place in the order.
    static constexpr kmr::ComponentOrdinal kOrdinal =
        static_cast<kmr::ComponentOrdinal>(static_cast<int>(kmr::ComponentOrdinal::FirstUnlisted) + 50);
    // No phases are named, and the component then takes part in all of them.
    Writer() : CComponent(kOrdinal) {}
    std::unique_ptr<CComponent> Clone() const override { return std::make_unique<Writer>(*this); }
    void Update_First() override { ++value; }
    void Update() override { ++value; }
    void Update_Last() override { ++value; }
    void Update_Fixed() override { ++value; }
    void OnRevive() override { ++value; }
    void OnTerminate() override { ++value; }
    int value = 0;
};

// Each row either writes 7 or lets a broadcast add 1. Afterwards the written side must be
// non-zero, the other side still 0, and the two must hold different objects.
TEST_F(ComponentContainerTest, EveryWayToAWritableComponentLeavesTheOtherHolderAlone) {
    struct Case {
        const char* label;
        void (*write)(CComponentContainer&);
    };
    const Case cases[] = {
        {"GetComponent", [](CComponentContainer& c) { c.GetComponent<Writer>()->value = 7; }},
        {"FindComponent", [](CComponentContainer& c) { c.FindComponent<Writer>()->value = 7; }},
        {"component list", [](CComponentContainer& c) {
             // Walking the list of a non-const container hands out writable components, so this
             // has to end the sharing too.
             for (const auto& component : c.GetComponentMap()) static_cast<Writer&>(*component).value = 7;
         }},
        {"Update_First", [](CComponentContainer& c) { c.Update_First(); }},
        {"Update", [](CComponentContainer& c) { c.Update(); }},
        {"Update_Last", [](CComponentContainer& c) { c.Update_Last(); }},
        {"Update_Fixed", [](CComponentContainer& c) { c.Update_Fixed(); }},
        {"OnRevive", [](CComponentContainer& c) { c.OnRevive(); }},
        {"OnTerminate", [](CComponentContainer& c) { c.OnTerminate(); }},
    };
    for (const auto& c : cases) {
        // Both directions count: a copy must not see later writes to its source any more than the
        // source sees writes to the copy.
        for (bool write_copy : {true, false}) {
            CComponentContainer source;
            source.AddComponent<Writer>();
            CComponentContainer copy(source);
            CComponentContainer& written = write_copy ? copy : source;
            // Held as const and read with PeekComponent, so that the check itself does not
            // separate the two.
            const CComponentContainer& other = write_copy ? source : copy;
            c.write(written);
            EXPECT_NE(written.PeekComponent<Writer>()->value, 0) << c.label;
            EXPECT_EQ(other.PeekComponent<Writer>()->value, 0) << c.label << (write_copy ? " (copy)" : " (source)");
            EXPECT_NE(written.PeekComponent<Writer>(), other.PeekComponent<Writer>()) << c.label;
        }
    }
}

// Pushes a copy of its own record from inside its update, as a script line run by a component
// would, then changes itself.
struct PushesThenWrites : kmr::CComponent {
    static constexpr kmr::ComponentOrdinal kOrdinal =
        static_cast<kmr::ComponentOrdinal>(static_cast<int>(kmr::ComponentOrdinal::FirstUnlisted) + 51);
    PushesThenWrites() : CComponent(kOrdinal) {}
    std::unique_ptr<CComponent> Clone() const override { return std::make_unique<PushesThenWrites>(*this); }
    // The copy is taken before the write. If it merely shared this component, the 5 written next
    // would show up in the pushed record as well.
    void Update() override {
        pushed = std::make_shared<CComponentContainer>(*GetContainer());
        value = 5;
    }
    int value = 0;
    std::shared_ptr<CComponentContainer> pushed;  // shared, so the type stays copyable
};

// While a component runs, its own record has to keep the running object and the copy has to get
// the clone. The reference taken before Update therefore stays good and reads 5, while the copy
// reads 0.
TEST_F(ComponentContainerTest, ACopyMadeWhileAComponentRunsKeepsItAsItWas) {
    CComponentContainer record;
    PushesThenWrites& running = record.AddComponent<PushesThenWrites>();
    record.Update();
    ASSERT_TRUE(running.pushed);
    const auto* copied = running.pushed->PeekComponent<PushesThenWrites>();
    EXPECT_NE(copied, &running);
    EXPECT_EQ(copied->value, 0);
    EXPECT_EQ(record.PeekComponent<PushesThenWrites>()->value, 5);
    // The pointer named copied leads into the pushed container and must not be used after this.
    running.pushed.reset();
}

// One component is held by three containers and points back at the first. Destroying that one must
// neither destroy the component nor leave its back pointer dangling.
TEST_F(ComponentContainerTest, SharedComponentOutlivesTheHolderItPointedAt) {
    auto first = std::make_unique<CComponentContainer>();
    first->AddComponent<A>("a", 1);
    CComponentContainer second(*first);
    CComponentContainer third(second);
    Events().clear();
    first.reset();
    EXPECT_TRUE(Events().empty());
    // Whichever holder reads it next is the one it answers to.
    EXPECT_EQ(third.PeekComponent<A>()->GetContainer(), &third);
    EXPECT_EQ(AllFailedChecks(), 0);
    // Writable access gives the second container a clone, and the third is left as sole holder of
    // the original. Nothing is destroyed on the way, so the event list stays empty.
    EXPECT_EQ(second.GetComponent<A>()->value, 1);
    EXPECT_EQ(second.GetComponent<A>()->GetContainer(), &second);
    EXPECT_EQ(third.GetComponent<A>()->GetContainer(), &third);
    EXPECT_TRUE(Events().empty());
}

// A component reaches its owner through a single back pointer, so it cannot serve two owners at
// once. Setting a different owner on the copy therefore clones the shared component straight away,
// without waiting for a write.
TEST_F(ComponentContainerTest, ANewOwnerTakesItsOwnCopies) {
    CComponentContainer source;
    auto* first_owner = reinterpret_cast<kmr::NObj*>(&source);  // only compared, never used
    source.SetOwner(first_owner);
    source.AddComponent<A>("a", 1);
    CComponentContainer copy(source);
    auto* second_owner = reinterpret_cast<kmr::NObj*>(&copy);
    A::clones = 0;
    copy.SetOwner(second_owner);
    EXPECT_EQ(A::clones, 1);
    EXPECT_EQ(copy.PeekComponent<A>()->GetContainer()->GetOwnerObj(), second_owner);
    EXPECT_EQ(source.PeekComponent<A>()->GetContainer()->GetOwnerObj(), first_owner);
}

TEST_F(ComponentContainerTest, CopyFromKeepsTypesTheSourceLacks) {
    CComponentContainer source;
    source.AddComponent<A>("source-a", 1);
    CComponentContainer target;
    target.AddComponent<A>("target-a", 9);
    target.AddComponent<C>("target-c", 3);

    // Assignment merges: A is replaced by the source's, while C, which the source lacks, stays.
    target = source;
    ASSERT_EQ(target.GetComponentMap().size(), 2u);
    EXPECT_EQ(target.GetComponent<A>()->name, "source-a");
    EXPECT_EQ(target.GetComponent<C>()->name, "target-c");
    EXPECT_EQ(target.GetComponent<A>()->GetContainer(), &target);

    target.CopyFrom(target);  // a no-op, not a self-clone
    EXPECT_EQ(target.GetComponent<A>()->name, "source-a");
}

// The reference is taken before both moves and stays valid, because the component itself is handed
// over and only its back pointer changes. Like copying, move assignment keeps a type the source
// lacks, here B.
TEST_F(ComponentContainerTest, MovedContainerTakesItsComponentsAlong) {
    CComponentContainer source;
    A& a = source.AddComponent<A>();
    CComponentContainer moved(std::move(source));
    EXPECT_EQ(a.GetContainer(), &moved);
    CComponentContainer assigned;
    assigned.AddComponent<B>();
    assigned = std::move(moved);
    EXPECT_EQ(a.GetContainer(), &assigned);
    EXPECT_TRUE(assigned.HasComponent<B>());
}

TEST_F(ComponentContainerTest, MissingComponentIsReportedAndNull) {
    CComponentContainer container;
    container.AddComponent<A>();
    EXPECT_FALSE(container.HasComponent<kmr::CNonDestroyable>());
    // HasComponent asks without complaint; GetComponent on a type that is absent returns null and
    // fails one check.
    EXPECT_EQ(FailedChecks("false"), 0);
    EXPECT_EQ(container.GetComponent<kmr::CNonDestroyable>(), nullptr);
    EXPECT_EQ(FailedChecks("false"), 1);
}

TEST_F(ComponentContainerTest, ComponentOutsideAContainerHasNone) {
    A loose;
    // HasContainer may be asked of a loose component, while GetContainer counts as misuse there
    // and fails a check.
    EXPECT_FALSE(loose.HasContainer());
    EXPECT_EQ(loose.GetContainer(), nullptr);
    EXPECT_EQ(FailedChecks("_container"), 1);
    EXPECT_EQ(loose.Clone()->HasContainer(), false);
}

TEST_F(ComponentContainerTest, EmplaceRefusesNothingAndStoredComponents) {
    CComponentContainer first;
    CComponentContainer second;
    A& stored = first.AddComponent<A>();
    EXPECT_EQ(second.EmplaceComponent(nullptr), nullptr);
    // A component stored elsewhere is never taken: a unique_ptr around it is released again.
    std::unique_ptr<kmr::CComponent> alias(&stored);
    // The first container still owns this component. Were the refused pointer to delete it, the
    // first container would be left with a destroyed component and delete it a second time.
    EXPECT_EQ(second.EmplaceComponent(std::move(alias)), nullptr);
    // One failed check for the null pointer and one for the component already stored.
    EXPECT_EQ(AllFailedChecks(), 2);
    EXPECT_TRUE(second.GetComponentMap().empty());
    EXPECT_EQ(stored.GetContainer(), &first);
}

// Takes part in the first and last phases only, and sits beyond the first 64 ordinals.
struct FirstAndLast : kmr::CComponent {
    static constexpr kmr::ComponentOrdinal kOrdinal =
        static_cast<kmr::ComponentOrdinal>(static_cast<int>(kmr::ComponentOrdinal::FirstUnlisted) + 100);
    // The second argument joins the flags of the phases the component wants; the others pass it
    // by.
    FirstAndLast() : CComponent(kOrdinal, kmr::kPhaseFirst | kmr::kPhaseLast) {}
    std::unique_ptr<CComponent> Clone() const override { return std::make_unique<FirstAndLast>(*this); }
    void Update_First() override { Events().push_back("fl.Update_First"); }
    void Update_Last() override { Events().push_back("fl.Update_Last"); }
};

// Which component takes part in which phase must survive copying and moving, so the same run is
// repeated on the original, a copy and a moved container.
TEST_F(ComponentContainerTest, PhasesReachOnlyTheComponentsThatDeclareThem) {
    CComponentContainer container;
    container.AddComponent<FirstAndLast>();
    container.AddComponent<A>();
    CComponentContainer copy(container);
    CComponentContainer source(container);
    CComponentContainer moved(std::move(source));
    // A container that was moved from is left without its components.
    EXPECT_EQ(source.FindComponent<A>(), nullptr);

    for (CComponentContainer* c : {&container, &copy, &moved}) {
        CComponentContainer& each = *c;
        Events().clear();
        each.Update_First();
        each.Update();
        each.Update_Fixed();
        each.Update_Last();
        // FirstAndLast was added first but has the higher ordinal, so it follows r1 in the two
        // phases it shares and is missing from the two between.
        EXPECT_EQ(Events(), (std::vector<std::string>{"r1.Update_First", "fl.Update_First", "r1.Update",
                                                      "r1.UpdateInput", "r1.Update_Fixed", "r1.Update_Last",
                                                      "fl.Update_Last"}));
        EXPECT_NE(each.FindComponent<FirstAndLast>(), nullptr);
        EXPECT_EQ(each.FindComponent<FirstAndLast>()->GetContainer(), c);
        EXPECT_EQ(each.FindComponent<A>()->GetContainer(), c);
        EXPECT_EQ(each.FindComponent<B>(), nullptr);
    }

    // A container with nothing taking part in a phase calls nobody in it.
    CComponentContainer quiet;
    quiet.AddComponent<FirstAndLast>();
    Events().clear();
    quiet.Update();
    quiet.Update_Fixed();
    EXPECT_TRUE(Events().empty());
}

// The sequence counts from 0 and recorders from 1, hence the + 1: a length of 20 adds Recorder<1>
// to Recorder<20>.
template <std::size_t... N>
void AddRecorders(CComponentContainer& container, std::index_sequence<N...>) {
    (container.AddComponent<scene_test::Recorder<static_cast<int>(N) + 1>>(), ...);
}

// One flag per recorder type. Comparing the ordinal as well catches a look-up that returns a
// neighbour, and the null test before it keeps a missing component from being dereferenced.
template <std::size_t... N>
std::vector<bool> FoundRecorders(const CComponentContainer& container, std::index_sequence<N...>) {
    return {(container.FindComponent<scene_test::Recorder<static_cast<int>(N) + 1>>() != nullptr &&
             container.FindComponent<scene_test::Recorder<static_cast<int>(N) + 1>>()->GetOrdinal() ==
                 scene_test::Recorder<static_cast<int>(N) + 1>::kOrdinal)...};
}

TEST_F(ComponentContainerTest, ManyComponentsAreAllFoundAndAllUpdated) {
    constexpr std::size_t kCount = 20;  // more than the phases kept beside the list
    CComponentContainer container;
    AddRecorders(container, std::make_index_sequence<kCount>());
    container.AddComponent<FirstAndLast>();
    EXPECT_EQ(FoundRecorders(container, std::make_index_sequence<kCount>()), std::vector<bool>(kCount, true));
    Events().clear();
    container.Update_Fixed();
    std::vector<std::string> expected;
    // The order is by number, not by text: r10 comes after r9. FirstAndLast is in the container
    // too but takes no part in this phase, so it adds no entry.
    for (std::size_t i = 1; i <= kCount; ++i) expected.push_back("r" + std::to_string(i) + ".Update_Fixed");
    EXPECT_EQ(Events(), expected);
}

} // namespace
