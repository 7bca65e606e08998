// particleMaker (particleMaker0 starts at alpha 0) places a particle emitter; the range setters
// (spawnDelayRange ... endRGBARange) set what each new particle's values are drawn from.

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CommandHandlers.h"
#include "commands/ObjectCreation.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "objects/ParticleMaker.h"
#include "scene/Obj.h"
#include "scene/Renderable.h"
#include "tween/TweenHelper.h"

namespace kmr::NCommands {

namespace {

using Vec3f = sParticleMaker::Vec3f;
using RangeWriter = std::function<void(sParticleMaker&, const std::vector<float>&)>;

enum class ValueKind { number, whole_number };

// The values after the targets: exactly `count` numbers (more are ignored). Whole numbers are
// cut at the point before they become floats.
std::optional<std::vector<float>> ReadNumbers(const NHelper::TokenView& view, std::int32_t first, std::int32_t count,
                                              ValueKind kind) {
    std::vector<float> values;
    for (std::int32_t index = first; index < first + count; ++index) {
        if (!NHelper::CheckTokensAreNumbers(view, {index})) return std::nullopt;
        if (kind == ValueKind::whole_number) {
            values.push_back(static_cast<float>(ToWhole(view[index]).value_or(0)));
            continue;
        }
        const std::optional<float> value = ToFloat(view[index]);
        if (!value) return std::nullopt;
        values.push_back(*value);
    }
    return values;
}

// Every token after the targets is a percent; two, four or six of them give the minimum and the
// maximum (x, y, z): (p, p, p)-(q, q, q), (p, q, 100)-(s, t, 100) or (p, q, s)-(t, u, w).
std::optional<std::vector<float>> ReadZoom(const NHelper::TokenView& view, std::int32_t first) {
    std::vector<float> percents;
    for (std::int32_t index = first; index < view.count; ++index) {
        if (!NHelper::CheckTokensArePercents(view, {index})) return std::nullopt;
        percents.push_back(NHelper::PercentToFloat(view[index]));
    }
    const std::vector<float>& p = percents;
    switch (p.size()) {
    case 2: return std::vector<float>{p[0], p[0], p[0], p[1], p[1], p[1]};
    case 4: return std::vector<float>{p[0], p[1], 100.0f, p[2], p[3], 100.0f};
    case 6: return p;
    default: return std::nullopt;
    }
}

// The shared frame of the setters: targets as the tween commands read them, the values after
// them, then a new version of every emitter among the targets. Other targets are passed over
// with a warning; the line still succeeds.
CommandResult SetRanges(const ParseInfo& info, const std::function<std::optional<std::vector<float>>(
                                                   const NHelper::TokenView&, std::int32_t)>& read,
                        const RangeWriter& write) {
    NHelper::TokenView view = cmd_common::View(info.tokens);
    const TweenHelper::TargetResult targets = TweenHelper::ResolveTargets(view, false);
    const std::optional<std::vector<float>> values = read(view, targets.count + 1);
    if (!values) return CommandResult::invalid_tokens;
    for (const std::shared_ptr<NObj>& target : targets.objects) {
        auto* emitter = target->GetType() == NType::particle_maker ? dynamic_cast<NParticleMaker*>(target.get())
                                                                   : nullptr;
        if (!emitter) {
            KMR_LOG_WARNING(L"object: '{}' is not of type: particle_maker. skipping.", target->GetName());
            continue;
        }
        write(emitter->GetState(NStateGetMethod::PUSH), *values);
    }
    return CommandResult::success;
}

CommandResult SetNumberRanges(const ParseInfo& info, std::int32_t count, ValueKind kind, const RangeWriter& write) {
    return SetRanges(
        info,
        [count, kind](const NHelper::TokenView& view, std::int32_t first) {
            return ReadNumbers(view, first, count, kind);
        },
        write);
}

CommandResult SetZoomRanges(const ParseInfo& info, const RangeWriter& write) { return SetRanges(info, ReadZoom, write); }

Vec3f At(const std::vector<float>& v, std::size_t first) { return {v[first], v[first + 1], v[first + 2]}; }
CoreMath::Colour ColourAt(const std::vector<float>& v, std::size_t first) {
    return {v[first], v[first + 1], v[first + 2], v[first + 3]};
}

} // namespace

// particleMaker name image x y z lifetime_min_ms lifetime_max_ms count_max
CommandResult Execute_particleMaker(const ParseInfo& info) {
    const std::vector<std::wstring>& tokens = info.tokens;
    // The name is looked up before the numbers are tested.
    const std::wstring name = NewObjectName(tokens);
    const NameForCreation lookup = LookUpNameForCreation(name, NType::particle_maker);
    if (!lookup.usable) return CommandResult::failed;
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(tokens), {3, 4, 5, 6, 7, 8})) {
        return CommandResult::invalid_tokens;
    }
    const std::wstring path = cmd_common::Expanded(tokens[2]);
    if (const auto fetch = PrefetchImage(info.parse_type, path)) return *fetch;

    const std::shared_ptr<NParticleMaker> created =
        NParticleMaker::Create(name, path, ToWhole(tokens[3]).value_or(0), ToWhole(tokens[4]).value_or(0), ToWhole(tokens[5]).value_or(0),
                               ToWhole(tokens[6]).value_or(0), ToWhole(tokens[7]).value_or(0), ToWhole(tokens[8]).value_or(0));
    if (!created) return CommandResult::failed;
    // No camera-relationship token: the emitter keeps the one it was made with.
    const std::int32_t camera =
        created->GetState(NStateGetMethod::CURRENT).GetComponent<CRenderable>()->_camera_relationship;
    SetUpNewObject(*created, tokens[0], camera);
    return ReplaceAndAdd(created, lookup.old);
}

