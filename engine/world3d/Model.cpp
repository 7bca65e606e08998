#include "world3d/Model.h"

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "render/BufferMgr.h"
#include "scene/Colour.h"
#include "scene/Playable.h"
#include "scene/Renderable.h"
#include "scene/ShaderCtrl.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"
#include "world3d/ModelBuffer.h"

namespace kmr {

namespace {

// A scale of 100 % draws a model at this many world units per model unit.
constexpr float kModelScaleMultiplier = 100.0f;

} // namespace

sModel::sModel() {
    AddComponent<CRenderable>();
    AddComponent<CTransform>().SetScaleMultiplier(kModelScaleMultiplier);
    AddComponent<CColour>();
    AddComponent<CPlayable>(PlayState::playing);
    AddComponent<CTweenCtrl>();
    AddComponent<CShaderCtrl>();
}

NModel::NModel(std::wstring name, std::shared_ptr<CModelBuffer> buffer)
    : StateObj<sModel>(NType::model, std::move(name)), _buffer(std::move(buffer)) {}

NModel::~NModel() = default;

std::shared_ptr<NModel> NModel::Create(std::wstring name, const std::wstring& file) {
    return CreateAtPath(std::move(name), MakeExpandedScriptFilepath(L"Models/", file));
}

std::shared_ptr<NModel> NModel::CreateAtPath(std::wstring name, const NFilepath& path) {
    std::shared_ptr<CModelBuffer> buffer;
    if (CBufferMgr::Exists()) buffer = CBufferMgr::GetInstance().GetModelBuffer(path);
    if (!buffer) {
        KMR_LOG_ERROR(L"could not create model. filepath: '{}'", path.GetFilepath());
        return nullptr;
    }
    auto model = kmr::MakePooled<NModel>(std::move(name), std::move(buffer));
    model->Update();
    return model;
}

std::shared_ptr<NModel> NModel::CreateFromData(pugi::xml_node obj_node) {
    if (!obj_node) {
        KMR_CHECK(obj_node);
        return nullptr;
    }
    const pugi::xml_node properties = obj_node.child("properties");
    // A saved path is a project path already: used as it stands, never expanded or prefixed,
    // and refused when it would leave the project.
    const std::wstring saved = NHelper::Utf8ToWString(properties.attribute("filepath").as_string());
    std::shared_ptr<NModel> obj;
    if (const char* refusal = ProjectPathRefusal(saved)) {
        KMR_LOG_ERROR(L"saved model path '{}' refused: {}", saved, NHelper::Utf8ToWString(refusal));
    } else {
        obj = CreateAtPath(NHelper::Utf8ToWString(obj_node.attribute("name").as_string()), NFilepath(saved));
    }
    // The refusal or the model's own load ("could not create model") named the file.
    if (!obj) return nullptr;
    if (!obj->InitFromData(obj_node)) {
        ReportFailedCheck("obj->InitFromData(obj_node)", __FILE__, __LINE__, __func__, std::string());
        return nullptr;
    }
    obj->UpdateState();
    // A save without the switch loads lit, as a new model starts.
    obj->GetState(NStateGetMethod::CURRENT)._light_apply = properties.attribute("_light_apply").as_bool(true);
    return obj;
}

void NModel::Update() {
    UpdateState();
    GetStateCurLine();
}

void NModel::Draw() {
    if (!_buffer) return;
    sModel& state = GetState(NStateGetMethod::CURRENT);
    _buffer->Render(*this, state._light_apply);
}

void NModel::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    pugi::xml_node properties = obj.append_child("properties");
    const std::wstring path = _buffer ? _buffer->getFilepath().GetFilepath() : std::wstring();
    properties.append_attribute("filepath") = NHelper::WStringToUtf8(path).c_str();
    properties.append_attribute("_light_apply") = GetState(NStateGetMethod::CURRENT)._light_apply ? "true" : "false";
}

} // namespace kmr
