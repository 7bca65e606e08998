#pragma once
// Sound files the tests write themselves with libsndfile, in memory: tones and exact sample
// values in every container and sample type the engine reads. No recording is checked in.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kmr_test {

namespace sound_detail {

struct MemoryOut {
    std::vector<std::uint8_t> bytes;
    sf_count_t position = 0;
};

inline sf_count_t Length(void* user) { return static_cast<sf_count_t>(static_cast<MemoryOut*>(user)->bytes.size()); }

inline sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    auto* out = static_cast<MemoryOut*>(user);
    sf_count_t base = whence == SEEK_CUR ? out->position : whence == SEEK_END ? Length(user) : 0;
    if (base + offset < 0) return -1;
    out->position = base + offset;
    return out->position;
}

inline sf_count_t Read(void* destination, sf_count_t count, void* user) {
    auto* out = static_cast<MemoryOut*>(user);
    const sf_count_t available = std::max<sf_count_t>(0, Length(user) - out->position);
    const sf_count_t taken = std::min(count, available);
    if (taken > 0) std::memcpy(destination, out->bytes.data() + out->position, static_cast<std::size_t>(taken));
    out->position += taken;
    return taken;
}

inline sf_count_t Write(const void* source, sf_count_t count, void* user) {
    auto* out = static_cast<MemoryOut*>(user);
    const auto end = static_cast<std::size_t>(out->position + count);
    if (out->bytes.size() < end) out->bytes.resize(end);
    std::memcpy(out->bytes.data() + out->position, source, static_cast<std::size_t>(count));
    out->position += count;
    return count;
}

inline sf_count_t Tell(void* user) { return static_cast<MemoryOut*>(user)->position; }

template <typename T, typename WriteFrames>
std::vector<std::uint8_t> Encode(int format, int channels, int rate, const std::vector<T>& interleaved,
                                 WriteFrames write) {
    MemoryOut out;
    SF_VIRTUAL_IO io{&Length, &Seek, &Read, &Write, &Tell};
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &out);
    if (!file) return {};
    // Float files keep values beyond full scale, as a mixing tool may write them.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    // In blocks: the Vorbis encoder takes stack in proportion to one write.
    const auto frames = static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels));
    constexpr sf_count_t kBlock = 4096;
    for (sf_count_t at = 0; at < frames; at += kBlock) {
        write(file, interleaved.data() + at * channels, std::min(kBlock, frames - at));
    }
    sf_close(file);
    return std::move(out.bytes);
}

} // namespace sound_detail

inline constexpr int kWav8 = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
inline constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
inline constexpr int kWav24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
inline constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
inline constexpr int kOggVorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
inline constexpr int kFlac16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
inline constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;

// A file holding the 16-bit samples (interleaved). An 8-bit file keeps each sample's high byte.
inline std::vector<std::uint8_t> EncodeShorts(int format, int channels, int rate, const std::vector<short>& samples) {
    return sound_detail::Encode(format, channels, rate, samples, &sf_writef_short);
}

// A file holding the float samples (interleaved; 1.0 is full scale).
inline std::vector<std::uint8_t> EncodeFloats(int format, int channels, int rate, const std::vector<float>& samples) {
    return sound_detail::Encode(format, channels, rate, samples, &sf_writef_float);
}

// A sine of `hz` at half scale on every channel, `frames` frames long.
inline std::vector<float> Tone(int channels, int rate, int frames, float hz = 440.0f) {
    std::vector<float> samples(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    for (int frame = 0; frame < frames; ++frame) {
        const float value = 0.5f * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(frame) / static_cast<float>(rate));
        for (int c = 0; c < channels; ++c) samples[static_cast<std::size_t>(frame * channels + c)] = value;
    }
    return samples;
}

// A tone file of the format, `seconds` long.
inline std::vector<std::uint8_t> ToneFile(int format, int channels, int rate, double seconds) {
    return EncodeFloats(format, channels, rate, Tone(channels, rate, static_cast<int>(seconds * rate)));
}

inline std::string AsString(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

} // namespace kmr_test
