#pragma once
// What the sound-playing scene objects share: the volume settings, the connection of an object's
// CPlayable to the player of its current line version, and the start of a newly loaded sound.
// Engine thread only.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

namespace kmr {

class AudioData;
class CPlayable;
class NFilepath;
class NObj;
class NState_Abstract;
class SoundPlayer;
enum class PlayState : std::uint8_t;
enum class StreamLifetime : std::int32_t;

namespace sound_objects {

// A volume switch or level of the system variables. One the settings never registered counts as
// on, or as full volume, so a project without them is not silent.
bool SettingOn(const wchar_t* name);
float SettingLevel(const wchar_t* name);
// master × channel / 100 × level / 100 in percent, in single precision and in that order, so
// that the gains tests compare are exact.
float ChannelVolume(const wchar_t* channel, float level);

// True when an audio manager exists without an output device: every sound object then keeps its
// state (file, looping, play state, volume) with no player, silently, so that a save records it
// and a load where sound works plays it.
bool WithoutDevice();

// The player of the object's current version; null when it has none.
SoundPlayer* CurrentPlayer(NObj& obj);

// Makes the playable follow and drive the owner's current player: the state source answers the
// player's state (`without_player` when there is none, or no answer without a device, which
// keeps the recorded state; after the failed check for a player that
// never started on an object that was terminated or revived, stopped), and the change handler
// plays, pauses or stops it. Bound to the object, not to a version: every line version copies
// both with its CPlayable.
void ConnectPlayable(CPlayable& playable, NObj& owner, PlayState without_player);

// Loads the file through the audio pool into a new player in the state's CSoundPlayer, starts it
// silent (looping when `repeat`) and records playing. The audio, or null when the pool gives
// none (it reports why). Without a sound device it records the file, looping and playing in the
// CSoundPlayer, silently, and gives null: WithoutDevice tells the two apart.
std::shared_ptr<AudioData> StartSound(NState_Abstract& state, const NFilepath& path, bool repeat,
                                      StreamLifetime lifetime);

// Why a file path read back from a save may not be opened; nullptr when it may. Anyone can edit
// a save: the path must stay in the project and lie in one of `folders` (normalised form, e.g.
// L"/bgm/"); `notUnder` is the reason given when it lies elsewhere.
const char* SavedFileRefusal(const std::wstring& path, std::initializer_list<const wchar_t*> folders,
                             const char* notUnder);

} // namespace sound_objects

} // namespace kmr
