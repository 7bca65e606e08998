#include "platform/video.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

namespace kmr::platform {

namespace {

// The libraries' own log goes to stderr and would print a line per damaged packet of a broken
// movie; the decoder reports what matters through its results instead.
void quietCodecLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

struct VideoFormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct VideoIoCloser {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct VideoCodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct VideoFrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct VideoPacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct VideoResamplerFree {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

using PacketPtr = std::unique_ptr<AVPacket, VideoPacketFree>;

// The caller's bytes, read in place through the I/O context's callbacks.
struct MemoryReader {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
};

int readVideoMemory(void* opaque, std::uint8_t* buffer, int bufferSize) {
    auto* reader = static_cast<MemoryReader*>(opaque);
    if (bufferSize <= 0) return AVERROR(EINVAL);
    if (reader->position >= reader->size) return AVERROR_EOF;
    const std::size_t count = std::min(static_cast<std::size_t>(bufferSize), reader->size - reader->position);
    std::memcpy(buffer, reader->data + reader->position, count);
    reader->position += count;
    return static_cast<int>(count);
}

std::int64_t seekVideoMemory(void* opaque, std::int64_t offset, int whence) {
    auto* reader = static_cast<MemoryReader*>(opaque);
    const auto size = static_cast<std::int64_t>(reader->size);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return size;
    std::int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<std::int64_t>(reader->position);
    } else if (whence == SEEK_END) {
        base = size;
    } else if (whence != SEEK_SET) {
        return AVERROR(EINVAL);
    }
    // Both lie within [0, size], so only an offset outside [-size, size] can overflow.
    if (offset < -size || offset > size) return AVERROR(EINVAL);
    const std::int64_t target = base + offset;
    if (target < 0 || target > size) return AVERROR(EINVAL);
    reader->position = static_cast<std::size_t>(target);
    return target;
}

// No demuxer of ours opens a second file, and none may: a movie reaches nothing but its bytes.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

void setVideoError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

std::string codecErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

constexpr const char* kPlayableMovies =
    "movies play from MPEG-1 video with MP2 sound in an MPEG program stream (.mpg)";

bool bytesAt(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
    return at <= bytes.size() && bytes.size() - at >= text.size() &&
           std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// Where `text` first occurs in the first `limit` bytes; npos when it does not.
std::size_t findBytes(std::span<const std::uint8_t> bytes, std::string_view text, std::size_t limit) {
    const std::size_t end = std::min(bytes.size(), limit);
    if (text.empty() || end < text.size()) return std::string_view::npos;
    const std::string_view haystack(reinterpret_cast<const char*>(bytes.data()), end);
    return haystack.find(text);
}

// The coding an MPEG-4 elementary stream descriptor ("esds" box) names by its object type: the
// fourcc "mp4v" stands for MPEG-1, MPEG-2 and MPEG-4 Part 2 video alike. Empty when the box
// cannot be read.
std::string esdsVideoCoding(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t limit) {
    const std::size_t found = findBytes(bytes.subspan(std::min(from, bytes.size())), "esds", limit);
    if (found == std::string_view::npos) return {};
    std::size_t at = from + found + 8;  // past the box type, its version and flags
    // A descriptor: its tag, then its length in up to four bytes of seven bits each.
    const auto descriptor = [&](std::uint8_t tag) {
        if (at >= bytes.size() || bytes[at] != tag) return false;
        ++at;
        for (int i = 0; i < 4 && at < bytes.size(); ++i) {
            if ((bytes[at++] & 0x80) == 0) return true;
        }
        return false;
    };
    if (!descriptor(0x03) || at + 3 > bytes.size()) return {};
    const std::uint8_t flags = bytes[at + 2];
    at += 3;  // the stream id and its flags
    if (flags & 0x80) at += 2;                                      // a stream it depends on
    if ((flags & 0x40) && at < bytes.size()) at += 1 + bytes[at];  // a URL
    if (flags & 0x20) at += 2;                                      // a clock reference stream
    if (!descriptor(0x04) || at >= bytes.size()) return {};
    const std::uint8_t objectType = bytes[at];
    if (objectType == 0x6A) return "MPEG-1";
    if (objectType >= 0x60 && objectType <= 0x65) return "MPEG-2";
    if (objectType == 0x20) return "MPEG-4 Part 2";
    if (objectType == 0x6C) return "Motion JPEG";
    return {};
}

// The video coding of an MP4 or QuickTime file, from the first sample description ("stsd") that
// names one; empty when none is found. The description may sit after the pictures, so the whole
// file is searched, and a match inside picture data is ignored unless it names a known coding.
std::string mp4VideoCoding(std::span<const std::uint8_t> bytes) {
    static const struct {
        const char* fourcc;
        const char* name;
    } codings[] = {{"avc1", "H.264"}, {"avc3", "H.264"}, {"hvc1", "H.265"}, {"hev1", "H.265"}, {"vp09", "VP9"},
                   {"av01", "AV1"},   {"mp4v", "MPEG-4 Part 2"}, {"jpeg", "Motion JPEG"}, {"mp2v", "MPEG-2"}};
    std::size_t from = 0;
    while (from < bytes.size()) {
        const std::size_t found = findBytes(bytes.subspan(from), "stsd", bytes.size());
        if (found == std::string_view::npos) return {};
        // "stsd", version and flags, entry count, then the first entry's size and its coding.
        const std::size_t coding = from + found + 16;
        for (const auto& known : codings) {
            if (!bytesAt(bytes, coding, known.fourcc)) continue;
            if (std::string_view(known.fourcc) == "mp4v") {
                // The descriptor lies within the sample description, after the picture's fields.
                if (std::string named = esdsVideoCoding(bytes, coding, 512); !named.empty()) return named;
            }
            return known.name;
        }
        from += found + 4;
    }
    return {};
}

// The video coding a Matroska or WebM file names in its track list; empty when none is found.
std::string matroskaVideoCoding(std::span<const std::uint8_t> bytes) {
    static const struct {
        const char* codecId;
        const char* name;
    } codings[] = {{"V_VP8", "VP8"}, {"V_VP9", "VP9"}, {"V_AV1", "AV1"}, {"V_MPEG4/ISO/AVC", "H.264"},
                   {"V_MPEGH/ISO/HEVC", "H.265"}, {"V_THEORA", "Theora"}, {"V_MPEG2", "MPEG-2"},
                   {"V_MPEG1", "MPEG-1"}};
    // The track list comes before the first cluster of pictures.
    constexpr std::size_t kHeaderBytes = 1 << 16;
    for (const auto& known : codings) {
        if (findBytes(bytes, known.codecId, kHeaderBytes) != std::string_view::npos) return known.name;
    }
    return {};
}

// True when the first video sequence header of an MPEG stream is followed by a sequence
// extension, which only MPEG-2 video has.
bool hasMpeg2Video(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kSearched = 1 << 20;
    const std::size_t sequence = findBytes(bytes, std::string_view("\x00\x00\x01\xb3", 4), kSearched);
    if (sequence == std::string_view::npos) return false;
    // The extension follows the sequence header (12 bytes, and up to 128 of quantiser matrices)
    // before any other start code.
    for (std::size_t at = sequence + 4; at + 4 < bytes.size() && at < sequence + 12 + 128 + 4; ++at) {
        if (bytes[at] != 0 || bytes[at + 1] != 0 || bytes[at + 2] != 1) continue;
        return bytes[at + 3] == 0xb5 && (bytes[at + 4] >> 4) == 1;
    }
    return false;
}

// What kind of movie the bytes hold when it is plainly not one that plays, for the refusal:
// empty when they may be an MPEG-1 program stream (its demuxer then decides).
std::string foreignMovieKind(std::span<const std::uint8_t> bytes) {
    const auto with = [](std::string container, const std::string& coding) {
        return coding.empty() ? container : container + " with " + coding + " video";
    };
    if (bytesAt(bytes, 4, "ftypqt")) return with("a QuickTime file", mp4VideoCoding(bytes));
    if (bytesAt(bytes, 4, "ftyp") || bytesAt(bytes, 4, "moov") || bytesAt(bytes, 4, "mdat")) {
        return with("an MP4 file", mp4VideoCoding(bytes));
    }
    if (bytesAt(bytes, 0, "\x1a\x45\xdf\xa3")) {
        const bool webm = findBytes(bytes, "webm", 64) != std::string_view::npos;
        return with(webm ? "a WebM file" : "a Matroska file", matroskaVideoCoding(bytes));
    }
    if (bytesAt(bytes, 0, "OggS")) {
        return findBytes(bytes, "\x80theora", 4096) != std::string_view::npos ? "an Ogg file with Theora video"
                                                                              : "an Ogg file";
    }
    if (bytesAt(bytes, 0, "RIFF") && bytesAt(bytes, 8, "AVI ")) return "an AVI file";
    if (bytesAt(bytes, 0, "FLV")) return "a Flash video (FLV) file";
    if (bytesAt(bytes, 0, "\x30\x26\xb2\x75\x8e\x66\xcf\x11")) return "a Windows Media (ASF) file";
    if (bytes.size() >= 376 && bytes[0] == 0x47 && bytes[188] == 0x47 && bytes[376] == 0x47) {
        return with("an MPEG transport stream", hasMpeg2Video(bytes) ? "MPEG-2" : "");
    }
    if (hasMpeg2Video(bytes)) {
        return bytesAt(bytes, 0, std::string_view("\x00\x00\x01\xba", 4)) ? "an MPEG program stream with MPEG-2 video"
                                                                          : "MPEG-2 video";
    }
    // A video sequence header first: the pictures alone, as an encoder writes them to .m1v.
    if (bytesAt(bytes, 0, std::string_view("\x00\x00\x01\xb3", 4))) {
        return "a bare MPEG-1 video stream (.m1v), without the program stream that holds a film's pictures and sound";
    }
    return {};
}

// The layer (1, 2 or 3) of the first MPEG audio frame in a program stream's first audio packet;
// 0 when none is found. The demuxer takes every MPEG audio stream for the MP2 decoder's, which
// would play a layer III (MP3) stream as silence.
int programStreamSoundLayer(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kSearched = 4 << 20;
    const std::size_t end = std::min(bytes.size(), kSearched);
    for (std::size_t at = 0; at + 6 < end; ++at) {
        if (bytes[at] != 0 || bytes[at + 1] != 0 || bytes[at + 2] != 1 || (bytes[at + 3] & 0xE0) != 0xC0) continue;
        const std::size_t length = std::size_t{bytes[at + 4]} << 8 | bytes[at + 5];
        const std::size_t packetEnd = std::min(end, at + 6 + length);
        std::size_t payload = at + 6;
        if (payload < packetEnd && (bytes[payload] & 0xC0) == 0x80) {
            // An MPEG-2 packet header: its length is its third byte.
            if (payload + 2 >= packetEnd) return 0;
            payload += 3 + bytes[payload + 2];
        } else {
            // An MPEG-1 packet header: stuffing, a buffer size, then the time stamps.
            while (payload < packetEnd && bytes[payload] == 0xFF) ++payload;
            if (payload < packetEnd && (bytes[payload] & 0xC0) == 0x40) payload += 2;
            if (payload < packetEnd) {
                const std::uint8_t marker = bytes[payload] & 0xF0;
                payload += marker == 0x20 ? 5 : marker == 0x30 ? 10 : 1;
            }
        }
        for (std::size_t frame = payload; frame + 2 < packetEnd; ++frame) {
            const std::uint8_t b1 = bytes[frame + 1];
            const std::uint8_t b2 = bytes[frame + 2];
            const int layerBits = (b1 >> 1) & 3;
            if (bytes[frame] != 0xFF || (b1 & 0xE0) != 0xE0 || layerBits == 0 || ((b1 >> 3) & 3) == 1 ||
                (b2 >> 4) == 15 || ((b2 >> 2) & 3) == 3) {
                continue;
            }
            return 4 - layerBits;
        }
        return 0;
    }
    return 0;
}

// Compressed packets waiting for their stream's decoder, bounded (see kMaxQueuedVideoPackets).
class PacketQueue {
public:
    bool full() const { return _packets.size() >= kMaxQueuedVideoPackets || _bytes >= kMaxQueuedVideoPacketBytes; }
    bool empty() const { return _packets.empty(); }
    void push(PacketPtr packet) {
        _bytes += static_cast<std::size_t>(std::max(packet->size, 0));
        _packets.push_back(std::move(packet));
    }
    PacketPtr pop() {
        PacketPtr packet = std::move(_packets.front());
        _packets.pop_front();
        _bytes -= static_cast<std::size_t>(std::max(packet->size, 0));
        return packet;
    }
    void clear() {
        _packets.clear();
        _bytes = 0;
    }

private:
    std::deque<PacketPtr> _packets;
    std::size_t _bytes = 0;
};

// One elementary stream and its decoder.
struct StreamDecoder {
    int index = -1; // in the format context; -1: the movie has no such stream
    int count = 0;  // streams of this kind found
    std::unique_ptr<AVCodecContext, VideoCodecCloser> codec;
    PacketQueue queue;
    bool enabled = true;
    bool flushSent = false; // the end of input was signalled to the decoder
    bool drained = false;   // the decoder gave its last frame

    bool present() const { return index >= 0; }
    void restart() {
        queue.clear();
        flushSent = false;
        drained = false;
        if (codec) avcodec_flush_buffers(codec.get());
    }
};

constexpr int kVideoIoBufferSize = 32 * 1024;
// The frame rates and sample rates a stream may claim; others are refused at open.
constexpr double kMinVideoFrameRate = 1.0;
constexpr double kMaxVideoFrameRate = 120.0;
constexpr int kMinSoundRate = 8000;
constexpr int kMaxSoundRate = 192000;
constexpr double kMaxAudioLeadTime = 60.0;

} // namespace

struct VideoDecoder::State {
    MemoryReader reader;
    // Declared before the format context, so destroyed after it.
    std::unique_ptr<AVIOContext, VideoIoCloser> io;
    std::unique_ptr<AVFormatContext, VideoFormatCloser> format;
    StreamDecoder video;
    StreamDecoder audio;
    std::unique_ptr<SwrContext, VideoResamplerFree> resampler;
    std::unique_ptr<AVFrame, VideoFrameFree> frame;       // scratch for decoded frames
    std::unique_ptr<AVFrame, VideoFrameFree> nextPicture; // decoded, not yet due
    PacketPtr packet;

