#include "core/ObjFactory.h"

#include <pugixml.hpp>

#include "core/ShaderLoaders.h"
#include "foundation/Log.h"
#include "objects/Button.h"
#include "objects/Empty.h"
#include "objects/FlowCG.h"
#include "objects/MaskObj.h"
#include "objects/NineCG.h"
#include "objects/Skybox.h"
#include "objects/Trackbar.h"
#include "physics/ColliderRect.h"
#include "scene/Node.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"

namespace kmr {

namespace {

std::shared_ptr<NObj> CreateOfType(NType type, pugi::xml_node obj_node) {
    switch (type) {
    case NType::empty:
        return NEmpty::CreateFromData(obj_node);
    case NType::button:
        return NButton::CreateFromData(obj_node);
    case NType::mask:
        return NMask::CreateFromData(obj_node);
    case NType::nine_cg:
        return NNineCG::CreateFromData(obj_node);
    case NType::flow_cg:
        return NFlowCG::CreateFromData(obj_node);
    case NType::sysSkybox:
        return NSkybox::CreateFromData(obj_node);
    case NType::trackbar:
        return NTrackbar::CreateFromData(obj_node);
    case NType::collider_rect:
        return NColliderRect::CreateFromData(obj_node);
    default:
        KMR_LOG_WARNING(L"obj of type: {} not loaded!", ntype2str(type));
        return nullptr;
    }
}

} // namespace

std::shared_ptr<NObj> CreateFromData_DFS(pugi::xml_node obj_node) {
    RegisterShaderLoaders();
    const auto type = static_cast<NType>(obj_node.attribute("nType").as_int());
    std::shared_ptr<NObj> obj = CreateOfType(type, obj_node);
    if (!obj) return nullptr;
    for (pugi::xml_node child_node : obj_node.child("children").children("obj")) {
        std::shared_ptr<NObj> child = CreateFromData_DFS(child_node);
        if (!child) continue;
        CNode* node = obj->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>();
        if (node) node->AddChild(child);
    }
    return obj;
}

} // namespace kmr
