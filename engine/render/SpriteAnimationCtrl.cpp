// The picture component: what the drawers read, frame stepping and image transitions.
// Loading by name and the definition builders are in AnimationDefinition.cpp.

#include "render/SpriteAnimationCtrl.h"

#include <algorithm>
#include <string>
#include <utility>

#include "runtime/FrameRequest.h"
#include "render/ShaderEffectSupport.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/TimeMgr.h"
#include "foundation/Log.h"
#include "render/AnimationDefinition.h"
#include "render/TextureMgr.h"
#include "scene/ComponentContainer.h"
#include "scene/Obj.h"
#include "scene/Transform.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/AssetVars.h"

namespace kmr {

using namespace anim_def;

namespace {

// The destination frame of a transition must never end by itself.
constexpr std::int32_t kTransitionDestinationMs = (1 << 30) - 1;

// Without a time manager no time passes, so a frame's clock stands still instead of failing.
double DeltaUpdateMs() { return CTimeMgr::Exists() ? CTimeMgr::GetInstance().GetDeltaUpdateMs() : 0.0; }

std::shared_ptr<Parser> FindParser(std::int32_t uniqueId) {
    return CParserMgr::Exists() ? CParserMgr::GetInstance().FindParserById(uniqueId) : nullptr;
}

} // namespace

CSpriteAnimationCtrl::CSpriteAnimationCtrl() : CComponent(kOrdinal, kPhaseUpdate) {}
CSpriteAnimationCtrl::CSpriteAnimationCtrl(const CSpriteAnimationCtrl& other) = default;
CSpriteAnimationCtrl& CSpriteAnimationCtrl::operator=(const CSpriteAnimationCtrl& other) = default;
CSpriteAnimationCtrl::~CSpriteAnimationCtrl() = default;

std::unique_ptr<CComponent> CSpriteAnimationCtrl::Clone() const { return std::make_unique<CSpriteAnimationCtrl>(*this); }

// ---- what the drawers read ----

std::optional<TextureInfo> CSpriteAnimationCtrl::GetCurrentTextureInfo_Optional() {
    if (!_texture) return std::nullopt;
    // The filter is set on the texture object itself, which clones of this component share, so it
    // is applied again at every hand-out.
    if (_data.texture_smooth) _texture->setSmooth(*_data.texture_smooth);
    const CoreMath::Vector2<int> size =
        _data.texture_render_size_override ? *_data.texture_render_size_override : FrameSize(_texture.get(), _uv_rect);
    return TextureInfo{_texture, _uv_rect, size};
}

TextureInfo CSpriteAnimationCtrl::GetCurrentTextureInfo() {
    std::optional<TextureInfo> val = GetCurrentTextureInfo_Optional();
    if (!val.has_value()) {
        ReportCheck("val.has_value()", "GetCurrentTextureInfo");
        return {};
    }
    return std::move(*val);
}

std::optional<TextureInfo> CSpriteAnimationCtrl::GetNextTransitionTextureInfo_Optional() {
    // With transition_type 0 frames cut, so there is nothing to fade into and the current frame is
    // handed out instead.
    if (_data.anim_vec->empty() || _data.transition_type == 0) return GetCurrentTextureInfo_Optional();
    const std::int32_t next = nextFrameIndex();
    // The same index means no frame follows: a single frame, or the last one of PLAY_ONCE. With 3
    // frames at index 2, nextFrameIndex gives 2 again.
    if (next == _data.frame_idx) return GetCurrentTextureInfo_Optional();
    std::shared_ptr<Texture> texture;
    if (!LoadFrameTexture(static_cast<std::size_t>(next), texture)) return std::nullopt;
    if (_data.texture_smooth) texture->setSmooth(*_data.texture_smooth);
    return TextureInfo{std::move(texture), (*_data.anim_vec)[static_cast<std::size_t>(next)].uv_rect, {0, 0}};
}

TextureInfo CSpriteAnimationCtrl::GetNextTransitionTextureInfo() {
    std::optional<TextureInfo> val = GetNextTransitionTextureInfo_Optional();
    if (!val.has_value()) {
        ReportCheck("val.has_value()", "GetNextTransitionTextureInfo");
        return {};
    }
    return std::move(*val);
}

float CSpriteAnimationCtrl::GetTransitionProgress() const {
    if (_data.anim_vec->empty()) return 0.0f;
    // A frame of no length is over at once (and must not feed NaN to the shader).
    if (_data.frame_duration_ms <= 0) return 1.0f;
    // The cap matters because a PLAY_ONCE animation resting on its last frame keeps adding time:
    // 130 ms passed of 100 must still read as 1. Halfway, 250 of 1000 gives 0.25.
    return std::min(_data.frame_passed_ms / static_cast<float>(_data.frame_duration_ms), 1.0f);
}

bool CSpriteAnimationCtrl::IsWaitedAnimationRunning() const {
    // Endless animations (loop_count -1) are not waited for. An image transition sets loop_count
    // to -1 as well: a synced one holds its parser through the parser's state, not through this
    // answer.
    return IsAnimation() && _data.loop_count > 0 && _data.loops_done != _data.loop_count;
}

bool IsPictureAnimationRunning(NObj& obj) {
    const auto* picture = obj.GetAbstractState(NStateGetMethod::CURRENT).PeekComponent<CSpriteAnimationCtrl>();
    return picture && picture->IsWaitedAnimationRunning();
}

// ---- frames ----

std::int32_t CSpriteAnimationCtrl::nextFrameIndex() const {
    // Follows the same turns as UpdateAnimation but changes nothing and leaves loop counts out.
    // With 3 frames: from 1 forwards comes 2; from 2, REPEAT gives 0, PLAY_ONCE 2 and
    // back-and-forth 1; from 0 backwards comes 1.
    const auto n = static_cast<std::int32_t>(_data.anim_vec->size());
    if (n == 0) return _data.frame_idx;
    const std::int32_t next = _data.frame_idx + (_data.playing_backwards ? -1 : 1);
    if (next < 0) {
        if (_data.anim_type != AnimLoopType::REPEAT_BACK_AND_FORTH) {
            ReportCheck("data.anim_type == AnimLoopType::REPEAT_BACK_AND_FORTH", "nextFrameIndex");
        }
        // Frame 0 has just been shown, so the turn goes on to frame 1; a single frame can only
        // follow itself.
        return n > 1 ? 1 : 0;
    }
    if (next >= n) {
        switch (_data.anim_type) {
        case AnimLoopType::PLAY_ONCE: return n - 1;
        case AnimLoopType::REPEAT: return 0;
        case AnimLoopType::REPEAT_BACK_AND_FORTH: return std::max(n - 2, 0);
        }
        // Reached only when anim_type holds a value outside the three enumerators; it then behaves
        // as PLAY_ONCE.
        return n - 1;
    }
    return next;
}

bool CSpriteAnimationCtrl::LoadFrameTexture(std::size_t frame_index, std::shared_ptr<Texture>& texture) {
    if (frame_index >= _data.anim_vec->size()) return false;
    const AnimFrame& frame = (*_data.anim_vec)[frame_index];
    if (frame.texture_cached) {
        texture = frame.texture_cached;
        return true;
    }
    std::shared_ptr<Texture> fetched = FetchImage(frame.texture_name, _data.frame_cache_mode);
    if (!fetched) {
        KMR_LOG_ERROR(L"animation texture does not exist: {}", frame.texture_name.GetFilepath());
        return false;
    }
    if (_data.frame_cache_mode != StreamLifetime::dont_cache) {
        // Write() may give this component its own list in place of the one shared with other line
        // versions, so the reference `frame` is not used after it.
        _data.anim_vec.Write()[frame_index].texture_cached = fetched;
    } else {
        // A light-caching frame keeps no texture, so the one that follows frame_idx is requested
        // ahead of time. The start point is frame_idx, not frame_index, so callers that change
        // frames set frame_idx before they load.
        const std::int32_t next = nextFrameIndex();
        if (next != _data.frame_idx && CTextureMgr::Exists() && next >= 0 &&
            static_cast<std::size_t>(next) < _data.anim_vec->size()) {
            CTextureMgr::GetInstance().PrefetchTexture((*_data.anim_vec)[static_cast<std::size_t>(next)].texture_name,
                                                       StreamLifetime::temporary);
        }
    }
    texture = std::move(fetched);
    return true;
}

bool CSpriteAnimationCtrl::IsValidAnimationTime(double value) {
    // NaN is refused too: it would become the frame's length.
    if (!(value > 0.0)) {
        KMR_LOG_ERROR(L"invalid animation time: '{}' evaluates to <= 0", value);
        return false;
    }
    return true;
}

bool CSpriteAnimationCtrl::ShowFrame(std::size_t frame_index) {
    std::shared_ptr<Texture> texture;
    // Loading comes first: on failure the old texture, rectangle and timing all stay in place.
    if (!LoadFrameTexture(frame_index, texture)) return false;
    // Looked up after the load, because LoadFrameTexture may have replaced the list through
    // Write().
    const AnimFrame& frame = (*_data.anim_vec)[frame_index];
    _texture = std::move(texture);
    _uv_rect = frame.uv_rect;
    _data.frame_duration_ms = FrameDurationMs(frame);
    _data.frame_passed_ms = 0.0f;
    return true;
}

bool CSpriteAnimationCtrl::SetAnimationIndex(std::int32_t index) {
    if (index >= 0 && static_cast<std::size_t>(index) < _data.anim_vec->size()) {
        // Set before ShowFrame, since a light-caching load prefetches the frame after frame_idx.
        _data.frame_idx = index;
        return ShowFrame(static_cast<std::size_t>(index));
    }
    KMR_LOG_ERROR(L"cannot update animation to idx: {}", index);
    return false;
}

void CSpriteAnimationCtrl::ResetAnimation() {
    // Sets the frame and its clock back; loops_done and playing_backwards keep their values.
    if (IsAnimation()) SetAnimationIndex(0);
}

// ---- stepping ----

void CSpriteAnimationCtrl::Update() {
    if (_texture && HasContainer()) {
        CComponentContainer* container = GetContainer();
        const CTransform* transform = container->PeekComponent<CTransform>();
        // Objects never sized take the size of their picture.
        if (transform && transform->GetSize().x() == 0.0f && transform->GetSize().y() == 0.0f) {
            const CoreMath::Vector2<int> size = _texture->getSize();
            // Scaled by the rectangle so that a sheet cell gives its own size: a 512 x 256 sheet
            // with a rectangle 0.25 wide and 0.5 high gives 128 x 128. Once the size is no longer
            // zero, later frames leave it alone.
            container->GetComponent<CTransform>()->SetSize(Vec3(static_cast<float>(size.x()) * _uv_rect.width,
                                                                static_cast<float>(size.y()) * _uv_rect.height, 0.0f));
        }
    }
    // The test also guards UpdateAnimation, which divides by the number of frames.
    if (IsAnimation()) UpdateAnimation();
}

void CSpriteAnimationCtrl::UpdateAnimation() {
    AnimData& data = _data;
    // The loop_count >= 0 test is needed because both counters start at -1: without it a new
    // endless animation would count as finished. Returning here also keeps a finished animation
    // from requesting frames.
    if (data.loop_count >= 0 && data.loop_count == data.loops_done) return;
    const bool transition = _image_transition_info._is_image_transition;
    // A paused animation with a pause index of 3 keeps stepping until frame 3 is current, then
    // halts; with -1 it halts at once. A transition runs on regardless.
    if (!data.play_animation && !transition &&
        (data.pause_animation_at_idx == -1 || data.pause_animation_at_idx == data.frame_idx)) {
        return;
    }
    // A playing animation (or a transition) may show its next frame on any tick.
    RequestFrame();
    const auto n = static_cast<std::int32_t>(data.anim_vec->size());
    // Replaces, on every tick, the length ShowFrame took from the frame. The division is whole:
    // 1000 ms over 3 frames gives 333 each.
    if (data.frames_total_duration_ms_override > 0) data.frame_duration_ms = data.frames_total_duration_ms_override / n;

    if (shader_effect::IsSkipping()) {
        // Skipping fills the frame's time, so this very update ends the transition or moves on one
        // frame.
        data.frame_passed_ms = static_cast<float>(data.frame_duration_ms);
    } else {
        data.frame_passed_ms += static_cast<float>(DeltaUpdateMs());
    }
    if (data.frame_passed_ms < static_cast<float>(data.frame_duration_ms)) return;

    // A transition does not step to its second frame: that one exists for the drawers to fade
    // into, and the real destination is loaded at the end.
    if (transition) {
        EndImageTransition();
        return;
    }

    data.frame_idx += data.playing_backwards ? -1 : 1;
    if (data.frame_idx < 0) {
        if (data.loop_count >= 0 && data.anim_type == AnimLoopType::REPEAT_BACK_AND_FORTH) {
            // A back-and-forth loop is counted on the return to the start, not at the upper turn:
            // 0, 1, 2, 1, 0 is one loop.
            ++data.loops_done;
            // The last loop ends below frame 0, with frame 0's picture still shown.
            if (data.loops_done == data.loop_count) return;
        }
        data.playing_backwards = 0;
        data.frame_idx = n > 1 ? 1 : 0;
    } else if (data.frame_idx >= n) {
        bool lastLoop = false;
        if (data.loop_count >= 0 &&
            (data.anim_type == AnimLoopType::PLAY_ONCE || data.anim_type == AnimLoopType::REPEAT)) {
            // With REPEAT, 3 frames, loop_count 2 and loops_done at 0, the frames run 0, 1, 2, 0,
            // 1, 2; the second overrun makes loops_done 2 and ends it.
            lastLoop = ++data.loops_done == data.loop_count;
        }
        if (lastLoop || data.anim_type == AnimLoopType::PLAY_ONCE) {
            // The last frame's picture is already showing, so it is not loaded again, and its time
            // stays full so that the progress reads 1. PLAY_ONCE ends here even with loop_count
            // -1.
            data.frame_idx = n - 1;
            return;
        }
        if (data.anim_type == AnimLoopType::REPEAT) {
            data.frame_idx = 0;
        } else {
            data.playing_backwards = 1;
            // The last frame has had its time, so the way back starts one before it; a single
            // frame stays at 0.
            data.frame_idx = std::max(n - 2, 0);
        }
    }
    // Time past the frame's end is dropped: one update advances one frame at most.
    ShowFrame(static_cast<std::size_t>(data.frame_idx));
}

// ---- image transitions ----

bool CSpriteAnimationCtrl::StartImageTransition(const std::wstring& destination, const std::wstring& alpha_name,
                                                std::int32_t duration_ms, bool sync) {
    if (duration_ms < 0) {
        KMR_LOG_ERROR(L"CSpriteAnimationCtrl::StartImageTransition. duration < 0");
        return false;
    }
    // This path does not touch the parser, so a synced call that switches at once does not make
    // its line wait.
    if (duration_ms == 0 || !CoreHelper::IsPlayMode()) {
        if (alpha_name.empty()) _alpha_transition_texture.reset();
        return loadExpandedTextureFromFile(destination);
    }
    // Asking again for the transition already running lets it go on; the new duration, alpha name
    // and sync are not taken over.
    if (_image_transition_info._is_image_transition &&
        _image_transition_info.dest_texture_name_in_images == destination) {
        return true;
    }
    if (_data.anim_name == destination) return true;
    // Past this check _texture is not null, which the first frame and the size comparison rely on.
    if (!GetCurrentTextureInfo_Optional()) {
        ReportCheck("GetCurrentTextureInfo_Optional()", "StartImageTransition");
        return false;
    }

    // Everything is built aside and taken over only when the whole transition can run: a
    // failure leaves the running picture and animation as they were.
    AnimFrameList frames(2);
    // The frame carries the texture itself, so it needs no fetch and keeps the picture exactly as
    // shown, sheet rectangle included.
    frames[0] = {_texture->getFilepath(), _texture, _uv_rect, std::to_wstring(duration_ms), 1};

    UVRect destRect{0.0f, 0.0f, 1.0f, 1.0f};
    std::shared_ptr<Texture> destTexture;
    const AssetVars::AnimResInfo* definition = nullptr;
    if (CoreHelper::SysVars_Exists()) {
        const auto& cache = *CoreHelper::AssetVars().Animations.getCurVal(true);
        const auto found = cache.find(destination);
        if (found != cache.end()) definition = &found->second;
    }
    if (definition) {
        // A definition fades in through its first picture; EndImageTransition loads the whole
        // animation afterwards.
        destTexture = FirstPicture(destination, definition->type, definition->tokens, destRect);
    } else {
        destTexture = FetchImage(ExpandedImagePath(destination), StreamLifetime::temporary);
    }
    if (!destTexture) {
        KMR_LOG_ERROR(L"CSpriteAnimationCtrl::StartImageTransition. '{}' doesn't exist.", destination);
        return false;
    }
    // The shown parts are compared, not the whole textures, so a sheet cell can fade into a single
    // image of the same size.
    const CoreMath::Vector2<int> current = FrameSize(_texture.get(), frames[0].uv_rect);
    const CoreMath::Vector2<int> next = FrameSize(destTexture.get(), destRect);
    if (current != next) {
        KMR_LOG_ERROR(L"CSpriteAnimationCtrl::StartImageTransition. texture sizes not equal. current:({},{}), new:({},{})",
                      current.x(), current.y(), next.x(), next.y());
        return false;
    }
    frames[1] = {destTexture->getFilepath(), destTexture, destRect, std::to_wstring(kTransitionDestinationMs), 1};

    std::shared_ptr<Texture> alphaTexture;
    if (!alpha_name.empty()) {
        alphaTexture = FetchImage(ExpandedImagePath(alpha_name), StreamLifetime::temporary);
        if (!alphaTexture) {
            KMR_LOG_ERROR(L"CSpriteAnimationCtrl::StartImageTransition. '{}' doesn't exist.", alpha_name);
            return false;
        }
    }

    std::shared_ptr<Parser> parser;
    if (sync) {
        if (CParserMgr::Exists() && CParserMgr::GetInstance().HasMainParser()) parser = CParserMgr::GetInstance().CurParser();
        // Checked before anything changes: only a parser that is about to wait for its command can
        // be held.
        if (!parser || parser->getParserState() != ParserState::TRY_WAIT_CMDFIN) {
            ReportCheck("curparser.getParserState() == ParserState::TRY_WAIT_CMDFIN", "StartImageTransition");
            return false;
        }
    }

    // Must come before the new sync_cmd and src_script_idx are stored: it releases the parser of a
    // replaced transition, which would otherwise be forgotten and left waiting.
    DropImageTransition();
    _image_transition_info.dest_texture_name_in_images = destination;
    _image_transition_info.alpha_texture_name_in_images = alpha_name;
    _alpha_transition_texture = std::move(alphaTexture);
    _image_transition_info.sync_cmd = sync;
    if (parser) {
        _image_transition_info.src_script_idx = parser->info.unique_id;
        parser->setParserState(ParserState::WAIT_CMDFIN);
    }
    // anim_name still names the source picture, so a save made during the fade loads that first
    // and then starts the transition from it.
    _data.anim_vec = CopyOnWrite<AnimFrameList>(std::move(frames));
    _image_transition_info._is_image_transition = true;
    // Any value but 0 makes GetNextTransitionTextureInfo hand out frame 1 as the fade's
    // destination.
    _data.transition_type = 1;
    _data.frame_passed_ms = 0.0f;
    _data.frame_duration_ms = duration_ms;
    _data.frame_idx = 0;
    // Frame 0 fades forwards into frame 1 whatever direction the animation was playing in.
    _data.playing_backwards = 0;
    // Endless, so that loop counts left from the earlier animation cannot stop the fade.
    _data.loop_count = -1;
    _data.play_animation = true;
    // Otherwise UpdateAnimation would replace the fade's duration with half of the old total, as
    // the list now has two frames.
    _data.frames_total_duration_ms_override = 0;
    return true;
}

void CSpriteAnimationCtrl::DropImageTransition() {
    ImageTransitionInfo& info = _image_transition_info;
    if (!info._is_image_transition) return;
    // Only the flag is cleared; the destination name stays, because EndImageTransition reads it
    // after this call.
    info._is_image_transition = false;
    if (!info.sync_cmd) return;
    // Released once: a later end or replacement finds nothing to release.
    info.sync_cmd = false;
    const auto parser = FindParser(info.src_script_idx);
    // The parser may be gone or may have moved on since; only one still waiting is set going.
    if (parser && parser->getParserState() == ParserState::WAIT_CMDFIN) {
        KMR_LOG_INFO(L"[CSpriteAnimationCtrl::Release] releasing unfinished parser state sync");
        parser->setParserState(ParserState::PARSE_CONT);
    }
}

void CSpriteAnimationCtrl::EndImageTransition() {
    DropImageTransition();
    // Cleared so that the destination loads even when its name is the one shown before.
    _data.anim_name.clear();
    // False can also mean that the new picture is shown but differs in frame size. An anim_name
    // that is still empty tells the failed load apart from that case.
    if (!loadExpandedTextureFromFile(_image_transition_info.dest_texture_name_in_images)) {
        ReportCheck("loadTextureFromFile(_image_transition_info.dest_texture_name_in_images)", "UpdateAnimation");
        // Nothing was loaded: the transition is over all the same, and the picture shown last
        // stays as a still one rather than playing on as a two-frame animation.
        if (_data.anim_name.empty()) {
            // With no frames IsAnimation is false and Update stops stepping, while _texture is
            // left as it was.
            _data.anim_vec = {};
            _data.frame_idx = -1;
        }
    }
}

} // namespace kmr
