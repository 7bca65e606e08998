#pragma once
// Plays one loaded sound on one OpenAL source: play, pause, stop, loop over a region, where it
// is and how loud the sound is at its play position. Every sound object owns one through its
// CSoundPlayer component, shared by all line versions of the object.
//
//   auto player = std::make_shared<SoundPlayer>(audio);
//   player->setVolume(80.0f);
//   player->start(true);                                   // loops
//   if (player->updatePlayState() == PlayState::finished) ...
//
// OpenAL moves the source on its own mixer thread, so only updatePlayState tells that a sound
// has ended. Engine thread only.

#include <cstdint>
#include <memory>

#include "platform/audio.h"
#include "scene/Playable.h"

namespace kmr {

class AudioData;

class SoundPlayer {
public:
    // A stopped source holding the sound's plain buffer, maximum gain 10 (volume 1,000).
    explicit SoundPlayer(std::shared_ptr<AudioData> audio);
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Plays (from the start, or on from a pause) and sets looping; the state is read back by
    // the next updatePlayState.
    void start(bool loop);
    void play();
    // Only a playing sound pauses.
    void pause();
    // Back to the start.
    void stop();

    // The source's state; a sound that stops by itself while playing is finished and stays so.
    PlayState updatePlayState();
    PlayState cur_source_status() const;

    float getPositionMs() const;
    void setPositionMs(float ms);
    // Percent: 100 is the gain 1.0.
    float getVolume() const;
    void setVolume(float volume);
    bool isLooping() const;

    // Loops over [startMs, endMs) while looping is on: the sound plays from its start to the
    // region's end, then repeats the region. Restarts a playing sound from its beginning and
    // leaves any other stopped. False, with nothing changed and the error logged, for a region
    // whose start does not lie before its end.
    bool setLoopPoints(std::int32_t startMs, std::int32_t endMs);
    // Back to the plain buffer, so the whole sound loops again; restarts a playing sound from
    // its beginning, as a new region does.
    void clearLoopPoints();

    AudioData* getAudioData() const;
    // 0 to 255 (more for float samples beyond full scale): the loudest channel of the frame at
    // the play position plus the look-ahead; 0 outside the sound.
    std::int32_t getCurAmplitude(std::int32_t lookAheadMs);

    const platform::audio::Source& GetSource() const { return _source; }

private:
    PlayState _playState = PlayState::not_started;
    platform::audio::Source _source;
    std::shared_ptr<AudioData> _audio;
    // The region's buffer while one is set; the plain buffer is attached otherwise.
    std::shared_ptr<const platform::audio::Buffer> _loopBuffer;
};

} // namespace kmr
