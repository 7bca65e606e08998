// The saved form of scene objects: the "obj" element with the object's components and children,
// and the restore of an object's common part from it.

#include <pugixml.hpp>

#include <map>
#include <set>
#include <string>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "scene/Collider.h"
#include "scene/Colour.h"
#include "scene/Location.h"
#include "scene/Mask.h"
#include "scene/Node.h"
#include "scene/ObjData.h"
#include "scene/ObjHelper.h"
#include "scene/ObjMgr.h"
#include "scene/Playable.h"
#include "scene/Renderable.h"
#include "scene/SceneStateHooks.h"
#include "scene/ShaderCtrl.h"
#include "scene/StateObj.h"
#include "scene/TileConfiguration.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"

namespace kmr {

namespace {

template <typename T>
std::unique_ptr<CComponent> Load(pugi::xml_node node) {
    return T::CreateFromData(node);
}

std::map<std::string, ComponentLoader, std::less<>>& Loaders() {
    // Lives until exit: objects may be loaded while other statics are being destroyed.
    static auto* const loaders = new std::map<std::string, ComponentLoader, std::less<>>{
        {"CNode", &Load<CNode>},
        {"CTransform", &Load<CTransform>},
        {"CColour", &Load<CColour>},
        {"CTweenCtrl", &Load<CTweenCtrl>},
        {"CVolume", &Load<CVolume>},
        {"CPlayable", [](pugi::xml_node node) -> std::unique_ptr<CComponent> { return CPlayable::CreateFromData(node); }},
        {"CShaderCtrl", &Load<CShaderCtrl>},
        {"CRenderable", &Load<CRenderable>},
        {"CCollider", &Load<CCollider>},
        {"CMask", &Load<CMask>},
        {"CLocation", &Load<CLocation>},
        {"CTileConfiguration", &Load<CTileConfiguration>},
    };
    return *loaders;
}

} // namespace

void SetComponentLoader(const char* class_name, ComponentLoader loader) { Loaders()[class_name] = loader; }

bool NObj::InitFromData(pugi::xml_node obj_node) {
    if (std::string_view(obj_node.name()) != "obj") {
        KMR_CHECK_INFO(false, NHelper::Utf8ToWString(obj_node.name()));
        return false;
    }
    _nType = static_cast<NType>(obj_node.attribute("nType").as_int());

    NState_Abstract& state = GetAbstractState(NStateGetMethod::CURRENT);
    const pugi::xml_node components = obj_node.child("components");
    for (pugi::xml_node component_node : components.children()) {
        const auto found = Loaders().find(std::string_view(component_node.name()));
        if (found == Loaders().end()) {
            // In a save, a misspelt name would load the object without the component, silently.
            if (SavedReadActive()) {
                RefuseSavedValue("", std::string("has a component this engine does not know: '") +
                                         std::string(component_node.name()).substr(0, 80) + "'");
                return false;
            }
            KMR_LOG_WARNING(L"not loading component: {} for object: {}", NHelper::Utf8ToWString(component_node.name()),
                            GetName());
            continue;
        }
        // A component that cannot be read (a picture whose file is gone or whose name leaves the
        // project) refuses the object: keeping the record's blank one would bring back another
        // object than the one saved.
        std::unique_ptr<CComponent> component;
        if (found->first == "CPlayable") {
            // Without "_state" it keeps what the record started with (a picture plays), not
            // not_started.
            const CPlayable* given = state.PeekComponent<CPlayable>();
            component = CPlayable::CreateFromData(component_node,
                                                  given ? given->GetOwnPlayState() : PlayState::not_started);
        } else {
            component = found->second(component_node);
        }
        if (!component) {
            // A refused value already names the object and the attribute: one message.
            if (SavedReadActive()) {
                const std::string said = LastHeldSavedReadError();
                RefuseSavedValue(component_node.name(), said.empty() ? std::string("could not be read")
                                                                     : "could not be read: " + said);
            } else {
                KMR_LOG_ERROR(L"saved object '{}' refused: its {} could not be read",
                              NHelper::Utf8ToWString(obj_node.attribute("name").as_string()),
                              NHelper::Utf8ToWString(component_node.name()));
            }
            return false;
        }
        state.EmplaceComponent(std::move(component));
    }
    for (const ComponentRef& component : state.GetComponentMap()) {
        if (!component->PostLoad(components)) return false;
    }
    return true;
}

bool InitSavedObj(NObj* obj, pugi::xml_node obj_node) {
    if (!obj) {
        KMR_CHECK(obj);
        return false;
    }
    if (!obj->InitFromData(obj_node)) {
        // A saved object refused for one of its components (a picture the project no longer
        // has) was named in an error already.
        const bool refusedComponent = std::string_view(obj_node.name()) == "obj";
        if (!SavedReadFailed() && !refusedComponent) {
            ReportFailedCheck("obj->InitFromData(obj_node)", __FILE__, __LINE__, "CreateFromData", std::string());
        }
        return false;
    }
    return true;
}

namespace {

CObjMgr::SavedTypeQuery& SavedTypeQueryHolder() {
    static CObjMgr::SavedTypeQuery query = nullptr;
    return query;
}

// One save: a type nothing can rebuild is warned about once, not once per object.
struct SaveWalk {
    std::set<NType> skippedTypes;
};

bool SaveObjWalk(pugi::xml_node parent, const std::shared_ptr<NObj>& obj, SaveWalk& walk) {
    if (!obj || obj->GetRunState() != ALIVE || !obj->IsSaveTarget()) return true;
    const CObjMgr::SavedTypeQuery rebuildable = SavedTypeQueryHolder();
    // Written, it would only be warned about and dropped on every load.
    if (rebuildable && !rebuildable(obj->GetType())) {
        if (walk.skippedTypes.insert(obj->GetType()).second) {
            KMR_LOG_WARNING(L"obj of type: {} not saved: nothing can load it", ntype2str(obj->GetType()));
        }
        return true;
    }
    pugi::xml_node node = parent.append_child("obj");
    node.append_attribute("name") = NHelper::WStringToUtf8(obj->GetName()).c_str();
    node.append_attribute("nType") = static_cast<int>(obj->GetType());

    NState_Abstract& state = obj->GetAbstractState(NStateGetMethod::CURRENT);
    pugi::xml_node components = node.append_child("components");
    for (const ComponentRef& component : state.GetComponentMap()) component->SaveToData(components);
    obj->SaveToData(node);

    pugi::xml_node children = node.append_child("children");
    bool whole = true;
    if (const CNode* tree = state.PeekComponent<CNode>()) {
        for (const std::shared_ptr<NObj>& child : tree->GetChildren()) whole = SaveObjWalk(children, child, walk) && whole;
    }
    return whole;
}

} // namespace

void CObjMgr::SetSavedTypeQuery(SavedTypeQuery query) { SavedTypeQueryHolder() = query; }

bool CObjMgr::SaveObjToDataDFS(pugi::xml_node parent, const std::shared_ptr<NObj>& obj) {
    if (!parent) {
        ReportFailedCheck("parent_node", __FILE__, __LINE__, __func__, std::string());
        detail::BreakIfDebugging();
        return false;
    }
    SaveWalk walk;
    return SaveObjWalk(parent, obj, walk);
}

bool CObjMgr::SaveToData(pugi::xml_node parent) {
    if (!parent) {
        ReportFailedCheck("parent_node", __FILE__, __LINE__, __func__, std::string());
        detail::BreakIfDebugging();
        return false;
    }
    const std::shared_ptr<NObj> root = SceneTopObject(SceneTopSlot::Root);
    KMR_CHECK(root);
    if (!root) return false;
    SaveWalk walk;
    // A scene not written whole used to be reported as saved.
    return SaveObjWalk(parent.append_child("Entities"), root, walk);
}

} // namespace kmr