    PictureCallback onPicture;
    SoundCallback onSound;
    bool loop = false;
    double leadTime = 0.0;
    double clock = 0.0;
    bool ended = false;
    bool inputDone = false;
    bool inDecode = false;

    int width = 0;
    int height = 0;
    double frameRate = 0.0;
    int sampleRate = 0;
    int soundChannels = 0;
    AVSampleFormat soundFormat = AV_SAMPLE_FMT_NONE;

    bool hasNextPicture = false;
    std::int64_t picturesHandedOut = 0;
    std::vector<std::uint8_t> planes[3]; // packed Y, Cb, Cr of the last picture handed out

    // Converted sound (interleaved stereo) not yet handed out, from soundRead on.
    std::vector<float> sound;
    std::size_t soundRead = 0;
    std::int64_t soundFramesHandedOut = 0;
    std::vector<float> converted;

    bool openStreams(const VideoDecoderOptions& options, std::string* error);
    bool pull(StreamDecoder& want, StreamDecoder& other);
    bool peekPicture();
    bool peekSoundBlock();
    void handOutPicture();
    void handOutSoundBlock();
    void convertSound();
    void restart();

    std::size_t soundFramesReady() const { return (sound.size() - soundRead) / 2; }
    bool videoActive() const { return video.present() && video.enabled; }
    bool audioActive() const { return audio.present() && audio.enabled; }
};

bool VideoDecoder::State::openStreams(const VideoDecoderOptions& options, std::string* error) {
    AVFormatContext* context = format.get();
    const AVCodec* videoCodec = avcodec_find_decoder(AV_CODEC_ID_MPEG1VIDEO);
    const AVCodec* audioCodec = avcodec_find_decoder(AV_CODEC_ID_MP2);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream* stream = context->streams[i];
        const AVCodecParameters* params = stream->codecpar;
        StreamDecoder* side = nullptr;
        if (params->codec_type == AVMEDIA_TYPE_VIDEO && params->codec_id == AV_CODEC_ID_MPEG1VIDEO) {
            side = &video;
        } else if (params->codec_type == AVMEDIA_TYPE_AUDIO && params->codec_id == AV_CODEC_ID_MP2) {
            side = &audio;
        }
        if (side && side->count++ == 0) {
            side->index = static_cast<int>(i);
        } else {
            // Nothing else is decoded, so the demuxer may drop it at once.
            stream->discard = AVDISCARD_ALL;
        }
    }
    if (!video.present() && !audio.present()) {
        // Name what the demuxer did find, from its table of coding names.
        std::string found;
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVCodecParameters* params = context->streams[i]->codecpar;
            if (params->codec_type != AVMEDIA_TYPE_VIDEO && params->codec_type != AVMEDIA_TYPE_AUDIO) continue;
            found += std::string(found.empty() ? "" : ", ") + avcodec_get_name(params->codec_id) +
                     (params->codec_type == AVMEDIA_TYPE_VIDEO ? " video" : " sound");
        }
        setVideoError(error, "no MPEG-1 video or MP2 sound stream found" +
                                 (found.empty() ? std::string() : " (it holds " + found + ")") + "; " +
                                 kPlayableMovies);
        return false;
    }