CommandResult Execute_spawnDelayRange(const ParseInfo& info) {
    return SetNumberRanges(info, 2, ValueKind::number, [](sParticleMaker& s, const std::vector<float>& v) {
        s.spawn_delay_min_ms = v[0];
        s.spawn_delay_max_ms = v[1];
    });
}

CommandResult Execute_positionRange(const ParseInfo& info) {
    return SetNumberRanges(info, 6, ValueKind::number, [](sParticleMaker& s, const std::vector<float>& v) {
        s.pos_range_min = At(v, 0);
        s.pos_range_max = At(v, 3);
    });
}

// The start range also sets the end range, so a particle keeps its rotation unless
// endRotationRange follows.
CommandResult Execute_rotationRange(const ParseInfo& info) {
    return SetNumberRanges(info, 2, ValueKind::number, [](sParticleMaker& s, const std::vector<float>& v) {
        s.rotation_range_min = s.rotation_range_end_min = Vec3f{v[0], 0.0f, 0.0f};
        s.rotation_range_max = s.rotation_range_end_max = Vec3f{v[1], 0.0f, 0.0f};
    });
}

CommandResult Execute_endRotationRange(const ParseInfo& info) {
    return SetNumberRanges(info, 2, ValueKind::number, [](sParticleMaker& s, const std::vector<float>& v) {
        s.rotation_range_end_min = Vec3f{v[0], 0.0f, 0.0f};
        s.rotation_range_end_max = Vec3f{v[1], 0.0f, 0.0f};
    });
}

CommandResult Execute_zoomRange(const ParseInfo& info) {
    return SetZoomRanges(info, [](sParticleMaker& s, const std::vector<float>& v) {
        s.zoom_range_min = s.zoom_range_end_min = At(v, 0);
        s.zoom_range_max = s.zoom_range_end_max = At(v, 3);
    });
}

CommandResult Execute_endZoomRange(const ParseInfo& info) {
    return SetZoomRanges(info, [](sParticleMaker& s, const std::vector<float>& v) {
        s.zoom_range_end_min = At(v, 0);
        s.zoom_range_end_max = At(v, 3);
    });
}

CommandResult Execute_velocityRange(const ParseInfo& info) {
    return SetNumberRanges(info, 6, ValueKind::number, [](sParticleMaker& s, const std::vector<float>& v) {
        s.velocity_range_min = At(v, 0);
        s.velocity_range_max = At(v, 3);
    });
}

CommandResult Execute_acceleration(const ParseInfo& info) {
    return SetNumberRanges(info, 3, ValueKind::number,
                           [](sParticleMaker& s, const std::vector<float>& v) { s.acceleration = At(v, 0); });
}

CommandResult Execute_RGBARange(const ParseInfo& info) {
    return SetNumberRanges(info, 8, ValueKind::whole_number, [](sParticleMaker& s, const std::vector<float>& v) {
        s.colour_range_start_min = s.colour_range_end_min = ColourAt(v, 0);
        s.colour_range_start_max = s.colour_range_end_max = ColourAt(v, 4);
    });
}

CommandResult Execute_endRGBARange(const ParseInfo& info) {
    return SetNumberRanges(info, 8, ValueKind::whole_number, [](sParticleMaker& s, const std::vector<float>& v) {
        s.colour_range_end_min = ColourAt(v, 0);
        s.colour_range_end_max = ColourAt(v, 4);
    });
}

} // namespace kmr::NCommands
