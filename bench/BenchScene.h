#pragma once
// Set-up shared by the benchmarks that walk an object tree: a core holding one novel state with
// an empty root, and trees built level by level with each level spread evenly over the one above.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/CoreMgr.h"
#include "scene/LineContext.h"
#include "scene/Node.h"
#include "scene/ObjMgr.h"
#include "scene/Root.h"
#include "state/Entities.h"
#include "state/VNState.h"

namespace kmr_bench {

// Starts the core at script line 1 with one novel state and, when asked, the object manager;
// tears both down again.
class BenchCore {
public:
    explicit BenchCore(bool with_obj_mgr = true) : _withObjMgr(with_obj_mgr) {
        kmr::SceneLineContext() = {};
        kmr::SceneLineContext().curScriptLine = 1;
        kmr::CoreMgr::CreateInstance(nullptr);
        kmr::CoreMgr::GetInstance().vnstates.push_back(std::make_shared<kmr::VNState>());
        kmr::CoreMgr::GetInstance().vnstates.back()->pEntities->pRoot = std::make_shared<kmr::NRoot>();
        if (_withObjMgr) kmr::CObjMgr::CreateInstance();
        if (_withObjMgr) kmr::RegisterSceneSeams();
    }
    BenchCore(const BenchCore&) = delete;
    BenchCore& operator=(const BenchCore&) = delete;
    ~BenchCore() {
        if (_withObjMgr) kmr::CObjMgr::DestroyInstance();
        if (_withObjMgr) kmr::RemoveSceneSeams();
        kmr::CoreMgr::DestroyInstance();
        kmr::SceneLineContext() = {};
    }

private:
    bool _withObjMgr;
};

// Builds levels[0] objects under the root, then each further level's objects spread evenly over
// the level above, named obj0, obj1, ... in creation order. `place(obj, index_in_level)` sets up
// each new object before it joins the tree. Returns how many objects were made.
template <typename T, std::size_t N, typename Place>
int BuildLevels(const std::array<int, N>& levels, Place place) {
    std::vector<std::shared_ptr<T>> previous;
    int count = 0;
    for (std::size_t level = 0; level < N; ++level) {
        std::vector<std::shared_ptr<T>> current;
        for (int i = 0; i < levels[level]; ++i) {
            auto item = kmr::MakePooled<T>(L"obj" + std::to_wstring(count++));
            place(*item, i);
            if (level == 0) {
                kmr::CObjMgr::GetInstance().AddToEntities(item);
            } else {
                const std::size_t at = static_cast<std::size_t>(i) * previous.size() / static_cast<std::size_t>(levels[level]);
                previous[at]->GetState(kmr::NStateGetMethod::PUSH).template GetComponent<kmr::CNode>()->AddChild(item);
            }
            current.push_back(std::move(item));
        }
        previous = std::move(current);
    }
    return count;
}

} // namespace kmr_bench
