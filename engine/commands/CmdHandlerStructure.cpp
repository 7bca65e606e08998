// The commands that change the scene's structure and placement at once rather than over time:
// clear empties the scene and returns the system state to its defaults, nameChange renames,
// parentChild re-parents, onDestroy keeps a line to send on destruction, autoOnCamera fixes the
// objects a script creates to the camera, origin sets anchors and inverse flips by half a turn.
// Every change is written at the current line, so a rollback takes it back.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CmdHandlerTween.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "runtime/CoreHelper.h"
#include "runtime/EventFunction.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "render/RenderMgr.h"
#include "render/ResourceRelease.h"
#include "scene/Node.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"
#include "scene/State_Abstract.h"
#include "scene/Transform.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "script/LineText.h"
#include "script/Parser.h"
#include "state/GameStateMgr.h"
#include "state/GlobalVarsStore.h"
#include "tween/TweenHelper.h"

namespace kmr::NCommands {

namespace {

const CNode* CurrentNode(NObj& obj) { return obj.GetAbstractState(NStateGetMethod::CURRENT).PeekComponent<CNode>(); }

// Whether `obj` is `ancestor` or lies below it, by the stored parent links of the current
// versions (as the node itself judges a new child).
bool IsSelfOrBelow(NObj* obj, const NObj* ancestor) {
    for (NObj* at = obj; at;) {
        if (at == ancestor) return true;
        const CNode* node = CurrentNode(*at);
        at = node ? node->GetParentLink() : nullptr;
    }
    return false;
}

// The node's own refusals, asked before anything moves: a line whose last child is refused must
// not leave the earlier ones under the new parent.
bool CanAdopt(NObj& parent, const std::shared_ptr<NObj>& child) {
    const std::wstring& childName = child->GetName();
    if (child.get() == &parent || childName == parent.GetName()) {
        KMR_LOG_ERROR(L"cannot make {0} a child of {0}.", childName);
        return false;
    }
    if (IsSelfOrBelow(&parent, child.get())) {
        KMR_LOG_ERROR(L"cannot make {0} a child of {1}: {1} lies below {0}.", childName, parent.GetName());
        return false;
    }
    if (!CurrentNode(*child)) return false;
    return true;
}

} // namespace

// Two runs of one line: the first destroys (and runs again while it still destroyed
// something), the last returns the system state to its defaults.
CommandResult Execute_clear(const ParseInfo& info) {
    if (CoreHelper::Core_Exists()) CoreHelper::RemoveEventFunctions({EventFunctionKind::persistentScript});
    if (DestroyAllObjects(info) == CommandResult::retry_line) return CommandResult::retry_line;

    SysVarsResetForClear();
    if (CRenderMgr::Exists()) CRenderMgr::GetInstance().ClearRender();
    // Unforced: written when the document was taken since it was loaded. Without the manager
    // (tools, tests) the variables are only recorded.
    if (CGameStateMgr::Exists()) {
        CGameStateMgr::GetInstance().SaveGlobalVariables(false);
    } else {
        GetGlobalVarsStore().record_global_variables();
    }
    Release_UnusedResources(false);
    return CommandResult::success;
}

CommandResult Execute_nameChange(const ParseInfo& info) {
    const std::wstring oldName = cmd_common::Expanded(info.tokens[1]);
    const std::shared_ptr<NObj> obj = getObjWithName(oldName);
    if (!obj) {
        KMR_LOG_ERROR(L"obj with name: {} does not exist", oldName);
        return CommandResult::failed;
    }
    const std::wstring newName = cmd_common::Expanded(info.tokens[2]);
    if (!isValidObjNameFormat(newName)) {
        KMR_LOG_ERROR(L"name:{} is not a valid object name", newName);
        return CommandResult::failed;
    }
    if (getObjWithName(newName)) {
        KMR_LOG_ERROR(L"obj with name: {} already exists", newName);
        return CommandResult::failed;
    }
    obj->SetName(newName);
    return CommandResult::success;
}

CommandResult Execute_parentChild(const ParseInfo& info) {
    const std::wstring parentName = cmd_common::Expanded(info.tokens[1]);
    const std::shared_ptr<NObj> parent = getObjWithName(parentName);
    if (!parent) {
        KMR_LOG_ERROR(L"parent: '{}' not found!", parentName);
        return CommandResult::failed;
    }
    // The children are read as tween targets from the token after the parent.
    std::vector<std::wstring> tokens{info.tokens[0]};
    tokens.insert(tokens.end(), info.tokens.begin() + 2, info.tokens.end());
    NHelper::TokenView view = cmd_common::View(tokens);
    const std::vector<std::shared_ptr<NObj>> children = TweenHelper::ResolveTargets(view, false).objects;
    if (children.empty()) {
        KMR_LOG_ERROR(L"0 children found!");
        return CommandResult::failed;
    }
    for (const std::shared_ptr<NObj>& child : children) {
        if (!CanAdopt(*parent, child)) return CommandResult::failed;
    }
    CNode* node = parent->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CNode>();
    if (!node) return CommandResult::failed;
    for (const std::shared_ptr<NObj>& child : children) {
        if (!node->AddChild(child)) return CommandResult::failed;
    }
    return CommandResult::success;
}

CommandResult Execute_onDestroy(const ParseInfo& info) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    TweenHelper::ParseSkipCondition(view);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveDestroyableTargets(view);
    const std::size_t first = static_cast<std::size_t>(targets.count) + 1;
    const std::size_t end = static_cast<std::size_t>(view.count);
    std::vector<std::wstring> command;
    for (std::size_t i = first; i < end; ++i) command.push_back(info.tokens[i]);
    const std::wstring line = JoinTokens(command);
    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        if (CNode* node = obj->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CNode>()) node->SetOnDestroy(line);
    }
    return CommandResult::success;
}

