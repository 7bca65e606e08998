// How image objects are drawn: image swaps their picture (at once, by a cross-fade or through an
// alpha image), imageQuality and imageDefaultQuality choose sharp or smooth filtering, and
// blendMode sets how objects blend into the scene. Every change is written in the target's state
// version at the current line (the default quality in the system state), so a rollback undoes it.

#include "commands/CmdHandlerRenderState.h"

#include <cstdint>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "runtime/CoreHelper.h"
#include "foundation/BlendMode.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/Obj.h"
#include "scene/Renderable.h"
#include "scene/State_Abstract.h"
#include "script/Parser.h"
#include "state/AssetVars.h"
#include "tween/TweenHelper.h"

namespace kmr::NCommands {

namespace {

// GL enumerants not named by BlendMode (BlendMode.h spells its own to stay free of GL headers).
constexpr std::uint32_t kSrcColor = 0x0300;
constexpr std::uint32_t kOneMinusSrcColor = 0x0301;
constexpr std::uint32_t kDstAlpha = 0x0304;
constexpr std::uint32_t kOneMinusDstAlpha = 0x0305;
constexpr std::uint32_t kOneMinusDstColor = 0x0307;
constexpr std::uint32_t kFuncSubtract = 0x800A;
constexpr std::uint32_t kFuncReverseSubtract = 0x800B;

struct NamedValue {
    const wchar_t* name;
    std::uint32_t value;
};

constexpr NamedValue kFactors[] = {
    {L"Zero", BlendMode::kZero},
    {L"One", BlendMode::kOne},
    {L"SrcColor", kSrcColor},
    {L"OneMinusSrcColor", kOneMinusSrcColor},
    {L"SrcAlpha", BlendMode::kSrcAlpha},
    {L"OneMinusSrcAlpha", BlendMode::kOneMinusSrcAlpha},
    {L"DstAlpha", kDstAlpha},
    {L"OneMinusDstAlpha", kOneMinusDstAlpha},
    {L"DstColor", BlendMode::kDstColor},
    {L"OneMinusDstColor", kOneMinusDstColor},
};

constexpr NamedValue kEquations[] = {
    {L"Add", BlendMode::kFuncAdd},
    {L"Subtract", kFuncSubtract},
    {L"ReverseSubtract", kFuncReverseSubtract},
};

struct NamedPreset {
    const wchar_t* name;
    const BlendMode* mode;
};

constexpr NamedPreset kPresets[] = {
    {L"BlendAlpha", &kBlendModeNormal},
    {L"BlendAdd", &kBlendModeAdd},
    {L"BlendMultiply", &kBlendModeMultiply},
    {L"BlendNone", &kBlendModeReplace},
};

template <std::size_t N>
std::optional<std::uint32_t> Lookup(const NamedValue (&table)[N], const std::wstring& name) {
    for (const NamedValue& entry : table) {
        if (name == entry.name) return entry.value;
    }
    return std::nullopt;
}

// Where the line being parsed stands, for warnings about it; empty without a parser.
std::wstring ScriptPosition() {
    const std::shared_ptr<Parser> parser = cmd_common::ParsingParser();
    if (!parser) return {};
    return L" (" + parser->_filepath_from_kmr_top.GetFilepath() + L", line " + std::to_wstring(parser->info.readlineno) +
           L")";
}

// A duration in milliseconds as the picture component takes it. Number tokens have at most
// eight digits before the point, so the whole part always fits.
std::int32_t DurationMs(const NHelper::TokenView& view, std::int32_t index) {
    if (index >= view.count || !NHelper::IsNumberString(view[index])) return 0;
    const std::optional<double> value = ToDouble(view[index]);
    return value ? static_cast<std::int32_t>(*value) : 0;
}

} // namespace

std::uint32_t BlendFactorFromName(const std::wstring& name) {
    if (const auto value = Lookup(kFactors, name)) return *value;
    KMR_LOG_WARNING(L"blendMode: unknown blend factor '{}', using Zero{}", name, ScriptPosition());
    return BlendMode::kZero;
}

std::uint32_t BlendEquationFromName(const std::wstring& name) {
    if (const auto value = Lookup(kEquations, name)) return *value;
    KMR_LOG_WARNING(L"blendMode: unknown blend equation '{}', using Add{}", name, ScriptPosition());
    return BlendMode::kFuncAdd;
}

// image targets newImage [duration] [alphaImage]
CommandResult Execute_image(const ParseInfo& info) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::int32_t last = targets.count;
    if (last + 1 >= view.count) return CommandResult::invalid_tokens;

