#include "media/SoundPlayerComponent.h"

#include "media/SoundPlayer.h"

namespace kmr {

// Out of line: the player's destructor needs its full type.
CSoundPlayer::~CSoundPlayer() = default;

std::unique_ptr<CComponent> CSoundPlayer::Clone() const { return std::make_unique<CSoundPlayer>(*this); }

} // namespace kmr
