/*
 * Turns one stream into decoded samples, and those into a plain OpenAL buffer plus one further
 * buffer per loop region in use. A successful loadFromStream has to come first: it keeps the
 * stream beside the samples, because the upload in getBuffer drops the samples and getBufferData
 * may then need to decode again. getLoopBuffer draws on getBufferData, so it works before and
 * after the upload. Three byte counters, for decoded samples, plain buffer and loop buffers,
 * follow these copies and feed the tracked memory.
 */
#include "media/AudioData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/Stream.h"
#include "media/AudioMgr.h"
#include "render/ResourceRelease.h"

namespace kmr {

namespace {

std::span<const std::uint8_t> StreamBytes(const NStream& stream) {
    const std::string& bytes = stream.GetData();
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// ms × (frequency / 1000) in single precision, truncated, then kept within [0, frames]. The
// clamp comes before the conversion: a float beyond the int range has no defined conversion.
std::int32_t MsToLoopFrame(std::int32_t ms, std::int32_t frequency, std::int64_t frames) {
    // At 48000 Hz, 500 ms gives 500 × 48 = 24000; a sound of 20000 frames limits that to 20000,
    // and a negative time becomes 0.
    const float exact = static_cast<float>(ms) * (static_cast<float>(frequency) / 1000.0f);
    const float clamped = std::clamp(std::trunc(exact), 0.0f, static_cast<float>(frames));
    // The integer minimum is still needed: a large frame count can round up as a float, as
    // 16777219 becomes 16777220.
    return static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(clamped), frames));
}

} // namespace

