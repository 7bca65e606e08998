#include "scene/Component.h"

#include <pugixml.hpp>

#include "foundation/Log.h"

namespace kmr {

CComponent::~CComponent() = default;

bool CComponent::PostLoad(pugi::xml_node components) { return true; }
void CComponent::SaveToData(pugi::xml_node components) {}
void CComponent::Update_First() {}
void CComponent::Update() {}
void CComponent::Update_Last() {}
void CComponent::Update_Fixed() {}
bool CComponent::UpdateInput() { return false; }
void CComponent::DrawDebug() {}
void CComponent::OnRelease() {}
void CComponent::OnRevive() {}
void CComponent::OnTerminate() {}

CComponentContainer* CComponent::GetContainer() const {
    KMR_CHECK(_container);
    return _container;
}

} // namespace kmr
