// Runtime textures and sprite animations: textureCreate and textureCreateRect make images that
// scripts then name like files; animation, animationEx and animationSheet define named
// animations; animationPause and animationPlay control the animations objects show. Recipes
// and definitions are written to the system state at the current line, so they roll back with
// the script and go into saves.
//
// No GL here: the definers read sizes from decoded textures, and frames kept "forever" are
// uploaded by the texture manager's per-tick pass like every other pooled texture.

#include <chrono>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "runtime/Clock.h"
#include "runtime/CoreHelper.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/StreamLoadMgr.h"
#include "render/AnimationDefinition.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/TextureMgr.h"
#include "scene/Obj.h"
#include "scene/State_Abstract.h"
#include "script/CommandHelper.h"
#include "script/CommandMgr.h"
#include "script/CommandOptions.h"
#include "state/AssetVars.h"
#include "tween/TweenHelper.h"
#include "vars/VarParserMgr.h"

namespace kmr::NCommands {

namespace {

// ---- runtime textures ----

// The project path of a runtime texture named by token 1: "/images/" + name. The name must stay
// a plain name below Images/: an empty one, an absolute or drive form, a "." or ".." segment or
// a backslash is refused with an error naming the token. Empty when refused.
std::optional<NFilepath> RuntimeTexturePath(const std::wstring& token) {
    const std::wstring name = cmd_common::Expanded(token);
    const char* reason = nullptr;
    if (name.empty()) {
        reason = "the name is empty";
    } else if (name.find(L'\\') != std::wstring::npos) {
        reason = "it has a backslash";
    } else if (name.front() == L'/') {
        reason = "it is an absolute path";
    } else {
        reason = ProjectPathRefusal(name);
    }
    if (reason) {
        KMR_LOG_ERROR(L"invalid texture name: '{}' (refused: {})", token, NHelper::Utf8ToWString(reason));
        return std::nullopt;
    }
    return NFilepath(L"Images/" + name);
}

bool IsRectRecord(const CustomTextureRecord& record) {
    return !record.empty() &&
           IsNameOfCommand(FindRegisteredCommand(L"textureCreateRect"), L"textureCreateRect", record[0]);
}

// The images a composed recipe draws: the base, then the image of each group of three.
std::vector<std::wstring> RecipeImages(const CustomTextureRecord& record) {
    std::vector<std::wstring> images;
    if (record.empty() || IsRectRecord(record)) return images;
    images.push_back(record[0]);
    for (std::size_t i = 1; i < record.size(); i += 3) images.push_back(record[i]);
    return images;
}

// The runtime texture through which the recipe's images come back to `path` (the path itself
// when it names itself), following the recorded recipes; empty when they never do. A recipe
// that reaches its own texture would rebuild itself without end.
std::optional<std::wstring> RecipeCycle(const std::wstring& path, const CustomTextureRecord& record,
                                        const struct AssetVars::CustomTextures& records) {
    std::set<std::wstring> seen;
    std::vector<std::pair<std::wstring, std::wstring>> pending;  // image path, the recipe that named it
    for (const std::wstring& image : RecipeImages(record)) {
        pending.emplace_back(MakeExpandedScriptFilepath(L"Images/", image).GetFilepath(), path);
    }
    while (!pending.empty()) {
        const std::pair<std::wstring, std::wstring> next = pending.back();
        pending.pop_back();
        if (next.first == path) return next.second;
        if (!seen.insert(next.first).second) continue;
        const auto found = records.find(next.first);
        if (found == records.end()) continue;
        for (const std::wstring& image : RecipeImages(found->second)) {
            pending.emplace_back(MakeExpandedScriptFilepath(L"Images/", image).GetFilepath(), next.first);
        }
    }
    return std::nullopt;
}

// Makes the runtime texture from its recipe and records the recipe at the current line. The
// same recipe again while its texture is pooled keeps that texture: the line runs again after
// a rollback, or when the editor reads the script again, while objects still show it. Another
// recipe under a name still in use is refused by the texture manager.
CommandResult MakeRuntimeTexture(const NFilepath& path, const CustomTextureRecord& record) {
    CTextureMgr& textures = CTextureMgr::GetInstance();
    AssetVars& sys = CoreHelper::AssetVars();
    const auto& records = *sys.CustomTextures.getCurVal(true);
    const auto recorded = records.find(path.GetFilepath());
    const bool same = recorded != records.end() && recorded->second == record;
    const bool kept = (same && textures.GetPooled(path)) || textures.GetPooledBuiltFrom(path, record);
    if (!kept && !textures.getNewResource(path, record, StreamLifetime::temporary)) return CommandResult::failed;
    if (!same) sys.CustomTextures.getCurValForWrite().Write()[path.GetFilepath()] = record;
    return CommandResult::success;
}

// ---- animation definitions ----

bool IsLoopCountToken(const std::wstring& token) {
    return token.size() > 1 && token.front() == L'x' && NHelper::IsNumberString(std::wstring_view(token).substr(1));
}

// Token 2, the loop type: a number, and one of the three loop types the component plays.
bool IsLoopTypeToken(const std::wstring& token) {
    if (!NHelper::IsNumberString(token) || token.find(L'.') != std::wstring::npos) return false;
    const long type = std::wcstol(token.c_str(), nullptr, 10);
    return type >= 0 && type <= 2;
}

// Whether a duration expression gives a number (the evaluator logs why not).
bool EvaluatesToNumber(const std::wstring& token) {
    if (NHelper::IsNumberString(token)) return true;
    return CVarParserMgr::Exists() && !CVarParserMgr::GetInstance().EvalNumber(token).second;
}

struct TrailingKeywords {
    bool light = false;
    StreamLifetime cacheMode = StreamLifetime::temporary;
};

// "cacheLight" last, then "forever" before it: each found one leaves the counted tokens.
TrailingKeywords TakeTrailingKeywords(const NHelper::TokenView& tokens, std::int32_t& count) {
    TrailingKeywords keywords;
    if (count > 0 && TokenIsKeyword(tokens, count - 1, cmd_option::kCacheLight)) {
        keywords.light = true;
        --count;
    }
    if (count > 0 && TokenIsKeyword(tokens, count - 1, cmd_option::kForever)) {
        keywords.cacheMode = StreamLifetime::forever;
        --count;
    }
    return keywords;
}

void ReportMissingResource(const char* function) {
    ReportFailedCheck("resource", __FILE__, __LINE__, function, std::string());
    detail::BreakIfDebugging();
}

// Readies the frame files of a definition ahead of use. Light-cached frames are only fetched as
// files, and their decoded textures leave the pool; others are fetched and decoded (and, with
// checkSizes, must all have the first one's size); "forever" keeps them until a forced release.
std::optional<CommandResult> PrepareFrames(const std::vector<NFilepath>& frames, const TrailingKeywords& keywords,
                                           bool checkSizes, std::int32_t parseType, const char* function) {
    CTextureMgr& textures = CTextureMgr::GetInstance();
    if (keywords.light) {
        if (parseType == 0) {
            for (const NFilepath& path : frames) {
                if (path.IsEmpty()) continue;
                if (const auto result =
                        TriggerFetchResource(path, static_cast<std::int32_t>(keywords.cacheMode), kLocationData)) {
                    return static_cast<CommandResult>(*result);
                }
            }
        }
        for (const NFilepath& path : frames) textures.ErasePooled(path);
        return std::nullopt;
    }
    if (parseType == 0) {
        for (const NFilepath& path : frames) {
            if (const auto result = textures.PrefetchTexture(path, keywords.cacheMode)) return result;
        }
    }
    if (checkSizes && !frames.empty()) {
        std::optional<CoreMath::Vector2<int>> size;
        for (const NFilepath& path : frames) {
            const std::shared_ptr<Texture> texture = textures.GetResource(path, StreamLifetime::temporary);
            if (!texture) return CommandResult::failed;
            if (!size) {
                size = texture->getSize();
            } else if (texture->getSize() != *size) {
                KMR_LOG_ERROR(L"animation textures are not of same size");
                return CommandResult::failed;
            }
        }
    }
    if (keywords.cacheMode == StreamLifetime::forever) {
        for (const NFilepath& path : frames) {
            if (!textures.GetResource(path, StreamLifetime::forever) || !textures.PinResource(path)) {
                ReportMissingResource(function);
                return CommandResult::failed;
            }
        }
    }
    return std::nullopt;
}

void WriteDefinition(const std::wstring& nameToken, AssetVars::AnimResInfo definition) {
    const std::wstring name = cmd_common::Expanded(nameToken);
    CoreHelper::AssetVars().Animations.getCurValForWrite().Write()[name] = std::move(definition);
}

// 1 when token 3 is a loop count ("x3"), else 0: where the definition's own tokens start.
std::int32_t LoopCountShift(const std::vector<std::wstring>& tokens) {
    return tokens.size() >= 4 && IsLoopCountToken(tokens[3]) ? 1 : 0;
}

// ---- playback control ----

// Runs `change` on the animation controller, at the current line, of each target that shows an
// animation; the frame index is the token after the targets when it is a number, else -1.
template <typename Change>
CommandResult ForEachAnimationTarget(const ParseInfo& info, Change change) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    std::int32_t frame = -1;
    if (NHelper::CheckTokensAreNumbers(view, {targets.count + 1})) {
        frame = static_cast<std::int32_t>(ToWhole(view[targets.count + 1]).value_or(0));
    }
    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        if (!obj->GetAbstractState(NStateGetMethod::CURRENT).HasComponent<CSpriteAnimationCtrl>()) continue;
        auto* animation = obj->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CSpriteAnimationCtrl>();
        if (animation) change(*animation, frame);
    }
    return CommandResult::success;
}

} // namespace