    if (video.present()) {
        const AVStream* stream = context->streams[video.index];
        width = stream->codecpar->width;
        height = stream->codecpar->height;
        if (width <= 0 || height <= 0) {
            setVideoError(error, "the video stream has no picture size");
            return false;
        }
        if (width > options.maxPictureSide || height > options.maxPictureSide) {
            setVideoError(error, "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                                     " pixels; the largest side allowed is " + std::to_string(options.maxPictureSide));
            return false;
        }
        AVRational rate = stream->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = stream->avg_frame_rate;
        frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
        if (!(frameRate >= kMinVideoFrameRate && frameRate <= kMaxVideoFrameRate)) {
            setVideoError(error, "the video stream has no valid frame rate");
            return false;
        }
        if (!videoCodec) {
            setVideoError(error, "no MPEG-1 video decoder is installed");
            return false;
        }
        video.codec.reset(avcodec_alloc_context3(videoCodec));
        if (!video.codec || avcodec_parameters_to_context(video.codec.get(), stream->codecpar) < 0) {
            setVideoError(error, "cannot set up the video decoder");
            return false;
        }
        video.codec->thread_count = 1;
        // The decoder itself refuses a later sequence header that claims a larger picture.
        video.codec->max_pixels = static_cast<std::int64_t>(options.maxPictureSide) * options.maxPictureSide;
        if (const int code = avcodec_open2(video.codec.get(), videoCodec, nullptr); code < 0) {
            setVideoError(error, "cannot open the video decoder: " + codecErrorText(code));
            return false;
        }
    }

    if (audio.present()) {
        const AVStream* stream = context->streams[audio.index];
        sampleRate = stream->codecpar->sample_rate;
        soundChannels = stream->codecpar->ch_layout.nb_channels;
        if (sampleRate < kMinSoundRate || sampleRate > kMaxSoundRate || soundChannels < 1 || soundChannels > 2) {
            setVideoError(error, "the sound stream has no valid sample rate or channel count");
            return false;
        }
        if (!audioCodec) {
            setVideoError(error, "no MP2 decoder is installed");
            return false;
        }
        audio.codec.reset(avcodec_alloc_context3(audioCodec));
        if (!audio.codec || avcodec_parameters_to_context(audio.codec.get(), stream->codecpar) < 0) {
            setVideoError(error, "cannot set up the sound decoder");
            return false;
        }
        audio.codec->thread_count = 1;
        if (const int code = avcodec_open2(audio.codec.get(), audioCodec, nullptr); code < 0) {
            setVideoError(error, "cannot open the sound decoder: " + codecErrorText(code));
            return false;
        }
        soundFormat = audio.codec->sample_fmt;
        // Mono stays mono here and is copied to both channels when blocks are made: a mixing
        // matrix would lower it by 3 dB on each side.
        AVChannelLayout inLayout{};
        AVChannelLayout outLayout{};
        av_channel_layout_default(&inLayout, soundChannels);
        av_channel_layout_default(&outLayout, soundChannels);
        SwrContext* swr = nullptr;
        const int code = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, sampleRate, &inLayout, soundFormat,
                                             sampleRate, 0, nullptr);
        resampler.reset(swr);
        if (code < 0 || !resampler || swr_init(resampler.get()) < 0) {
            setVideoError(error, "cannot set up the sound conversion");
            return false;
        }
    }
    return true;
}

// Brings the next decoded frame of `want` into `frame`. False when it has none now: its decoder
// is drained, or the other stream's queue is full and must be drained by the clock first.
bool VideoDecoder::State::pull(StreamDecoder& want, StreamDecoder& other) {
    AVCodecContext* codec = want.codec.get();
    while (!want.drained) {
        const int received = avcodec_receive_frame(codec, frame.get());
        if (received == 0) return true;
        if (received != AVERROR(EAGAIN)) {
            // The end after draining, or a decoder that cannot go on: either way this stream
            // has nothing more to give until a rewind.
            want.drained = true;
            return false;
        }
        if (!want.queue.empty()) {
            PacketPtr queued = want.queue.pop();
            // A damaged packet is skipped; the decoder resynchronises on the next one.
            (void)avcodec_send_packet(codec, queued.get());
            continue;
        }
        if (inputDone) {
            if (want.flushSent) {
                want.drained = true;
                return false;
            }
            want.flushSent = true;
            (void)avcodec_send_packet(codec, nullptr);
            continue;
        }
        const bool keepOther = other.present() && other.enabled && !other.flushSent;
        if (keepOther && other.queue.full()) return false;
        if (av_read_frame(format.get(), packet.get()) < 0) {
            inputDone = true;
            continue;
        }
        if (packet->stream_index == want.index) {
            (void)avcodec_send_packet(codec, packet.get());
            av_packet_unref(packet.get());
        } else if (keepOther && packet->stream_index == other.index) {
            PacketPtr moved(av_packet_alloc());
            if (moved) {
                av_packet_move_ref(moved.get(), packet.get());
                other.queue.push(std::move(moved));
            }
            av_packet_unref(packet.get());
        } else {
            av_packet_unref(packet.get());
        }
    }
    return false;
}

bool VideoDecoder::State::peekPicture() {
    while (!hasNextPicture) {
        if (!pull(video, audio)) return false;
        const bool usable = frame->width == width && frame->height == height &&
                            (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P) &&
                            frame->data[0] && frame->data[1] && frame->data[2];
        if (usable) {
            av_frame_unref(nextPicture.get());
            av_frame_move_ref(nextPicture.get(), frame.get());
            hasNextPicture = true;
        } else {
            // A picture of another size than the one announced at open cannot be shown in its
            // place; it is dropped.
            av_frame_unref(frame.get());
        }
    }
    return true;
}

void VideoDecoder::State::handOutPicture() {
    const double time = static_cast<double>(picturesHandedOut) / frameRate;
    ++picturesHandedOut;
    hasNextPicture = false;
    if (!onPicture) {
        av_frame_unref(nextPicture.get());
        return;
    }
    VideoPicture picture;
    picture.time = time;
    picture.width = width;
    picture.height = height;
    VideoPlane* targets[3] = {&picture.y, &picture.cb, &picture.cr};
    for (int p = 0; p < 3; ++p) {
        const int planeWidth = p == 0 ? width : (width + 1) / 2;
        const int planeHeight = p == 0 ? height : (height + 1) / 2;
        auto& packed = planes[p];
        packed.resize(static_cast<std::size_t>(planeWidth) * static_cast<std::size_t>(planeHeight));
        const std::uint8_t* source = nextPicture->data[p];
        const int stride = nextPicture->linesize[p];
        for (int row = 0; row < planeHeight; ++row) {
            std::memcpy(packed.data() + static_cast<std::size_t>(row) * planeWidth,
                        source + static_cast<std::ptrdiff_t>(row) * stride, static_cast<std::size_t>(planeWidth));
        }
        *targets[p] = VideoPlane{planeWidth, planeHeight, packed.data()};
    }
    av_frame_unref(nextPicture.get());
    onPicture(picture);
}

// Converts the frame just pulled from the sound decoder and appends it as interleaved stereo.
void VideoDecoder::State::convertSound() {
    const bool matches = frame->format == soundFormat && frame->sample_rate == sampleRate &&
                         frame->ch_layout.nb_channels == soundChannels && frame->nb_samples > 0;
    if (!matches) {
        // A frame that changed rate or channels mid-stream does not fit the opened output.
        av_frame_unref(frame.get());
        return;
    }
    const int capacity = swr_get_out_samples(resampler.get(), frame->nb_samples);
    if (capacity <= 0) {
        av_frame_unref(frame.get());
        return;
    }
    converted.resize(static_cast<std::size_t>(capacity) * soundChannels);
    auto* out = reinterpret_cast<std::uint8_t*>(converted.data());
    const int got = swr_convert(resampler.get(), &out, capacity, const_cast<const std::uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    av_frame_unref(frame.get());
    if (got <= 0) return;
    // Handed-out samples are dropped before the store grows, so it holds about one block.
    if (soundRead > 0) {
        sound.erase(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(soundRead));
        soundRead = 0;
    }
    const auto frames = static_cast<std::size_t>(got);
    if (soundChannels == 2) {
        sound.insert(sound.end(), converted.begin(), converted.begin() + static_cast<std::ptrdiff_t>(frames * 2));
    } else {
        for (std::size_t i = 0; i < frames; ++i) {
            sound.push_back(converted[i]);
            sound.push_back(converted[i]);
        }
    }
}

bool VideoDecoder::State::peekSoundBlock() {
    while (soundFramesReady() < static_cast<std::size_t>(kSoundBlockFrames)) {
        if (!pull(audio, video)) return audio.drained && soundFramesReady() > 0;
        convertSound();
    }
    return true;
}

void VideoDecoder::State::handOutSoundBlock() {
    const int count = static_cast<int>(std::min(soundFramesReady(), static_cast<std::size_t>(kSoundBlockFrames)));
    SoundBlock block;
    block.time = static_cast<double>(soundFramesHandedOut) / sampleRate;
    block.count = count;
    block.interleaved = sound.data() + soundRead;
    soundRead += static_cast<std::size_t>(count) * 2;
    soundFramesHandedOut += count;
    if (onSound) onSound(block);
}

void VideoDecoder::State::restart() {
    clock = 0.0;
    ended = false;
    inputDone = false;
    hasNextPicture = false;
    picturesHandedOut = 0;
    soundFramesHandedOut = 0;
    sound.clear();
    soundRead = 0;
    av_frame_unref(nextPicture.get());
    av_frame_unref(frame.get());
    video.restart();
    audio.restart();
    if (resampler) {
        swr_close(resampler.get());
        (void)swr_init(resampler.get());
    }
    // A program stream has no header to skip: its first byte is where decoding starts.
    if (av_seek_frame(format.get(), -1, 0, AVSEEK_FLAG_BYTE) < 0) {
        // Cannot start over: the movie stays at its end.
        inputDone = true;
        video.drained = true;
        audio.drained = true;
        ended = !loop;
    }
}

std::optional<VideoDecoder> VideoDecoder::createWithMemory(std::span<const std::uint8_t> bytes, std::string* error,
                                                           const VideoDecoderOptions& options) {
    quietCodecLog();
    if (bytes.empty()) {
        setVideoError(error, "the movie is empty");
        return std::nullopt;
    }
    // A film of another kind is named before any demuxer reads it: only the program stream
    // demuxer ever runs, and it would report something beside the point (no picture size).
    if (const std::string kind = foreignMovieKind(bytes); !kind.empty()) {
        setVideoError(error, "it is " + kind + "; " + kPlayableMovies);
        return std::nullopt;
    }
    if (const int layer = programStreamSoundLayer(bytes); layer == 1 || layer == 3) {
        setVideoError(error, layer == 3 ? std::string("its sound is MP3 (MPEG audio layer III), which films do not play; ") +
                                              kPlayableMovies
                                        : std::string("its sound is MPEG audio layer I, which films do not play; ") +
                                              kPlayableMovies);
        return std::nullopt;
    }
    auto state = std::make_unique<State>();
    state->reader = MemoryReader{bytes.data(), bytes.size(), 0};

    auto* ioBuffer = static_cast<std::uint8_t*>(av_malloc(kVideoIoBufferSize));
    if (!ioBuffer) {
        setVideoError(error, "out of memory");
        return std::nullopt;
    }
    state->io.reset(avio_alloc_context(ioBuffer, kVideoIoBufferSize, 0, &state->reader, readVideoMemory, nullptr,
                                       seekVideoMemory));
    if (!state->io) {
        av_free(ioBuffer);
        setVideoError(error, "out of memory");
        return std::nullopt;
    }

    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        setVideoError(error, "out of memory");
        return std::nullopt;
    }
    context->pb = state->io.get();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->io_open = refuseNestedOpen;
    // The demuxer calls every video stream MPEG-2 until its parser has seen enough of it, and
    // probing would open that decoder (which the list below refuses, so a one-picture movie came
    // out without a size). Named ids make every stream of a kind go to our one decoder for it.
    context->video_codec_id = AV_CODEC_ID_MPEG1VIDEO;
    context->audio_codec_id = AV_CODEC_ID_MP2;
    AVDictionary* formatOptions = nullptr;
    av_dict_set(&formatOptions, "format_whitelist", "mpeg", 0);
    av_dict_set(&formatOptions, "codec_whitelist", "mpeg1video,mp2", 0);
    // The format is named, never guessed from the bytes: only the program stream demuxer runs.
    const int opened = avformat_open_input(&context, "", av_find_input_format("mpeg"), &formatOptions);
    av_dict_free(&formatOptions);
    if (opened < 0) {
        // avformat_open_input has freed the context.
        setVideoError(error, "not an MPEG program stream: " + codecErrorText(opened));
        return std::nullopt;
    }
    state->format.reset(context);
    if (const int code = avformat_find_stream_info(context, nullptr); code < 0) {
        setVideoError(error, "cannot read the movie's streams: " + codecErrorText(code));
        return std::nullopt;
    }
    if (!state->openStreams(options, error)) return std::nullopt;

    state->frame.reset(av_frame_alloc());
    state->nextPicture.reset(av_frame_alloc());
    state->packet.reset(av_packet_alloc());
    if (!state->frame || !state->nextPicture || !state->packet) {
        setVideoError(error, "out of memory");
        return std::nullopt;
    }
    // Stream probing read ahead and opened decoders of its own: start decoding from the first
    // byte with our decoders.
    state->restart();
    if (state->ended) {
        setVideoError(error, "cannot return to the start of the movie");
        return std::nullopt;
    }
    return VideoDecoder(std::move(state));
}

VideoDecoder::VideoDecoder(std::unique_ptr<State> state) : _state(std::move(state)) {}
VideoDecoder::VideoDecoder(VideoDecoder&&) noexcept = default;
VideoDecoder& VideoDecoder::operator=(VideoDecoder&&) noexcept = default;
VideoDecoder::~VideoDecoder() = default;

void VideoDecoder::setPictureCallback(PictureCallback callback) {
    if (_state) _state->onPicture = std::move(callback);
}
void VideoDecoder::setSoundCallback(SoundCallback callback) {
    if (_state) _state->onSound = std::move(callback);
}

void VideoDecoder::setLoop(bool loop) {
    if (_state) _state->loop = loop;
}
bool VideoDecoder::loop() const { return _state && _state->loop; }

void VideoDecoder::setVideoEnabled(bool enabled) {
    if (_state) _state->video.enabled = enabled;
}
bool VideoDecoder::videoEnabled() const { return _state && _state->video.enabled; }
void VideoDecoder::setAudioEnabled(bool enabled) {
    if (_state) _state->audio.enabled = enabled;
}
bool VideoDecoder::audioEnabled() const { return _state && _state->audio.enabled; }

int VideoDecoder::videoStreamCount() const { return _state ? _state->video.count : 0; }
int VideoDecoder::audioStreamCount() const { return _state ? _state->audio.count : 0; }
int VideoDecoder::sampleRate() const { return _state ? _state->sampleRate : 0; }
double VideoDecoder::frameRate() const { return _state ? _state->frameRate : 0.0; }
int VideoDecoder::width() const { return _state ? _state->width : 0; }
int VideoDecoder::height() const { return _state ? _state->height : 0; }

void VideoDecoder::setAudioLeadTime(double seconds) {
    if (!_state) return;
    _state->leadTime = seconds >= 0.0 ? std::min(seconds, kMaxAudioLeadTime) : 0.0;
}
double VideoDecoder::audioLeadTime() const { return _state ? _state->leadTime : 0.0; }
double VideoDecoder::time() const { return _state ? _state->clock : 0.0; }
bool VideoDecoder::hasEnded() const { return _state && _state->ended; }

void VideoDecoder::decode(double seconds) {
    // A callback that decodes or rewinds would pull the frames out from under the caller.
    if (!_state || _state->ended || _state->inDecode) return;
    State& s = *_state;
    if (!std::isfinite(seconds) || seconds < 0.0) seconds = 0.0;
    s.inDecode = true;
    const double target = s.clock + seconds;
    // Pictures and sound blocks alternate, each in its own order, as they fall due.
    for (bool progress = true; progress;) {
        progress = false;
        if (s.videoActive() && s.peekPicture() &&
            static_cast<double>(s.picturesHandedOut) / s.frameRate < target) {
            s.handOutPicture();
            progress = true;
        }
        if (s.audioActive() && s.peekSoundBlock() &&
            static_cast<double>(s.soundFramesHandedOut) / s.sampleRate < target + s.leadTime) {
            s.handOutSoundBlock();
            progress = true;
        }
    }
    s.clock = target;
    const bool videoDone = !s.videoActive() || (s.video.drained && !s.hasNextPicture);
    const bool audioDone = !s.audioActive() || (s.audio.drained && s.soundFramesReady() == 0);
    if (videoDone && audioDone) {
        if (s.loop) {
            s.restart();
        } else {
            s.ended = true;
        }
    }
    s.inDecode = false;
}

void VideoDecoder::rewind() {
    if (!_state || _state->inDecode) return;
    _state->restart();
}

} // namespace kmr::platform
