#pragma once
// CSoundPlayer: how a sound object owns its SoundPlayer, and what it plays. Every line version of the object holds
// its own component and all of them share one player: a clone shares, never copies, so the
// sound plays on while any version remains, and the last one's end stops it and frees its
// source. It has no behaviour and no saved form; the owning object drives the player, and its
// loader fills the newest version's player again after a load. Engine thread only.

#include <memory>

#include "foundation/Filepath.h"
#include "scene/Component.h"

namespace kmr {

class SoundPlayer;

class CSoundPlayer : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::SoundPlayer;

    CSoundPlayer() : CComponent(kOrdinal, kPhaseNone) {}
    CSoundPlayer(const CSoundPlayer& other) = default;
    ~CSoundPlayer() override;

    std::unique_ptr<CComponent> Clone() const override;

    // Empty until the owner loads a sound (and after a failed load); readers test it.
    const std::shared_ptr<SoundPlayer>& GetPlayer() const { return player; }

    std::shared_ptr<SoundPlayer> player;
    // The file loaded and whether it loops; recorded also without a sound device, where there
    // is no player, so that a save holds what plays either way.
    NFilepath file;
    bool repeat = false;
};

} // namespace kmr
