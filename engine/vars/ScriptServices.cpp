/*
 * Keeps one pointer to the installed services and answers with a shared default object, built on
 * first use, while that pointer is null.
 */
#include "vars/ScriptServices.h"

namespace kmr {

namespace {
ScriptServices& DefaultServices() {
    static ScriptServices defaults;
    return defaults;
}
ScriptServices* g_installedServices = nullptr;
} // namespace

std::wstring ScriptServices::GetExpanded(const std::wstring& text) const {
    // A lone quote is both front and back, so the size test leaves it.
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') return text.substr(1, text.size() - 2);
    return text;
}

ScriptServices& GetScriptServices() { return g_installedServices ? *g_installedServices : DefaultServices(); }

void SetScriptServices(ScriptServices* services) { g_installedServices = services; }

} // namespace kmr
