#include "text/TextFrame.h"

#include <cstddef>
#include <memory>

#include "render/DrawOrder.h"
#include "render/RenderMgr.h"
#include "render/SortPoint.h"
#include "scene/Node.h"
#include "scene/Obj.h"
#include "scene/Renderable.h"
#include "scene/SceneStateHooks.h"
#include "scene/Transform.h"
#include "text/Backlog.h"
#include "text/Textbox.h"

namespace kmr {

namespace {

// The objects the draw collects: alive, and renderable (the root always is); one left out of
// the frame leaves out its subtree. A textbox the render filter keeps away is not drawn and its
// reveal does not move on, but its children are still drawn.
void PrepareTree(NObj& obj, const PreparedRenderFilter& filter) {
    if (obj.GetRunState() != ALIVE) return;
    NState_Abstract& state = obj.GetAbstractState(NStateGetMethod::CURRENT);
    const CRenderable* renderable = nullptr;
    if (obj.GetType() != NType::root) {
        renderable = state.FindComponent<CRenderable>();
        if (!renderable || !renderable->IsRenderable()) return;
    }
    if (auto* textbox = dynamic_cast<NTextbox*>(&obj)) {
        const bool filtered = renderable && state.FindComponent<CTransform>() &&
                              filter.IsBeyond(obj_sort_point_xyr(state)) &&
                              renderable->_camera_relationship != CRenderable::camera_on_camera;
        if (!filtered) textbox->PrepareFrame();
    }
    // By index, looking the list up again each time: preparing adds a wait icon or a reading to
    // a textbox's list and takes it off again, which may make a new version of the list.
    for (std::size_t i = 0;; ++i) {
        const CNode* node = obj.GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>();
        if (!node || i >= node->GetChildren().size()) break;
        const std::shared_ptr<NObj> child = node->GetChildren()[i];
        if (child) PrepareTree(*child, filter);
    }
}

} // namespace

void PrepareTextForFrame() {
    FlushBacklogPage();
    // As the scene pass: the filter applies to the scene tree, not to the cursor or the editor's
    // preview object.
    const PreparedRenderFilter filter(CRenderMgr::Exists() ? CRenderMgr::GetInstance().CurrentRenderFilter()
                                                           : RenderFilter{});
    const PreparedRenderFilter none{};
    for (const SceneTopSlot slot : {SceneTopSlot::Root, SceneTopSlot::MouseCursor, SceneTopSlot::ControlledObj}) {
        if (const std::shared_ptr<NObj> top = SceneTopObject(slot)) PrepareTree(*top, slot == SceneTopSlot::Root ? filter : none);
    }
}

} // namespace kmr
