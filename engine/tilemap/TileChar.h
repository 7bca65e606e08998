#pragma once
// NTileChar: a walking character on the walk area's tile grid. Its picture is a sprite sheet with
// one row per animation state (four idle rows, then four walk rows: down, up, left, right); the
// state follows the tile-move tweens and the facing, and the frames of the state's row run over a
// cycle time derived from the walk speed (milliseconds per tile).
//
//   auto hero = NTileChar::Create(L"hero", L"hero.png", {32, 64}, {0, -8}, kTileDirectionDown);
//
// The sprite buffer, the sheet and the animation table are kept outside its versions. Engine
// thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "foundation/Filepath.h"
#include "foundation/Vector2.h"
#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class CSpriteBuffer;
class Texture;

// How long one cycle through a state's row lasts.
struct AnimationTime {
    std::int32_t type = 1;  // 0: value ms; 1: walk speed × value; 2: frames × value
    float value = 2.0f;
};

struct StateAnimationInfo {
    std::int32_t row_index = 0;     // sheet row from the top
    std::int32_t total_frames = 0;  // frames in the row, from the left
    AnimationTime animation_time;
};

class sTileChar : public NState_Abstract {
public:
    // The tile walker's components, as a tile sprite has (AddTileWalkerComponents).
    sTileChar();

    std::wstring _state_name;  // a key of the animation table; empty in a new record
};

class NTileChar : public StateObj<sTileChar> {
public:
    explicit NTileChar(std::wstring name);
    ~NTileChar() override;

    // `filepath` as its command line expanded it, under "Images/". Null without a log for a
    // frame size below 1, with "texture does not exist: {}" when the sheet cannot be had.
    static std::shared_ptr<NTileChar> Create(std::wstring name, const std::wstring& filepath,
                                             CoreMath::Vector2<int> frame_size, CoreMath::Vector2<int> offset,
                                             std::int32_t direction);
    // From a saved "obj" element; its "filepath" is a project path, loaded as it stands. Null
    // after a failed check.
    static std::shared_ptr<NTileChar> CreateFromData(pugi::xml_node obj_node);

    void Update() override;
    void Draw() override;
    void SaveToData(pugi::xml_node obj) override;

    // Writes the state name into the version at the current line.
    void SetStateName(const std::wstring& name);

    // The cycle time of `info` at `walk_speed_ms`; 0 after the failed check for an unknown type.
    float animation_total_time_ms(const StateAnimationInfo& info, std::int32_t walk_speed_ms);

    const std::shared_ptr<CSpriteBuffer>& GetSpriteBuffer() const { return _sprite_buffer; }

    std::shared_ptr<CSpriteBuffer> _sprite_buffer;
    CoreMath::Vector2<int> frame_size_px{0, 0};
    std::shared_ptr<Texture> sheet_texture;
    float frame_time_passed_ms = 0.0f;
    std::unordered_map<std::wstring, StateAnimationInfo> state_animation_infos;

private:
    static std::shared_ptr<NTileChar> CreateFromPath(std::wstring name, const NFilepath& path,
                                                     CoreMath::Vector2<int> frame_size,
                                                     CoreMath::Vector2<int> offset, std::int32_t direction);
    // Update's state choice and frame; the tick's time is added to the cycle only when
    // `count_time` holds.
    void UpdateFrame(bool count_time);
    void ShowFrame(const StateAnimationInfo& info, float cycle_ms);
    std::int32_t WalkSpeed();

    // An unknown time type is reported once per object, not on every tick.
    bool _reported_time_type = false;
};

} // namespace kmr