    const std::int32_t duration = DurationMs(view, last + 2);
    const std::wstring image = cmd_common::Expanded(view[last + 1]);
    const std::wstring alpha = last + 3 < view.count ? cmd_common::Expanded(view[last + 3]) : std::wstring();
    for (const std::wstring* name : {&image, &alpha}) {
        if (name->empty()) continue;
        if (const auto fetch = PrefetchImage(info.parse_type, *name)) return *fetch;
    }

    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        auto* picture = obj->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CSpriteAnimationCtrl>();
        if (!picture) continue;
        // Asked per target: the first transition of a "." line takes the parser's wait and moves
        // it on from TRY_WAIT_CMDFIN, so the later ones must not try to wait as well.
        if (!picture->StartImageTransition(image, alpha, duration, TweenHelper::ParserWaitsForCommand())) {
            return CommandResult::failed;
        }
    }
    return CommandResult::success;
}

// imageQuality targets number: 0 sharp, any other number smooth, for these objects only.
CommandResult Execute_imageQuality(const ParseInfo& info) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::int32_t index = targets.count + 1;
    if (!NHelper::CheckTokensAreNumbers(view, {index})) return CommandResult::invalid_tokens;
    const bool smooth = ToWhole(view[index]).value_or(0) != 0;
    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        if (!obj->GetAbstractState(NStateGetMethod::CURRENT).HasComponent<CSpriteAnimationCtrl>()) continue;
        auto* picture = obj->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CSpriteAnimationCtrl>();
        if (picture) picture->_data.texture_smooth = smooth;
    }
    return CommandResult::success;
}

// imageDefaultQuality number: above 0 smooth, else sharp (so -1 is sharp here but smooth for
// imageQuality, as scripts have always had it).
CommandResult Execute_imageDefaultQuality(const ParseInfo& info) {
    const NHelper::TokenView view = cmd_common::View(info.tokens);
    if (!NHelper::CheckTokensAreNumbers(view, {1})) return CommandResult::invalid_tokens;
    CoreHelper::AssetVars().imageDefaultQuality.getCurValForWrite() =
        ToWhole(view[1]).value_or(0) > 0 ? ImageQuality::smooth : ImageQuality::nearest;
    return CommandResult::success;
}

// blendMode targets preset | srcFactor dstFactor [equation [srcAlpha dstAlpha alphaEquation]]
CommandResult Execute_blendMode(const ParseInfo& info) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::int32_t first = targets.count + 1;
    // A target list that runs to the end of the line names no mode: a mistake in the line.
    if (first >= view.count) return CommandResult::invalid_tokens;

    BlendMode blend = kBlendModeNormal;
    const NamedPreset* preset = nullptr;
    for (const NamedPreset& entry : kPresets) {
        if (view[first] == entry.name) preset = &entry;
    }
    if (preset) {
        blend = *preset->mode;
    } else if (first + 1 >= view.count) {
        KMR_LOG_WARNING(L"blendMode: unknown blend mode '{}', using BlendAlpha{}", view[first], ScriptPosition());
    } else {
        blend.rgbSrcFactor = BlendFactorFromName(view[first]);
        blend.rgbDstFactor = BlendFactorFromName(view[first + 1]);
        blend.rgbEquation = first + 2 < view.count ? BlendEquationFromName(view[first + 2]) : BlendMode::kFuncAdd;
        if (first + 5 < view.count) {
            blend.alphaSrcFactor = BlendFactorFromName(view[first + 3]);
            blend.alphaDstFactor = BlendFactorFromName(view[first + 4]);
            blend.alphaEquation = BlendEquationFromName(view[first + 5]);
        } else {
            blend.alphaSrcFactor = blend.rgbSrcFactor;
            blend.alphaDstFactor = blend.rgbDstFactor;
            blend.alphaEquation = blend.rgbEquation;
        }
    }
    for (const std::shared_ptr<NObj>& obj : targets.objects) {
        if (auto* renderable = obj->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CRenderable>()) {
            renderable->blendMode = blend;
        }
    }
    return CommandResult::success;
}

} // namespace kmr::NCommands
