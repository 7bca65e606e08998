/*
 * Makes a short movie in memory: synthetic pictures and a sine tone are encoded with libavcodec
 * and muxed with libavformat into a byte vector. encodeTestClip checks the settings, opens the
 * muxer over a growing buffer, opens the encoders and adds their streams, and only then writes the
 * header. Its loop passes whichever is due first, picture or sound frame, to writeClipPackets,
 * which drains the encoder into the muxer; a null frame for each encoder flushes the rest before
 * the trailer. Pictures and studioYCbCrFromRgb share one colour formula, so expected and encoded
 * samples agree. Failures leave through failClip with an empty vector, and the owning wrappers
 * free what was opened.
 */
#include "platform/videotestclip.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

namespace kmr::platform {

namespace {

// The FFmpeg free functions take the address of a pointer and null it; here that is the deleter's
// own parameter, which is enough because unique_ptr drops its copy anyway.
struct ClipCodecFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ClipFrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ClipPacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
// The output context and its in-memory file, released together.
struct ClipMuxer {
    AVFormatContext* context = nullptr;
    ClipMuxer() = default;
    // Not copyable: two owners would free the same context.
    ClipMuxer(const ClipMuxer&) = delete;
    ClipMuxer& operator=(const ClipMuxer&) = delete;
    ~ClipMuxer() {
        if (!context) return;
        // avformat_free_context does not close pb, so the memory file goes first. Closing it hands
        // over its buffer, which must then be released with av_free. After a finished clip pb is
        // null and only the context is left to free.
        if (context->pb) {
            std::uint8_t* bytes = nullptr;
            avio_close_dyn_buf(context->pb, &bytes);
            av_free(bytes);
        }
        avformat_free_context(context);
    }
};

using ClipCodec = std::unique_ptr<AVCodecContext, ClipCodecFree>;

std::uint8_t clampSample(double value) {
    // Rounds to the nearest step before clamping; the long bounds match what lround returns, since
    // std::clamp needs one type.
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Takes components from 0 to 255, fractions included, so averaged colours lose nothing before the
// final rounding. White gives 16 + 219 = 235 with both chroma samples at 128; pure red gives 81,
// 90, 240.
YCbCr studioFromRgbValues(double r, double g, double b) {
    return YCbCr{clampSample(16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0),
                 clampSample(128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0),
                 clampSample(128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0)};
}

// RGB rows (top first) to the three planes of a 4:2:0 frame; chroma from the mean of each 2 x 2.
void fillClipPicture(AVFrame* frame, const std::vector<std::uint8_t>& rgb, int width, int height) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The cast comes before the multiplication, so the index is computed in size_t. The
            // RGB rows are packed, while the frame's rows are linesize apart, which may be more
            // than the width.
            const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            frame->data[0][y * frame->linesize[0] + x] = static_cast<std::uint8_t>(studioFromRgbValues(p[0], p[1], p[2]).y);
        }
    }
    // Chroma planes are rounded up: 72 x 40 has 36 x 20 chroma samples, and a width of 5 has 3.
    for (int cy = 0; cy < (height + 1) / 2; ++cy) {
        for (int cx = 0; cx < (width + 1) / 2; ++cx) {
            double sum[3] = {0, 0, 0};
            int n = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    // At an odd edge the last column or row is counted twice instead of reading
                    // past the picture: with width 5, cx = 2 takes x = 4 and 4 again.
                    const int x = std::min(cx * 2 + dx, width - 1);
                    const int y = std::min(cy * 2 + dy, height - 1);
                    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
                    for (int c = 0; c < 3; ++c) sum[c] += p[c];
                    ++n;
                }
            }
            const YCbCr value = studioFromRgbValues(sum[0] / n, sum[1] / n, sum[2] / n);
            frame->data[1][cy * frame->linesize[1] + cx] = static_cast<std::uint8_t>(value.cb);
            frame->data[2][cy * frame->linesize[2] + cx] = static_cast<std::uint8_t>(value.cr);
        }
    }
}

// Feeds one frame to the encoder and writes every packet that is ready. One frame may yield no
// packet or several, since B pictures hold others back. A null frame starts the final flush, after
// which the encoder takes no more frames.
bool writeClipPackets(AVFormatContext* muxer, AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    if (avcodec_send_frame(codec, frame) < 0) return false;
    std::unique_ptr<AVPacket, ClipPacketFree> packet(av_packet_alloc());
    if (!packet) return false;
    for (;;) {
        const int code = avcodec_receive_packet(codec, packet.get());
        // Both codes are the normal way out: EAGAIN means the encoder wants another frame, EOF
        // that the flush is complete.
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
        if (code < 0) return false;
        // The muxer may have replaced the stream's time base when the header was written, so
        // stamps are converted from the encoder's: picture 5 at 1/25 becomes 18000 at 1/90000.
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // This call takes over the packet's data and leaves the packet blank, so the same one can
        // be filled again on the next turn.
        if (av_interleaved_write_frame(muxer, packet.get()) < 0) return false;
    }
}

