#include "core/ObjFactory.h"

#include <cstdint>
#include <set>

#include <pugixml.hpp>

#include "core/ShaderLoaders.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "media/Music.h"
#include "media/SoundFollowers.h"
#include "media/Sounds.h"
#include "objects/Button.h"
#include "objects/Empty.h"
#include "objects/FlowCG.h"
#include "objects/MaskObj.h"
#include "objects/NineCG.h"
#include "objects/Skybox.h"
#include "objects/StateLoop.h"
#include "objects/Timer.h"
#include "objects/Trackbar.h"
#include "objects/VarChecker.h"
#include "physics/ColliderRect.h"
#include "scene/Node.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"
#include "world3d/Light.h"
#include "world3d/Model.h"

namespace kmr {

namespace {

// The reader is recursive and reads files: a tree nested deeper than this is refused, so no save
// can drive it into a stack overflow.
constexpr int kMaxSavedTreeDepth = 256;

// One read of a saved tree: a type nothing can rebuild is warned about once, not once per object.
struct SavedTreeRead {
    std::set<NType> warnedTypes;
};

std::shared_ptr<NObj> CreateOfType(NType type, pugi::xml_node obj_node, SavedTreeRead& read) {
    switch (type) {
    case NType::empty:
        return NEmpty::CreateFromData(obj_node);
    case NType::button:
        return NButton::CreateFromData(obj_node);
    case NType::sound_effect:
        return NSound::CreateFromData(obj_node);
    case NType::sound_voice:
        return NVoice::CreateFromData(obj_node);
    case NType::sound_bgvoice:
        return NBGVoice::CreateFromData(obj_node);
    case NType::sysBackgroundMusic:
        return NMusic::CreateFromData(obj_node);
    case NType::sound_sync:
        return NSyncSound::CreateFromData(obj_node);
    case NType::sound_checker:
        return NSoundChecker::CreateFromData(obj_node);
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
    case NType::timer:
        return NTimer::CreateFromData(obj_node);
    case NType::var_checker:
        return NVarChecker::CreateFromData(obj_node);
    case NType::state_loop:
        return NStateLoop::CreateFromData(obj_node);
    case NType::collider_rect:
        return NColliderRect::CreateFromData(obj_node);
    case NType::light:
        return NLight::CreateFromData(obj_node);
    case NType::model:
        return NModel::CreateFromData(obj_node);
    default:
        if (read.warnedTypes.insert(type).second) KMR_LOG_WARNING(L"obj of type: {} not loaded!", ntype2str(type));
        return nullptr;
    }
}

// Builds the object and its saved children; `whole` turns false when anything below it (or the
// object itself) was not built or not attached. Siblings of a failed object still load.
std::shared_ptr<NObj> BuildSavedObj(pugi::xml_node obj_node, int depth, SavedTreeRead& read, bool& whole) {
    if (depth > kMaxSavedTreeDepth) {
        KMR_LOG_ERROR(L"saved object '{}' refused: objects are nested deeper than {} levels",
                      NHelper::Utf8ToWString(obj_node.attribute("name").value()), kMaxSavedTreeDepth);
        whole = false;
        return nullptr;
    }
    // The low byte, as a signed byte: the type's stored width.
    const auto type = static_cast<NType>(static_cast<std::int8_t>(obj_node.attribute("nType").as_int() & 0xFF));
    std::shared_ptr<NObj> obj = CreateOfType(type, obj_node, read);
    if (!obj) {
        whole = false;
        return nullptr;
    }
    for (pugi::xml_node child_node : obj_node.child("children").children("obj")) {
        std::shared_ptr<NObj> child = BuildSavedObj(child_node, depth + 1, read, whole);
        if (!child) continue;
        CNode* node = obj->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>();
        // A refused child used to be dropped without a word.
        if (!node || !node->AddChild(child)) {
            ReportFailedCheck("parent.GetObjComponent<CNode>().AddChild(obj)", __FILE__, __LINE__, "CreateFromData_DFS",
                              child->GetName());
            detail::BreakIfDebugging();
            whole = false;
        }
    }
    return obj;
}

} // namespace

std::shared_ptr<NObj> CreateFromData_DFS(pugi::xml_node obj_node) {
    RegisterShaderLoaders();
    SavedTreeRead read;
    bool whole = true;
    return BuildSavedObj(obj_node, 1, read, whole);
}

bool CreateFromData_DFS(NObj& parent, pugi::xml_node obj_node) {
    RegisterShaderLoaders();
    SavedTreeRead read;
    bool whole = true;
    std::shared_ptr<NObj> obj = BuildSavedObj(obj_node, 1, read, whole);
    if (!obj) return false;
    CNode* node = parent.GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>();
    if (!node || !node->AddChild(obj)) {
        ReportFailedCheck("parent.GetObjComponent<CNode>().AddChild(obj)", __FILE__, __LINE__, "CreateFromData_DFS",
                          obj->GetName());
        detail::BreakIfDebugging();
        return false;
    }
    return whole;
}

} // namespace kmr
