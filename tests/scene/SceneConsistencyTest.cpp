// The tick and the line versions against plain recomputation: a seeded run of script lines that
// move, re-parent and destroy objects, jump back and tick, where every world matrix must equal
// the product of the local matrices up the live parent chain, and where a jump back must give
// back the run states, links and saved form the scene had at that line.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <pugixml.hpp>

#include "SceneWorld.h"
#include "foundation/Helper.h"

namespace {

using kmr::CNode;
using kmr::CTransform;
using kmr::NObj;
using kmr::NStateGetMethod;
using scene_test::MakeItem;
using scene_test::NItem;

// The world matrix as the parent chain defines it, composed top-down like the transform does.
glm::mat4 ReferenceWorld(NObj& obj) {
    std::vector<NObj*> chain{&obj};
    for (NObj* at = &obj;;) {
        const CNode* node = at->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>();
        NObj* parent = node ? node->GetParent() : nullptr;
        if (!parent || !parent->GetAbstractState(NStateGetMethod::CURRENT).HasComponent<CTransform>()) break;
        chain.push_back(parent);
        at = parent;
    }
    glm::mat4 world(1.0f);
    bool first = true;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const glm::mat4& local =
            (*it)->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CTransform>()->GetLocalMatrix();
        world = first ? local : world * local;
        first = false;
    }
    return world;
}

// Everything a save of the object would keep, with its run state and children.
std::string SavedForm(NObj& obj) {
    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child("obj");
    node.append_attribute("name") = NHelper::WStringToUtf8(obj.GetName()).c_str();
    node.append_attribute("run_state") = static_cast<int>(obj.GetRunState());
    obj.SaveToData(node);
    pugi::xml_node components = node.append_child("components");
    kmr::NState_Abstract& state = obj.GetAbstractState(NStateGetMethod::CURRENT);
    for (const auto& component : state.GetComponentMap()) component->SaveToData(components);
    if (const CNode* tree = state.FindComponent<CNode>()) {
        for (const auto& child : tree->GetChildren()) {
            node.append_child("child").append_attribute("name") = NHelper::WStringToUtf8(child->GetName()).c_str();
        }
    }
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw);
    return out.str();
}

