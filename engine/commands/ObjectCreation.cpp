#include "commands/ObjectCreation.h"

#include <cmath>

#include "commands/CmdHandlerCommon.h"
#include "foundation/Colour.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "objects/Image.h"
#include "render/TextureMgr.h"
#include "scene/Colour.h"
#include "scene/Node.h"
#include "scene/ObjHelper.h"
#include "scene/ObjMgr.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"
#include "script/RenderableOptions.h"

namespace kmr::NCommands {

std::wstring NewObjectName(const std::vector<std::wstring>& tokens) {
    return tokens.size() > 1 ? cmd_common::Expanded(tokens[1]) : std::wstring();
}

NameForCreation LookUpNameForCreation(const std::wstring& name, NType type) {
    // The name is the one the new object gets: expanding it again would look up another name
    // when a value held braces.
    auto [obj, usable] = getObjWithExpandedNameInTypes(name, NTypeSet{type}, true);
    return {usable, std::move(obj)};
}

std::optional<CommandResult> PrefetchImage(std::int32_t parseType, const std::wstring& path) {
    if (parseType != 0) return std::nullopt;
    if (path.empty()) return CommandResult::failed;
    if (!CTextureMgr::Exists()) return std::nullopt;
    // Callers hand the name as their line expanded it; expanding it again would fetch another
    // file when a value held braces.
    return CTextureMgr::GetInstance().PrefetchExpandedTexture(path, static_cast<StreamLifetime>(0));
}

std::int32_t CameraRelationshipAt(const std::vector<std::wstring>& tokens, std::int32_t index) {
    return ParseCameraRelationship(cmd_common::View(tokens), index).first.value_or(0);
}

void SetUpNewObject(NObj& created, const std::wstring& commandName, std::int32_t cameraRelationship) {
    // Reading the current version drops what a rollback left after this line.
    created.GetAbstractState(NStateGetMethod::CURRENT);
    NState_Abstract& state = created.GetAbstractState(NStateGetMethod::PUSH);
    if (auto* renderable = state.FindComponent<CRenderable>()) renderable->_camera_relationship = cameraRelationship;
    if (auto* colour = state.FindComponent<CColour>()) {
        const float alpha = NHelper::EndsWithDigitZero(commandName) ? 0.0f : 255.0f;
        colour->SetColour(CoreMath::Colour(255.0f, 255.0f, 255.0f, alpha));
    }
}

CommandResult ReplaceAndAdd(const std::shared_ptr<NObj>& created, const std::shared_ptr<NObj>& old) {
    if (!CObjMgr::Exists()) return CommandResult::failed;
    CObjMgr& objects = CObjMgr::GetInstance();
    created->Render();
    // Asked before the old object is destroyed: a refused addition must not lose it.
    if (!objects.CanAddToEntities(*created, old.get())) return CommandResult::failed;
    if (!old) return objects.AddCheckedToEntities(created) ? CommandResult::success : CommandResult::failed;
    // The old object's on-destroy lines may have taken the name meanwhile: asked again.
    old->Destroy();
    return objects.AddToEntities(created) ? CommandResult::success : CommandResult::failed;
}

CommandResult ReplaceAndAddUnder(const std::shared_ptr<NObj>& created, const std::shared_ptr<NObj>& old, NObj& parent,
                                 const char* function) {
    if (!CObjMgr::Exists()) return CommandResult::failed;
    created->Render();
    // Everything that could refuse the new object is asked before the old one is destroyed.
    if (!CObjMgr::GetInstance().CanAddToEntities(*created, old.get())) return CommandResult::failed;
    CNode* node = parent.GetAbstractState(NStateGetMethod::PUSH).FindComponent<CNode>();
    if (!node || created->GetName() == parent.GetName()) {
        ReportFailedCheck("parent.GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>().AddChild(obj)", __FILE__,
                          __LINE__, function, created->GetName());
        detail::BreakIfDebugging();
        return CommandResult::failed;
    }
    if (old) old->Destroy();
    if (!node->AddChild(created)) {
        ReportFailedCheck("parent.GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>().AddChild(obj)", __FILE__,
                          __LINE__, function, created->GetName());
        detail::BreakIfDebugging();
        return CommandResult::failed;
    }
    return CommandResult::success;
}

CommandResult CreateSpriteObject(std::int32_t parseType, const std::vector<std::wstring>& tokens, NType type,
                                 const std::wstring& name, const std::wstring& pathToken, double x, double y, float z,
                                 std::int32_t cameraRelationship) {
    const std::wstring path = cmd_common::Expanded(pathToken);
    if (const auto fetch = PrefetchImage(parseType, path)) return *fetch;
    const NameForCreation lookup = LookUpNameForCreation(name, type);
    if (!lookup.usable) return CommandResult::failed;
    const std::shared_ptr<NObj> created = NSprite::CreateFromExpanded(type, name, path);
    if (!created) return CommandResult::failed;

    SetUpNewObject(*created, tokens.empty() ? std::wstring() : tokens[0], cameraRelationship);
    NState_Abstract& state = created->GetAbstractState(NStateGetMethod::PUSH);
    if (auto* transform = state.FindComponent<CTransform>()) {
        transform->SetPositionXY({static_cast<float>(x), static_cast<float>(y)});
        transform->SetZ(z);
    }
    return ReplaceAndAdd(created, lookup.old);
}

// Not a number and infinity are refused where numbers enter: a textbox of NaN size laid its
// text out for good, and no size, position or time means either.
std::optional<float> ToFloat(const std::wstring& token) {
    try {
        const float value = std::stof(token);
        if (!std::isfinite(value)) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<double> ToDouble(const std::wstring& token) {
    try {
        const double value = std::stod(token);
        if (!std::isfinite(value)) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::int32_t> ToWhole(const std::wstring& token) {
    const std::optional<double> value = ToDouble(token);
    if (!value || !std::isfinite(*value) || std::abs(*value) > 2147483647.0) return std::nullopt;
    return static_cast<std::int32_t>(std::trunc(*value));
}

std::optional<float> NumberAt(const NHelper::TokenView& view, std::int32_t index) {
    if (!NHelper::CheckTokensAreNumbers(view, {index})) return std::nullopt;
    return ToFloat(view[index]);
}

std::optional<TokenPosition> CreationPosition(const std::vector<std::wstring>& tokens) {
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(tokens), {3, 4, 5})) return std::nullopt;
    const std::optional<float> x = ToFloat(tokens[3]);
    const std::optional<float> y = ToFloat(tokens[4]);
    const std::optional<float> z = ToFloat(tokens[5]);
    if (!x || !y || !z) return std::nullopt;
    return TokenPosition{*x, *y, *z};
}

std::optional<NFilepath> AcceptedFilePath(const NFilepath& made) {
    if (made == NFilepath() || made.IsEmpty()) return std::nullopt;
    return made;
}

} // namespace kmr::NCommands