// textureCreate name base [image x y]...: the base image with each image laid over it at its
// pixel offset, kept as "/images/<name>".
CommandResult Execute_textureCreate(const ParseInfo& info) {
    const std::int64_t startNs = ClockNowNs();
    const std::vector<std::wstring>& tokens = info.tokens;
    const std::optional<NFilepath> path = RuntimeTexturePath(tokens[1]);
    if (!path) return CommandResult::failed;

    // The image names are kept expanded, so a rebuild after a release or a load draws what this
    // line drew, whatever the variables hold by then.
    CustomTextureRecord record(tokens.begin() + 2, tokens.end());
    record[0] = cmd_common::Expanded(record[0]);
    for (std::size_t i = 1; i < record.size(); i += 3) record[i] = cmd_common::Expanded(record[i]);

    // Checked before anything is fetched: the texture itself is no file to fetch.
    const auto& records = *CoreHelper::AssetVars().CustomTextures.getCurVal(true);
    if (const auto through = RecipeCycle(path->GetFilepath(), record, records)) {
        KMR_LOG_ERROR(L"cannot create custom texture: '{}'. its images reach the texture itself (through '{}')",
                      path->GetFilepath(), *through);
        return CommandResult::failed;
    }
    if (info.parse_type == 0) {
        // The names are expanded already: fetched as they are, they are the files the texture
        // is built from.
        CTextureMgr& textures = CTextureMgr::GetInstance();
        for (const std::wstring& image : RecipeImages(record)) {
            const NFilepath imagePath = MakeExpandedScriptFilepath(L"Images/", image);
            if (imagePath == NFilepath()) return CommandResult::failed;
            if (const auto result = textures.PrefetchTexture(imagePath, StreamLifetime::temporary)) return *result;
        }
    }
    const CommandResult result = MakeRuntimeTexture(*path, record);
    if (result != CommandResult::success) return result;
    NHelper::CalcTimePassed(std::chrono::nanoseconds(ClockNowNs() - startNs),
                            L"[Execute_textureCreate: " + tokens[1] + L"]");
    return CommandResult::success;
}

