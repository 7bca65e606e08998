#pragma once
// VideoBuffer: plays one MPEG-1 movie for a movie object. Pictures are decoded in step with the
// draws (the clock advances only inside Render, by the time between the last two draws) and
// drawn through the video quad; the sound streams through one OpenAL source fed from a ring of
// eight 0.1-second buffers that stays ahead of the picture.
//
//   auto video = std::make_shared<VideoBuffer>();
//   if (!video->openFromStream(stream, loop)) ...;   // once per buffer
//   video->play();
//   video->Render(state, settings);                  // once per drawn frame
//   if (video->getPlayState() == PlayState::finished) ...
//
// Engine thread only; Render needs the GL context current.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/Filepath.h"
#include "platform/audio.h"
#include "platform/geometry.h"
#include "platform/video.h"
#include "render/ShaderVideoBuffer.h"
#include "scene/Playable.h"

namespace kmr {

class NState_Abstract;
class NStream;
struct VideoDraw;

// What a movie object's state holds for its draw besides its components: the chroma key, and
// whether a finished movie keeps its last picture on screen (any value but 0).
struct VideoRenderSettings {
    VideoChromaKey key;
    std::int32_t on_finish_display_type = 0;
};

// The decoder calls the buffer makes; the engine's is the platform MPEG-1 decoder, tests hand in
// their own.
class VideoStreamDecoder {
public:
    virtual ~VideoStreamDecoder() = default;
    virtual void setPictureCallback(platform::VideoDecoder::PictureCallback callback) = 0;
    virtual void setSoundCallback(platform::VideoDecoder::SoundCallback callback) = 0;
    virtual void setLoop(bool loop) = 0;
    virtual void setVideoEnabled(bool enabled) = 0;
    virtual void setAudioEnabled(bool enabled) = 0;
    virtual int videoStreamCount() const = 0;
    virtual int audioStreamCount() const = 0;
    virtual int sampleRate() const = 0;
    virtual double frameRate() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual void setAudioLeadTime(double seconds) = 0;
    // Hands out what falls due, then advances the clock; a picture's planes stay valid until the
    // next picture is handed out.
    virtual void decode(double seconds) = 0;
    virtual bool hasEnded() const = 0;
    // Back to the start; an end already reported is cleared.
    virtual void rewind() = 0;
};

// The GPU half: plane textures and the quad. The engine's draws with GL; tests count instead.
class VideoPictureOutput {
public:
    virtual ~VideoPictureOutput() = default;
    // Made once at open for the picture size; false (with `error` saying why) refuses the open.
    virtual bool Create(platform::Vector2i picture_size, std::string* error) = 0;
    // Only for a picture not uploaded before.
    virtual void Upload(const platform::VideoPicture& picture) = 0;
    virtual void Draw(const VideoDraw& draw, platform::Vector2i picture_size) = 0;
};

// The engine's output: VideoPlaneTextures and VideoBufferImpl. `program` replaces the video
// program (tests); null builds the standard one.
std::unique_ptr<VideoPictureOutput> MakeVideoGlOutput(std::unique_ptr<Shader_VideoBuffer> program = nullptr);

// The engine's decoder over `bytes` (read in place; they must outlive it); null with `error`.
std::unique_ptr<VideoStreamDecoder> MakeMpeg1StreamDecoder(std::span<const std::uint8_t> bytes, std::string* error);

class VideoBufferAbstract {
public:
    virtual ~VideoBufferAbstract() = default;
    virtual bool openFromStream(std::shared_ptr<NStream> stream, bool loop) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    // Percent: 100 is the gain 1.0.
    virtual void setVolume(float volume) = 0;
    virtual float getVolume() = 0;
    virtual PlayState getPlayState() = 0;
    virtual void Render(NState_Abstract& state, const VideoRenderSettings& settings) = 0;
};

class VideoBuffer : public VideoBufferAbstract {
public:
    using DecoderFactory =
        std::function<std::unique_ptr<VideoStreamDecoder>(std::span<const std::uint8_t> bytes, std::string* error)>;
    using OutputFactory = std::function<std::unique_ptr<VideoPictureOutput>()>;

    // Streaming buffers in the ring, and the sound each holds.
    static constexpr int kSoundBufferCount = 8;
    static constexpr double kInitialAudioLeadSeconds = 0.2;

