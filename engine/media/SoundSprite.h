#pragma once
// NSoundSprite: an image whose picture follows the loudness of a sound object (a sound effect, a
// voice, a background voice or the background music), found by name. It holds a table from
// minimum amplitude (0 to 255) to picture; once per judgement interval it reads the followed
// sound's amplitude, a look-ahead in front of its play position, and shows the picture of the
// greatest threshold not above it, at once or cross-fading over the interval. The followed sound
// is held while it is alive and looked up again by name when it is gone, so a sound replaced by
// another of the same name is followed on. Picture changes are made in the current version in
// place: they make no line versions. Engine thread only.
//
//   auto sprite = NSoundSprite::Create(L"mouth", L"v_anna", 100, 0,
//                                      {{0, L"closed.png"}, {60, L"open.png"}}, 0);

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class CSpriteBuffer;
class SoundPlayer;

// The picture components, then CShaderCtrl.
class sSoundSprite : public NState_Abstract {
public:
    sSoundSprite();
};

struct SoundSpriteInfo {
    std::int32_t min_amplitude = 0;
    std::wstring filepath;  // under "Images/" (or an animation name), as its command expanded it
};

class NSoundSprite : public StateObj<sSoundSprite> {
public:
    // The amplitude of a player, `look_ahead_ms` in front of its play position.
    using AmplitudeReader = std::function<std::int32_t(SoundPlayer& player, std::int32_t look_ahead_ms)>;

    explicit NSoundSprite(std::wstring name);
    ~NSoundSprite() override;

    // Null without infos (silently), with fewer than two, for a sound name held by an object that
    // is no sound (or an empty name), for an image path that would leave the project, and when
    // the default picture cannot be loaded. A name no object has yet is accepted. A later info
    // with a threshold already given replaces its picture.
    static std::shared_ptr<NSoundSprite> Create(std::wstring name, const std::wstring& sound_name,
                                                std::int32_t judge_interval_ms, std::int32_t look_ahead_ms,
                                                const std::vector<SoundSpriteInfo>& infos,
                                                std::int32_t transition_type);
    // Null for an unreadable save, a threshold element not named "info", and a saved picture path
    // that would leave the project. The followed sound is found again at the next decision.
    static std::shared_ptr<NSoundSprite> CreateFromData(pugi::xml_node obj_node);

    // Shows the picture of the smallest threshold not below 0; false without one, or when it
    // cannot be loaded.
    bool LoadDefaultTexture();
    // The picture for the player's amplitude `look_ahead_ms` ahead: the greatest threshold not
    // above it, or the smallest when it is below every one.
    std::wstring selectImage(SoundPlayer& player, std::int32_t look_ahead_ms);

    void Update() override;
    void Draw() override;
    void SaveToData(pugi::xml_node obj) override;

    // Replaces the player's own amplitude reading (tests drive the picture without real sound).
    void SetAmplitudeReader(AmplitudeReader reader) { _amplitude_reader = std::move(reader); }

    const std::map<std::int32_t, std::wstring>& GetImageThresholds() const { return _image_thresholds; }
    const std::wstring& GetSoundName() const { return _sound_obj_name; }
    std::int32_t GetJudgeIntervalMs() const { return _judge_next_frame_time; }
    float GetTimePassedMs() const { return _time_passed_since_texture_change; }
    std::int32_t GetLookAheadMs() const { return _judge_relative_offset_ms; }
    std::int32_t GetTransitionType() const { return _transition_type; }
    // The followed sound while it is held; null otherwise.
    const std::shared_ptr<NObj>& GetHeldSound() const { return _sound_obj; }

private:
    // The followed sound found by name and held; false (logged) when there is none to follow.
    bool HoldSoundByName();
    void Decide();

    std::map<std::int32_t, std::wstring> _image_thresholds;
    // The default picture could not be loaded (the loader said which): not tried every frame.
    bool _default_picture_failed = false;
    std::wstring _sound_obj_name;
    std::shared_ptr<NObj> _sound_obj;
    std::int32_t _judge_next_frame_time = 0;
    float _time_passed_since_texture_change = 0.0f;
    std::int32_t _judge_relative_offset_ms = 0;
    std::int32_t _transition_type = 0;
    std::shared_ptr<CSpriteBuffer> _sprite_buffer;
    AmplitudeReader _amplitude_reader;
};

} // namespace kmr
