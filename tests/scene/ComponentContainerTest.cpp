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
        Events().clear();
    }
};

TEST_F(ComponentContainerTest, AddingASecondOfATypeReplacesAndDestroysTheFirst) {
    CComponentContainer container;
    container.AddComponent<A>("first", 1);
    A& second = container.AddComponent<A>("second", 2);
    EXPECT_EQ(Events(), std::vector<std::string>{"first.destroyed"});
    ASSERT_EQ(container.GetComponentMap().size(), 1u);
    EXPECT_EQ(container.GetComponent<A>(), &second);
    EXPECT_EQ(second.GetContainer(), &container);
}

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
    for (const auto& component : container.GetComponentMap()) component->SaveToData(components);
    std::vector<std::string> saved;
    for (pugi::xml_node child : components.children()) saved.emplace_back(child.name());
    EXPECT_EQ(saved, (std::vector<std::string>{"Recorder1", "Recorder2", "Recorder3"}));

    Events().clear();
    container.Update_First();
    EXPECT_EQ(Events(), (std::vector<std::string>{"r1.Update_First", "r2.Update_First", "r3.Update_First"}));
}

TEST_F(ComponentContainerTest, CopyClonesEveryComponentIntoTheCopy) {
    CComponentContainer source;
    kmr::NObj* owner = reinterpret_cast<kmr::NObj*>(&source);  // only compared, never used
    source.SetOwner(owner);
    source.AddComponent<A>("a", 1);
    source.AddComponent<B>("b", 2);
    source.AddComponent<C>("c", 3);

    A::clones = 0;
    CComponentContainer copy(source);
    EXPECT_EQ(A::clones, 1);
    EXPECT_EQ(copy.GetOwnerObj(), owner);
    ASSERT_EQ(copy.GetComponentMap().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& mine = copy.GetComponentMap()[i];
        EXPECT_NE(mine.get(), source.GetComponentMap()[i].get());
        EXPECT_EQ(mine->GetContainer(), &copy);
        EXPECT_EQ(source.GetComponentMap()[i]->GetContainer(), &source);
    }
    copy.GetComponent<B>()->value = 20;
    EXPECT_EQ(source.GetComponent<B>()->value, 2);
}

TEST_F(ComponentContainerTest, CopyFromKeepsTypesTheSourceLacks) {
    CComponentContainer source;
    source.AddComponent<A>("source-a", 1);
    CComponentContainer target;
    target.AddComponent<A>("target-a", 9);
    target.AddComponent<C>("target-c", 3);

    target = source;
    ASSERT_EQ(target.GetComponentMap().size(), 2u);
    EXPECT_EQ(target.GetComponent<A>()->name, "source-a");
    EXPECT_EQ(target.GetComponent<C>()->name, "target-c");
    EXPECT_EQ(target.GetComponent<A>()->GetContainer(), &target);

    target.CopyFrom(target);  // a no-op, not a self-clone
    EXPECT_EQ(target.GetComponent<A>()->name, "source-a");
}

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
    EXPECT_EQ(FailedChecks("false"), 0);
    EXPECT_EQ(container.GetComponent<kmr::CNonDestroyable>(), nullptr);
    EXPECT_EQ(FailedChecks("false"), 1);
}

TEST_F(ComponentContainerTest, ComponentOutsideAContainerHasNone) {
    A loose;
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
    EXPECT_EQ(second.EmplaceComponent(std::move(alias)), nullptr);
    EXPECT_EQ(AllFailedChecks(), 2);
    EXPECT_TRUE(second.GetComponentMap().empty());
    EXPECT_EQ(stored.GetContainer(), &first);
}

// Takes part in the first and last phases only, and sits beyond the first 64 ordinals.
struct FirstAndLast : kmr::CComponent {
    static constexpr kmr::ComponentOrdinal kOrdinal =
        static_cast<kmr::ComponentOrdinal>(static_cast<int>(kmr::ComponentOrdinal::FirstUnlisted) + 100);
    FirstAndLast() : CComponent(kOrdinal, kmr::kPhaseFirst | kmr::kPhaseLast) {}
    std::unique_ptr<CComponent> Clone() const override { return std::make_unique<FirstAndLast>(*this); }
    void Update_First() override { Events().push_back("fl.Update_First"); }
    void Update_Last() override { Events().push_back("fl.Update_Last"); }
};

TEST_F(ComponentContainerTest, PhasesReachOnlyTheComponentsThatDeclareThem) {
    CComponentContainer container;
    container.AddComponent<FirstAndLast>();
    container.AddComponent<A>();
    CComponentContainer copy(container);
    CComponentContainer source(container);
    CComponentContainer moved(std::move(source));
    EXPECT_EQ(source.FindComponent<A>(), nullptr);

    for (CComponentContainer* c : {&container, &copy, &moved}) {
        CComponentContainer& each = *c;
        Events().clear();
        each.Update_First();
        each.Update();
        each.Update_Fixed();
        each.Update_Last();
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

template <std::size_t... N>
void AddRecorders(CComponentContainer& container, std::index_sequence<N...>) {
    (container.AddComponent<scene_test::Recorder<static_cast<int>(N) + 1>>(), ...);
}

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
    for (std::size_t i = 1; i <= kCount; ++i) expected.push_back("r" + std::to_string(i) + ".Update_Fixed");
    EXPECT_EQ(Events(), expected);
}

} // namespace
