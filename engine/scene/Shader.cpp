#include "scene/Shader.h"

#include <map>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"

namespace kmr {

namespace {

// One loader per effect type, by the name of its saved element. The base type "NShader" is never
// saved by a real effect and is rebuilt as nothing.
std::map<std::string, NShader::Loader, std::less<>>& Loaders() {
    // Lives until exit: effects may be loaded while other statics are being destroyed.
    static auto* const loaders = new std::map<std::string, NShader::Loader, std::less<>>{{"NShader", nullptr}};
    return *loaders;
}

} // namespace

void NShader::SetLoader(std::string_view element, Loader loader) { Loaders()[std::string(element)] = loader; }

NShader::~NShader() = default;

void NShader::SaveToData(pugi::xml_node& parent) { parent.append_child("NShader"); }

bool NShader::Update(float delta_ms) {
    if (m_target || m_target_name.empty()) return true;
    const NObjPtr obj = getObjWithName(m_target_name);
    if (!obj) {
        // Tried again every tick; one report tells the author, more would flood the log.
        if (!_reported_missing_target) {
            _reported_missing_target = true;
            KMR_CHECK_INFO(obj, m_target_name);
        }
        return false;
    }
    m_target = obj.get();
    return true;
}

void NShader::UpdateShaderVars() {}

void NShader::OnFinish() {}

void NShader::SetTarget(NObj* target) {
    m_target = target;
    if (!target) return;
    m_target_name = target->GetName();
    KMR_CHECK(!m_target_name.empty());
}

NShader_SpriteImpl* NShader::GetImpl() const {
    KMR_CHECK(m_shaderfile);
    return m_shaderfile.get();
}

void NShader::SaveBaseToData(pugi::xml_node& node) {
    node.append_attribute("_name") = NHelper::WStringToUtf8(m_name).c_str();
    const std::wstring target_name = m_target ? m_target->GetName() : m_target_name;
    if (!target_name.empty()) node.append_attribute("m_target_name") = NHelper::WStringToUtf8(target_name).c_str();
}

void NShader::InitBaseFromData(const pugi::xml_node& node) {
    if (const pugi::xml_attribute name = node.attribute("m_target_name")) {
        m_target_name = NHelper::Utf8ToWString(name.as_string());
    }
}

std::unique_ptr<NShader> NShader::CreateFromData(const pugi::xml_node& node) {
    const std::string_view name = node.name();
    const auto found = Loaders().find(name);
    if (found != Loaders().end()) return found->second ? found->second(node) : nullptr;
    ReportFailedCheck("false", __FILE__, __LINE__, "CreateFromData", "element: " + std::string(name));
    detail::BreakIfDebugging();
    return nullptr;
}

} // namespace kmr