AudioData::AudioData() : _loop_bytes(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

AudioData::~AudioData() {
    RemoveTrackedMemory(_cpu_bytes + _al_bytes);
    // The loop buffers alive now belong to players and take their own bytes off as they go.
}

// Reports only the difference to the tracked memory: going from 1000 to 400 bytes removes 600, and
// an equal size reports nothing.
void AudioData::SetCpuBytes(std::uint64_t bytes) {
    const std::uint64_t before = _cpu_bytes.exchange(bytes);
    if (bytes > before) AddTrackedMemoryPosted(bytes - before);
    if (before > bytes) RemoveTrackedMemory(before - bytes);
}

std::optional<platform::audio::DecodedAudio> AudioData::Decode() const {
    std::string error;
    // The bytes decide the decoder: a file's name may say .oga, or nothing, for an Ogg Vorbis file.
    auto decoded = platform::audio::decodeAudio(StreamBytes(*_stream), {.floatSamples = _floatSamples}, &error);
    if (!decoded) {
        KMR_LOG_ERROR(L"AudioData: cannot decode '{}': {}", _stream->GetPath().GetFilepath(),
                      NHelper::Utf8ToWString(error));
    }
    return decoded;
}

bool AudioData::loadFromStream(std::shared_ptr<NStream> stream) {
    if (!stream) {
        KMR_CHECK(stream);
        return false;
    }
    if (!CAudioMgr::IsLoadReady()) {
        KMR_LOG_ERROR(L"audio manager not ready. cannot load audio");
        return false;
    }
    // Remembered so that a later decode asks for the same sample type as this one.
    _floatSamples = CAudioMgr::HasFloatSamples();
    _stream = std::move(stream);
    auto decoded = Decode();
    if (!decoded) {
        // Without a stream, getFilepath falls back to the default path.
        _stream.reset();
        return false;
    }
    _format = decoded->format;
    _frequency = decoded->frequency;
    _frames = decoded->frames;
    _samples = std::move(decoded->samples);
    SetCpuBytes(_samples.size());
    return true;
}

// The pointer refers into this object, so it must not outlive it.
const platform::audio::Buffer* AudioData::getBuffer() {
    if (_buffer) return &*_buffer;
    if (_samples.empty()) return nullptr;
    platform::audio::Buffer buffer;
    std::string error;
    if (!buffer.setData(_format, _samples, _frequency, &error)) {
        KMR_LOG_ERROR(L"AudioData: cannot upload '{}': {}", getFilepath().GetFilepath(), NHelper::Utf8ToWString(error));
        return nullptr;
    }
    _buffer = std::move(buffer);
    // The upload's bytes are counted before the decoded copy's go, so the count never dips.
    const std::uint64_t bytes = _samples.size();
    _al_bytes = bytes;
    AddTrackedMemoryPosted(bytes);
    // Swapping with an empty vector frees the allocation, whereas clear() would keep its capacity.
    std::vector<std::uint8_t>().swap(_samples);
    SetCpuBytes(0);
    return &*_buffer;
}

const std::vector<std::uint8_t>& AudioData::getBufferData() {
    if (!_samples.empty()) return _samples;
    KMR_CHECK(_stream);
    if (!_stream) return _samples;
    auto decoded = Decode();
    KMR_CHECK(decoded);
    // The file was decoded once already with this result; anything else would misread it.
    if (!decoded || decoded->format != _format || decoded->frames != _frames) return _samples;
    _samples = std::move(decoded->samples);
    SetCpuBytes(_samples.size());
    return _samples;
}

std::optional<AudioData::LoopFrames> AudioData::GetLoopFrames(std::int32_t startMs, std::int32_t endMs) const {
    const LoopFrames frames{MsToLoopFrame(startMs, _frequency, _frames), MsToLoopFrame(endMs, _frequency, _frames)};
    // Clamping can empty a region: with both bounds past the end, each becomes the frame count and
    // the region is refused.
    if (frames.start >= frames.end) return std::nullopt;
    return frames;
}

std::shared_ptr<const platform::audio::Buffer> AudioData::getLoopBuffer(std::int32_t startMs, std::int32_t endMs) {
    const std::wstring path = getFilepath().GetFilepath();
    const std::optional<LoopFrames> frames = GetLoopFrames(startMs, endMs);
    if (!frames) {
        KMR_LOG_ERROR(L"setLoopPoints: the loop region {} ms to {} ms of '{}' is refused: its start does not lie "
                      L"before its end within the sound",
                      startMs, endMs, path);
        return nullptr;
    }
    // Drop the entries of regions no player holds any more.
    std::erase_if(_loopBuffers, [](const auto& entry) { return entry.second.expired(); });
    // The key is in frames, so different times that clamp to the same frames share one buffer.
    if (const auto found = _loopBuffers.find(*frames); found != _loopBuffers.end()) return found->second.lock();

    const std::vector<std::uint8_t>& samples = getBufferData();
    if (samples.empty()) return nullptr;
    platform::audio::Buffer buffer;
    std::string error;
    if (!buffer.setData(_format, samples, _frequency, &error) || !buffer.setLoopPoints(frames->start, frames->end, &error)) {
        KMR_LOG_ERROR(L"setLoopPoints: the loop region {} ms to {} ms of '{}' failed: {}", startMs, endMs, path,
                      NHelper::Utf8ToWString(error));
        return nullptr;
    }
    const std::uint64_t bytes = samples.size();
    AddTrackedMemoryPosted(bytes);
    *_loop_bytes += bytes;
    // The deleter holds the counter itself, not this object, so a player may keep the buffer after
    // the AudioData is gone.
    std::shared_ptr<const platform::audio::Buffer> shared(
        new platform::audio::Buffer(std::move(buffer)), [bytes, counter = _loop_bytes](const platform::audio::Buffer* gone) {
            delete gone;
            *counter -= bytes;
            RemoveTrackedMemory(bytes);
        });
    // The map stores a weak pointer, so the players alone keep the buffer alive.
    _loopBuffers[*frames] = shared;
    return shared;
}

NFilepath AudioData::getFilepath() const { return _stream ? _stream->GetPath() : NFilepath(); }

// A sound of 1000 bytes that is uploaded, decoded again and looped over one region counts 3000.
std::uint64_t AudioData::GetUsedMemory() const { return _cpu_bytes + _al_bytes + *_loop_bytes; }

} // namespace kmr
