#pragma once
// A drawn object type for the component tests: its state record carries every general
// component a drawn object has, and helpers to reach them and to save and load them.

#include <memory>
#include <string>

#include <pugixml.hpp>

#include "SceneWorld.h"
#include "scene/Collider.h"
#include "scene/Colour.h"
#include "scene/Mask.h"
#include "scene/Playable.h"
#include "scene/Renderable.h"
#include "scene/ShaderCtrl.h"

namespace scene_test {

struct sDrawn : kmr::NState_Abstract {
    explicit sDrawn(kmr::PlayState initial = kmr::PlayState::playing) {
        AddComponent<kmr::CTransform>();
        AddComponent<kmr::CRenderable>();
        AddComponent<kmr::CColour>();
        AddComponent<kmr::CMask>();
        AddComponent<kmr::CCollider>();
        AddComponent<kmr::CPlayable>(initial);
        AddComponent<kmr::CVolume>();
        AddComponent<kmr::CShaderCtrl>();
    }
};

class NDrawn : public kmr::StateObj<sDrawn> {
public:
    explicit NDrawn(std::wstring name, kmr::NType type = kmr::NType::cg) : StateObj(type, std::move(name)) {}

    void Update() override { UpdateState(); }

    // The component T of the current version, or of the writable one with PUSH.
    template <typename T>
    T& Get(kmr::NStateGetMethod method = kmr::NStateGetMethod::CURRENT) {
        return *GetAbstractState(method).template GetComponent<T>();
    }
};

inline std::shared_ptr<NDrawn> MakeDrawn(std::wstring name, kmr::NType type = kmr::NType::cg) {
    return std::make_shared<NDrawn>(std::move(name), type);
}

// The component's element as its SaveToData writes it, in a document the caller keeps.
template <typename T>
pugi::xml_node Saved(pugi::xml_document& doc, T& component) {
    pugi::xml_node components = doc.append_child("components");
    component.SaveToData(components);
    return components.first_child();
}

// An element parsed from text, in a document the caller keeps.
inline pugi::xml_node Parsed(pugi::xml_document& doc, const char* xml) {
    EXPECT_TRUE(doc.load_string(xml)) << xml;
    return doc.first_child();
}

} // namespace scene_test
