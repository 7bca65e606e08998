#pragma once
// The reading of a sound_cg line, shared by its handler and tests. Engine thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "script/ParseInfo.h"

namespace kmr::NCommands {

// sound_cg name image x y z sound judge_ms [transition] threshold image [threshold image ...]
// [offset_ms] [camera relationship], as read from the line.
struct SoundSpriteLine {
    std::wstring name;        // expanded
    std::wstring sound_name;  // as written: the sound is found by this name while the image runs
    std::int32_t x = 0, y = 0, z = 0;
    std::int32_t judge_ms = 0;
    std::int32_t transition_type = 1;
    // In line order; the first entry is the base image at threshold 0, as written.
    std::vector<std::pair<std::int32_t, std::wstring>> images;
    std::int32_t offset_ms = 0;
    std::int32_t camera_index = 0;  // where the camera relationship may stand
};

// Empty (invalid tokens) when a required number is missing, a pair does not start with a
// number, or the line gives no image for a threshold other than 0: such a picture could never
// change.
std::optional<SoundSpriteLine> ReadSoundSpriteLine(const ParseInfo& info);

} // namespace kmr::NCommands
