#include "core/ObjFactory.h"

#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>

#include <pugixml.hpp>

#include "core/ShaderLoaders.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "input/Clickable.h"
#include "media/Movie.h"
#include "media/Music.h"
#include "media/SoundFollowers.h"
#include "media/SoundSprite.h"
#include "media/Sounds.h"
#include "objects/Button.h"
#include "objects/Empty.h"
#include "objects/FlowCG.h"
#include "objects/Image.h"
#include "objects/MaskObj.h"
#include "objects/NineCG.h"
#include "objects/Particle.h"
#include "objects/ParticleMaker.h"
#include "objects/Skybox.h"
#include "objects/StateLoop.h"
#include "objects/Timer.h"
#include "objects/Trackbar.h"
#include "objects/VarChecker.h"
#include "physics/ColliderRect.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/Node.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"
#include "scene/SceneHooks.h"
#include "scene/ObjMgr.h"
#include "state/Entities.h"
#include "text/Textbox.h"
#include "tilemap/Terrain.h"
#include "tilemap/TileChar.h"
#include "tilemap/TileSprite.h"
#include "tilemap/Tilemap.h"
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
    // Scripts find objects by name: two of one name would leave one of them out of reach.
    std::unordered_set<std::string> names;
};

// Why no script could have made an object of this name (the rules of the object commands),
// or null.
const char* SavedObjNameRefusal(const std::string& utf8) {
    if (utf8.empty()) return "is empty";
    const std::wstring name = NHelper::Utf8ToWString(utf8);
    if (name[0] >= L'0' && name[0] <= L'9') return "starts with a digit";
    if (name == L"true" || name == L"false") return "is a truth value";
    if (name.find_first_of(L"./") != std::wstring::npos) return "holds '.' or '/'";
    if (const auto& typeOf = GetSceneHooks().objTypeFromName; typeOf && typeOf(name) != 0) return "is a type's name";
    return nullptr;
}

