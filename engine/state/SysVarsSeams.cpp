/*
 * Connects the scene and script layers to the system state by filling their hook tables with
 * functions that fetch the current state at call time and give a fallback when there is none. It
 * also puts a wrapper in front of the installed script services, which answers the macro and
 * unmatched-command questions from the state and passes the others on to the services it wraps.
 * Registering again renews only that wrapper, while removal clears the hooks and hands the
 * services back. The installed flag and the wrapper pointer tie the two operations together.
 */
#include "state/SysVarsSeams.h"

#include <typeinfo>

#include "runtime/CoreHelper.h"
#include "foundation/Helper.h"
#include "scene/SceneHooks.h"
#include "scene/SceneStateHooks.h"
#include "script/ScriptStateHooks.h"
#include "state/Entities.h"
#include "state/GlobalVarsStore.h"
#include "state/SysVars.h"
#include "vars/VariableSources.h"

namespace kmr {

namespace {

// Fetched anew on each call and not kept, so the hooks can be installed before the state exists
// and still be called after it has gone. Callers have to test for null.
SysVars* CurrentSysVars() { return CoreHelper::SysVars_Exists() ? &CoreHelper::SysVars() : nullptr; }

// Missing covers both an absent state and an unknown name. NoValue means that the variable exists
// but its value pointer is null, which has to be ruled out before the type is asked for.
NHelper::UserVarKind LookUpUserVarKind(const std::wstring& name) {
    SysVars* sys = CurrentSysVars();
    if (!sys) return NHelper::UserVarKind::Missing;
    const ScriptVars::UserVars& vars = sys->script.Variables.getCurVal(true).Get();
    const auto found = vars.find(name);
    if (found == vars.end()) return NHelper::UserVarKind::Missing;
    const auto& value = found->second.value;
    if (!value) return NHelper::UserVarKind::NoValue;
    if (value->IsNumber()) return NHelper::UserVarKind::Number;
    if (value->type == Calc::TokenType::STRING) return NHelper::UserVarKind::String;
    return NHelper::UserVarKind::Other;
}

// The member pointer lets one reader serve both range hooks. An empty result can mean either an
// empty pattern or no state.
std::wstring ReadPattern(LineTrackVar<std::wstring> SaveVars::*member) {
    SysVars* sys = CurrentSysVars();
    return sys ? (sys->saves.*member).getCurVal(true) : std::wstring();
}

// Gives the address of the slot, not a copy of the shared pointer, so the caller gains no
// ownership. Null means no entities or an unlisted slot; a non-null result may still point at an
// empty shared pointer.
const std::shared_ptr<NObj>* TopObjectSlot(SceneTopSlot slot) {
    Entities* entities = GetSceneEntities();
    if (!entities) return nullptr;
    switch (slot) {
    case SceneTopSlot::Root: return &entities->pRoot;
    case SceneTopSlot::Camera: return &entities->pCamera;
    case SceneTopSlot::Backlog: return &entities->pBacklog;
    case SceneTopSlot::MouseCursor: return &entities->pMouseCursor;
    case SceneTopSlot::ControlledObj: return &entities->pControlledObj;
    }
    return nullptr;
}

bool g_installed = false;
// Plain, not a unique_ptr: the core may go with the process's statics, after this file's.
SysVarsScriptServices* g_services = nullptr;

} // namespace

// The first call installs everything. Call it again after another layer has set its own services,
// so that the wrapper goes back in front of them.
void RegisterStateSeams() {
    if (g_installed) {
        // Services installed since (the script layer's) answer the rest: wrap them again, so
        // that the state keeps answering its own three questions.
        ScriptServices& current = GetScriptServices();
        // The wrapper is already in front. Without this return the new wrapper would take the old
        // one as its inner services, and the delete below would leave it with a dangling pointer.
        if (&current == g_services) return;
        // A derived type is kept as the inner services. The plain default gives null, and the
        // wrapper then uses the base class's own methods.
        ScriptServices* inner = typeid(current) == typeid(ScriptServices) ? nullptr : &current;
        auto* wrapper = new SysVarsScriptServices(inner);
        SetScriptServices(wrapper);
        delete g_services;
        g_services = wrapper;
        return;
    }
    g_installed = true;
    SceneHooks& hooks = GetSceneHooks();
    hooks.noSaveRange = [] { return ReadPattern(&SaveVars::noSaveRange); };
    hooks.noSaveScreenshotRange = [] { return ReadPattern(&SaveVars::noSaveScreenshotRange); };
    hooks.isUserVarName = [](const std::wstring& name) {
        SysVars* sys = CurrentSysVars();
        return sys && sys->script.Variables.getCurVal(true)->contains(name);
    };
    // The output is filled only when the result is true. With three entries on the stack, the name
    // and parser id come from the third and the count is 3.
    hooks.screenSpaceTop = [](ScreenSpaceTop& top) {
        SysVars* sys = CurrentSysVars();
        if (!sys) return false;
        const ScreenVars::ScreenSpaceStack& stack = sys->screens.screenSpaceStack.getCurVal(true).Get();
        if (stack.empty()) return false;
        top.name = stack.back().name;
        top.parserUniqueId = stack.back().source_parser_unique_id;
        top.count = static_cast<std::int32_t>(stack.size());
        return true;
    };
    SceneStateHooks& scene = GetSceneStateHooks();
    scene.topObject = &TopObjectSlot;
    // False stands for both no state and a setting that is switched off; the two outputs are then
    // left as they were.
    scene.autoApplyMask = [](std::wstring& maskName, bool& inverse) {
        SysVars* sys = CurrentSysVars();
        if (!sys) return false;
        const DisplayVars::AutoApplyMask& setting = sys->display.autoApplyMask.getCurVal(true);
        if (!setting.use) return false;
        maskName = setting.mask_name;
        inverse = setting.mask_inverse;
        return true;
    };
    scene.skippingText = [] {
        SysVars* sys = CurrentSysVars();
        // Only the value 2 counts as skipping; other values, or no state, give false.
        return sys && sys->reading.textReadMethod == 2;
    };
    ScriptStateHooks& script = GetScriptStateHooks();
    // Looks up the name first and the trigger second, and gives null when either is absent. The
    // result points into the event table, so it should not be kept across changes to it.
    script.eventHandler = [](const std::wstring& name, std::int32_t triggerOn) -> const std::wstring* {
        SysVars* sys = CurrentSysVars();
        if (!sys) return nullptr;
        const struct ScriptVars::Events& events = sys->script.Events.getCurVal(true).Get();
        const auto byName = events.find(name);
        if (byName == events.end()) return nullptr;
        const auto byTrigger = byName->second.find(triggerOn);
        return byTrigger == byName->second.end() ? nullptr : &byTrigger->second;
    };
    script.setEventHandler = [](const std::wstring& name, std::int32_t triggerOn, const std::wstring& line) {
        // The index operators create a missing name or trigger entry and replace an existing line.
        // Handlers of one name under triggers 0 and 1 are separate entries. Without a state the
        // call does nothing.
        if (SysVars* sys = CurrentSysVars()) sys->script.Events.getCurValForWrite().Write()[name][triggerOn] = line;
    };
    script.addUserVariable = [](const std::wstring& name) -> VNVar* {
        SysVars* sys = CurrentSysVars();
        // Adds an empty variable under a new name; an existing one is returned with its value
        // intact.
        return sys ? &sys->script.Variables.getCurValForWrite().Write()[name] : nullptr;
    };
    script.dialogScript = [](NFilepath& path) {
        SysVars* sys = CurrentSysVars();
        if (!sys) return false;
        path = sys->script.sysMsgboxScript.getCurVal(true);
        return true;
    };
    // Hands out the field's own address, so the caller can both read and set it. The field is a
    // plain byte, so a write through the pointer goes straight in, with no tracked version.
    script.textReadMethod = []() -> std::uint8_t* {
        SysVars* sys = CurrentSysVars();
        return sys ? &sys->reading.textReadMethod : nullptr;
    };
    script.textSkipMethod = []() -> std::uint8_t* {
        SysVars* sys = CurrentSysVars();
        return sys ? &sys->reading.textSkipMethod : nullptr;
    };
    script.latestUserVariable = [](const std::wstring& name, bool forWrite) -> VNVar* {
        SysVars* sys = CurrentSysVars();
        if (!sys) return nullptr;
        CopyOnWrite<ScriptVars::UserVars>& vars = sys->script.Variables.getCurValInPlace(false);
        // Only a variable that is there detaches the table for writing.
        const auto found = vars.Get().find(name);
        if (found == vars.Get().end()) return nullptr;
        // Looked up again because Write() may detach the table, after which the earlier iterator
        // would still point into the shared one. The name was just found, so at() succeeds.
        if (forWrite) return &vars.Write().at(name);
        // The cast only fits the return type. Writing through this pointer could change a table
        // that other versions share.
        return const_cast<VNVar*>(&found->second);
    };
    script.globalDoc = [] { return &GetGlobalVarsStore().GetGlobalDoc(); };
    script.scriptsHeldUnder = [] {
        SysVars* sys = CurrentSysVars();
        // No state reads as -1, the same value that releasing the held scripts stores.
        return sys ? sys->screens.prevent_scripts_under_unique_id.getCurVal(true) : std::int32_t{-1};
    };
    script.releaseHeldScripts = [] {
        if (SysVars* sys = CurrentSysVars()) sys->screens.prevent_scripts_under_unique_id.getCurValForWrite() = -1;
    };
    script.scriptsPreventedFromLoading = [] {
        std::vector<std::wstring> prefixes;
        if (SysVars* sys = CurrentSysVars()) {
            const auto& names = sys->screens.scripts_to_prevent_load.getCurVal(true).Get();
            prefixes.assign(names.begin(), names.end());
        }
        return prefixes;
    };
    script.screenSpaceDepth = [] {
        SysVars* sys = CurrentSysVars();
        // Here -1 means no state, while an empty stack gives 0.
        return sys ? static_cast<std::int32_t>(sys->screens.screenSpaceStack.getCurVal(true)->size()) : std::int32_t{-1};
    };
    script.topScreenSpaceParserId = [] {
        SysVars* sys = CurrentSysVars();
        // No state gives 0 and an empty stack gives -1, the reverse of what the depth hook might
        // suggest.
        if (!sys) return std::int32_t{0};
        const ScreenVars::ScreenSpaceStack& stack = sys->screens.screenSpaceStack.getCurVal(true).Get();
        return stack.empty() ? std::int32_t{-1} : static_cast<std::int32_t>(stack.back().source_parser_unique_id);
    };
    script.setBaseScreenSpaceParser = [](std::int32_t uniqueId) {
        SysVars* sys = CurrentSysVars();
        if (!sys) return;
        auto& stack = sys->screens.screenSpaceStack;
        // The empty test must come first, since front() needs an entry. Comparing ids before
        // writing means that an unchanged id asks for no write version.
        if (!stack.getCurVal(true)->empty() && stack.getCurVal(true)->front().source_parser_unique_id != uniqueId)
            stack.getCurValForWrite().Write().front().source_parser_unique_id = uniqueId;
    };
    // Later versions are erased before the stack is examined, so the answer describes what
    // remains. False means that a state exists but its stack is empty.
    script.dropFutureScreenSpaces = [] {
        SysVars* sys = CurrentSysVars();
        if (!sys) return true;
        auto& stack = sys->screens.screenSpaceStack;
        stack.EraseFutureVersions();
        return !stack.getCurVal(false)->empty();
    };
    script.resetScreenSpaces = [] {
        if (SysVars* sys = CurrentSysVars()) {
            auto& stack = sys->screens.screenSpaceStack;
            stack.getCurValForWrite() = stack.GetBase();
        }
    };
    NHelper::SetUserVarKindLookup(&LookUpUserVarKind);
    // Neither path creates a variable: an unknown name gives null, and adding one is left to the
    // addUserVariable hook.
    SetSystemVariableLookup([](const std::wstring& name, bool forWrite) -> VNVar* {
        SysVars* sys = CurrentSysVars();
        if (!sys) return nullptr;
        if (forWrite) {
            ScriptVars::UserVars& vars = sys->script.Variables.getCurValForWrite().Write();
            const auto found = vars.find(name);
            return found == vars.end() ? nullptr : &found->second;
        }
        // A read must not detach the table from the versions and copies that share it; the
        // variable is handed out for reading only.
        const ScriptVars::UserVars& vars = sys->script.Variables.getCurVal(true).Get();
        const auto found = vars.find(name);
        return found == vars.end() ? nullptr : const_cast<VNVar*>(&found->second);
    });

    // Only the exact default type means that no services are installed.
    ScriptServices& current = GetScriptServices();
    ScriptServices* inner = typeid(current) == typeid(ScriptServices) ? nullptr : &current;
    g_services = new SysVarsScriptServices(inner);
    SetScriptServices(g_services);
}

void RemoveStateSeams() {
    if (!g_installed) return;
    // With the flag cleared, the next registration runs the full installation again instead of
    // only renewing the wrapper.
    g_installed = false;
    SceneHooks& hooks = GetSceneHooks();
    hooks.noSaveRange = nullptr;
    hooks.noSaveScreenshotRange = nullptr;
    hooks.isUserVarName = nullptr;
    hooks.screenSpaceTop = nullptr;
    GetSceneStateHooks() = {};
    GetScriptStateHooks() = {};
    NHelper::SetUserVarKindLookup(nullptr);
    SetSystemVariableLookup({});
    // The wrapped services take their place back before the delete, so the freed wrapper is not
    // left installed. Services set by someone else since then stay where they are.
    if (&GetScriptServices() == g_services) SetScriptServices(g_services->Inner());
    delete g_services;
    g_services = nullptr;
}

// The base method is named explicitly because an unqualified call would dispatch back to this
// override and recurse without end.
int SysVarsScriptServices::CurParserUniqueId() const {
    return _inner ? _inner->CurParserUniqueId() : ScriptServices::CurParserUniqueId();
}

std::optional<ParserState> SysVarsScriptServices::FindParserState(int uniqueId) const {
    return _inner ? _inner->FindParserState(uniqueId) : ScriptServices::FindParserState(uniqueId);
}

// There is no base fallback here: without inner services the parser state is dropped.
void SysVarsScriptServices::SetParserState(int uniqueId, ParserState state) {
    if (_inner) _inner->SetParserState(uniqueId, state);
}

bool SysVarsScriptServices::IsUsingMacros() const {
    return _inner ? _inner->IsUsingMacros() : ScriptServices::IsUsingMacros();
}

std::wstring SysVarsScriptServices::GetExpanded(const std::wstring& text) const {
    return _inner ? _inner->GetExpanded(text) : ScriptServices::GetExpanded(text);
}

// An existing state decides alone; the inner services are asked only when there is none.
bool SysVarsScriptServices::ErrorOnNoCommandMatch() const {
    SysVars* sys = CurrentSysVars();
    if (!sys) return _inner ? _inner->ErrorOnNoCommandMatch() : ScriptServices::ErrorOnNoCommandMatch();
    return sys->script.errorOnNoCommandMatch.getCurVal(true);
}

void SysVarsScriptServices::ForEachLineMacro(const std::function<void(const ScriptMacro&)>& visit) const {
    SysVars* sys = CurrentSysVars();
    if (!sys) {
        if (_inner) _inner->ForEachLineMacro(visit);
        return;
    }
    for (const auto& [pattern, info] : sys->script.Macros.getCurVal(true).Get()) {
        // Compiled on first use and kept: every line of every script passes every macro.
        if (info.compiled.Pattern() != pattern || info.compiled.Result() != info.result) {
            // A changed result under the same pattern also triggers a recompile. The compiled form
            // is stored through a const view of the table, so filling it neither takes a write
            // version nor detaches the table.
            info.compiled = ScriptMacro::Compile(pattern, info.result);
        }
        visit(info.compiled);
    }
}

// With a state present, a word missing from its table gives null without asking the inner
// services. The result points into the table entry and is not a copy.
const std::wstring* SysVarsScriptServices::FindCommandMacro(const std::wstring& word) const {
    SysVars* sys = CurrentSysVars();
    if (!sys) return _inner ? _inner->FindCommandMacro(word) : ScriptServices::FindCommandMacro(word);
    const ScriptVars::MacroRes& macros = sys->script.CommandMacros.getCurVal(true).Get();
    const auto found = macros.find(word);
    return found == macros.end() ? nullptr : &found->second.result;
}

namespace SysVarsSeams {

bool Installed() { return g_installed; }

} // namespace SysVarsSeams

} // namespace kmr
