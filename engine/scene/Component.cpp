/*
 * Gives component types do-nothing defaults, so that a type overrides just the phases and events
 * it needs, and holds the name check their loaders run before reading an element.
 */
#include "scene/Component.h"

#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "foundation/Log.h"

namespace kmr {

CComponent::~CComponent() = default;

// True, because false would fail the load of a type that has nothing to finish.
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

bool CheckComponentNodeName(const pugi::xml_node& component_node, const char* className) {
    if (std::string_view(component_node.name()) == className) return true;
    // The condition text is built by hand so that the report shows the expected name, such as
    // L"CColour", instead of the word className.
    ReportFailedCheck(std::string("tstring(component_node.name()) == L\"") + className + "\"", __FILE__, __LINE__,
                      "CreateFromData", std::string());
    detail::BreakIfDebugging();
    return false;
}

} // namespace kmr
