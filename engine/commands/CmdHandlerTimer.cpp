// timer, event, stateLoop, state: command lines run later, on the engine's events, or by a
// background script that follows a state name. Stored lines are kept as the handler got them
// and expanded when they run.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/StreamLoadMgr.h"
#include "objects/StateLoop.h"
#include "objects/Timer.h"
#include "scene/Node.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "script/LineText.h"
#include "script/ScriptEvents.h"
#include "vars/VarParserMgr.h"

namespace kmr::NCommands {

namespace {

NObjPtr FindParent(const std::wstring& name) {
    NObjPtr parent = getObjWithName(name);
    if (!parent) KMR_LOG_ERROR(L"parent: '{}' does not exist", name);
    return parent;
}

// The first state loop among the parent's children, in their order.
std::shared_ptr<NStateLoop> FirstStateLoopChild(NObj& parent) {
    const CNode* node = parent.GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>();
    if (!node) return nullptr;
    for (const NObjPtr& child : node->GetChildren()) {
        if (child && child->GetType() == NType::state_loop) return std::static_pointer_cast<NStateLoop>(child);
    }
    return nullptr;
}

} // namespace

// timer name duration [repeat] line...
CommandResult Execute_timer(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    if (!CVarParserMgr::Exists()) return CommandResult::failed;
    // The evaluator reports a duration that is no number.
    if (CVarParserMgr::GetInstance().EvalNumber(tokens[2]).second) return CommandResult::invalid_tokens;

    const std::wstring name = NewObjectName(tokens);
    const NameForCreation lookup = LookUpNameForCreation(name, NType::timer);
    if (!lookup.usable) return CommandResult::failed;

    const bool repeat = TokenIsKeyword(cmd_common::View(tokens), 3, cmd_option::kRepeat);
    const std::wstring line = JoinTokens(tokens, repeat ? 4 : 3);
    const std::shared_ptr<NTimer> created = NTimer::Create(name, repeat, tokens[2], line);
    if (!created) return CommandResult::failed;
    SetUpNewObject(*created, tokens[0], 0);
    return ReplaceAndAdd(created, lookup.old);
}

// event name timing line...: only "after" entries are run by the engine's events.
CommandResult Execute_event(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const std::int32_t trigger =
        TokenIsKeyword(cmd_common::View(tokens), 2, cmd_option::kAfter) ? kScriptEventAfter : 0;
    SetScriptEvent(tokens[1], trigger, JoinTokens(tokens, 3));
    return CommandResult::success;
}

// stateLoop parent script prefix [state]
CommandResult Execute_stateLoop(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const std::wstring parentName = cmd_common::Expanded(tokens[1]);
    const NObjPtr parent = FindParent(parentName);
    if (!parent) return CommandResult::failed;

    const std::wstring path = cmd_common::Expanded(tokens[2]);
    // A line read from a script waits until the loop's script is cached, then runs again.
    if (info.parse_type == 0) {
        const NFilepath file = MakeExpandedScriptFilepath(L"Scripts/", path);
        if (std::optional<std::int32_t> wait = TriggerFetchResource(std::vector<NFilepath>{file}, kCacheDefault,
                                                                     kLocationData)) {
            return static_cast<CommandResult>(*wait);
        }
    }

    const std::wstring prefix = cmd_common::Expanded(tokens[3]);
    const std::wstring state = tokens.size() >= 5 ? cmd_common::Expanded(tokens[4]) : std::wstring();
    const std::wstring loopName = parentName + L"_loop";
    const NameForCreation lookup = LookUpNameForCreation(loopName, NType::state_loop);
    if (!lookup.usable) return CommandResult::failed;
    if (lookup.old) {
        KMR_LOG_ERROR(L"cannot overwrite existing state_loop: '{}'", loopName);
        return CommandResult::failed;
    }

    const std::shared_ptr<NStateLoop> created = NStateLoop::Create(loopName, parentName, path, prefix, state);
    if (!created) return CommandResult::failed;
    SetUpNewObject(*created, tokens[0], 0);
    CNode* node = parent->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CNode>();
    const bool added = node && node->AddChild(created);
    KMR_CHECK(added);
    return added ? CommandResult::success : CommandResult::failed;
}

// state parent new_state
CommandResult Execute_state(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const std::wstring parentName = cmd_common::Expanded(tokens[1]);
    const NObjPtr parent = FindParent(parentName);
    if (!parent) return CommandResult::failed;
    const std::shared_ptr<NStateLoop> loop = FirstStateLoopChild(*parent);
    if (!loop) return CommandResult::invalid_tokens;

    const std::wstring state = cmd_common::Expanded(tokens[2]);
    // A refusal (the loop held, or no bookmark for the state) must not read as done to the
    // script that asked.
    if (!loop->SetState(state)) {
        KMR_LOG_ERROR(L"[Execute_state] state loop: '{}' did not take state: '{}'", loop->GetName(), state);
        return CommandResult::failed;
    }
    return CommandResult::success;
}

} // namespace kmr::NCommands
