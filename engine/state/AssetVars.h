#pragma once
// Images and the resources scripts define: memory release, image quality, made textures,
// animations and the default button pictures. Part of SysVars; engine thread only.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "scene/LineTrackVar.h"
#include "state/CopyOnWrite.h"
#include "state/CurrentState.h"
#include "state/UIBasicRes.h"

namespace kmr {

// Stored in one byte; any number may be stored, the named ones are those readers test.
enum class ImageQuality : std::uint8_t {
    nearest = 0,
    smooth = 1,  // linear filtering with linear mipmaps
};

struct AssetVars {
    // Texture name -> the tokens of the command that created it. A struct, not an alias, so
    // that the type stays nameable as `struct AssetVars::CustomTextures` beside the member.
    struct CustomTextures : std::unordered_map<std::wstring, std::vector<std::wstring>> {
        using unordered_map::unordered_map;
    };

    struct AnimResInfo {
        std::int32_t type = 0;
        std::vector<std::wstring> tokens;  // the defining command's tokens
        bool cacheLight = false;
        bool operator==(const AnimResInfo&) const = default;
    };
    using AnimResCache = std::unordered_map<std::wstring, AnimResInfo>;

    LineTrackVar<std::uint64_t> releaseUnusedMemoryAutoBound{0};
    LineTrackVar<ImageQuality> imageDefaultQuality{ImageQuality::smooth};
    LineTrackVar<CopyOnWrite<AssetVars::CustomTextures>> CustomTextures;
    LineTrackVar<CopyOnWrite<AnimResCache>> Animations;
    LineTrackVar<UIBasicRes> resources;
};

} // namespace kmr
