#pragma once
// CSpriteAnimationCtrl: an object's picture. Either one still texture or a list of timed frames
// stepped under a loop type and count, optionally paused at a frame, plus an image transition
// that fades the current picture into another one over a duration (optionally holding the script
// line that started it). The sprite buffer asks it every draw for the current frame, the frame it
// fades into and how far the fade has come.
//
//   CSpriteAnimationCtrl& pic = *state.GetComponent<CSpriteAnimationCtrl>();
//   pic.loadTextureFromFile(L"bg.png");          // an image under "Images/" ...
//   pic.loadTextureFromFile(L"walk");            // ... or a definition in SysVars' Animations
//   pic.StartImageTransition(L"bg2.png", L"", 500, false);
//   if (auto info = pic.GetCurrentTextureInfo_Optional()) draw(info->texture, info->uv_rect);
//
// The component is part of its object's per-line state record, so a new line version clones it;
// the frame list is shared between the versions until one of them changes it. Engine thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Filepath.h"
#include "foundation/Vector2.h"
#include "scene/Component.h"
#include "state/CopyOnWrite.h"

namespace kmr {

class NObj;
class Texture;
// Declared in render/ResourceMgrAbstract.h; 0 is `temporary`.
enum class StreamLifetime : std::int32_t;

// A rectangle in texture coordinates (0..1, origin at the bottom-left corner).
struct UVRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const UVRect&) const = default;
};

enum class AnimLoopType : std::int32_t {
    PLAY_ONCE = 0,              // stop on the last frame
    REPEAT = 1,                 // continue with the first frame
    REPEAT_BACK_AND_FORTH = 2,  // turn at either end
};

// The kinds of animation definition kept in SysVars' Animations (`AnimResInfo::type`).
enum class AnimResType : std::int32_t {
    FRAME_LIST = 0,       // image, duration, image, duration, ... [transition type]
    NUMBERED_FRAMES = 1,  // pattern, first, last, start, end, step, duration [transition type]
    SPRITE_SHEET = 2,     // sheet, width, height, column, row, direction, count, duration [transition type]
};

struct AnimFrame {
    NFilepath texture_name;
    // Empty when the frame's texture is fetched each time it becomes current (light caching).
    std::shared_ptr<Texture> texture_cached;
    UVRect uv_rect;
    // An expression in milliseconds, evaluated each time the frame becomes current.
    std::wstring duration_token;
    std::int32_t duration_multiplier = 1;
};

using AnimFrameList = std::vector<AnimFrame>;

struct AnimData {
    std::wstring anim_name;  // as the caller of loadTextureFromFile gave it
    // Pixel size reported instead of the frame's own.
    std::optional<CoreMath::Vector2<int>> texture_render_size_override;
    StreamLifetime frame_cache_mode{};  // temporary, or dont_cache for light-caching definitions
    float frame_passed_ms = 0.0f;
    std::int32_t frame_duration_ms = -1;
    // When positive, the whole animation's duration, divided evenly over the frames.
    std::int32_t frames_total_duration_ms_override = -1;
    // Empty for a still picture. Shared between line versions; write only through Write().
    CopyOnWrite<AnimFrameList> anim_vec;
    std::int32_t frame_idx = -1;
    AnimLoopType anim_type = AnimLoopType::PLAY_ONCE;
    std::int32_t playing_backwards = 0;
    std::int32_t loop_count = -1;  // -1 endless
    std::int32_t loops_done = -1;
    // Kept for the walk-area commands and saves; the component does not read them.
    bool invertedVer = false;
    bool invertedHor = false;
    // 0: frames cut; otherwise the next frame is handed out for cross-fading.
    std::int32_t transition_type = 0;
    // Filtering applied to every texture handed out.
    std::optional<bool> texture_smooth;
    bool play_animation = true;
    // With play_animation false: the frame at which stepping halts (-1: at once).
    std::int32_t pause_animation_at_idx = -1;
};

struct ImageTransitionInfo {
    bool _is_image_transition = false;
    std::wstring dest_texture_name_in_images;   // image or animation name relative to "Images/"
    std::wstring alpha_texture_name_in_images;
    bool sync_cmd = false;  // the starting parser waits for the end
    // The unique id of that parser (not its place in the parser stack, which may change while
    // it waits). The saved form keeps this key name.
    std::int32_t src_script_idx = 0;
};

struct TextureInfo {
    std::shared_ptr<Texture> texture;
    UVRect uv_rect;
    CoreMath::Vector2<int> size;  // pixel width and height of the frame; (0, 0) when unknown
};