// textureCreateRect name width height colour: a rectangle of one colour. The whole line is the
// recipe: its first token tells the rectangle form when the texture is built again.
CommandResult Execute_textureCreateRect(const ParseInfo& info) {
    const std::optional<NFilepath> path = RuntimeTexturePath(info.tokens[1]);
    if (!path) return CommandResult::failed;
    return MakeRuntimeTexture(*path, info.tokens);
}

// animation name loop [xN] image duration [image duration]... [blend] [forever] [cacheLight]
CommandResult Execute_animation(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    if (!IsLoopTypeToken(tokens[2])) return CommandResult::invalid_tokens;
    std::int32_t count = view.count;
    const TrailingKeywords keywords = TakeTrailingKeywords(view, count);

    std::vector<std::wstring> stored{tokens[2]};
    std::int32_t start = 3;
    if (count > 3 && IsLoopCountToken(tokens[3])) {
        stored.push_back(tokens[3]);
        start = 4;
    }
    const auto& records = *CoreHelper::AssetVars().CustomTextures.getCurVal(true);
    std::vector<NFilepath> frames;
    for (std::int32_t i = start; i < count; ++i) {
        const std::wstring& token = tokens[i];
        if ((i - start) % 2 == 1) {
            if (!EvaluatesToNumber(token)) return CommandResult::failed;
            stored.push_back(token);
        } else if (i + 1 == count) {
            if (!NHelper::IsNumberString(token)) return CommandResult::invalid_tokens;
            stored.push_back(token);
        } else {
            const NFilepath path = MakeScriptFilepath(L"Images/", token);
            if (path == NFilepath()) return CommandResult::failed;
            stored.push_back(path.GetFilepath());
            // A runtime texture is built, not read: nothing to fetch or compare.
            if (!records.contains(path.GetFilepath())) frames.push_back(path);
        }
    }
    if (const auto result = PrepareFrames(frames, keywords, true, info.parse_type, "Execute_animation")) {
        return *result;
    }
    WriteDefinition(tokens[1], {static_cast<std::int32_t>(AnimResType::FRAME_LIST), stored, keywords.light});
    return CommandResult::success;
}

