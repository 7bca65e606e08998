#include "text/TextFrame.h"

#include <cstddef>
#include <memory>

#include "scene/Node.h"
#include "scene/Obj.h"
#include "scene/Renderable.h"
#include "scene/SceneStateHooks.h"
#include "text/Backlog.h"
#include "text/Textbox.h"

namespace kmr {

namespace {

// The objects the draw collects: alive, and renderable (the root always is); one left out of
// the frame leaves out its subtree.
void PrepareTree(NObj& obj) {
    if (obj.GetRunState() != ALIVE) return;
    NState_Abstract& state = obj.GetAbstractState(NStateGetMethod::CURRENT);
    if (obj.GetType() != NType::root) {
        const CRenderable* renderable = state.FindComponent<CRenderable>();
        if (!renderable || !renderable->IsRenderable()) return;
    }
    if (auto* textbox = dynamic_cast<NTextbox*>(&obj)) textbox->PrepareFrame();
    // By index, looking the list up again each time: preparing adds a wait icon or a reading to
    // a textbox's list and takes it off again, which may make a new version of the list.
    for (std::size_t i = 0;; ++i) {
        const CNode* node = obj.GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>();
        if (!node || i >= node->GetChildren().size()) break;
        const std::shared_ptr<NObj> child = node->GetChildren()[i];
        if (child) PrepareTree(*child);
    }
}

} // namespace

void PrepareTextForFrame() {
    FlushBacklogPage();
    for (const SceneTopSlot slot : {SceneTopSlot::Root, SceneTopSlot::MouseCursor, SceneTopSlot::ControlledObj}) {
        if (const std::shared_ptr<NObj> top = SceneTopObject(slot)) PrepareTree(*top);
    }
}

} // namespace kmr
