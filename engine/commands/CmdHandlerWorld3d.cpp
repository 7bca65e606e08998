// Commands of the 3D scene: models, the sky box, point lights, whether lights reach a model and
// whether the scene is lit at all. Every change is a version at the current line, so a rollback
// undoes it.

#include <array>
#include <cmath>
#include <cstdint>
#include <cwchar>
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
#include "objects/Skybox.h"
#include "runtime/CoreHelper.h"
#include "scene/ObjHelper.h"
#include "scene/Transform.h"
#include "state/DisplayVars.h"
#include "tween/TweenHelper.h"
#include "world3d/Light.h"
#include "world3d/Model.h"

namespace kmr::NCommands {

// Creates a model from name, file, x, y, z and an optional camera relationship, at tokens 1 to 6.
// Position and name are checked before the file is fetched or loaded, so a bad line costs no
// loading. An existing model of that name stays until ReplaceAndAdd has found that the new one can
// be added.
CommandResult Execute_model(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const std::optional<TokenPosition> at = CreationPosition(tokens);
    if (!at) return CommandResult::invalid_tokens;
    const std::wstring name = NewObjectName(tokens);
    const NameForCreation lookup = LookUpNameForCreation(name, NType::model);
    if (!lookup.usable) return CommandResult::failed;

    // The line expanded its tokens already: expanding the file again would name another file
    // when a value held braces.
    const NFilepath path = MakeExpandedScriptFilepath(L"Models/", cmd_common::Expanded(tokens[2]));
    // For parse type 0 the file is requested first. An answer from the fetch ends the line here
    // with that value as its result, before anything is created.
    if (info.parse_type == 0) {
        if (const std::optional<std::int32_t> wait = TriggerFetchResource(path, 0, kLocationData)) {
            return static_cast<CommandResult>(*wait);
        }
    }
    const std::shared_ptr<NModel> created = NModel::CreateAtPath(name, path);
    if (!created) return CommandResult::failed_assume_handled;

    // A missing token 6 gives relationship 0. The command name decides the starting alpha of an
    // object that has a colour: 0 when it ends in the digit zero, 255 otherwise.
    SetUpNewObject(*created, tokens[0], CameraRelationshipAt(tokens, 6));
    if (auto* transform = created->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CTransform>()) {
        // Floor rounds downwards, also below zero: 10.7 becomes 10 and -10.2 becomes -11.
        // Execute_light keeps its fractions.
        transform->SetPositionXY({std::floor(at->x), std::floor(at->y)});
        transform->SetZ(std::floor(at->z));
    }
    return ReplaceAndAdd(created, lookup.old);
}

// Takes six face images from tokens 1 to 6 and no name, so the line must hold at least seven
// tokens. The old sky is found by type and handed to ReplaceAndAdd, which destroys it only once
// the new one may be added.
CommandResult Execute_sky(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    // One sky for the scene, whatever it is called: the new one replaces it.
    const std::shared_ptr<NObj> old = getObjWithType(NType::sysSkybox);
    std::array<std::wstring, 6> faces;
    for (std::size_t i = 0; i < faces.size(); ++i) faces[i] = cmd_common::Expanded(tokens[i + 1]);
    // The first face that yields a result ends the line, so the sky is not built until all six
    // pass. For parse type 0 an empty face name fails here.
    for (const std::wstring& face : faces) {
        if (const std::optional<CommandResult> fetch = PrefetchImage(info.parse_type, face)) return *fetch;
    }
    const std::shared_ptr<NSkybox> created =
        NSkybox::Create(L"vn_skybox", faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]);
    if (!created) return CommandResult::failed_assume_handled;
    SetUpNewObject(*created, tokens[0], 0);
    return ReplaceAndAdd(created, old);
}

// Creates a point light from a name and x, y, z at tokens 2 to 4. Each check that can refuse the
// line comes before the light is created.
CommandResult Execute_light(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const std::wstring name = NewObjectName(tokens);
    const NameForCreation lookup = LookUpNameForCreation(name, NType::light);
    if (!lookup.usable) return CommandResult::failed;
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(tokens), {2, 3, 4})) return CommandResult::invalid_tokens;
    const std::optional<float> x = ToFloat(tokens[2]);
    const std::optional<float> y = ToFloat(tokens[3]);
    const std::optional<float> z = ToFloat(tokens[4]);
    // ToFloat also refuses infinity, not-a-number and values too large for a float, which the
    // token check alone need not catch.
    if (!x || !y || !z) return CommandResult::invalid_tokens;
    // Replacing one of the lights by name keeps the count; a new name may not pass the limit.
    if (!lookup.old && getObjsWithType(NType::light).size() >= static_cast<std::size_t>(NLight::g_max_lights)) {
        KMR_LOG_ERROR(L"cannot create more than {} lights", NLight::g_max_lights);
        return CommandResult::failed;
    }

    const std::shared_ptr<NLight> created = NLight::Create(name);
    SetUpNewObject(*created, tokens[0], 0);
    if (auto* transform = created->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CTransform>()) {
        transform->SetPositionXY({*x, *y});
        transform->SetZ(*z);
    }
    return ReplaceAndAdd(created, lookup.old);
}

// Switches lighting on or off for the models among the targets. The value follows the target
// tokens: with a target count of 1 it is read at token 2. The bounds test comes first, so a line
// that ends after its targets is refused before the value is read.
CommandResult Execute_lightApply(const ParseInfo& info) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::int32_t valueAt = targets.count + 1;
    if (valueAt >= view.count || !NHelper::CheckTokensAreBools(view, {valueAt})) return CommandResult::invalid_tokens;
    const bool value = NHelper::IsTrueString(view[valueAt]);
    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        // Targets of other types are passed over without an error, so a line that reaches no model
        // still succeeds.
        if (obj->GetType() != NType::model) continue;
        if (auto* model = dynamic_cast<NModel*>(obj.get())) model->GetState(NStateGetMethod::PUSH)._light_apply = value;
    }
    return CommandResult::success;
}

// Stores the mode as a whole number cut towards zero, so "1.9" gives 1. Values beyond 2147483647
// in either direction are refused; the mode is not otherwise checked against a range here.
CommandResult Execute_lightMode(const ParseInfo& info) {
    if (!NHelper::IsNumberString(info.tokens[1])) return CommandResult::invalid_tokens;
    const std::optional<std::int32_t> mode = ToWhole(info.tokens[1]);
    if (!mode) return CommandResult::invalid_tokens;
    // Asked before DisplayVars is used, so the line fails when the system variables do not exist.
    if (!CoreHelper::SysVars_Exists()) return CommandResult::failed;
    CoreHelper::DisplayVars().light_mode.getCurValForWrite() = *mode;
    return CommandResult::success;
}

} // namespace kmr::NCommands
