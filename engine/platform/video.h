#pragma once
// MPEG-1 movies (MPEG-1 video and MP2 sound in an MPEG program stream), decoded in step with a
// clock that the caller advances.
//
// The decoder reads the caller's bytes in place: they are neither copied nor freed, and must
// outlive it. Pictures and sound blocks are handed to callbacks, synchronously, from inside
// decode() and in decoding order:
//
//   auto decoder = VideoDecoder::createWithMemory(bytes, &error);
//   decoder->setPictureCallback([&](const VideoPicture& p) { latest = p; });
//   decoder->setSoundCallback([&](const SoundBlock& b) { queue(b.interleaved, b.count); });
//   decoder->decode(deltaSeconds);   // each frame; 0 hands out what is due at the standing clock
//
// One decoder is used by one thread at a time; separate decoders may run on separate threads.
// Each call names in a comment the decoder call it stands for, so a search for that name
// finds it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace kmr::platform {

// One plane of 8-bit samples, rows packed (stride = width), top row first.
struct VideoPlane {
    int width = 0;
    int height = 0;
    const std::uint8_t* data = nullptr;
};

// A decoded picture at its visible size: luma width x height, chroma half of each, rounded up.
// Samples are studio range (luma 16 to 235, chroma 16 to 240), as the stream holds them. The
// plane data stays valid until the next picture is handed out or the decoder's end, so a caller
// may upload the latest picture after later decode() calls that brought no new one.
struct VideoPicture {
    double time = 0.0; // seconds from the start of the movie
    int width = 0;
    int height = 0;
    VideoPlane y;
    VideoPlane cb;
    VideoPlane cr;
};

// Sound frames per block; only the last block of the stream may hold fewer.
inline constexpr int kSoundBlockFrames = 1152;

// Interleaved stereo float samples (left, right, ...); mono sound comes on both channels.
// `interleaved` holds 2 x count values and is valid only during the callback.
struct SoundBlock {
    double time = 0.0; // seconds from the start of the movie
    int count = 0;     // sound frames, at most kSoundBlockFrames
    const float* interleaved = nullptr;
};

// The largest picture width or height accepted at open; a larger one is refused there.
inline constexpr int kMaxVideoPictureSide = 4096;
// Compressed packets of one stream held back while the decoder looks for the other stream's
// next packet (per stream, by count and by bytes): a file whose streams lie far apart stalls
// the other stream until the clock catches up instead of growing memory without end.
inline constexpr std::size_t kMaxQueuedVideoPackets = 512;
inline constexpr std::size_t kMaxQueuedVideoPacketBytes = std::size_t{16} << 20;

struct VideoDecoderOptions {
    // Pictures wider or higher than this are refused at open (the format itself stops at 4095).
    int maxPictureSide = kMaxVideoPictureSide;
};

class VideoDecoder {
public:
    using PictureCallback = std::function<void(const VideoPicture&)>;
    using SoundCallback = std::function<void(const SoundBlock&)>;

    // plm_create_with_memory: a decoder over `bytes`, which it reads in place and never frees.
    // Nothing when the bytes are not an MPEG program stream with an MPEG-1 video or MP2 sound
    // stream, or the picture is too large; `error` then says why. Video and sound start
    // enabled, looping off, sound lead time 0.
    static std::optional<VideoDecoder> createWithMemory(std::span<const std::uint8_t> bytes,
                                                        std::string* error = nullptr,
                                                        const VideoDecoderOptions& options = {});

    VideoDecoder(VideoDecoder&&) noexcept;
    VideoDecoder& operator=(VideoDecoder&&) noexcept;
    // plm_destroy: frees the decoder, not the bytes.
    ~VideoDecoder();

    // plm_set_video_decode_callback, plm_set_audio_decode_callback. Called from inside decode().
    void setPictureCallback(PictureCallback callback);
    void setSoundCallback(SoundCallback callback);

    // plm_set_loop: at the end the movie starts again at clock 0 and no end is reported.
    void setLoop(bool loop);
    bool loop() const;

    // plm_set_video_enabled / plm_get_video_enabled; plm_set_audio_enabled. A disabled stream's
    // packets are skipped. Meant to be set before the first decode(): a stream's times count
    // what it handed out.
    void setVideoEnabled(bool enabled);
    bool videoEnabled() const;
    void setAudioEnabled(bool enabled);
    bool audioEnabled() const;

    // plm_get_num_video_streams, plm_get_num_audio_streams: MPEG-1 video and MP2 streams found.
    // The first of each kind is the one decoded.
    int videoStreamCount() const;
    int audioStreamCount() const;

    // plm_get_samplerate: Hz, 0 without sound.
    int sampleRate() const;
    // plm_get_framerate: pictures per second, 0 without video.
    double frameRate() const;
    // plm_get_width, plm_get_height: the visible picture size, 0 without video.
    int width() const;
    int height() const;

    // plm_set_audio_lead_time: sound is handed out this far ahead of the clock (seconds, >= 0).
    void setAudioLeadTime(double seconds);
    double audioLeadTime() const;

    // The clock: seconds since the start or the last rewind.
    double time() const;

    // plm_decode: hands out every picture whose time lies below clock + seconds and every sound
    // block whose time lies below clock + seconds + the lead time, then advances the clock.
    // When everything is handed out: with looping the movie rewinds (clock 0), else the end is
    // reported. Negative or not-a-number seconds count as 0. Does nothing once ended.
    void decode(double seconds);

    // plm_has_ended: the end was reached without looping.
    bool hasEnded() const;

    // plm_rewind: clock 0, decoding restarts at the first picture and sound block, and an end
    // already reported is cleared (so a finished movie can be played again).
    void rewind();

private:
    struct State;
    explicit VideoDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> _state;
};

} // namespace kmr::platform
