// The read-line tracker of the main parser: which stretches of each script the player has
// already read, kept in the global-variable document so that text skipping can stop at unread text
// in a later session too, and the read check that turns those stretches into the text read
// method of the current line.

#include <pugixml.hpp>

#include "runtime/CoreHelper.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "script/Parser.h"
#include "script/ScriptStateHooks.h"

namespace kmr {

namespace {

// Null without the global-data document.
pugi::xml_node ReadTrackerNode() {
    const auto& global_doc = GetScriptStateHooks().globalDoc;
    pugi::xml_document* doc = global_doc ? global_doc() : nullptr;
    if (!doc) return {};
    pugi::xml_node node = doc->child("ReadTracker");
    return node ? node : doc->append_child("ReadTracker");
}

pugi::xml_node FindScriptNode(pugi::xml_node tracker, const std::string& name) {
    for (pugi::xml_node script : tracker.children("Script")) {
        if (name == script.attribute("name").value()) return script;
    }
    return {};
}

// The text-read variables are the layer manager's; before it has defined them they read as off.
const VNVar* FindVar(const ScriptStateHooks& hooks, const wchar_t* name) {
    return hooks.latestUserVariable(name, false);
}

bool VarIsOn(const ScriptStateHooks& hooks, const wchar_t* name) {
    const VNVar* var = FindVar(hooks, name);
    return var && var->GetBool();
}

} // namespace

bool Parser::SaveCurReadlineTracker() {
    if (!CoreHelper::IsPlayMode()) return true;
    if (info.parser_index != 0) return false;
    const std::wstring& path = _filepath_from_kmr_top.GetFilepath();
    const std::string name = NHelper::WStringToUtf8(path);

    pugi::xml_node tracker = ReadTrackerNode();
    if (!tracker) return false;
    if (pugi::xml_node old = FindScriptNode(tracker, name)) tracker.remove_child(old);
    pugi::xml_node script = tracker.append_child("Script");
    script.append_attribute("name").set_value(name.c_str());
    for (const auto& [start, end] : info.readlineTracker) {
        pugi::xml_node range = script.append_child("start-end");
        range.append_attribute("start").set_value(start);
        range.append_attribute("end").set_value(end);
    }
    KMR_LOG_INFO(L"\n\n[Parser::SaveCurReadlineTracker] saved. filename: {}\n\n", path);
    return true;
}

bool Parser::LoadCurReadlineTracker() {
    info.readlineTracker.clear();
    const std::wstring& path = _filepath_from_kmr_top.GetFilepath();
    pugi::xml_node tracker = ReadTrackerNode();
    pugi::xml_node script = FindScriptNode(tracker, NHelper::WStringToUtf8(path));
    if (!script) return false;
    for (pugi::xml_node range : script.children()) {
        if (range.type() != pugi::node_element) continue;
        const int end = range.attribute("end").as_int(0);
        const int start = range.attribute("start").as_int(0);
        info.readlineTracker.emplace(start, end);
    }
    KMR_LOG_INFO(L"\n\n[Parser::LoadCurReadlineTracker] loaded. filename: {}\n\n", path);
    return true;
}

std::pair<Parser::ReadRange, bool> Parser::FindReadRange() {
    auto& tracker = info.readlineTracker;
    if (!CoreHelper::IsPlayMode() || info.parser_index != 0) return {tracker.end(), false};
    const int cur = info.readlineno;
    if (tracker.empty()) {
        LoadCurReadlineTracker();
        if (tracker.empty()) tracker.emplace(cur, cur);
    }

    const auto next = tracker.upper_bound(cur);
    auto range = next == tracker.begin() ? next : std::prev(next);
    if (range->first <= cur && cur < range->second) return {range, true};
    // A range ends on the line where reading last was; when the next range begins right after
    // it, that line was read too and the two are one.
    if (cur == range->second && next != tracker.end() && next != range && next->first == cur + 1) {
        range->second = next->second;
        tracker.erase(next);
        return {range, true};
    }
    return {range, false};
}

void Parser::CheckReadSkip() {
    if (!CoreHelper::IsPlayMode() || info.parser_index != 0) return;
    const auto [range, inside] = FindReadRange();
    const int cur = info.readlineno;

    const ScriptStateHooks& hooks = GetScriptStateHooks();
    std::uint8_t* readMethod = hooks.textReadMethod ? hooks.textReadMethod() : nullptr;
    std::uint8_t* skipMethod = hooks.textSkipMethod ? hooks.textSkipMethod() : nullptr;
    if (readMethod && skipMethod && hooks.latestUserVariable) {
        std::uint8_t& textReadMethod = *readMethod;
        const std::uint8_t textSkipMethod = *skipMethod;
        if (VarIsOn(hooks, L"vn_sysTextNormalForce")) {
            textReadMethod = 0;
        } else {
            const VNVar* version = FindVar(hooks, L"vn_sysTextReadVersion");
            const int readVersion = version ? static_cast<int>(version->GetNumber()) : 0;
            const bool skipOn = VarIsOn(hooks, L"vn_sysTextSkipOn");
            const bool autoOn = VarIsOn(hooks, L"vn_sysTextAutoOn");
            if (inside) {
                textReadMethod = skipOn ? 2 : (autoOn ? 1 : 0);
            } else {
                if (!skipOn) textReadMethod = 0;
                const bool skipGoesOn = textReadMethod == 2 && textSkipMethod == 0;
                if (!skipGoesOn) {
                    if (textReadMethod == 2 && textSkipMethod == 1) {
                        KMR_LOG_INFO(L"\n...skip fin. out of range (skipmode:{}, s:{}, l:{}) (skiprange:{}~{})",
                                     static_cast<int>(textSkipMethod), _filepath_from_kmr_top.GetFilepath(), cur,
                                     range->first, range->second);
                    }
                    if (readVersion != 1) {
                        if (VNVar* skip = hooks.latestUserVariable(L"vn_sysTextSkipOn", true)) skip->SetFromBool(false);
                    }
                    textReadMethod = autoOn ? 1 : 0;
                }
            }
        }
    }

    if (range->second + 1 == cur) {
        range->second = cur;
    } else if (!inside && range->second != cur) {
        info.readlineTracker.emplace(cur, cur);
    }
}

} // namespace kmr
