#pragma once
// NMusic: the background music, one file of "BGM/" played looping or once on the music channel,
// optionally repeating only a region of the file. Its gain is master × music level / 100 × its
// CVolume / 100 while it plays; outside play mode it is silent unless the editor's music switch
// is on. A finished music ends itself unless a tween (a fade) still runs on it. Like every sound
// object it pauses when terminated and resumes when revived; a load restarts it from its
// beginning when it was saved playing. Without a sound device it has no player and keeps its
// state all the same (file, looping, region, play state, volume): saved there, it plays again
// when loaded where sound works, and the reverse.
//
//   auto music = NMusic::Create(L"vn_sysBGM", NFilepath(L"/BGM/theme.ogg"), true, 100.0f);
//   music->setLoopRegion(1000, 9000);
//
// Engine thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Filepath.h"
#include "foundation/Vector2.h"
#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class AudioData;
class SoundPlayer;

// CTweenCtrl, CVolume, CPlayable (not started) and an empty CSoundPlayer, after the node and
// location; the file played and the loop region of the line.
class sMusic : public NState_Abstract {
public:
    sMusic();

    // The file's project path; the default path while nothing is loaded.
    NFilepath GetPlayFilename() const;

    std::shared_ptr<AudioData> audio;
    // Start and end in ms; (-1, -1): no region, the whole file loops.
    CoreMath::Vector2<int> _loop_region{-1, -1};
};

class NMusic : public StateObj<sMusic> {
public:
    explicit NMusic(std::wstring name);
    // The state's play functions point at this object: a copy would drive the original's player.
    NMusic(const NMusic&) = delete;
    ~NMusic() override;

    // Playing, with its first gain set. Null when the file cannot be loaded.
    static std::shared_ptr<NMusic> Create(std::wstring name, const NFilepath& file, bool repeat, float volume);
    // Null after a failed check. A saved file outside "BGM/", or one that cannot be played
    // (missing, no sound), is refused with an error naming it and the music comes back without
    // a player, silent.
    static std::shared_ptr<NMusic> CreateFromData(pugi::xml_node obj_node);

    // Loads and starts the file silent; a music loads one file in its life (failed check
    // "!player" for a second). Without a sound device it records the file and playing, and
    // succeeds with no player.
    bool loadBgmStreamFromFile(const NFilepath& file, bool repeat);
    // The player; null after the failed check "player", and silently without a sound device.
    SoundPlayer* GetMusic();
    // Records the region at the current line and applies it, which restarts a playing music;
    // (-1, -1) plays the whole file again. (The loop-region command's SetLoopRegion.)
    void setLoopRegion(std::int32_t startMs, std::int32_t endMs);

    void Update() override;
    void Draw() override {}
    void SaveToData(pugi::xml_node obj) override;

private:
    void InstallPlayable();
    SoundPlayer* Player();
    bool ApplyLoopRegion(const CoreMath::Vector2<int>& region);

    // The region the shared player carries now. The player is one for every line version, so
    // this is the object's, not a version's: a rollback re-applies only a region that differs.
    CoreMath::Vector2<int> _applied_region{-1, -1};
};

} // namespace kmr
