// The project's own GLSL effects from scripts: shaderEffect puts one effect on objects (or takes
// them all off with "none"), shaderEffectAdd stacks one more, and shaderEffectAuto draws a range
// of layers through one effect. Object effects live in the objects' state versions at the
// current line, the layer effect in the system state, so a rollback takes them off again.

#include <cstdint>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "runtime/CoreHelper.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/StreamLoadMgr.h"
#include "render/ShaderUserCustom.h"
#include "scene/Obj.h"
#include "scene/ShaderCtrl.h"
#include "scene/State_Abstract.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "state/DisplayVars.h"
#include "tween/TweenHelper.h"

namespace kmr::NCommands {

namespace {

// The token at the index as whole milliseconds when it is a number; 0 otherwise (the token is
// then skipped all the same: the parameters always start after it).
std::int32_t DurationAt(const NHelper::TokenView& view, std::int32_t index) {
    if (!NHelper::CheckTokensAreNumbers(view, {index})) return 0;
    return static_cast<std::int32_t>(std::wcstoll(view[index].c_str(), nullptr, 10));
}

// The effect's values as the command expands them: the effect uses them as they are, so a
// value holding braces names that image.
std::vector<std::wstring> ValuesFrom(const NHelper::TokenView& view, std::int32_t first) {
    std::vector<std::wstring> values;
    for (std::int32_t i = first; i < view.count; ++i) values.push_back(cmd_common::Expanded(view[i]));
    return values;
}

// The shader file (its name as the command expanded it) read in the background first, for lines
// from a script file. A value means: return it at once (19 queued, 12 cannot start).
std::optional<CommandResult> FetchShaderFile(std::int32_t parseType, const std::wstring& name) {
    if (parseType != 0) return std::nullopt;
    const NFilepath path = MakeExpandedScriptFilepath(L"Shaders/", name);
    if (path == NFilepath()) return CommandResult::failed;  // refused and logged by the path builder
    if (const auto result = TriggerFetchResource(path, kCacheDefault, kLocationData)) {
        return static_cast<CommandResult>(*result);
    }
    return std::nullopt;
}

enum class StackChange { replace, add };

// shaderEffect and shaderEffectAdd after "none": one new effect per target with a shader stack.
// The first is built before any target changes: a file that does not build is reported once and
// the line changes nothing (and, on a "." line, leaves no wait behind).
CommandResult PutUserEffect(const ParseInfo& info, StackChange change) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::int32_t last = targets.count;
    if (last + 1 >= view.count) return CommandResult::invalid_tokens;
    const std::wstring name = cmd_common::Expanded(view[last + 1]);
    const std::int32_t duration = DurationAt(view, last + 2);

    if (change == StackChange::replace && IsKeyword(name, std::wstring(cmd_option::kNone))) {
        for (const std::shared_ptr<NObj>& obj : targets.objects) {
            if (auto* shaders = obj->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CShaderCtrl>()) {
                shaders->ClearShaders();
            }
        }
        return CommandResult::success;
    }
    if (const auto fetch = FetchShaderFile(info.parse_type, name)) return *fetch;
    const std::vector<std::wstring> values = ValuesFrom(view, last + 3);

    bool first = true;
    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        if (!obj->GetAbstractState(NStateGetMethod::CURRENT).HasComponent<CShaderCtrl>()) continue;
        // Asked per target: the first effect of a "." line takes the parser's wait.
        std::shared_ptr<NShader_UserCustom> effect =
            NShader_UserCustom::Create(obj.get(), name, values, duration, TweenHelper::ParserWaitsForCommand());
        if (!effect && first) return CommandResult::failed;  // the effect logged why
        first = false;
        auto* shaders = obj->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CShaderCtrl>();
        if (!shaders) continue;
        // A later target whose effect failed keeps its stack; SetShader and AddShader say so.
        if (change == StackChange::replace) {
            shaders->SetShader(effect, {});
        } else {
            shaders->AddShader(effect);
        }
    }
    return CommandResult::success;
}

void ClearAutoShader() { CoreHelper::DisplayVars().shader_auto_applied.getCurValForWrite() = DisplayVars::AutoShader{}; }

} // namespace

// shaderEffect targets name|none [duration] [values...]
CommandResult Execute_shaderEffect(const ParseInfo& info) { return PutUserEffect(info, StackChange::replace); }

// shaderEffectAdd targets name [duration] [values...]: "none" here names a file like any other.
CommandResult Execute_shaderEffectAdd(const ParseInfo& info) { return PutUserEffect(info, StackChange::add); }

// shaderEffectAuto none | lowest highest name [duration] [values...]
CommandResult Execute_shaderEffectAuto(const ParseInfo& info) {
    const NHelper::TokenView view = cmd_common::View(info.tokens);
    DisplayVars& sys = CoreHelper::DisplayVars();
    if (TokenIsKeyword(view, 1, std::wstring(cmd_option::kNone))) {
        ClearAutoShader();
        return CommandResult::success;
    }
    // The layer range is cut from the z order, which sorting by camera distance no longer follows.
    if (sys.object_sort_by_camera_z.getCurVal(true)) {
        KMR_LOG_ERROR(L"cannot use shaderEffectAuto when object_sort_by_camera_z true");
        return CommandResult::failed;
    }
    if (!NHelper::CheckTokensAreNumbers(view, {1, 2})) return CommandResult::invalid_tokens;
    if (view.count < 4) return CommandResult::invalid_tokens;
    const auto layerMin = static_cast<std::int32_t>(std::wcstoll(view[1].c_str(), nullptr, 10));
    const auto layerMax = static_cast<std::int32_t>(std::wcstoll(view[2].c_str(), nullptr, 10));
    const std::wstring name = cmd_common::Expanded(view[3]);
    const std::int32_t duration = DurationAt(view, 4);
    if (name.empty()) {
        ClearAutoShader();
        return CommandResult::invalid_tokens;
    }
    if (const auto fetch = FetchShaderFile(info.parse_type, name)) return *fetch;

    std::shared_ptr<NShader_UserCustom> effect =
        NShader_UserCustom::Create(nullptr, name, ValuesFrom(view, 5), duration, false);
    if (!effect) {
        KMR_LOG_ERROR(L"Execute_shaderEffectAuto failed");
        return CommandResult::failed;
    }
    sys.shader_auto_applied.getCurValForWrite() = DisplayVars::AutoShader{layerMin, layerMax, effect};
    return CommandResult::success;
}

} // namespace kmr::NCommands
