#pragma once
// The pieces of animation definitions that the picture component's loading and its image
// transitions both need: reading a definition's head, naming a numbered frame, a sheet's first
// rectangle, and fetching an image. Internal to the picture component, apart from the number
// walk and the pattern formatter, which the commands that define numbered animations use too:
// what they fetch ahead must be exactly the frames the component builds; and apart from the
// image paths and the fetch, which the shader effects use so they name the same files.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Filepath.h"
#include "foundation/Vector2.h"
#include "render/SpriteAnimationCtrl.h"
#include "state/AssetVars.h"

namespace kmr {

class Texture;

namespace anim_def {

// The head every definition starts with: its loop type and optional loop count ("x3").
struct Head {
    AnimLoopType loop_type = AnimLoopType::PLAY_ONCE;
    std::optional<std::int32_t> loop_count;
    std::size_t first = 1;  // index of the first type-specific token
};
// False, with an error naming the definition, when the loop type is missing or no 0, 1 or 2.
bool ReadHead(const std::wstring& name, const std::vector<std::wstring>& tokens, Head& head);

// Longest list of numbered frames a definition may give.
inline constexpr std::size_t kMaxNumberedFrames = 10000;

// The frame numbers of a numbered definition: from start up to last, then, when end lies below
// start, once more from first up to end. The walk wraps at most once, so it always ends (1..10,
// start 10, end 9, step 2 gives 10, 1, 3, 5, 7, 9). Nothing when step is below 1 or the list
// would be longer than kMaxNumberedFrames. The bounds are the caller's to check.
std::optional<std::vector<std::int64_t>> WalkFrameNumbers(std::int64_t first, std::int64_t last, std::int64_t start,
                                                          std::int64_t end, std::int64_t step);

// The image name of a numbered frame. Only one replacement field is taken, "{}" or a zero-padded
// width "{:0N}" / "{:0Nd}" with N up to 9 ("{{" and "}}" stay literal braces); any other
// pattern logs "could not format: '{}'" and is the name itself.
std::wstring FormatPatternNumber(const std::wstring& pattern, std::int64_t number);

// A definition's whole-number token, or nothing after an error naming the definition.
std::optional<std::int32_t> ReadWholeNumber(const std::wstring& name, const std::vector<std::wstring>& tokens,
                                            std::size_t index);

// The animation definition of that name in the current state; null without one (or without
// the system state).
const AssetVars::AnimResInfo* FindDefinition(const std::wstring& name);
// The image a definition token or a destination names: "Images/" plus it, kept in the project.
NFilepath ImagePath(const std::wstring& token);
// As ImagePath for a name its command has expanded already: braces in it are part of the file
// name (expanding again would name another file when a value held "{{...}}").
NFilepath ExpandedImagePath(const std::wstring& name);
// The texture through the texture manager; empty when it cannot be had (the manager logs).
std::shared_ptr<Texture> FetchImage(const NFilepath& path, StreamLifetime lifetime);
// The pixel size of a rectangle of the texture, truncated; (0, 0) without a texture.
CoreMath::Vector2<int> FrameSize(const Texture* texture, const UVRect& rect);

// The picture a definition starts with: its first image and rectangle (the first sheet frame,
// the numbered pattern at its start number); empty when it cannot be had.
std::shared_ptr<Texture> FirstPicture(const std::wstring& name, std::int32_t type,
                                      const std::vector<std::wstring>& tokens, UVRect& rect);

// A duration token's value in milliseconds; nothing when it is no number (the evaluator logs)
// or not positive ("invalid animation time" logged).
std::optional<double> EvalValidDuration(const std::wstring& token);
// A frame's length as it becomes current: its token's value truncated, times its multiplier;
// 0 when the token fails.
std::int32_t FrameDurationMs(const AnimFrame& frame);

// The failed-check report with the given condition text and function name.
void ReportCheck(const char* condition, const char* function);

} // namespace anim_def
} // namespace kmr
