// bg, cg and empty (and bg0, cg0, empty0, which start at alpha 0): put a background, a
// foreground image or an empty container into the scene at the current line.

#include <cmath>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "foundation/Helper.h"
#include "objects/Empty.h"
#include "scene/Obj.h"
#include "scene/Transform.h"

namespace kmr::NCommands {

// bg name path [x] [y] [z] [camera relationship]: the numbers are a leading run from token 3,
// cut to whole numbers; the token after the run may name the camera relationship.
CommandResult Execute_bg(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    float values[3] = {0, 0, 0};
    std::int32_t index = 3;
    for (float& value : values) {
        if (!NHelper::CheckTokensAreNumbers(view, {index})) break;
        const std::optional<float> number = ToFloat(tokens[index]);
        if (!number) return CommandResult::invalid_tokens;
        value = std::trunc(*number);
        ++index;
    }
    const std::int32_t camera = CameraRelationshipAt(tokens, index);
    return CreateSpriteObject(info.parse_type, tokens, NType::bg, NewObjectName(tokens), tokens[2], values[0],
                              values[1], values[2], camera);
}

// cg name path x y z [camera relationship]: the position as written, fractions kept.
CommandResult Execute_cg(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(tokens), {3, 4, 5})) return CommandResult::invalid_tokens;
    const std::optional<double> x = ToDouble(tokens[3]);
    const std::optional<double> y = ToDouble(tokens[4]);
    const std::optional<float> z = ToFloat(tokens[5]);
    if (!x || !y || !z) return CommandResult::invalid_tokens;
    const std::int32_t camera = CameraRelationshipAt(tokens, 6);
    return CreateSpriteObject(info.parse_type, tokens, NType::cg, NewObjectName(tokens), tokens[2], *x, *y, *z,
                              camera);
}

// empty name x y z [camera relationship]
CommandResult Execute_empty(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const std::wstring name = NewObjectName(tokens);
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(tokens), {2, 3, 4})) return CommandResult::invalid_tokens;
    const std::optional<float> x = ToFloat(tokens[2]);
    const std::optional<float> y = ToFloat(tokens[3]);
    const std::optional<float> z = ToFloat(tokens[4]);
    if (!x || !y || !z) return CommandResult::invalid_tokens;
    const NameForCreation lookup = LookUpNameForCreation(name, NType::empty);
    if (!lookup.usable) return CommandResult::failed;

    const std::shared_ptr<NEmpty> created = NEmpty::Create(name);
    SetUpNewObject(*created, tokens[0], CameraRelationshipAt(tokens, 5));
    if (auto* transform = created->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CTransform>()) {
        transform->SetPositionXY({*x, *y});
        transform->SetZ(*z);
    }
    return ReplaceAndAdd(created, lookup.old);
}

} // namespace kmr::NCommands
