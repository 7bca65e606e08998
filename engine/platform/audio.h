#pragma once
// Sound output through OpenAL and decoding through libsndfile, behind plain types: nothing
// above this layer includes an AL or libsndfile header.
//
//   auto context = audio::Context::openDefault();            // or openLoopback(44100) in tests
//   auto decoded = audio::decodeAudio(bytes);                 // any thread, no context needed
//   audio::Buffer buffer;
//   buffer.setData(decoded->format, decoded->samples, decoded->frequency);
//   audio::Source source;
//   source.setBuffer(&buffer);
//   source.play();
//
// Threads: decodeAudio runs on any thread. OpenAL keeps one current context per process, so
// the wrappers work from any thread while a context is current; the engine calls them from its
// own thread only. A buffer or source that outlives every context releases nothing (the
// context's end freed it already).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kmr::platform::audio {

// The sample layouts a buffer takes: 8-bit unsigned, 16-bit signed or 32-bit float samples,
// interleaved left-right for stereo.
enum class SampleFormat : std::uint8_t { Mono8, Stereo8, Mono16, Stereo16, MonoFloat, StereoFloat };

int channelCount(SampleFormat format);
int bitsPerSample(SampleFormat format);
// Bytes of one frame (one sample per channel).
int frameSize(SampleFormat format);
// "Mono16" and so on, for messages and test names.
std::string_view formatName(SampleFormat format);

// A whole file, decoded.
struct DecodedAudio {
    SampleFormat format = SampleFormat::Mono16;
    int frequency = 0;
    std::int64_t frames = 0;
    // frames × frameSize(format) bytes.
    std::vector<std::uint8_t> samples;
};

// The most sample bytes one file may decode to, so that a crafted header cannot make the
// decoder allocate without bound (about 50 minutes of stereo float at 48 kHz).
inline constexpr std::int64_t kMaxDecodedBytes = std::int64_t{1} << 30;

struct DecodeOptions {
    // 32-bit float samples for float files (OpenAL's AL_EXT_float32); 16-bit when off.
    bool floatSamples = true;
};

// Decodes a whole Ogg Vorbis, Ogg Opus, WAV, FLAC or MP3 file held in memory. The container is found from
// the bytes, never from the file's name (an Ogg Vorbis file may be called .oga). 8-bit WAV gives
// 8-bit unsigned samples, float WAV 32-bit float, everything else 16-bit signed. Mono and stereo
// only. On failure returns nothing and, when `error` is given, stores why, naming the kind of
// file found when it is one that does not play. Any thread.
std::optional<DecodedAudio> decodeAudio(std::span<const std::uint8_t> bytes, DecodeOptions options = {},
                                        std::string* error = nullptr);

// The name of an AL error code ("AL_INVALID_VALUE"), "AL_NO_ERROR" for 0.
std::string_view errorName(int code);
// Takes the current context's pending error: its name, or an empty view when there is none.
std::string_view takeError();

// An OpenAL device with one context, made current for the process while it lives. Move-only.
class Context {
public:
    // The system's default output device, or the named one; nothing (with `error` set) when no
    // device can be opened or no context made.
    static std::unique_ptr<Context> openDefault(const std::string& deviceName = {}, std::string* error = nullptr);
    // A device that plays into memory: its sources advance only when renderSamples is called,
    // so a test decides exactly how far every sound has played. Stereo 16-bit at `frequency`.
    static std::unique_ptr<Context> openLoopback(int frequency, std::string* error = nullptr);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    bool isLoopback() const { return _loopback; }
    // The device's output rate.
    int frequency() const { return _frequency; }
    // Loopback only: mixes `frames` frames and returns them (stereo 16-bit, interleaved).
    std::vector<std::int16_t> renderSamples(int frames);

    // Extensions of this context (asked while it is current).
    bool hasLoopPoints() const { return _loopPoints; }
    bool hasFloat32() const { return _float32; }

    // Whether the device can stop mixing while nothing plays (ALC_SOFT_pause_device; never
    // for a loopback device).
    bool canPauseDevice() const { return _pauseCall != nullptr; }
    bool isDevicePaused() const { return _devicePaused; }
    // Whether a source of this context is playing (false while another context is current).
    bool anySourcePlaying() const;
    // Pauses the device when no source of this context plays, so an idle game costs no mixing.
    // True when the device is paused afterwards. Source::play resumes it before a source starts.
    // No-op (false) without the extension or while another context is current. Engine thread.
    bool pauseIfIdle();
    // Resumes a paused device; nothing otherwise.
    void resumeDevice();

private:
    Context() = default;
    bool finishOpen(std::string* error);

    void* _device = nullptr;
    void* _context = nullptr;
    bool _loopback = false;
    int _frequency = 0;
    bool _loopPoints = false;
    bool _float32 = false;
    // alcDevicePauseSOFT / alcDeviceResumeSOFT, both or neither.
    void* _pauseCall = nullptr;
    void* _resumeCall = nullptr;
    bool _devicePaused = false;
};

// One AL buffer: samples uploaded once, and an optional loop region. Generated at construction
// (a context must be current).
class Buffer {
public:
    Buffer();
    ~Buffer();
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::uint32_t id() const { return _id; }

    // Uploads the samples (a whole number of frames). False with `error` set when OpenAL
    // refuses them.
    bool setData(SampleFormat format, std::span<const std::uint8_t> samples, int frequency,
                 std::string* error = nullptr);
    // The loop region in frames, start below end and end at most the frame count
    // (AL_SOFT_loop_points). OpenAL refuses it while a source holds the buffer. False with
    // `error` set on refusal.
    bool setLoopPoints(std::int32_t startFrame, std::int32_t endFrame, std::string* error = nullptr);

    // As OpenAL reports them.
    std::int32_t sizeBytes() const;
    std::int32_t channels() const;
    std::int32_t bits() const;
    std::int32_t frequency() const;

private:
    std::uint32_t _id = 0;
    // The context the name was made under (see audio.cpp).
    std::uint64_t _serial = 0;
};

// Whether `id` names a source of the current context (a test checks that a source was freed).
bool isLiveSource(std::uint32_t id);

enum class SourceState : std::uint8_t { Initial, Playing, Paused, Stopped, Unknown };

// One AL source. Generated at construction (a context must be current).
class Source {
public:
    Source();
    ~Source();
    Source(Source&& other) noexcept;
    Source& operator=(Source&& other) noexcept;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    std::uint32_t id() const { return _id; }

    // Attaches the buffer (nullptr detaches). The source must be stopped or initial.
    void setBuffer(const Buffer* buffer);
    // Streaming: queued buffers play one after the other. A processed buffer has played out;
    // unqueueing hands back the ids of those, oldest first, so they can be filled again.
    // setBuffer(nullptr) on a stopped source empties the queue.
    bool queueBuffer(const Buffer& buffer);
    std::int32_t queuedCount() const;
    std::int32_t processedCount() const;
    std::vector<std::uint32_t> unqueueProcessed();
    void play();
    void pause();
    void stop();
    SourceState state() const;

    void setLooping(bool looping);
    bool isLooping() const;
    void setGain(float gain);
    float gain() const;
    void setMaxGain(float gain);
    float maxGain() const;
    // Play position in seconds and in frames of the attached buffer.
    void setOffsetSeconds(float seconds);
    float offsetSeconds() const;
    // 0 when the query fails.
    std::int32_t offsetFrames() const;

private:
    bool live() const;

    std::uint32_t _id = 0;
    std::uint64_t _serial = 0;
};

} // namespace kmr::platform::audio
