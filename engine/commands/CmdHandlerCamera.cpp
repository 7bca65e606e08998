// The commands that steer the scene camera: its projection, a target to follow in 2D or 3D,
// limits for its centre and a reset. Each writes the camera's state at the current line, so a
// rollback brings the earlier camera settings back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "world3d/Camera.h"

namespace kmr::NCommands {

namespace {

// The scene's camera, or null after logging that there is none to steer.
NCamera* Camera() {
    NCamera* camera = CurrentCamera();
    if (!camera) KMR_LOG_ERROR(L"there is no camera: '{}' to steer. (cameraReset creates it)", NCamera::kName);
    return camera;
}

// "false" (any spelling of it) as the target stops both kinds of following.
bool IsStopFollowing(const std::wstring& token) {
    return NHelper::IsBoolString(token) && !NHelper::IsTrueString(token);
}

bool EndsWithStartAtTarget(const std::vector<std::wstring>& tokens) {
    return tokens.size() > 1 && IsKeyword(tokens.back(), cmd_option::kStartAtTarget);
}

CommandResult SetRange(const ParseInfo& info, CameraRange sCamera::*field) {
    const NHelper::TokenView view = cmd_common::View(info.tokens);
    const std::optional<float> lower = NumberAt(view, 1);
    const std::optional<float> upper = NumberAt(view, 2);
    if (!lower || !upper) return CommandResult::invalid_tokens;
    NCamera* camera = Camera();
    if (!camera) return CommandResult::failed;
    // As written: the camera applies the lower limit first, so a reversed pair stays defined.
    camera->GetState(NStateGetMethod::PUSH).*field = CoreMath::Vector2<float>(*lower, *upper);
    return CommandResult::success;
}

// The "false" form of both follow commands stops every kind of following; empty for any other line.
std::optional<CommandResult> StopFollowingIfAsked(const std::wstring& token) {
    if (!IsStopFollowing(token)) return std::nullopt;
    NCamera* camera = Camera();
    if (!camera) return CommandResult::failed;
    camera->StopFollowing();
    return CommandResult::success;
}

} // namespace

CommandResult Execute_camera_mode(const ParseInfo& info) {
    const NHelper::TokenView view = cmd_common::View(info.tokens);
    const std::optional<float> value = NumberAt(view, 1);
    if (!value) return CommandResult::invalid_tokens;
    const auto mode = static_cast<std::int32_t>(*value);
    if (mode != 0 && mode != 2 && mode != 3) return CommandResult::invalid_tokens;
    NCamera* camera = Camera();
    if (!camera) return CommandResult::failed;
    CameraMode& state = camera->GetState(NStateGetMethod::PUSH)._mode;
    state.type = mode == 0 ? 1 : 2;
    const std::optional<float> nearPlane = NumberAt(view, 2);
    const std::optional<float> farPlane = NumberAt(view, 3);
    if (nearPlane && farPlane) {
        state._near = *nearPlane;
        state._far = *farPlane;
    }
    return CommandResult::success;
}

CommandResult Execute_cameraFollow(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    if (const std::optional<CommandResult> stopped = StopFollowingIfAsked(tokens[1])) return *stopped;
    if (tokens.size() < 3) return CommandResult::invalid_tokens;
    CameraFollowSettings settings;
    settings.target_name = cmd_common::Expanded(tokens[1]);
    if (settings.target_name.empty()) return CommandResult::invalid_tokens;

    // The axis letters count only in the order x, y, r: in "y x" the "x" is the first offset.
    std::size_t at = 2;
    const wchar_t* letters[3] = {L"x", L"y", L"r"};
    bool flags[3] = {false, false, false};
    for (int axis = 0; axis < 3; ++axis) {
        if (at < tokens.size() && tokens[at] == letters[axis]) {
            flags[axis] = true;
            ++at;
        }
    }
    if (!flags[0] && !flags[1] && !flags[2]) return CommandResult::invalid_tokens;
    settings.follow_xyr = CoreMath::Vector3<bool>(flags[0], flags[1], flags[2]);

    int offsets[3] = {0, 0, 0};
    for (int axis = 0; axis < 3; ++axis) {
        if (!flags[axis]) continue;
        const std::optional<float> offset = NumberAt(view, static_cast<std::int32_t>(at++));
        if (!offset) return CommandResult::invalid_tokens;
        offsets[axis] = static_cast<int>(*offset);
    }
    settings.offset_xyr = CoreMath::Vector3<int>(offsets[0], offsets[1], offsets[2]);
    settings.approx_time_to_target_ms =
        NumberAt(view, static_cast<std::int32_t>(at)).value_or(300.0f);

    NCamera* camera = Camera();
    if (!camera) return CommandResult::failed;
    if (!camera->SetFollow(settings)) return CommandResult::failed;
    if (EndsWithStartAtTarget(tokens)) camera->MoveToTarget();
    return CommandResult::success;
}

CommandResult Execute_cameraFollow3D(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    if (const std::optional<CommandResult> stopped = StopFollowingIfAsked(tokens[1])) return *stopped;
    if (tokens.size() < 8) return CommandResult::invalid_tokens;
    CameraFollowSettings3D settings;
    settings.target_name = cmd_common::Expanded(tokens[1]);
    if (settings.target_name.empty()) return CommandResult::invalid_tokens;
    float values[6];
    for (std::int32_t i = 0; i < 6; ++i) {
        const std::optional<float> value = NumberAt(view, i + 2);
        // Reported by the command layer with the tokens: nothing here names the bad one.
        if (!value) return CommandResult::invalid_tokens;
        values[i] = *value;
    }
    settings.distance = values[0];
    settings.extra_rotation = CoreMath::Vector3<float>(values[1], values[2], values[3]);
    settings.offset = CoreMath::Vector2<float>(values[4], values[5]);
    settings.approx_time_to_target_ms = NumberAt(view, 8).value_or(0.0f);

    NCamera* camera = Camera();
    if (!camera) return CommandResult::failed;
    if (!camera->SetFollow3D(settings)) return CommandResult::failed;
    if (EndsWithStartAtTarget(tokens)) camera->MoveToTarget();
    return CommandResult::success;
}

CommandResult Execute_cameraRangeX(const ParseInfo& info) { return SetRange(info, &sCamera::_range_x); }
CommandResult Execute_cameraRangeY(const ParseInfo& info) { return SetRange(info, &sCamera::_range_y); }
CommandResult Execute_cameraRangeR(const ParseInfo& info) { return SetRange(info, &sCamera::_range_r); }

CommandResult Execute_cameraRangeReset(const ParseInfo&) {
    NCamera* camera = Camera();
    if (!camera) return CommandResult::failed;
    sCamera& state = camera->GetState(NStateGetMethod::PUSH);
    state._range_x.reset();
    state._range_y.reset();
    state._range_r.reset();
    return CommandResult::success;
}

CommandResult Execute_cameraReset(const ParseInfo&) {
    if (!ResetSceneCamera()) {
        KMR_LOG_ERROR(L"could not reset the camera: '{}'", NCamera::kName);
        return CommandResult::failed;
    }
    return CommandResult::success;
}

} // namespace kmr::NCommands
