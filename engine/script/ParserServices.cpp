#include "script/ParserServices.h"

#include "runtime/CoreHelper.h"
#include "runtime/EventFunctionQueues.h"
#include "scene/Location.h"
#include "scene/ObjHelper.h"
#include "scene/SceneHooks.h"
#include "script/CommandHelper.h"
#include "script/CommandMgr.h"
#include "script/ParseHandler.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "vars/ScriptServices.h"
#include "script/ScriptStateHooks.h"
#include "vars/BuiltinSources.h"
#include "vars/VarParserMgr.h"
#include "vars/VariableSources.h"

namespace kmr {

namespace {

class ParserScriptServices final : public ScriptServices {
public:
    int CurParserUniqueId() const override {
        CParserMgr* mgr = CParserMgr::GetInstanceOrNull();
        if (!mgr || !mgr->HasMainParser()) return -1;
        auto parser = mgr->CurParser();
        return parser ? parser->info.unique_id : -1;
    }
    std::optional<ParserState> FindParserState(int uniqueId) const override {
        CParserMgr* mgr = CParserMgr::GetInstanceOrNull();
        auto parser = mgr ? mgr->FindParserById(uniqueId) : nullptr;
        if (!parser) return std::nullopt;
        return parser->getParserState();
    }
    void SetParserState(int uniqueId, ParserState state) override {
        CParserMgr* mgr = CParserMgr::GetInstanceOrNull();
        if (auto parser = mgr ? mgr->FindParserById(uniqueId) : nullptr) parser->setParserState(state);
    }
    bool IsUsingMacros() const override {
        CParserMgr* mgr = CParserMgr::GetInstanceOrNull();
        if (!mgr || !mgr->HasMainParser()) return true;
        auto parser = mgr->CurParser_Parsing_Optional();
        return parser ? parser->info.using_macros.getCurVal(true) : true;
    }
    std::wstring GetExpanded(const std::wstring& text) const override {
        if (CVarParserMgr::Exists()) return CVarParserMgr::GetInstance().GetExpanded(text);
        return ScriptServices::GetExpanded(text);
    }
};

ParserScriptServices g_services;
bool g_parserServicesInstalled = false;
AnimationRunningQuery g_animationRunning = nullptr;

VNVar* FindLocalVariable(const std::wstring& name, bool forWrite) {
    CParserMgr* mgr = CParserMgr::GetInstanceOrNull();
    if (!mgr || !mgr->HasMainParser()) return nullptr;
    auto parser = mgr->CurParser();
    if (!parser) return nullptr;
    auto& vars = forWrite ? parser->Variables.getCurValForWrite().vars : parser->Variables.getCurValInPlace(true).vars;
    auto found = vars.find(name);
    return found == vars.end() ? nullptr : &found->second;
}

} // namespace

bool IsObjectAnimationRunning(const std::wstring& name) {
    const NObjPtr obj = getObjWithName(name);
    return obj && g_animationRunning && g_animationRunning(*obj);
}

void SetAnimationRunningQuery(AnimationRunningQuery query) { g_animationRunning = query; }

void RegisterScriptSeams() {
    // Every answer asks for the parser manager when it is called and answers as if nothing
    // were installed while there is none, so the managers may come and go in any order.
    SetScriptServices(&g_services);
    SetParserVariableLookup(&FindLocalVariable);
    auto& hooks = GetSceneHooks();
    hooks.parserMgrAvailable = [] { return CParserMgr::GetInstanceOrNull() && CParserMgr::GetInstanceOrNull()->HasMainParser(); };
    hooks.parsingPosition = [](std::wstring& script, std::int32_t& line) {
        CParserMgr* mgr = CParserMgr::GetInstanceOrNull();
        if (!mgr || !mgr->HasMainParser()) return false;
        auto parser = mgr->CurParser_Parsing_Optional();
        if (!parser) return false;
        script = parser->_filepath_from_kmr_top.GetFilepath();
        line = parser->info.readlineno;
        return true;
    };
    hooks.parserExists = [](std::int32_t id) { return CParserMgr::GetInstanceOrNull() && CParserMgr::GetInstanceOrNull()->FindParserById(id) != nullptr; };
    hooks.executingLine = [](std::wstring& line, std::wstring& source) {
        if (!CParserMgr::Exists()) return;
        line = GetCurParseLine();
        source = GetCurParseSource();
    };
    hooks.sendObjectLine = [](const std::wstring& objName, const std::wstring& line) {
        if (!CParserMgr::Exists()) return;
        ParseHandler(objName, line).ExecuteInBaseParser();
    };
    // The scene refuses object names that are type words; the words come from the command file,
    // so a name is no type word until the command manager has read one.
    hooks.objTypeFromName = [](const std::wstring& name) {
        if (!CCommandMgr::Exists()) return std::int32_t{0};
        return static_cast<std::int32_t>(GetObjTypeFromName(name));
    };
    SetCurParseLineInfoSource(&GetCurParseLineInfo);
    SetLocationTextSource(&CLocation::CurrentPlaceText);
    SetPauseOwnerSource([] {
        if (!CParserMgr::Exists()) return std::int32_t{-1};
        const ScriptStateHooks& state = GetScriptStateHooks();
        return state.scriptsHeldUnder ? state.scriptsHeldUnder() : std::int32_t{-1};
    });
    // Asked only by parsers, which live in the parser manager.
    GetParserWaitHooks().anyTweenRunning = [](const std::unordered_set<std::wstring>& names) {
        return !isTweenWaitOver(names);
    };
    GetParserWaitHooks().objectExists = [](const std::wstring& name) { return getObjWithName(name) != nullptr; };
    GetParserWaitHooks().animationRunning = &IsObjectAnimationRunning;
    // A parser in WAIT_PARSE_EVENT reads on once the lines it posted have run.
    GetParserWaitHooks().parseEventQueued = [] {
        const CEventFunctionQueues* queues = CoreHelper::EventFunctionsOrNull();
        return queues && queues->HasParseEventPending();
    };
    g_parserServicesInstalled = true;
}

void RemoveScriptSeams() {
    if (!g_parserServicesInstalled) return;
    if (&GetScriptServices() == &g_services) SetScriptServices(nullptr);
    SetParserVariableLookup({});
    auto& hooks = GetSceneHooks();
    hooks.parserMgrAvailable = nullptr;
    hooks.parsingPosition = nullptr;
    hooks.parserExists = nullptr;
    hooks.executingLine = nullptr;
    hooks.sendObjectLine = nullptr;
    hooks.objTypeFromName = nullptr;
    SetCurParseLineInfoSource({});
    SetLocationTextSource({});
    SetPauseOwnerSource({});
    GetParserWaitHooks().anyTweenRunning = nullptr;
    GetParserWaitHooks().objectExists = nullptr;
    GetParserWaitHooks().animationRunning = nullptr;
    GetParserWaitHooks().parseEventQueued = nullptr;
    g_parserServicesInstalled = false;
}

} // namespace kmr