// animationEx name loop [xN] pattern first last start end step duration [blend] [forever]
// [cacheLight]: the frames are the pattern formatted with the numbers of the walk.
CommandResult Execute_animationEx(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    if (!IsLoopTypeToken(tokens[2])) return CommandResult::invalid_tokens;
    const std::int32_t k = LoopCountShift(tokens);
    if (!NHelper::CheckTokensAreNumbers(view, {4 + k, 5 + k, 6 + k, 7 + k, 8 + k})) return CommandResult::invalid_tokens;
    std::int32_t count = view.count;
    const TrailingKeywords keywords = TakeTrailingKeywords(view, count);
    // The duration must be left once the keywords are gone.
    if (count <= 9 + k) return CommandResult::invalid_tokens;

    const std::int64_t first = ToWhole(tokens[4 + k]).value_or(0);
    const std::int64_t last = ToWhole(tokens[5 + k]).value_or(0);
    const std::int64_t start = ToWhole(tokens[6 + k]).value_or(0);
    const std::int64_t end = ToWhole(tokens[7 + k]).value_or(0);
    const std::int64_t step = ToWhole(tokens[8 + k]).value_or(0);
    // A step of the whole range is allowed: a one-frame range has no other.
    if (!(step > 0 && step <= last - first + 1 && first <= last && first <= start && start <= last && first <= end &&
          end <= last)) {
        return CommandResult::invalid_tokens;
    }
    const std::wstring name = cmd_common::Expanded(tokens[1]);
    const auto numbers = anim_def::WalkFrameNumbers(first, last, start, end, step);
    if (!numbers) {
        KMR_LOG_ERROR(L"animation '{}' lists more than {} frames", name, anim_def::kMaxNumberedFrames);
        return CommandResult::failed;
    }
    std::vector<NFilepath> frames;
    frames.reserve(numbers->size());
    for (const std::int64_t n : *numbers) {
        frames.push_back(anim_def::ImagePath(anim_def::FormatPatternNumber(tokens[3 + k], n)));
    }
    if (const auto result = PrepareFrames(frames, keywords, false, info.parse_type, "Execute_animationEx")) {
        return *result;
    }
    WriteDefinition(tokens[1], {static_cast<std::int32_t>(AnimResType::NUMBERED_FRAMES),
                                std::vector<std::wstring>(tokens.begin() + 2, tokens.begin() + count), keywords.light});
    return CommandResult::success;
}