class SceneConsistencyTest : public scene_test::SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        SetLine(1);
        // Four levels: 3 below the root, then 6, 12 and 24.
        std::vector<std::shared_ptr<NItem>> level;
        for (int depth = 0, count = 3; depth < 4; ++depth, count *= 2) {
            std::vector<std::shared_ptr<NItem>> next;
            for (int i = 0; i < count; ++i) {
                auto item = MakeItem(L"o" + std::to_wstring(_items.size()));
                item->Transform(NStateGetMethod::PUSH).SetPosition({static_cast<float>(i), 2.0f, 0.0f});
                if (depth == 0) {
                    kmr::CObjMgr::GetInstance().AddToEntities(item);
                } else {
                    scene_test::Attach(*level[static_cast<std::size_t>(i) / 2], item);
                }
                next.push_back(item);
                _items.push_back(item);
            }
            level = std::move(next);
        }
    }

    static void Tick() {
        kmr::CObjMgr& mgr = kmr::CObjMgr::GetInstance();
        mgr.Update_First();
        mgr.Update();
        mgr.Update_Fixed();
        mgr.Update_Last();
    }

    NItem& Pick() { return *_items[std::uniform_int_distribution<std::size_t>(0, _items.size() - 1)(_random)]; }
    float Draw(int low, int high) { return static_cast<float>(std::uniform_int_distribution<int>(low, high)(_random)); }

    // One script line's worth of changes.
    void WriteLine() {
        for (int change = 0; change < 4; ++change) {
            NItem& item = Pick();
            switch (std::uniform_int_distribution<int>(0, 5)(_random)) {
            case 0: item.Transform(NStateGetMethod::PUSH).SetPosition({Draw(-100, 100), Draw(-100, 100), Draw(-3, 3)}); break;
            case 1: item.Transform(NStateGetMethod::PUSH).SetRotation({0.0f, 0.0f, 15.0f * Draw(0, 23)}); break;
            case 2: item.Transform(NStateGetMethod::PUSH).SetScale({Draw(50, 150), Draw(50, 150), 100.0f}); break;
            case 3: {
                // Refused (a loop, itself) or not, the links must stay what the node says.
                const auto& child = _items[std::uniform_int_distribution<std::size_t>(0, _items.size() - 1)(_random)];
                scene_test::Attach(item, child);
                break;
            }
            case 4:
                if (std::uniform_int_distribution<int>(0, 3)(_random) == 0) item.Destroy();
                break;
            default: item.Transform(NStateGetMethod::PUSH).SetAnchor({0.5f, 0.5f}); break;
            }
        }
    }

    // Alive with every ancestor alive up to the root: what the tick visits. Other objects keep
    // the matrix frozen at their last tick.
    bool ReachedByTheTick(NObj& obj) {
        for (NObj* at = &obj; at != &Root();) {
            if (at->GetRunState() != kmr::ALIVE) return false;
            const CNode* node = at->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>();
            at = node ? node->GetParentLink() : nullptr;
            if (!at) return false;
        }
        return true;
    }

    void ExpectWorldsMatchTheChain(const std::string& when) {
        for (const auto& item : _items) {
            if (!ReachedByTheTick(*item)) continue;
            const glm::mat4 expected = ReferenceWorld(*item);
            const glm::mat4& actual = item->Transform().GetTransformWorld();
            for (int c = 0; c < 4; ++c) {
                for (int r = 0; r < 4; ++r) {
                    ASSERT_NEAR(actual[c][r], expected[c][r], 1e-3f * (1.0f + std::fabs(expected[c][r])))
                        << when << ", object " << NHelper::WStringToUtf8(item->GetName());
                }
            }
        }
    }

    std::map<std::wstring, std::string> SavedScene() {
        std::map<std::wstring, std::string> saved;
        for (const auto& item : _items) saved[item->GetName()] = SavedForm(*item);
        return saved;
    }

    std::vector<std::shared_ptr<NItem>> _items;
    std::mt19937 _random{29};
};

TEST_F(SceneConsistencyTest, EveryTickComposesTheWorldMatricesOfTheCurrentChain) {
    // A change made during the update phase shows at once to everything composed below it.
    _items[5]->onUpdate = [this] {
        NItem& grandparent = *_items[0];
        grandparent.Transform(NStateGetMethod::PUSH).SetPosition({Draw(-50, 50), 7.0f, 0.0f});
        // Objects later in the walk are still frozen from the last tick: thaw them all.
        for (const auto& item : _items) item->Transform().InvalidateWorldMatrix();
        ExpectWorldsMatchTheChain("inside the update phase");
    };
    int line = 1;
    for (int step = 0; step < 120; ++step) {
        if (step % 7 == 6) {
            // A jump back: the next tick drops the later versions and revives what they destroyed.
            line = std::max(1, line - std::uniform_int_distribution<int>(1, 10)(_random));
        } else {
            ++line;
        }
        SetLine(line);
        WriteLine();
        Tick();
        ExpectWorldsMatchTheChain("after the tick at step " + std::to_string(step));
        if (HasFatalFailure()) return;
    }
}

TEST_F(SceneConsistencyTest, AJumpBackGivesBackTheSceneOfThatLine) {
    for (int line = 2; line <= 10; ++line) {
        SetLine(line);
        WriteLine();
        Tick();
    }
    const std::map<std::wstring, std::string> at_ten = SavedScene();
    std::vector<kmr::NRunState> states;
    for (const auto& item : _items) states.push_back(item->GetRunState());

    for (int line = 11; line <= 40; ++line) {
        SetLine(line);
        WriteLine();
        Tick();
    }
    ASSERT_NE(SavedScene(), at_ten) << "the later lines changed nothing; the seed needs changes";

    SetLine(10);
    Tick();
    EXPECT_EQ(SavedScene(), at_ten);
    for (std::size_t i = 0; i < _items.size(); ++i) {
        EXPECT_EQ(_items[i]->GetRunState(), states[i]) << NHelper::WStringToUtf8(_items[i]->GetName());
    }
    ExpectWorldsMatchTheChain("after the jump back");
}

} // namespace