// Returns the empty vector that stands for failure, so a caller can report and leave in one
// statement.
std::vector<std::uint8_t> failClip(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return {};
}

} // namespace

YCbCr studioYCbCrFromRgb(std::uint32_t rgb) {
    // Bits above the lowest 24 are ignored.
    return studioFromRgbValues((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

std::vector<std::uint8_t> encodeTestClip(const TestClipSpec& spec, std::string* error) {
    // The log level belongs to the whole process: FFmpeg stays quiet after this call too, until
    // someone sets the level again.
    av_log_set_level(AV_LOG_QUIET);
    const bool withVideo = spec.pictureCount > 0;
    const bool withSound = spec.channels > 0;
    if (!withVideo && !withSound) return failClip(error, "a clip needs pictures or sound");
    // Picture settings are checked only when there are pictures, so a sound-only clip may leave
    // them at any value. The frame rate must be at least 1 because it becomes a divisor below.
    if (withVideo && (spec.width < 1 || spec.height < 1 || spec.width > 4095 || spec.height > 4095 ||
                      spec.frameRate < 1 || spec.quantiser < 1 || spec.quantiser > 31)) {
        return failClip(error, "picture size, frame rate or quantiser out of range");
    }
    if (withSound && spec.channels > 2) return failClip(error, "at most two sound channels");

    ClipMuxer muxer;
    // The container is chosen by its short name alone; there is no file name because the output
    // stays in memory.
    if (avformat_alloc_output_context2(&muxer.context, nullptr, spec.container.c_str(), nullptr) < 0 ||
        !muxer.context) {
        return failClip(error, "no " + spec.container + " muxer");
    }
    // Containers such as mp4 keep the codec headers in the file header instead of in the packets.
    // Encoders must be told so before they are opened.
    const bool globalHeader = (muxer.context->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    // The MPEG encoders take a fixed quantiser; the others their own rate control.
    const bool mpegFamily = spec.videoEncoder.empty() || spec.videoEncoder.rfind("mpeg", 0) == 0;
    if (avio_open_dyn_buf(&muxer.context->pb) < 0) return failClip(error, "out of memory");

    ClipCodec video;
    ClipCodec sound;
    AVStream* videoStream = nullptr;
    AVStream* soundStream = nullptr;
    if (withVideo) {
        const AVCodec* encoder = spec.videoEncoder.empty() ? avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO)
                                                           : avcodec_find_encoder_by_name(spec.videoEncoder.c_str());
        if (!encoder) {
            return failClip(error, spec.videoEncoder.empty() ? "no MPEG-1 video encoder"
                                                             : "no " + spec.videoEncoder + " encoder");
        }
        video.reset(avcodec_alloc_context3(encoder));
        if (!video) return failClip(error, "out of memory");
        video->width = spec.width;
        video->height = spec.height;
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick per picture, so a picture's time stamp is simply its index.
        video->time_base = AVRational{1, spec.frameRate};
        video->framerate = AVRational{spec.frameRate, 1};
        video->gop_size = 12;
        video->max_b_frames = std::max(spec.maxBFrames, 0);
        video->thread_count = 1;
        if (mpegFamily) {
            // A fixed quantiser: flat colours come back within a step or two of what went in.
            video->flags |= AV_CODEC_FLAG_QSCALE;
            // The quality is given in lambda units, hence the factor on the 1 to 31 quantiser.
            video->global_quality = FF_QP2LAMBDA * spec.quantiser;
            // Chosen by rate and distortion, a macroblock that changes colour outright is coded
            // afresh: predicted from the last picture, its difference would not fit the levels.
            video->mb_decision = FF_MB_DECISION_RD;
        }
        if (globalHeader) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // One bit per pixel and picture, but at least 400000: 72 x 40 at 25 pictures comes to
        // 72000 and is raised, 320 x 240 gives 1920000. Computed in 64 bits because large pictures
        // would overflow an int.
        video->bit_rate = std::max<std::int64_t>(std::int64_t{spec.width} * spec.height * spec.frameRate, 400000);
        if (avcodec_open2(video.get(), encoder, nullptr) < 0) return failClip(error, "cannot open the video encoder");
        // The stream belongs to the muxer's context and is not freed here. Its parameters are
        // copied after the encoder is opened, because opening fills in some of them, such as the
        // global header.
        videoStream = avformat_new_stream(muxer.context, nullptr);
        if (!videoStream || avcodec_parameters_from_context(videoStream->codecpar, video.get()) < 0) {
            return failClip(error, "cannot add the video stream");
        }
        videoStream->time_base = video->time_base;
    }
    if (withSound) {
        const AVCodec* encoder = spec.soundEncoder.empty() ? avcodec_find_encoder(AV_CODEC_ID_MP2)
                                                           : avcodec_find_encoder_by_name(spec.soundEncoder.c_str());
        if (!encoder) return failClip(error, "no sound encoder " + (spec.soundEncoder.empty() ? "mp2" : spec.soundEncoder));
        sound.reset(avcodec_alloc_context3(encoder));
        if (!sound) return failClip(error, "out of memory");
        // 16-bit samples, interleaved where the encoder takes them so, else one plane a channel.
        sound->sample_fmt = AV_SAMPLE_FMT_S16P;
        // The list ends with AV_SAMPLE_FMT_NONE and may be absent, in which case planar samples
        // stay chosen. An encoder that takes neither 16-bit layout is refused when it is opened
        // below.
        for (const AVSampleFormat* format = encoder->sample_fmts; format && *format != AV_SAMPLE_FMT_NONE; ++format) {
            if (*format == AV_SAMPLE_FMT_S16) sound->sample_fmt = AV_SAMPLE_FMT_S16;
        }
        sound->sample_rate = spec.sampleRate;
        av_channel_layout_default(&sound->ch_layout, spec.channels);
        sound->bit_rate = spec.channels == 2 ? 192000 : 96000;
        // One tick per sample, so a sound frame's time stamp is the index of its first sample.
        sound->time_base = AVRational{1, spec.sampleRate};
        sound->thread_count = 1;
        if (globalHeader) sound->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(sound.get(), encoder, nullptr) < 0) return failClip(error, "cannot open the sound encoder");
        soundStream = avformat_new_stream(muxer.context, nullptr);
        if (!soundStream || avcodec_parameters_from_context(soundStream->codecpar, sound.get()) < 0) {
            return failClip(error, "cannot add the sound stream");
        }
        soundStream->time_base = sound->time_base;
    }
    // Both streams must have been added by now, and from here on their time bases are the muxer's
    // choice.
    if (avformat_write_header(muxer.context, nullptr) < 0) return failClip(error, "cannot write the clip's header");

    std::unique_ptr<AVFrame, ClipFrameFree> picture(av_frame_alloc());
    std::unique_ptr<AVFrame, ClipFrameFree> samples(av_frame_alloc());
    if (!picture || !samples) return failClip(error, "out of memory");
    if (withVideo) {
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = spec.width;
        picture->height = spec.height;
        if (av_frame_get_buffer(picture.get(), 0) < 0) return failClip(error, "out of memory");
    }
    // With the default settings, 10 pictures at 25 a second last 0.4 s, which makes 17640 samples
    // at 44100 Hz. A length of exactly 0 keeps the sound stream but gives it no samples.
    const double seconds = spec.soundSeconds >= 0.0 ? spec.soundSeconds
                           : withVideo              ? static_cast<double>(spec.pictureCount) / spec.frameRate
                                                    : 0.4;
    const auto totalSamples = withSound ? static_cast<std::int64_t>(std::llround(seconds * spec.sampleRate)) : 0;
    int frameSamples = 0;
    if (withSound) {
        // The frame size is known only once the encoder is open; for MP2 it is 1152 samples per
        // channel.
        frameSamples = sound->frame_size;
        samples->format = sound->sample_fmt;
        samples->sample_rate = spec.sampleRate;
        samples->nb_samples = frameSamples;
        if (av_channel_layout_copy(&samples->ch_layout, &sound->ch_layout) < 0 ||
            av_frame_get_buffer(samples.get(), 0) < 0) {
            return failClip(error, "out of memory");
        }
    }

    // One buffer serves all pictures, so whatever a paint function leaves untouched still shows
    // the previous picture.
    std::vector<std::uint8_t> rgb(withVideo ? static_cast<std::size_t>(spec.width) * spec.height * 3 : 0);
    int nextPicture = 0;
    std::int64_t nextSample = 0;
    // Pictures and sound frames go to the muxer in time order.
    while ((withVideo && nextPicture < spec.pictureCount) || (withSound && nextSample < totalSamples)) {
        // A stream that is absent or finished counts as infinitely late, so the other one is
        // picked; the loop condition ensures that at least one time is finite.
        const double pictureTime = withVideo && nextPicture < spec.pictureCount
                                       ? static_cast<double>(nextPicture) / spec.frameRate
                                       : INFINITY;
        const double soundTime =
            withSound && nextSample < totalSamples ? static_cast<double>(nextSample) / spec.sampleRate : INFINITY;
        // Pictures win a tie. At 25 pictures a second and 44100 Hz the order starts with picture
        // 0, sound at 0 and 0.026 s, picture 1 at 0.04 s, then sound at 0.052 s.
        if (pictureTime <= soundTime) {
            if (spec.paint) {
                spec.paint(nextPicture, spec.width, spec.height, rgb.data());
            } else {
                const std::uint32_t colour =
                    spec.colours.empty() ? 0 : spec.colours[static_cast<std::size_t>(nextPicture) % spec.colours.size()];
                for (std::size_t i = 0; i < rgb.size(); i += 3) {
                    rgb[i] = static_cast<std::uint8_t>(colour >> 16);
                    rgb[i + 1] = static_cast<std::uint8_t>(colour >> 8);
                    rgb[i + 2] = static_cast<std::uint8_t>(colour);
                }
            }
            // The encoder may still hold the buffer of an earlier picture it has delayed. This
            // gives the frame a fresh buffer in that case, and must come before the fill because
            // the plane pointers can change.
            if (av_frame_make_writable(picture.get()) < 0) return failClip(error, "out of memory");
            fillClipPicture(picture.get(), rgb, spec.width, spec.height);
            picture->pts = nextPicture;
            // With a fixed quantiser the MPEG encoders read the quality from each frame, so the
            // encoder's setting is repeated here.
            if (mpegFamily) picture->quality = video->global_quality;
            if (!writeClipPackets(muxer.context, video.get(), videoStream, picture.get())) {
                return failClip(error, "cannot encode a picture");
            }
            ++nextPicture;
        } else {
            if (av_frame_make_writable(samples.get()) < 0) return failClip(error, "out of memory");
            const bool planar = sound->sample_fmt == AV_SAMPLE_FMT_S16P;
            for (int i = 0; i < frameSamples; ++i) {
                // Counted from the start of the clip, not of the frame, so the tone's phase runs
                // on across frames.
                const std::int64_t n = nextSample + i;
                // The encoder takes whole frames only: the last one is padded with silence.
                const double value = n < totalSamples ? spec.toneAmplitude *
                                                            std::sin(2.0 * std::numbers::pi * spec.toneHz *
                                                                     static_cast<double>(n) / spec.sampleRate)
                                                      : 0.0;
                // Clamping first makes an amplitude above 1 flatten the peaks; without it the
                // conversion to 16 bits would go out of range.
                const auto sample = static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
                // All channels carry the same tone. Planar frames have one array per channel;
                // interleaved ones keep every channel in data[0].
                for (int c = 0; c < spec.channels; ++c) {
                    if (planar) {
                        reinterpret_cast<std::int16_t*>(samples->data[c])[i] = sample;
                    } else {
                        reinterpret_cast<std::int16_t*>(samples->data[0])[i * spec.channels + c] = sample;
                    }
                }
            }
            samples->pts = nextSample;
            if (!writeClipPackets(muxer.context, sound.get(), soundStream, samples.get())) {
                return failClip(error, "cannot encode sound");
            }
            // Moves on by a whole frame even when part of it was padding: 17640 samples take 16
            // frames of 1152, the last with 360 samples of tone and 792 of silence.
            nextSample += frameSamples;
        }
    }
    // The encoders still hold delayed frames; without this flush the last pictures would be
    // missing from the clip.
    if ((withVideo && !writeClipPackets(muxer.context, video.get(), videoStream, nullptr)) ||
        (withSound && !writeClipPackets(muxer.context, sound.get(), soundStream, nullptr))) {
        return failClip(error, "cannot finish encoding");
    }
    // Also writes the packets the muxer still holds for interleaving, so it must come before the
    // buffer is taken.
    if (av_write_trailer(muxer.context) < 0) return failClip(error, "cannot finish the clip");

    std::uint8_t* bytes = nullptr;
    // Closing frees the I/O context and passes the buffer to this function. pb is then cleared so
    // that ClipMuxer's destructor does not close it a second time.
    const int size = avio_close_dyn_buf(muxer.context->pb, &bytes);
    muxer.context->pb = nullptr;
    std::vector<std::uint8_t> clip(bytes, bytes + std::max(size, 0));
    av_free(bytes);
    return clip;
}

} // namespace kmr::platform
