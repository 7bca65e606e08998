/*
 * Steps an ordered stack of shared effects and retires those that report their end. SetShader and
 * AddShader change the stack and go straight into Update, which gives the owner as target to
 * effects without one, advances them, removes the finished ones and then calls the finish
 * function. GetShaders gives drawers the effects that have a program and advances nothing.
 */
#include "scene/ShaderCtrl.h"

#include <algorithm>

#include <pugixml.hpp>

#include "runtime/FrameRequest.h"
#include "runtime/TimeMgr.h"
#include "foundation/Log.h"
#include "scene/Obj.h"
#include "scene/Playable.h"
#include "scene/Shader.h"

namespace kmr {

CShaderCtrl::~CShaderCtrl() = default;

std::unique_ptr<CComponent> CShaderCtrl::Clone() const { return std::make_unique<CShaderCtrl>(*this); }

void CShaderCtrl::SaveToData(pugi::xml_node components) {
    pugi::xml_node node = components.append_child("CShaderCtrl");
    for (const auto& shader : shaders) shader->SaveToData(node);
}

std::unique_ptr<CShaderCtrl> CShaderCtrl::CreateFromData(pugi::xml_node component_node) {
    if (!CheckComponentNodeName(component_node, "CShaderCtrl")) return nullptr;
    auto ctrl = std::make_unique<CShaderCtrl>();
    for (pugi::xml_node child : component_node.children()) {
        if (child.type() != pugi::node_element) continue;
        // A null is not appended, because the other methods use the entries without testing them.
        if (std::unique_ptr<NShader> shader = NShader::CreateFromData(child)) ctrl->shaders.push_back(std::move(shader));
    }
    return ctrl;
}

NObj* CShaderCtrl::Owner() const { return HasContainer() ? GetContainer()->GetOwnerObj() : nullptr; }

void CShaderCtrl::AdoptTargets() {
    NObj* owner = Owner();
    if (!owner) return;
    for (const auto& shader : shaders) {
        if (!shader->GetTarget()) shader->SetTarget(owner);
    }
}

bool CShaderCtrl::SetShader(const std::shared_ptr<NShader>& shader, std::function<void()> finish) {
    if (!shader) {
        KMR_LOG_ERROR(L"[SetShader] shader is null!");
        return false;
    }
    // The replaced effects and the old finish function are dropped without that function being
    // called.
    shaders = {shader};
    on_finish = std::move(finish);
    // Runs last: an effect that ends in this first step must already find the new finish function
    // in place.
    Update();
    return true;
}

bool CShaderCtrl::AddShader(const std::shared_ptr<NShader>& shader) {
    if (!shader) {
        KMR_LOG_ERROR(L"[SetShader] shader is null!");
        return false;
    }
    shaders.push_back(shader);
    Update();
    return true;
}

void CShaderCtrl::ClearShaders() {
    shaders.clear();
    Update();
}

// The pointers own nothing and hold only while the effects stay alive, so take them anew after the
// stack changes.
std::vector<NShader*> CShaderCtrl::GetShaders() const {
    std::vector<NShader*> drawn;
    drawn.reserve(shaders.size());
    for (const auto& shader : shaders) {
        if (shader->GetImpl()) drawn.push_back(shader.get());
    }
    return drawn;
}

void CShaderCtrl::Update() {
    if (shaders.empty()) return;
    AdoptTargets();
    // An effect may draw differently on every step (its time uniform).
    RequestFrame();

    float dt = CTimeMgr::Exists() ? static_cast<float>(CTimeMgr::GetInstance().GetDeltaUpdateMs()) : 0.0f;
    // A paused object's effects stand still; the render manager's controller has no owner and
    // never pauses.
    if (NObj* owner = Owner()) {
        const CPlayable* playable = owner->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CPlayable>();
        // The effects are still stepped below with zero, so one whose end does not depend on time
        // can finish during a pause.
        if (playable && playable->GetPlayState() == PlayState::paused) dt = 0.0f;
    }

    // Advanced from a copy: a finishing effect or the finish function may change the stack.
    const ShaderList advancing = shaders;
    std::vector<std::shared_ptr<NShader>> finished;
    for (const auto& shader : advancing) {
        if (shader->Update(dt)) finished.push_back(shader);
    }
    if (finished.empty()) return;
    // Matched by pointer and removed before the finish function runs, so an effect which that
    // function adds is not swept away.
    std::erase_if(shaders, [&finished](const std::shared_ptr<NShader>& shader) {
        return std::find(finished.begin(), finished.end(), shader) != finished.end();
    });
    for (const auto& shader : finished) {
        KMR_LOG_INFO(L"shader finished: '{}'", shader->GetName());
        if (on_finish) {
            // Cleared before the call, so a function that sets a new effect keeps its own.
            std::function<void()> finish = std::move(on_finish);
            // A moved-from std::function may still test true, so it is emptied explicitly;
            // otherwise a later finishing effect could call it again.
            on_finish = nullptr;
            finish();
        }
    }
}

} // namespace kmr