std::shared_ptr<NObj> CreateOfType(NType type, pugi::xml_node obj_node, SavedTreeRead& read) {
    switch (type) {
    case NType::empty:
        return NEmpty::CreateFromData(obj_node);
    case NType::cg:
    case NType::bg:
        return NSprite::CreateFromData(obj_node);
    case NType::text:
    case NType::textbox:
    case NType::sysBacklogTextbox:
        return NTextbox::CreateFromData(obj_node);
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
    case NType::sound_cg:
        return NSoundSprite::CreateFromData(obj_node);
    case NType::mask:
        return NMask::CreateFromData(obj_node);
    case NType::nine_cg:
        return NNineCG::CreateFromData(obj_node);
    case NType::flow_cg:
        return NFlowCG::CreateFromData(obj_node);
    case NType::sysSkybox:
        return NSkybox::CreateFromData(obj_node);
    case NType::particle:
        return NParticle::CreateFromData(obj_node);
    case NType::particle_maker:
        return NParticleMaker::CreateFromData(obj_node);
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
    case NType::tilemap:
        return NTilemap::CreateFromData(obj_node);
    case NType::tilemap_layer:
        return NTilelayer::CreateFromData(obj_node);
    case NType::tilemap_cg:
        return NTileSprite::CreateFromData(obj_node);
    case NType::tilemap_char:
        return NTileChar::CreateFromData(obj_node);
    case NType::model:
        return NModel::CreateFromData(obj_node);
    case NType::movie:
        return NMovie::CreateFromData(obj_node);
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
    const std::string name = obj_node.attribute("name").value();
    const SavedReadPlace place("object '" + name + "'");
    // A number beyond the types used to be cut to its low byte and read as whatever type that
    // gave; it is no saved object. A type without a loader is still left out with its warning.
    std::int32_t typeNumber = 0;
    if (!ReadSavedInt(obj_node, "nType", static_cast<std::int32_t>(NType::undefined),
                      static_cast<std::int32_t>(NType::variable), typeNumber)) {
        whole = false;
        return nullptr;
    }
    const auto type = static_cast<NType>(typeNumber);
    // An emitter's particles all share one name and are never looked up by it.
    if (SavedReadActive() && type != NType::particle) {
        if (const char* why = SavedObjNameRefusal(name)) {
            RefuseSavedValue("name", why);
            whole = false;
            return nullptr;
        }
        if (!read.names.insert(name).second) {
            RefuseSavedValue("name", "is held by two objects");
            whole = false;
            return nullptr;
        }
    }
    std::shared_ptr<NObj> obj = CreateOfType(type, obj_node, read);
    if (!obj) {
        // Left out, the save would load as another scene than the one saved: it is refused,
        // naming the object and what its reader said.
        if (SavedReadActive() && !SavedReadFailed()) {
            const std::string said = LastHeldSavedReadError();
            RefuseSavedValue("", said.empty() ? std::string("could not be rebuilt") : "could not be rebuilt: " + said);
        }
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

void RegisterObjFactory() {
    RegisterShaderLoaders();
    RegisterSpriteAnimationLoader();
    // Also done by the input manager; buttons and track bars must load without one too.
    RegisterClickableLoader();
    RegisterTerrainLoader();
    CObjMgr::SetSavedTypeQuery(&IsRebuildableType);
}

bool IsRebuildableType(NType type) {
    switch (type) {
    // Rebuilt by their owners, not by the factory.
    case NType::root:
    case NType::face:
    case NType::sysCamera:
    case NType::sysBacklog:
    case NType::sysMouseCursor:
        return true;
    // One line per row of CreateOfType: a type without one is left out of saves.
    case NType::empty:
    case NType::cg:
    case NType::bg:
    case NType::button:
    case NType::particle:
    case NType::particle_maker:
    case NType::trackbar:
    case NType::timer:
    case NType::var_checker:
    case NType::mask:
    case NType::nine_cg:
    case NType::flow_cg:
    case NType::collider_rect:
    case NType::state_loop:
    case NType::sysSkybox:
    case NType::sound_effect:
    case NType::sound_voice:
    case NType::sound_bgvoice:
    case NType::sound_sync:
    case NType::sound_checker:
    case NType::sound_cg:
    case NType::sysBackgroundMusic:
    case NType::light:
    case NType::tilemap:
    case NType::tilemap_layer:
    case NType::tilemap_cg:
    case NType::tilemap_char:
    case NType::model:
    case NType::movie:
    case NType::text:
    case NType::textbox:
    case NType::sysBacklogTextbox:
        return true;
    default:
        return false;
    }
}

std::shared_ptr<NObj> CreateFromData_DFS(pugi::xml_node obj_node) {
    RegisterObjFactory();
    SavedTreeRead read;
    bool whole = true;
    return BuildSavedObj(obj_node, 1, read, whole);
}

namespace {

bool AttachSavedTree(NObj& parent, pugi::xml_node obj_node, SavedTreeRead& read) {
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

} // namespace

bool CreateFromData_DFS(NObj& parent, pugi::xml_node obj_node) {
    RegisterObjFactory();
    SavedTreeRead read;
    return AttachSavedTree(parent, obj_node, read);
}

bool CreateEntitiesFromData(pugi::xml_node node, std::vector<std::shared_ptr<NObj>>& detached) {
    const pugi::xml_node entities_node = node.child("Entities");
    if (!entities_node) {
        ReportFailedCheck("node", __FILE__, __LINE__, "CreateFromData", std::string());
        detail::BreakIfDebugging();
        return false;
    }
    RegisterObjFactory();
    Entities* entities = GetSceneEntities();
    const std::shared_ptr<NObj> root = entities ? entities->pRoot : nullptr;
    KMR_CHECK(root);
    if (!root) return false;
    {
        const ObjMgrLock lock = TryLockObjMgr(L"CreateEntitiesFromData");
        if (!lock) return false;
        CNode* root_node = root->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CNode>();
        KMR_CHECK(root_node);
        if (!root_node) return false;
        // Detached, not destroyed: their on-destroy lines would run against the loaded scene.
        detached = root_node->DetachAllChildren();
    }
    SavedTreeRead read;
    bool whole = true;
    // The saved root itself is not read: the live root keeps its name and components.
    for (pugi::xml_node child : entities_node.child("obj").child("children").children()) {
        whole = AttachSavedTree(*root, child, read) && whole;
    }
    return whole;
}

} // namespace kmr
