// ninecg (a nine-slice image), flow_cg (an endlessly scrolling image), flow_cg_set (a new speed
// and direction for one) and sound_cg (an image following a sound's loudness). ninecg0, flow_cg0
// and sound_cg0 start at alpha 0.

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CmdHandlerNineSlice.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "media/SoundSprite.h"
#include "objects/FlowCG.h"
#include "objects/NineCG.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "script/RenderableOptions.h"

namespace kmr::NCommands {

namespace {

// Positions of these images sit on whole pixels, rounded down (-1.5 is -2).
std::optional<float> FlooredNumber(const std::wstring& token) {
    const std::optional<float> value = ToFloat(token);
    if (!value) return std::nullopt;
    return std::floor(*value);
}

// Sets the position and, only when the token at the index names one, the camera relationship;
// otherwise the object keeps the relationship it was made with.
void PlaceNewObject(NObj& created, const std::vector<std::wstring>& tokens, float x, float y, float z,
                    std::int32_t cameraIndex) {
    NState_Abstract& current = created.GetAbstractState(NStateGetMethod::CURRENT);
    const std::int32_t kept = current.GetComponent<CRenderable>()->_camera_relationship;
    const std::optional<std::int32_t> camera =
        ParseCameraRelationship(cmd_common::View(tokens), cameraIndex).first;
    SetUpNewObject(created, tokens[0], camera.value_or(kept));
    CTransform& transform = *created.GetAbstractState(NStateGetMethod::PUSH).GetComponent<CTransform>();
    transform.SetPositionXY({x, y});
    transform.SetZ(z);
}

void ReportZeroMovement() { KMR_LOG_ERROR(L"movement cannot be 0"); }

} // namespace

// ninecg name image x y z cut_x1 cut_x2 cut_y1 cut_y2 width height [stretch type] [camera]
CommandResult Execute_ninecg(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    if (!NHelper::CheckTokensAreNumbers(view, {3, 4, 5, 6, 7, 8, 9, 10, 11})) return CommandResult::invalid_tokens;
    const std::optional<float> x = FlooredNumber(tokens[3]);
    const std::optional<float> y = FlooredNumber(tokens[4]);
    const std::optional<float> z = FlooredNumber(tokens[5]);
    if (!x || !y || !z) return CommandResult::invalid_tokens;

    const std::wstring path = cmd_common::Expanded(tokens[2]);
    if (const auto fetch = PrefetchImage(info.parse_type, path)) return *fetch;
    const std::wstring name = NewObjectName(tokens);
    const NameForCreation lookup = LookUpNameForCreation(name, NType::nine_cg);
    if (!lookup.usable) return CommandResult::failed;

    // A negative number in token 12 is no stretch type; it is then only tried as a keyword.
    std::int32_t stretchType = 0;
    std::int32_t cameraIndex = 12;
    if (NHelper::CheckTokensAreNonNegativeNumbers(view, {12})) {
        stretchType = ToWhole(tokens[12]).value_or(0);
        if (stretchType > 2) return CommandResult::invalid_tokens;
        cameraIndex = 13;
    }

    const CoreMath::Vector2<int> cutX{ToWhole(tokens[6]).value_or(0), ToWhole(tokens[7]).value_or(0)};
    const CoreMath::Vector2<int> cutY{ToWhole(tokens[8]).value_or(0), ToWhole(tokens[9]).value_or(0)};
    const CoreMath::Vector2<int> startSize{ToWhole(tokens[10]).value_or(0), ToWhole(tokens[11]).value_or(0)};
    const std::shared_ptr<NNineCG> created = NNineCG::Create(name, stretchType, path, cutX, cutY, startSize);
    if (!created) return CommandResult::failed;

    PlaceNewObject(*created, tokens, *x, *y, *z, cameraIndex);
    return ReplaceAndAdd(created, lookup.old);
}

// flow_cg name image x y z movement [vertical] [offset] [camera relationship]
CommandResult Execute_flow_cg(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    if (!NHelper::CheckTokensAreNumbers(view, {3, 4, 5, 6})) return CommandResult::invalid_tokens;
    const std::optional<float> x = FlooredNumber(tokens[3]);
    const std::optional<float> y = FlooredNumber(tokens[4]);
    const std::optional<float> z = FlooredNumber(tokens[5]);
    if (!x || !y || !z) return CommandResult::invalid_tokens;
    // Refused before anything is fetched or made: a flow that never moves is a script mistake.
    const std::int32_t movement = ToWhole(tokens[6]).value_or(0);
    if (movement == 0) {
        ReportZeroMovement();
        return CommandResult::failed;
    }

    const std::wstring path = cmd_common::Expanded(tokens[2]);
    if (const auto fetch = PrefetchImage(info.parse_type, path)) return *fetch;
    const std::wstring name = NewObjectName(tokens);
    const NameForCreation lookup = LookUpNameForCreation(name, NType::flow_cg);
    if (!lookup.usable) return CommandResult::failed;

    const std::shared_ptr<NFlowCG> created = NFlowCG::Create(name, path);
    if (!created) return CommandResult::failed_assume_handled;

    bool vertical = false;
    std::int32_t index = 7;
    if (TokenIsKeyword(view, 7, cmd_option::kVertical)) {
        vertical = true;
        index = 8;
    }
    std::optional<float> offset;
    if (NHelper::CheckTokensAreNumbers(view, {index})) {
        offset = ToFloat(tokens[index]);
        ++index;
    }

    PlaceNewObject(*created, tokens, *x, *y, *z, index);
    sFlowCG& state = created->GetState(NStateGetMethod::PUSH);
    state.move_units_per_second = static_cast<float>(movement);
    state.direction = vertical;
    if (offset) (vertical ? state.offset_px.y() : state.offset_px.x()) = *offset;
    return ReplaceAndAdd(created, lookup.old);
}

// flow_cg_set name movement [vertical|horizontal]: a new speed at this line; the offset stays.
CommandResult Execute_flow_cg_set(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    if (!NHelper::CheckTokensAreNumbers(view, {2})) return CommandResult::invalid_tokens;

    const std::wstring name = NewObjectName(tokens);
    const auto [obj, usable] = getObjWithExpandedNameInTypes(name, NTypeSet{NType::flow_cg}, true);
    auto* flow = usable ? dynamic_cast<NFlowCG*>(obj.get()) : nullptr;
    if (!flow) {
        KMR_LOG_ERROR(L"flow_cg with name: '{}' does not exist", name);
        return CommandResult::failed;
    }
    const std::int32_t movement = ToWhole(tokens[2]).value_or(0);
    if (movement == 0) {
        ReportZeroMovement();
        return CommandResult::failed;
    }

    sFlowCG& state = flow->GetState(NStateGetMethod::PUSH);
    state.move_units_per_second = static_cast<float>(movement);
    if (TokenIsKeyword(view, 3, cmd_option::kVertical)) {
        state.direction = true;
    } else if (TokenIsKeyword(view, 3, cmd_option::kHorizontal)) {
        state.direction = false;
    }
    return CommandResult::success;
}

std::optional<SoundSpriteLine> ReadSoundSpriteLine(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    if (!NHelper::CheckTokensAreNumbers(view, {3, 4, 5, 7})) return std::nullopt;

    SoundSpriteLine line;
    line.name = NewObjectName(tokens);
    line.sound_name = tokens[6];
    line.x = ToWhole(tokens[3]).value_or(0);
    line.y = ToWhole(tokens[4]).value_or(0);
    line.z = ToWhole(tokens[5]).value_or(0);
    line.judge_ms = ToWhole(tokens[7]).value_or(0);

    std::int32_t index = 8;
    if (NHelper::CheckTokensAreNumbers(view, {8, 9})) {
        line.transition_type = ToWhole(tokens[8]).value_or(0);
        index = 9;
    }
    line.images.emplace_back(0, tokens[2]);
    while (index + 1 < view.count) {
        if (!NHelper::CheckTokensAreNumbers(view, {index})) return std::nullopt;
        if (NHelper::CheckTokensAreNumbers(view, {index + 1})) break;
        line.images.emplace_back(ToWhole(tokens[index]).value_or(0), cmd_common::Expanded(tokens[index + 1]));
        index += 2;
    }
    if (NHelper::CheckTokensAreNumbers(view, {index})) {
        line.offset_ms = ToWhole(tokens[index]).value_or(0);
        ++index;
    }
    line.camera_index = index;

    // The picture is keyed by threshold (a pair at 0 replaces the base image); with a single
    // threshold it would never change, and the object refuses it.
    std::set<std::int32_t> thresholds;
    for (const auto& entry : line.images) thresholds.insert(entry.first);
    if (thresholds.size() < 2) return std::nullopt;
    return line;
}

// sound_cg name image x y z sound judge_ms [transition] threshold image [...] [offset] [camera]
CommandResult Execute_sound_cg(const ParseInfo& info) {
    const std::optional<SoundSpriteLine> line = ReadSoundSpriteLine(info);
    if (!line) return CommandResult::invalid_tokens;
    const NameForCreation lookup = LookUpNameForCreation(line->name, NType::sound_cg);
    if (!lookup.usable) return CommandResult::failed;
    // The sound itself is followed by name while the image runs; only a name that already
    // belongs to something other than a sound is a mistake now.
    const auto [sound, isSoundName] = getObjWithNameInTypes(
        line->sound_name,
        NTypeSet{NType::sysBackgroundMusic, NType::sound_effect, NType::sound_voice, NType::sound_bgvoice}, true);
    if (!isSoundName) {
        KMR_LOG_ERROR(L"{} is not an audio object", line->sound_name);
        return CommandResult::failed;
    }
    for (const auto& [threshold, image] : line->images) {
        if (const auto fetch = PrefetchImage(info.parse_type, image)) return *fetch;
    }

    std::vector<SoundSpriteInfo> infos;
    infos.reserve(line->images.size());
    for (const auto& [threshold, image] : line->images) infos.push_back({threshold, image});
    const std::shared_ptr<NSoundSprite> created = NSoundSprite::Create(
        line->name, line->sound_name, line->judge_ms, line->offset_ms, infos, line->transition_type);
    if (!created) return CommandResult::failed;

    const std::vector<std::wstring>& tokens = info.tokens;
    SetUpNewObject(*created, tokens[0], CameraRelationshipAt(tokens, line->camera_index));
    CTransform& transform = *created->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CTransform>();
    transform.SetPositionXY({static_cast<float>(line->x), static_cast<float>(line->y)});
    transform.SetZ(static_cast<float>(line->z));
    return ReplaceAndAdd(created, lookup.old);
}

} // namespace kmr::NCommands
