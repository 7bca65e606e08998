#include "tween/TweenHelper.h"

#include <cmath>
#include <string>

#include "foundation/Log.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "script/ParseHandler.h"
#include "tween/TweenMgr.h"

namespace kmr::TweenHelper {

std::int32_t ParseSkipCondition(NHelper::TokenView& tokens) {
    if (!TokenIsKeyword(tokens, tokens.count - 1, cmd_option::kSkipNone)) return 0;
    --tokens.count;
    return 2;
}

DurationResult ParseDuration(const NHelper::TokenView& tokens, std::int32_t index) {
    DurationResult result;
    result.one_frame_only = TokenIsKeyword(tokens, tokens.count - 1, cmd_option::kOneFrameOnly);
    if (index < 0 || index >= tokens.count) return result;
    const std::wstring& token = tokens[index];
    if (NHelper::CheckTokensAreNumbers(tokens, {index})) {
        // Whole milliseconds: "1.9" is 1 ms.
        result.value = std::trunc(std::stod(token));
        result.type = TweenInfo::DurationType::total_time_ms;
    } else {
        const std::size_t ups = token.find(L"ups");
        if (ups == std::wstring::npos) return result;
        const std::wstring number = token.substr(0, ups);
        if (!NHelper::IsNumberString(number)) return result;
        result.value = std::stod(number);
        result.type = TweenInfo::DurationType::unit_per_sec;
    }
    result.ok = true;
    if (result.value < 0) {
        KMR_LOG_ERROR(L"duration: {} < 0", result.value);
        result.value = 0;
    }
    return result;
}

EasingResult ParseEasingMethod(const std::wstring& token) {
    EasingResult result;
    if (token.size() < 2 || token[0] != L'a') return result;
    const std::wstring number = token.substr(1);
    if (!NHelper::IsNumberString(number)) return result;
    // The curve number is one byte: a300 is curve 44.
    const auto whole = static_cast<long long>(std::trunc(std::stod(number)));
    result.value = static_cast<std::uint8_t>(whole & 0xFF);
    result.ok = true;
    return result;
}

EasingResult ParseEasingMethodAt(const NHelper::TokenView& tokens, std::int32_t index) {
    if (index < 0 || index >= tokens.count) return {};
    return ParseEasingMethod(tokens[index]);
}

void SetLoopSettings(std::int32_t playType, std::int32_t repetitions) {
    if (CTweenMgr::Exists()) CTweenMgr::GetInstance().SetLoopSettings(playType, repetitions);
}

void ApplyLoopSettings(TweenInfo& tween) {
    std::int32_t playType = 0;
    std::int32_t repetitions = -1;
    if (CTweenMgr::Exists()) {
        const CTweenMgr& mgr = CTweenMgr::GetInstance();
        playType = mgr.GetLoopPlayType();
        repetitions = mgr.GetLoopRepetitions();
    }
    tween.tween_play_type = static_cast<TweenPlayType>(playType);
    tween.SetRepetitions(repetitions);
    tween.tween_loop_cmd = GetCurParseLine();
}

} // namespace kmr::TweenHelper
