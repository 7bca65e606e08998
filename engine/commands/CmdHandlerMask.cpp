// mask (mask0 starts transparent), applyMask (applyMask2 inverted) and autoApplyMask
// (autoApplyMask2 inverted): place mask objects and cut other objects by them.

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "runtime/CoreHelper.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "objects/MaskObj.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/Mask.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"
#include "script/RenderableOptions.h"
#include "state/DisplayVars.h"
#include "tween/TweenHelper.h"

namespace kmr::NCommands {

// mask name image x y z [overlay] [camera relationship]. The position is cut to whole numbers;
// without a camera relationship the mask lives in 2D view.
CommandResult Execute_mask(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    const std::optional<TokenPosition> at = CreationPosition(tokens);
    if (!at) return CommandResult::invalid_tokens;

    const std::wstring name = NewObjectName(tokens);
    const NameForCreation lookup = LookUpNameForCreation(name, NType::mask);
    // A name of another type is counted as handled (the look-up has logged it); an empty name
    // is refused without a message.
    if (!lookup.usable) return name.empty() ? CommandResult::failed : CommandResult::failed_assume_handled;

    // The keyword-found flag, not the value: with autoOnCamera on every token has a value, and
    // an overlay would never be read.
    const bool hasOverlay = tokens.size() >= 7 && !ParseCameraRelationship(view, 6).second;
    const std::wstring overlay = hasOverlay ? cmd_common::Expanded(tokens[6]) : std::wstring();
    const std::wstring image = cmd_common::Expanded(tokens[2]);

    if (const auto fetch = PrefetchImage(info.parse_type, image)) return *fetch;
    if (!overlay.empty()) {
        if (const auto fetch = PrefetchImage(info.parse_type, overlay)) return *fetch;
    }

    const std::shared_ptr<NMask> created = NMask::Create(name, image, overlay);
    if (!created) return CommandResult::failed;

    const std::int32_t camera =
        ParseCameraRelationship(view, hasOverlay ? 7 : 6).first.value_or(CRenderable::camera_2d_view);
    SetUpNewObject(*created, tokens[0], camera);
    NState_Abstract& state = created->GetAbstractState(NStateGetMethod::PUSH);
    CTransform& transform = *state.GetComponent<CTransform>();
    transform.SetPositionXY({std::trunc(at->x), std::trunc(at->y)});
    transform.SetZ(std::trunc(at->z));
    const CoreMath::Vector2<int> size = state.GetComponent<CSpriteAnimationCtrl>()->GetCurrentTextureInfo().size;
    transform.SetSizeCentred({static_cast<float>(size.x()), static_cast<float>(size.y())});

    // Through the shared replacement: when the scene refuses the new mask, the old one stays.
    return ReplaceAndAdd(created, lookup.old);
}

// applyMask targets mask: every target that can be masked gets the mask at this line.
CommandResult Execute_applyMask(const ParseInfo& info) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::int32_t maskIndex = targets.count + 1;
    if (maskIndex >= view.count) return CommandResult::invalid_tokens;

    const auto [mask, usable] = getObjWithNameInTypes(view[maskIndex], NTypeSet{NType::mask}, true);
    if (!usable) return CommandResult::failed_assume_handled;
    if (!mask) {
        KMR_LOG_ERROR(L"mask does not exist. name: '{}'", view[maskIndex]);
        return CommandResult::failed;
    }

    const std::int32_t applyType = NHelper::EndsWithDigitTwo(info.tokens[0]) ? 1 : 0;
    for (const std::shared_ptr<NObj>& target : targets.objects) {
        auto* component = target->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CMask>();
        if (!component) continue;
        if (!component->ApplyMask(mask, applyType)) return CommandResult::failed;
    }
    return CommandResult::success;
}

// autoApplyMask true mask | autoApplyMask false: only the setting is written here; the scene
// applies it to every object it adds afterwards.
CommandResult Execute_autoApplyMask(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    if (!NHelper::CheckTokensAreBools(cmd_common::View(tokens), {1})) return CommandResult::invalid_tokens;
    const bool use = NHelper::IsTrueString(tokens[1]);
    if (use && tokens.size() < 3) return CommandResult::invalid_tokens;

    DisplayVars::AutoApplyMask& setting = CoreHelper::DisplayVars().autoApplyMask.getCurValForWrite();
    setting.use = use;
    if (!use) {
        setting.mask_name.clear();
        return CommandResult::success;
    }
    setting.mask_name = cmd_common::Expanded(tokens[2]);
    setting.mask_inverse = NHelper::EndsWithDigitTwo(tokens[0]);
    return CommandResult::success;
}

} // namespace kmr::NCommands