    // The engine's decoder and GL output.
    VideoBuffer();
    // Tests: other decoders or outputs; an empty factory keeps the engine's.
    VideoBuffer(DecoderFactory decoder, OutputFactory output);
    ~VideoBuffer() override;
    VideoBuffer(const VideoBuffer&) = delete;
    VideoBuffer& operator=(const VideoBuffer&) = delete;

    // Once per buffer. False, with the reason logged where there is one, when the bytes are no
    // movie, the movie has no picture, or the textures or program cannot be made; the buffer
    // then stays without a decoder and does nothing.
    bool openFromStream(std::shared_ptr<NStream> stream, bool loop) override;
    // Playing resumes a paused sound; pausing pauses it, so the sound stays with the picture.
    void play() override;
    void pause() override;
    // Back to the start with nothing of the old sound left: the source's queue, the pending
    // samples and the start-up flags are dropped, so play starts the movie afresh.
    void stop() override;
    void setVolume(float volume) override;
    float getVolume() override;
    // Stopped while the buffer has no decoder.
    PlayState getPlayState() override;
    // One draw: while playing, moves the film by the current draw's time (never by time before
    // play was called, never twice for one draw; a film not drawn stands still but for the sound
    // it had handed to the source, which plays on), feeds the sound, uploads a new picture and
    // draws the latest one.
    void Render(NState_Abstract& state, const VideoRenderSettings& settings) override;

    // The project path of the movie; "UNDEFINED" (after a failed check) before an open.
    NFilepath getFilepath() const;

    // Feeds at most one chunk of pending sound to the source (see the .cpp for the arithmetic).
    void UpdateAudio();

    // The picture size, read by the movie object.
    platform::Vector2i _size;

    // Interleaved values in 0.1 s of stereo sound at `sample_rate`, and the pending amount that
    // starts the sound for a lead of `lead_seconds`.
    static std::int32_t SoundChunkValues(int sample_rate);
    static std::int32_t SoundPreloadValues(int sample_rate, double lead_seconds);

    // For tests.
    bool HasAudio() const { return _has_audio; }
    bool HasVideo() const { return _has_video; }
    double GetAudioLeadTime() const { return _audio_lead_time; }
    std::size_t GetPendingSampleCount() const { return _pending_samples.size(); }
    std::size_t GetFreeBufferCount() const { return _free_buffers.size(); }
    const platform::audio::Source& GetSource() const { return _source; }
    bool IsAudioStarted() const { return _audio_started; }
    std::uint64_t GetQueuedChunkCount() const { return _chunks_queued; }

private:
    void OnPicture(const platform::VideoPicture& picture);
    void OnSound(const platform::SoundBlock& block);
    void ResetSound();
    void Draw(NState_Abstract& state, const VideoRenderSettings& settings);
    // How far the film moves in this Render, in milliseconds.
    double FilmStepMs();
    // The sound queued on the source and not heard yet.
    std::int64_t SoundOnSourceNs() const;

    DecoderFactory _make_decoder;
    OutputFactory _make_output;

    PlayState _playState = PlayState::unknown;
    std::shared_ptr<NStream> _stream;
    std::unique_ptr<VideoStreamDecoder> _decoder;
    std::unique_ptr<VideoPictureOutput> _output;
    bool _has_video = false;
    bool _has_audio = false;
    // The latest picture handed out, and whether it is not uploaded yet.
    platform::VideoPicture _latest_frame;
    bool _has_picture = false;
    bool _new_picture = false;
    bool _effects_warned = false;
    // The engine-clock time the film's clock has been moved up to; play sets it to the moment
    // playing starts, so no earlier time is ever played off.
    std::int64_t _film_time_ns = 0;
    // SoundOnSourceNs at the end of the last Render.
    std::int64_t _sound_on_source_ns = 0;

    double _audio_lead_time = kInitialAudioLeadSeconds;
    int _sample_rate = 0;
    platform::audio::Source _source;
    std::vector<float> _pending_samples;
    std::vector<platform::audio::Buffer> _sample_buffers;
    // Indices into _sample_buffers not queued on the source, oldest first.
    std::deque<std::size_t> _free_buffers;
    bool _float_samples = true;
    bool _audio_preloaded = false;
    bool _audio_queued = false;
    bool _audio_started = false;
    std::uint64_t _chunks_queued = 0;
};

} // namespace kmr
