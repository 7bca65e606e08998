#pragma once
// Bare named objects below a hosted engine's scene root, for the tests that need the scene to
// hold certain names. Engine thread only.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "scene/Node.h"
#include "scene/ObjHelper.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"
#include "state/Entities.h"

namespace KmrEditor::test {

struct sTagState : kmr::NState_Abstract {
    sTagState() { AddComponent<kmr::CTransform>(); }
};

// A bare object of the scene, known only by its name.
class NTag : public kmr::StateObj<sTagState> {
public:
    explicit NTag(std::wstring name) : StateObj(kmr::NType::empty, std::move(name)) {}
};

// Engine thread: objects of these names below the scene's root.
inline void AddTagsToScene(const std::vector<std::wstring>& names) {
    kmr::Entities* entities = kmr::GetSceneEntities();
    ASSERT_TRUE(entities && entities->pRoot);
    for (const std::wstring& name : names) {
        auto* node = entities->pRoot->GetAbstractState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CNode>();
        ASSERT_TRUE(node->AddChild(std::make_shared<NTag>(name)));
    }
}

} // namespace KmrEditor::test