CommandResult Execute_autoOnCamera(const ParseInfo& info) {
    const std::shared_ptr<Parser> parser = cmd_common::ParsingParser();
    if (!parser) return CommandResult::script_only;
    if (!NHelper::CheckTokensAreBools(cmd_common::View(info.tokens), {1})) return CommandResult::invalid_tokens;
    parser->info.auto_on_camera.getCurValForWrite() = NHelper::IsTrueString(info.tokens[1]);
    return CommandResult::success;
}

CommandResult Execute_origin(const ParseInfo& info) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::int32_t at = targets.count + 1;
    const std::optional<float> x = NumberAt(view, at);
    const std::optional<float> y = NumberAt(view, at + 1);
    if (!x || !y) return CommandResult::invalid_tokens;
    // A z after them is accepted and left alone: the transform keeps a flat pivot (its size has
    // no depth to scale it by, and the saved form holds x and y only).
    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        if (!obj->GetAbstractState(NStateGetMethod::CURRENT).HasComponent<CTransform>()) continue;
        CTransform* transform = obj->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CTransform>();
        transform->SetAnchor(CoreMath::Vector2<float>(*x, *y));
    }
    return CommandResult::success;
}

CommandResult Execute_inverse(const ParseInfo& info) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::int32_t at = targets.count + 1;
    if (at >= view.count) return CommandResult::invalid_tokens;
    const bool upDown = IsKeyword(view[at], cmd_option::kUpDown);
    // Any other word would do nothing while the line reports success.
    if (!upDown && !IsKeyword(view[at], cmd_option::kLeftRight)) return CommandResult::invalid_tokens;
    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        if (!obj->GetAbstractState(NStateGetMethod::CURRENT).HasComponent<CTransform>()) continue;
        CTransform* transform = obj->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CTransform>();
        Vec3 rotation = transform->GetRotation();
        if (upDown) {
            rotation.x() += 180.0f;
        } else {
            rotation.y() += 180.0f;
        }
        transform->SetRotation(rotation);
    }
    return CommandResult::success;
}

} // namespace kmr::NCommands
