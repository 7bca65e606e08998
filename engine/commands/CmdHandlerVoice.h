#pragma once
// The voice play routine the voice commands share, and the retirement of voices
// still sounding, for the reader's continue and the backlog's replay. Engine
// thread only.

#include <cstdint>

#include "script/ParseInfo.h"

namespace kmr::NCommands {

// Plays the voice line (voice name file [volume-variable] [switch-variable]):
// only in play mode (8 otherwise). The voices still sounding are retired once
// the new voice exists, when this is a replay or the voice play method asks for
// it; with addToBacklog the voice is recorded as the last voice and queued on
// the backlog for the next text line.
CommandResult PlayVoice(const ParseInfo& info, bool addToBacklog, bool isReplay);

// Retires the playing voices when this is a replay (200 ms) or the voice play
// method is 2 (its fade-out time).
void FadeOutPlayingVoices(bool isReplay);

// Gives every alive voice not yet retiring the retired suffix at this line (a
// rollback brings its name back) and fades it out over fadeMs, destroying it at
// the end.
void RetirePlayingVoices(std::int32_t fadeMs);

// Installs PlayVoice as the backlog's voice replay.
void InstallBacklogVoicePlayer();

} // namespace kmr::NCommands