// animationSheet name loop [xN] image frameW frameH column row horizontal|vertical count
// duration [blend]: the frames are cells of one image.
CommandResult Execute_animationSheet(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    const NHelper::TokenView view = cmd_common::View(tokens);
    if (!IsLoopTypeToken(tokens[2])) return CommandResult::invalid_tokens;
    const std::int32_t k = LoopCountShift(tokens);
    if (view.count <= 10 + k) return CommandResult::invalid_tokens;
    if (!NHelper::CheckTokensAreNumbers(view, {4 + k, 5 + k, 6 + k, 7 + k, 9 + k, 10 + k})) {
        return CommandResult::invalid_tokens;
    }
    const bool horizontal = TokenIsKeyword(view, 8 + k, cmd_option::kHorizontal);
    if (!horizontal && !TokenIsKeyword(view, 8 + k, cmd_option::kVertical)) return CommandResult::invalid_tokens;
    if (view.count > 11 + k && !NHelper::IsNumberString(tokens[11 + k])) return CommandResult::invalid_tokens;

    const std::int64_t frameWidth = ToWhole(tokens[4 + k]).value_or(0);
    const std::int64_t frameHeight = ToWhole(tokens[5 + k]).value_or(0);
    const std::int64_t column = ToWhole(tokens[6 + k]).value_or(0);
    const std::int64_t row = ToWhole(tokens[7 + k]).value_or(0);
    const std::int64_t cells = ToWhole(tokens[9 + k]).value_or(0);
    if (info.parse_type == 0) {
        // Expanded here, once: the load expands the stored token once too, so both name one file.
        const NFilepath path = MakeExpandedScriptFilepath(L"Images/", cmd_common::Expanded(tokens[3 + k]));
        if (path == NFilepath()) return CommandResult::failed;
        CTextureMgr& textures = CTextureMgr::GetInstance();
        if (const auto result = textures.PrefetchTexture(path, StreamLifetime::temporary)) return *result;
        const std::shared_ptr<Texture> sheet = textures.GetResource(path, StreamLifetime::temporary);
        if (!sheet) {
            ReportMissingResource("Execute_animationSheet");
            return CommandResult::failed;
        }
        // The decoded size: defining an animation needs no upload.
        const std::int64_t w = sheet->getSize().x();
        const std::int64_t h = sheet->getSize().y();
        const bool fits = w >= frameWidth && h >= frameHeight &&
                          (horizontal ? column >= 0 && w >= (column + cells) * frameWidth
                                      : row >= 0 && h >= frameHeight * (row + cells));
        if (!fits) {
            KMR_LOG_ERROR(L"texture size: ({}, {}) smaller than defined parameters", w, h);
            return CommandResult::failed;
        }
    }
    const std::wstring name = cmd_common::Expanded(tokens[1]);
    auto& cache = CoreHelper::AssetVars().Animations;
    const auto& current = *cache.getCurVal(true);
    const auto existing = current.find(name);
    // A redefinition keeps the light caching the name had.
    const bool light = existing != current.end() && existing->second.cacheLight;
    cache.getCurValForWrite().Write()[name] = {static_cast<std::int32_t>(AnimResType::SPRITE_SHEET),
                                               std::vector<std::wstring>(tokens.begin() + 2, tokens.end()), light};
    return CommandResult::success;
}

// animationPause targets [frame]: stops at once, or runs on until the frame and stops there.
CommandResult Execute_animationPause(const ParseInfo& info) {
    return ForEachAnimationTarget(info, [](CSpriteAnimationCtrl& animation, std::int32_t frame) {
        animation._data.play_animation = false;
        animation._data.pause_animation_at_idx = frame;
    });
}

// animationPlay targets [frame]: plays again, from the frame when one is given.
CommandResult Execute_animationPlay(const ParseInfo& info) {
    return ForEachAnimationTarget(info, [](CSpriteAnimationCtrl& animation, std::int32_t frame) {
        animation._data.play_animation = true;
        if (frame >= 0) animation.SetAnimationIndex(frame);
    });
}

} // namespace kmr::NCommands
