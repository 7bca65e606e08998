/*
 * Drives one audio source over the buffer of a shared AudioData, or over a separate buffer holding
 * a loop region of it. The source knows whether it is sounding, while _playState remembers what
 * was last asked or seen; updatePlayState joins the two to tell a sound that ran out from one that
 * was stopped. Volumes are in percent and positions in milliseconds, converted to the source's
 * gain and seconds. Changing the loop region swaps the buffer under the source, which has to be
 * stopped and detached first.
 */
#include "media/SoundPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/Log.h"
#include "media/AudioData.h"
#include "runtime/CoreHelper.h"
#include "state/SoundVars.h"

namespace kmr {

namespace {

// Gain 1 is volume 100 in setVolume, so this ceiling stands at volume 1000.
constexpr float kSoundMaxGain = 10.0f;

// One sample's magnitude on the 0 to 255 scale.
float SampleMagnitude(const std::uint8_t* sample, int bits) {
    switch (bits) {
    // Unsigned 8-bit samples are centred on 128: 128 gives 0, 192 gives 127.5 and 0 gives 255.
    case 8: return std::fabs(static_cast<float>(*sample) / 128.0f - 1.0f) * 255.0f;
    case 16: {
        std::int16_t value = 0;
        // Copied out because a byte pointer need not be aligned for the wider type. A value of
        // -16384 gives 127.5.
        std::memcpy(&value, sample, sizeof(value));
        return std::fabs(static_cast<float>(value) / 32768.0f) * 255.0f;
    }
    default: {
        float value = 0.0f;
        std::memcpy(&value, sample, sizeof(value));
        return std::fabs(value) * 255.0f;
    }
    }
}

// The failed check under the condition text callers know ("buffer", "_buffer").
void ReportPlayerCheck(const char* condition, const char* function, int line) {
    ReportFailedCheck(condition, __FILE__, line, function, std::string());
    detail::BreakIfDebugging();
}

} // namespace

SoundPlayer::SoundPlayer(std::shared_ptr<AudioData> audio) : _audio(std::move(audio)) {
    if (!_audio) ReportPlayerCheck("buffer", "SoundPlayer", __LINE__);
    if (_audio) _source.setBuffer(_audio->getBuffer());
    _source.stop();
    _source.setMaxGain(kSoundMaxGain);
}

SoundPlayer::~SoundPlayer() {
    // Stopped and detached while the buffers' owners, _audio and _loopBuffer, are still alive.
    _source.stop();
    _source.setBuffer(nullptr);
}

void SoundPlayer::start(bool loop) {
    _source.play();
    _source.setLooping(loop);
}

void SoundPlayer::play() {
    _playState = PlayState::playing;
    _source.play();
}

void SoundPlayer::pause() {
    // Without this guard, pausing a sound that has ended would overwrite finished with paused.
    if (cur_source_status() != PlayState::playing) return;
    _playState = PlayState::paused;
    _source.pause();
}

void SoundPlayer::stop() {
    _playState = PlayState::stopped;
    _source.stop();
}

PlayState SoundPlayer::updatePlayState() {
    const PlayState state = cur_source_status();
    // The source reports stopped for both endings, so the recorded state decides. After play() a
    // source that runs out gives finished, and later calls keep giving it; stop() records stopped
    // beforehand, so that stays stopped.
    if (state == PlayState::stopped && (_playState == PlayState::finished || _playState == PlayState::playing)) {
        _playState = PlayState::finished;
    } else {
        _playState = state;
    }
    return _playState;
}

PlayState SoundPlayer::cur_source_status() const {
    switch (_source.state()) {
    case platform::audio::SourceState::Initial: return PlayState::not_started;
    case platform::audio::SourceState::Playing: return PlayState::playing;
    case platform::audio::SourceState::Paused: return PlayState::paused;
    case platform::audio::SourceState::Stopped: return PlayState::stopped;
    case platform::audio::SourceState::Unknown: break;
    }
    // Reached only for a source state that maps to no play state.
    KMR_CHECK(false);
    return PlayState::unknown;
}

float SoundPlayer::getPositionMs() const { return _source.offsetSeconds() * 1000.0f; }

void SoundPlayer::setPositionMs(float ms) { _source.setOffsetSeconds(ms / 1000.0f); }

float SoundPlayer::getVolume() const { return _source.gain() * 100.0f; }

void SoundPlayer::setVolume(float volume) { _source.setGain(volume / 100.0f); }

bool SoundPlayer::isLooping() const { return _source.isLooping(); }

bool SoundPlayer::setLoopPoints(std::int32_t startMs, std::int32_t endMs) {
    if (!_audio) {
        ReportPlayerCheck("_buffer", "setLoopPoints", __LINE__);
        return false;
    }
    // Made before the source is touched: a refused region leaves the sound as it was.
    std::shared_ptr<const platform::audio::Buffer> region = _audio->getLoopBuffer(startMs, endMs);
    if (!region) return false;
    // Read before stop(), which overwrites the state. Only a playing sound is started again, from
    // the new buffer's beginning; a paused one is left stopped.
    const PlayState before = cur_source_status();
    stop();
    _source.setBuffer(nullptr);
    _source.setBuffer(region.get());
    // The previous region's buffer may go now that no source holds it.
    _loopBuffer = std::move(region);
    if (before == PlayState::playing) play();
    return true;
}

void SoundPlayer::clearLoopPoints() {
    if (!_audio) {
        ReportPlayerCheck("_buffer", "clearLoopPoints", __LINE__);
        return;
    }
    const PlayState before = cur_source_status();
    stop();
    _source.setBuffer(nullptr);
    _source.setBuffer(_audio->getBuffer());
    // Released only after the source has moved back to the whole file's buffer.
    _loopBuffer.reset();
    if (before == PlayState::playing) play();
}

AudioData* SoundPlayer::getAudioData() const {
    // Reports the missing audio but still returns null, so callers have to test the result.
    if (!_audio) ReportPlayerCheck("_buffer", "getAudioData", __LINE__);
    return _audio.get();
}

std::int32_t SoundPlayer::getCurAmplitude(std::int32_t lookAheadMs) {
    if (!_audio) return 0;
    // At 44100 Hz, 100 ms ahead is 44.1 × 100 = 4410 frames; a negative value looks back.
    const float ahead = static_cast<float>(_audio->GetFrequency()) / 1000.0f * static_cast<float>(lookAheadMs);
    // Beyond any sound's length either way, so the sum below cannot overflow.
    const std::int64_t frame =
        static_cast<std::int64_t>(_source.offsetFrames()) + static_cast<std::int64_t>(std::clamp(ahead, -4.0e12f, 4.0e12f));
    const std::vector<std::uint8_t>& samples = _audio->getBufferData();
    const platform::audio::SampleFormat format = _audio->GetFormat();
    const int bits = platform::audio::bitsPerSample(format);
    const int channels = platform::audio::channelCount(format);
    const std::int64_t frameBytes = platform::audio::frameSize(format);
    // Bounded by the samples read, not by the OpenAL buffer: none gives 0.
    if (frame < 0 || (frame + 1) * frameBytes > static_cast<std::int64_t>(samples.size())) return 0;
    if (bits != 8 && bits != 16 && bits != 32) {
        KMR_LOG_ERROR(L"attempting to get amplitude for unsupported bit depth: {}", bits);
        return 0;
    }
    const std::uint8_t* at = samples.data() + frame * frameBytes;
    float amplitude = 0.0f;
    // Channels are interleaved, bits / 8 bytes apart within the frame; the loudest one counts, not
    // their average.
    for (int c = 0; c < channels; ++c) amplitude = std::max(amplitude, SampleMagnitude(at + c * (bits / 8), bits));
    if (CoreHelper::SysVars_Exists() && CoreHelper::SoundVars().logAmplitude.getCurVal(true)) {
        KMR_LOG_INFO(L"amplitude: {}", amplitude);
    }
    // The fraction is cut off, so 127.5 is returned as 127.
    return static_cast<std::int32_t>(amplitude);
}

} // namespace kmr
