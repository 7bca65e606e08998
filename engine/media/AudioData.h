#pragma once
// The engine's loaded sound: one file decoded whole, shared by every object that plays it
// through the audio pool (CAudioMgr).
//
//   auto audio = CAudioMgr::GetInstance().GetResource(NFilepath(L"/SFX/step.ogg"), StreamLifetime::temporary);
//   SoundPlayer player(audio);           // uploads the samples to OpenAL on first use
//
// The decoded samples become one plain OpenAL buffer, which never loops over a region. A loop
// region gets a buffer of its own (OpenAL fixes loop points on a buffer, and refuses to change
// them while any source holds it), shared by the players that ask for that same region and
// freed with the last of them. Every copy of the samples, in memory or in OpenAL, counts in the
// engine's tracked memory from the moment it exists until it goes.
//
// Threads: loadFromStream runs on any thread (a prefetch completion decodes on the stream
// loader's worker); everything else runs on the engine thread, where the audio context is used.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/Filepath.h"
#include "platform/audio.h"

namespace kmr {

class NStream;

class AudioData {
public:
    AudioData();
    ~AudioData();
    AudioData(const AudioData&) = delete;
    AudioData& operator=(const AudioData&) = delete;

    // Decodes the whole file of the stream, an Ogg Vorbis, Ogg Opus, WAV, FLAC or MP3 file found from its
    // bytes whatever its name. False, with its error logged, when the audio manager has no
    // device or the bytes cannot be decoded. Any thread.
    bool loadFromStream(std::shared_ptr<NStream> stream);

    // The plain buffer, uploaded on the first call (the decoded copy is then dropped); null when
    // nothing was loaded or OpenAL refused the samples.
    const platform::audio::Buffer* getBuffer();
    // The decoded samples, decoded again from the stream when they were dropped; empty (after a
    // failed check) when they cannot be had. Kept from then on for the amplitude queries.
    const std::vector<std::uint8_t>& getBufferData();

    // The loop region [startMs, endMs) in frames: each bound is ms × (frequency / 1000), in single
    // precision, truncated, then kept inside the sound. Nothing when the start does not lie
    // before the end.
    struct LoopFrames {
        std::int32_t start = 0;
        std::int32_t end = 0;
        auto operator<=>(const LoopFrames&) const = default;
    };
    std::optional<LoopFrames> GetLoopFrames(std::int32_t startMs, std::int32_t endMs) const;
    // A buffer of this sound that loops over the region, shared by every player that asks for
    // the same frames. Null, with the error logged, for a refused region or when OpenAL refuses.
    std::shared_ptr<const platform::audio::Buffer> getLoopBuffer(std::int32_t startMs, std::int32_t endMs);

    // The project path of the stream, or the default path when nothing was loaded.
    NFilepath getFilepath() const;
    platform::audio::SampleFormat GetFormat() const { return _format; }
    std::int32_t GetFrequency() const { return _frequency; }
    std::int64_t GetFrameCount() const { return _frames; }
    bool IsUploaded() const { return _buffer.has_value(); }
    // The bytes it holds now: decoded samples, the plain buffer and the live loop buffers.
    std::uint64_t GetUsedMemory() const;

private:
    void SetCpuBytes(std::uint64_t bytes);
    std::optional<platform::audio::DecodedAudio> Decode() const;

    std::vector<std::uint8_t> _samples;
    std::optional<platform::audio::Buffer> _buffer;
    platform::audio::SampleFormat _format = platform::audio::SampleFormat::Mono16;
    std::int32_t _frequency = 0;
    std::int64_t _frames = 0;
    bool _floatSamples = true;
    std::shared_ptr<NStream> _stream;
    std::atomic<std::uint64_t> _cpu_bytes{0};
    std::atomic<std::uint64_t> _al_bytes{0};
    // Shared with the loop buffers, which take their bytes off it as they go.
    std::shared_ptr<std::atomic<std::uint64_t>> _loop_bytes;
    std::map<LoopFrames, std::weak_ptr<const platform::audio::Buffer>> _loopBuffers;
};

} // namespace kmr
