#pragma once
// Voices and music: how a new voice treats the playing ones, the last voice for the backlog, the
// automatic voice files, the music's continuation and amplitude logging. Part of SysVars;
// engine thread only.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "scene/LineTrackVar.h"
#include "state/CopyOnWrite.h"
#include "state/CurrentState.h"

namespace kmr {

// The last voice played while a backlog exists: the voice file and the voice command's third
// and fourth arguments (empty when absent).
struct BacklogVoiceInfo {
    std::wstring file;
    std::wstring arg3;
    std::wstring arg4;

    bool operator==(const BacklogVoiceInfo&) const = default;
};

struct SoundVars {
    struct VoicePlayConfig {
        // 0: "continueRead" retires the voices; 2: a new voice retires and fades them out.
        std::uint8_t method = 0;
        std::int32_t fadeout_ms = 0;
        bool operator==(const VoicePlayConfig&) const = default;
    };
    using BacklogVoiceInfo = ::kmr::BacklogVoiceInfo;

    struct VoiceAutoInfo {
        std::wstring format;
        std::int32_t next_number = 0;
        std::wstring volume_var;
        std::wstring volume_on_var;
        bool operator==(const VoiceAutoInfo&) const = default;
    };
    using VoiceAutoRes = std::unordered_map<std::wstring, VoiceAutoInfo>;

    LineTrackVar<VoicePlayConfig> sysVoicePlayConfig;
    BacklogVoiceInfo lastVoice;  // not line-tracked
    LineTrackVar<CopyOnWrite<VoiceAutoRes>> voiceAutoRes;
    LineTrackVar<bool> bgmAutoContinue{true};
    LineTrackVar<bool> logAmplitude{false};
};

} // namespace kmr