class CSpriteAnimationCtrl : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::SpriteAnimationCtrl;

    CSpriteAnimationCtrl();
    // Textures and the frame list are shared with the copy, not duplicated.
    CSpriteAnimationCtrl(const CSpriteAnimationCtrl& other);
    CSpriteAnimationCtrl& operator=(const CSpriteAnimationCtrl& other);
    ~CSpriteAnimationCtrl() override;

    std::unique_ptr<CComponent> Clone() const override;
    // The "CSpriteAnimationCtrl" element (SpriteAnimationCtrlSave.cpp). The name is loaded as its
    // command expanded it; a name that would leave the project, a picture that does not load or
    // a frame or pause index outside the frames gives null (logged).
    void SaveToData(pugi::xml_node components) override;
    static std::unique_ptr<CSpriteAnimationCtrl> CreateFromData(pugi::xml_node component_node);
    // Sizes a never-sized owner to its picture, then steps the frames.
    void Update() override;

    // ---- what the drawers read ----
    // The current frame; after the failed check "val.has_value()" an empty texture of size
    // (0, 0) when nothing is loaded (drawers skip such a draw).
    TextureInfo GetCurrentTextureInfo();
    std::optional<TextureInfo> GetCurrentTextureInfo_Optional();
    // The frame the current one fades into (the current one when nothing fades); its size is
    // not filled in. After the failed check "val.has_value()" an empty texture when it cannot
    // be had.
    TextureInfo GetNextTransitionTextureInfo();
    std::optional<TextureInfo> GetNextTransitionTextureInfo_Optional();
    // 0 for a still picture, else the fraction of the current frame (or transition) passed,
    // capped at 1; a frame of no length reports 1.
    float GetTransitionProgress() const;
    const std::shared_ptr<Texture>& GetAlphaTransitionTexture() const { return _alpha_transition_texture; }
    bool IsAnimation() const { return !_data.anim_vec->empty(); }
    // The name the picture was loaded by (also known as GetLoadedName).
    std::wstring GetAnimName() const { return _data.anim_name; }
    // Whether a parser waiting for the animation's end still has to wait.
    bool IsWaitedAnimationRunning() const;

    // ---- loading (AnimationDefinition.cpp) ----
    // Loads an image under "Images/" or an animation definition by name. Loading the name the
    // controller already shows changes nothing. False when the name is empty or cannot be
    // loaded; also false, with the new picture shown, when it has another frame size than the
    // picture shown before.
    bool loadTextureFromFile(const std::wstring& name);
    // As above for a name its command has expanded already: an image name is not expanded
    // again, so a value that holds "{{...}}" names that file.
    bool loadExpandedTextureFromFile(const std::wstring& name);
    // Shows a texture that comes from no file and sizes the owner to it. Always true.
    bool SetTexture(std::shared_ptr<Texture> texture, const UVRect& uv_rect);
    // Build the frame list (and transition type) from a definition's tokens, the type-specific
    // ones starting at `first`. A failed build changes nothing. Used by loadTextureFromFile.
    bool ParseFrameList(const std::vector<std::wstring>& tokens, std::size_t first);
    bool ParseNumberedFrames(const std::vector<std::wstring>& tokens, std::size_t first);
    bool ParseSheetFrames(const std::vector<std::wstring>& tokens, std::size_t first);

    // ---- stepping and transitions ----
    // Fades the current picture into `destination` over `duration_ms`; with `sync` the parsing
    // line waits until the end. Duration 0 or edit mode switch at once. A failed call changes
    // nothing. Both names are used as their command expanded them.
    bool StartImageTransition(const std::wstring& destination, const std::wstring& alpha_name,
                              std::int32_t duration_ms, bool sync);
    // Makes frame `index` current with its full duration. False (logged) outside the frames;
    // false with only frame_idx changed when the frame's texture cannot be had.
    bool SetAnimationIndex(std::int32_t index);
    // Back to the first frame when there are frames (also known as RestartAnimation).
    void ResetAnimation();
    // The frame that follows the current one, without changing anything.
    std::int32_t nextFrameIndex() const;
    // The frame's texture, fetched (and kept unless light caching) when the frame holds none.
    bool LoadFrameTexture(std::size_t frame_index, std::shared_ptr<Texture>& texture);
    // False, logged, for a duration of 0 or less (or no number at all).
    static bool IsValidAnimationTime(double value);

    // The data is written directly by the animation commands, the walk-area commands, the
    // background fit and the saved form; see the members' comments.
    AnimData _data;
    std::shared_ptr<Texture> _texture;
    UVRect _uv_rect;
    std::shared_ptr<Texture> _alpha_transition_texture;
    ImageTransitionInfo _image_transition_info;

private:
    void UpdateAnimation();
    void EndImageTransition();
    // A picture replaced while a transition runs ends that transition, so its waiting parser
    // goes on and its destination no longer replaces the new picture.
    void DropImageTransition();
    // Makes the frame current: its texture, rectangle and full duration. False when its
    // texture cannot be had (frame_idx is left as the caller set it).
    bool ShowFrame(std::size_t frame_index);
    // Both loads: `expandImageName` tells whether an image name still holds expressions.
    bool LoadPicture(const std::wstring& name, bool expandImageName);
};

// Lets saved objects read their picture component back. Idempotent; the object factory and the
// loaders of objects saved outside the tree call it before loading.
void RegisterSpriteAnimationLoader();

// Whether the object's current picture is an animation a waiting line still waits for; the
// parser's question (script/ParserServices.h, SetAnimationRunningQuery). False without a picture.
bool IsPictureAnimationRunning(NObj& obj);

} // namespace kmr
