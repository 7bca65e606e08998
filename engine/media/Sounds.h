#pragma once
// The objects that play one sound file each: NSound (a sound effect), NVoice (a character's voice
// line) and NBGVoice (a background voice that fades out while a voice plays and back in after).
//
//   auto sound = NSound::Create(L"door", L"\"door.ogg\"", false, 100.0f);   // under SFX/
//   auto voice = NVoice::Create(L"v_anna", L"anna_001.ogg");                // under Voices/
//   auto crowd = NBGVoice::Create(L"crowd", L"crowd.ogg");                  // loops
//
// A sound starts, silent, the moment it is made; every frame its Update sets the gain from the
// object's CVolume and the volume settings ("vn_sysMasterVolume" and the channel's level and
// switch), silences it outside the audible mode and while text skip reads on, and ends effects
// and voices that finished or are skipped. The play state lives in the CPlayable of each line
// version, so a rollback pauses and resumes the one shared player. The file keyword "none" makes
// an object without a player: a valid, silent sound. Only looping sounds are saved.
//
// Engine thread only; OpenAL mixes on its own thread behind the SoundPlayer.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Filepath.h"
#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class SoundPlayer;
enum class StreamLifetime : std::int32_t;

// CTweenCtrl, CVolume (0), CPlayable (not started) and an empty CSoundPlayer, after the node and
// location.
class sSound : public NState_Abstract {
public:
    sSound();
};

class NSound : public StateObj<sSound> {
public:
    explicit NSound(std::wstring name, NType type = NType::sound_effect);
    // The state's play functions point at this object: a copy would drive the original's player.
    NSound(const NSound&) = delete;
    ~NSound() override;

    // A sound effect of the file under "SFX/", playing (looping when `repeat`) with the CVolume
    // `volume`, updated once so that its first gain is set at once. Null when the file cannot
    // be loaded.
    static std::shared_ptr<NSound> Create(std::wstring name, const std::wstring& path, bool repeat, float volume);
    // A saved looping sound; null for one that did not loop, and after a failed check.
    static std::shared_ptr<NSound> CreateFromData(pugi::xml_node obj_node);

    // Installs the player on the current line version and starts it silent. Refused (failed
    // check) unless the recorded play state is stopped. True, loading nothing, for the keyword
    // "none"; false when the audio manager cannot give the file.
    bool loadSoundFromFile(const NFilepath& path, bool repeat, StreamLifetime lifetime);
    // Connects the current version's CPlayable to the player and records "stopped".
    void InitPlayable();

    void Update() override;
    void Draw() override {}
    // Writes "properties" for a looping sound. One that does not loop is no save target at all:
    // it could not be rebuilt, and an element without properties would fail the whole load.
    void SaveToData(pugi::xml_node obj) override;
    bool IsSaveTarget() override;
    // Whether the sound is written to a save: its player loops.
    bool should_create_sound();

    // The gain through the sound-effect or voice channel: master × channel / 100 × level / 100
    // in percent, in 32-bit floats in that order. Nothing without a player.
    void SetSfxVolume(float level);
    void SetVoiceVolume(float level);
    // The player's amplitude at the play position plus the look-ahead; 0 without a player.
    std::int32_t GetCurAmplitude(std::int32_t lookAheadMs);

    // The current version's player; null for a silent object.
    SoundPlayer* GetPlayer();

protected:
    // What the three types' updates share: the state's update and, for effects and voices, the
    // end of life. False when nothing more is to be done this frame (no player, or ended).
    bool UpdateSound();
    // The channel's mute rule; text skip does not silence background voices.
    bool IsMuted();
    // Rebuilds a saved sound of type T: null without a message for one that did not loop, null
    // after an error or failed check for one that cannot come back. `fill` reads the type's own
    // properties before the play state is re-applied.
    template <typename T, typename Fill>
    static std::shared_ptr<T> RestoreSaved(pugi::xml_node obj_node, StreamLifetime lifetime, Fill fill);
    // The "properties" element written for a looping sound; empty when nothing was written.
    pugi::xml_node SaveSoundProperties(pugi::xml_node obj);

private:
    void SetChannelVolume(const wchar_t* channel, float level);
};

class NVoice : public NSound {
public:
    explicit NVoice(std::wstring name);
    ~NVoice() override;

    // A voice of the file under "Voices/", never looping, never pooled. Null when it cannot load.
    static std::shared_ptr<NVoice> Create(std::wstring name, const std::wstring& path);
    // As Create, for a project path resolved already: nothing is expanded again.
    static std::shared_ptr<NVoice> CreateAtPath(std::wstring name, const NFilepath& path);
    static std::shared_ptr<NVoice> CreateFromData(pugi::xml_node obj_node);

    void Update() override;

    // A variable whose number (percent) scales the voice; empty: 100 %.
    std::wstring volume_var;
    // A variable that must hold true for the voice to be heard; empty: always heard.
    std::wstring var_on;
};

class NBGVoice : public NSound {
public:
    enum class Fade : std::uint8_t { none = 0, in = 1, out = 2 };

    explicit NBGVoice(std::wstring name);
    ~NBGVoice() override;

    // A looping background voice of the file under "Voices/". Null when it cannot load.
    static std::shared_ptr<NBGVoice> Create(std::wstring name, const std::wstring& path);
    static std::shared_ptr<NBGVoice> CreateFromData(pugi::xml_node obj_node);

    void Update() override;
    void SaveToData(pugi::xml_node obj) override;

    // False while a voice whose name starts with the prefix (any voice for an empty prefix) plays.
    bool ShouldBeAudible();
    // Starts or turns a fade when the answer of ShouldBeAudible changed since the last frame; a
    // turned fade starts at the level the interrupted one had reached.
    void UpdateFadeDirection();

    std::wstring volume_var;
    std::wstring pause_on_voice_with_prefix;
    float fade_total_ms = 300.0f;
    Fade fade_state = Fade::none;
    float fade_elapsed_ms = 0.0f;
    bool was_audible = false;
};

// True while the parser that executes now waits (or may not read): a skipped sound that the
// script waits on plays on.
bool IsCurParserWaiting();

} // namespace kmr
