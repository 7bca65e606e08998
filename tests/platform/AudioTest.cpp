// Decoding sound files the tests write with libsndfile, and OpenAL on the null and loopback
// devices. No test opens a sound card: the area runs with ALSOFT_DRIVERS=null.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio.h"
#include "support/SoundFixtures.h"

using namespace kmr::platform;
using namespace kmr_test;

namespace {

// Each row writes a quarter-second tone in one container and sample type, decodes it, and compares
// the result with the row. A failing row is named by the trace, and the loop goes on unless the
// file could not be made or decoded.
TEST(AudioDecodeTest, EveryContainerAndSampleTypeGivesItsFormatRateAndLength) {
    struct Case {
        const char* name;
        int format;
        int channels;
        int rate;
        audio::SampleFormat expected;
        // Lossy encoders pad the end; the frame count must then lie within this many frames.
        int slack;
    };
    // The expected format is that of the decoded samples, not of the file: 24-bit WAV, Vorbis,
    // FLAC and MP3 come out as 16-bit, while 8-bit and float WAV keep their type.
    const Case cases[] = {
        {"wav 8-bit mono", kWav8, 1, 22050, audio::SampleFormat::Mono8, 0},
        {"wav 8-bit stereo", kWav8, 2, 11025, audio::SampleFormat::Stereo8, 0},
        {"wav 16-bit mono", kWav16, 1, 44100, audio::SampleFormat::Mono16, 0},
        {"wav 16-bit stereo", kWav16, 2, 48000, audio::SampleFormat::Stereo16, 0},
        {"wav 24-bit stereo", kWav24, 2, 44100, audio::SampleFormat::Stereo16, 0},
        {"wav float mono", kWavFloat, 1, 44100, audio::SampleFormat::MonoFloat, 0},
        {"wav float stereo", kWavFloat, 2, 32000, audio::SampleFormat::StereoFloat, 0},
        {"ogg vorbis mono", kOggVorbis, 1, 44100, audio::SampleFormat::Mono16, 0},
        {"ogg vorbis stereo", kOggVorbis, 2, 22050, audio::SampleFormat::Stereo16, 0},
        {"flac stereo", kFlac16, 2, 44100, audio::SampleFormat::Stereo16, 0},
        {"mp3 stereo", kMp3, 2, 44100, audio::SampleFormat::Stereo16, 1152},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Integer division drops the fraction, so 22050 gives 5512 frames and 11025 gives 2756.
        // With a slack of 0 the fixture has to round its 0.25 seconds the same way.
        const int frames = c.rate / 4;
        const std::vector<std::uint8_t> file = ToneFile(c.format, c.channels, c.rate, 0.25);
        ASSERT_FALSE(file.empty());
        std::string error;
        const auto decoded = audio::decodeAudio(file, {}, &error);
        ASSERT_TRUE(decoded) << error;
        EXPECT_EQ(decoded->format, c.expected) << audio::formatName(decoded->format);
        EXPECT_EQ(decoded->frequency, c.rate);
        // A slack of 0 makes this an exact comparison; the MP3 row may be off by up to 1152 frames
        // either way.
        EXPECT_NEAR(static_cast<double>(decoded->frames), frames, c.slack);
        // The samples are raw bytes, so the size is frames times bytes per frame: 11025 frames of
        // Stereo16 at 4 bytes each make 44100. The decoded frame count is used here, which keeps
        // the check exact for the padded MP3 as well.
        EXPECT_EQ(decoded->samples.size(),
                  static_cast<std::size_t>(decoded->frames) * static_cast<std::size_t>(audio::frameSize(c.expected)));
    }
}

TEST(AudioDecodeTest, SampleValuesArriveAsOpenAlTakesThem) {
    // 8-bit WAV keeps its unsigned bytes (0 is the most negative, 128 silence).
    const auto wav8 = audio::decodeAudio(EncodeShorts(kWav8, 1, 8000, {-32768, 0, 32512}));
    ASSERT_TRUE(wav8);
    // Each value is the high byte of the short moved up by 128: -32768 / 256 + 128 = 0, 0 + 128 =
    // 128, and 32512 / 256 + 128 = 255.
    EXPECT_EQ(wav8->samples, (std::vector<std::uint8_t>{0, 128, 255}));

    // Two stereo frames, with both ends of the 16-bit range among them, so any scaling, clipping
    // or swapping of channels would show.
    const std::vector<short> shorts{-16384, 8192, 32767, -32768};
    const auto wav16 = audio::decodeAudio(EncodeShorts(kWav16, 2, 8000, shorts));
    ASSERT_TRUE(wav16);
    std::vector<short> back(shorts.size());
    // This has to stop the test on a mismatch, because the copy below writes as many bytes as were
    // decoded into a vector sized for the input.
    ASSERT_EQ(wav16->samples.size(), back.size() * sizeof(short));
    std::memcpy(back.data(), wav16->samples.data(), wav16->samples.size());
    EXPECT_EQ(back, shorts);

    // Float files keep values beyond full scale; without float support they become 16-bit.
    const std::vector<std::uint8_t> floatFile = EncodeFloats(kWavFloat, 1, 8000, {1.5f, -0.25f});
    const auto floats = audio::decodeAudio(floatFile);
    ASSERT_TRUE(floats);
    float first = 0.0f;
    std::memcpy(&first, floats->samples.data(), sizeof(float));
    EXPECT_FLOAT_EQ(first, 1.5f);
    // The same bytes are decoded again, so the option alone decides between float and 16-bit
    // output. Only the format is checked here, not what becomes of the 1.5.
    const auto narrowed = audio::decodeAudio(floatFile, {.floatSamples = false});
    ASSERT_TRUE(narrowed);
    EXPECT_EQ(narrowed->format, audio::SampleFormat::Mono16);
}

// Each row must fail and explain itself. The reason is searched for as a part of the message, so a
// row may hold just the words that matter to it.
TEST(AudioDecodeTest, WhatCannotPlayIsRefusedWithItsReason) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    // An MP4 box starts with a 4-byte size followed by its type, which is why the mark goes in at
    // offset 4.
    std::vector<std::uint8_t> mp4(64, 0);
    std::memcpy(mp4.data() + 4, "ftypM4A ", 8);
    // The first page of an Ogg stream whose first packet starts with `mark`: the page header,
    // one segment of 40 bytes, the packet.
    const auto oggPage = [](std::string_view mark) {
        // 27 fixed header bytes, a segment table of one entry and the packet make 68 bytes. What
        // is not set below stays zero, the checksum included, so the reason must be found without
        // a valid one.
        std::vector<std::uint8_t> page(27 + 1 + 40, 0);
        std::memcpy(page.data(), "OggS", 4);
        page[5] = 0x02;  // the stream's first page
        page[26] = 1;
        page[27] = 40;
        // Nothing bounds this copy, so a mark may be at most the 40 bytes of the packet.
        std::memcpy(page.data() + 28, mark.data(), mark.size());
        return page;
    };
    // The literal of the first mark is split after \x7f because the F of FLAC would otherwise be
    // read as another hex digit. Its closing \x00 ends the string_view at six bytes, which changes
    // nothing in a page already filled with zeros.
    const Case cases[] = {
        {"FLAC in Ogg", oggPage("\x7f" "FLAC\x01\x00"),
         "it is FLAC sound in an Ogg container (Ogg FLAC), which does not play; the same sound as a plain FLAC "
         "(.flac) file does; sounds play from Ogg Vorbis, Ogg Opus, WAV, FLAC or MP3 files"},
        {"Speex in Ogg", oggPage("Speex   "), "it is Speex sound in an Ogg file; sounds play from"},
        {"an unknown Ogg stream", oggPage("\x01mystery"), "it is an Ogg file of a kind that does not play"},
        {"six channels", ToneFile(kWav16, 6, 8000, 0.1), "6 channels"},
        {"an AIFF file", ToneFile(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 8000, 0.1),
         "the file is a sound of the AIFF (Apple/SGI) kind; sounds play from"},
        {"an MP4 sound", mp4, "not a sound file that plays: it is an MP4 file (AAC or ALAC sound"},
        {"no bytes", {}, "empty"},
        {"no samples", EncodeShorts(kWav16, 1, 8000, {}), "no samples"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "not a sound file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(audio::decodeAudio(c.bytes, {}, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(AudioDecodeTest, RandomAndTruncatedBytesNeverCrash) {
    // The fixed seed gives the same noise on every run, so a failing round can be repeated.
    std::mt19937 random(112);
    for (int round = 0; round < 80; ++round) {
        // Lengths run from 0 to 4095, so an empty input is possible too.
        std::vector<std::uint8_t> noise(static_cast<std::size_t>(random() % 4096));
        for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
        // Whatever the decoder makes of noise, it must stay inside the bytes it was given.
        const auto decoded = audio::decodeAudio(noise);
        // Noise may happen to pass for sound, so success is allowed; what comes out must then have
        // at least one frame.
        if (decoded) {
            EXPECT_GT(decoded->frames, 0);
        }
    }
    const struct {
        int format;
        const char* name;
    } files[] = {{kWav16, "wav"}, {kOggVorbis, "ogg"}, {kFlac16, "flac"}, {kMp3, "mp3"}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::vector<std::uint8_t> whole = ToneFile(f.format, 2, 22050, 0.5);
        // A file cut inside its header gives nothing; one cut later gives at most what it holds.
        const std::vector<std::uint8_t> header(whole.begin(), whole.begin() + 12);
        // Twelve bytes hold no more than the RIFF size and WAVE marks of a WAV file, without a
        // single chunk.
        EXPECT_FALSE(audio::decodeAudio(header));
        for (const std::size_t cut : {whole.size() / 3, whole.size() / 2, whole.size() - 1}) {
            const std::vector<std::uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            if (const auto decoded = audio::decodeAudio(part)) {
                // Half a second at 22050 Hz is 11025 frames; with the 1152 allowed for padding the
                // limit is 12177. A refusal is accepted as well.
                EXPECT_LE(decoded->frames, 22050 / 2 + 1152);
            }
        }
    }
}

TEST(AudioContextTest, TheNullDeviceGivesAContextWithTheExtensionsTheEngineUses) {
    std::string error;
    auto context = audio::Context::openDefault({}, &error);
    ASSERT_TRUE(context) << error;
    EXPECT_FALSE(context->isLoopback());
    EXPECT_TRUE(context->hasLoopPoints());
    EXPECT_TRUE(context->hasFloat32());
    EXPECT_GT(context->frequency(), 0);
    EXPECT_TRUE(context->renderSamples(16).empty()) << "only a loopback device renders on request";

    // Declared after the context, so it is destroyed first, while the context that gave it its
    // name is still open.
    audio::Buffer buffer;
    EXPECT_NE(buffer.id(), 0u);
    EXPECT_EQ(audio::takeError(), "");
}

TEST(AudioContextTest, AnUnknownDeviceIsNoContext) {
    std::string error;
    EXPECT_FALSE(audio::Context::openDefault("no such output", &error));
    EXPECT_NE(error.find("no such output"), std::string::npos) << error;
}

TEST(AudioContextTest, ErrorNamesAreOpenAlsOwn) {
    EXPECT_EQ(audio::errorName(0), "AL_NO_ERROR");
    EXPECT_EQ(audio::errorName(0xA003), "AL_INVALID_VALUE");
    EXPECT_EQ(audio::errorName(0xA004), "AL_INVALID_OPERATION");
    EXPECT_EQ(audio::errorName(12345), "AL_UNKNOWN_ERROR");
}

TEST(AudioContextTest, ALoopbackDeviceAdvancesExactlyByTheSamplesRendered) {
    std::string error;
    auto context = audio::Context::openLoopback(44100, &error);
    ASSERT_TRUE(context) << error;
    EXPECT_TRUE(context->isLoopback());
    EXPECT_EQ(context->frequency(), 44100);

    // 1000 mono frames at half of full scale: loud enough to find in the mix, and a length that
    // the two renderings below use up exactly.
    std::vector<short> samples(1000, 16384);
    std::vector<std::uint8_t> bytes(samples.size() * sizeof(short));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    audio::Buffer buffer;
    ASSERT_TRUE(buffer.setData(audio::SampleFormat::Mono16, bytes, 44100, &error)) << error;
    EXPECT_EQ(buffer.sizeBytes(), 2000);
    EXPECT_EQ(buffer.channels(), 1);
    EXPECT_EQ(buffer.bits(), 16);
    EXPECT_EQ(buffer.frequency(), 44100);
    // A Stereo16 frame takes 4 bytes, so 6 do not divide evenly. The refusal must leave the
    // earlier data in place, since the rest of the test plays those 1000 mono frames.
    EXPECT_FALSE(buffer.setData(audio::SampleFormat::Stereo16, std::span(bytes).first(6), 44100, &error))
        << "one and a half frames";

    audio::Source source;
    source.setBuffer(&buffer);
    EXPECT_EQ(source.state(), audio::SourceState::Initial);
    // OpenAL refuses loop points on a buffer a source holds.
    EXPECT_FALSE(buffer.setLoopPoints(0, 500, &error));
    EXPECT_NE(error.find("AL_INVALID_OPERATION"), std::string::npos) << error;

    source.play();
    EXPECT_EQ(source.offsetFrames(), 0);
    const std::vector<std::int16_t> mixed = context->renderSamples(400);
    // The mix is interleaved stereo, so 400 frames are 800 values; index 700 below is the left
    // value of frame 350.
    EXPECT_EQ(mixed.size(), 800u);
    EXPECT_EQ(source.offsetFrames(), 400);
    EXPECT_EQ(source.state(), audio::SourceState::Playing);
    EXPECT_NE(mixed[700], 0) << "the sound is heard";
    // 400 + 600 reaches the end of the 1000 frames, so the source must have stopped without any
    // waiting.
    context->renderSamples(600);
    EXPECT_EQ(source.state(), audio::SourceState::Stopped);

    // Unattached, the region is taken; one that is not inside the sound is not.
    source.setBuffer(nullptr);
    EXPECT_TRUE(buffer.setLoopPoints(100, 500, &error)) << error;
    EXPECT_FALSE(buffer.setLoopPoints(500, 100));
    // The end may not pass the 1000 frames of the buffer, and 1001 is the first value that does.
    EXPECT_FALSE(buffer.setLoopPoints(0, 1001));
}

TEST(AudioContextTest, QueuedBuffersPlayInTurnAndComeBackOnceProcessed) {
    std::string error;
    auto context = audio::Context::openLoopback(44100, &error);
    ASSERT_TRUE(context) << error;
    // Zeros are silence in 16-bit sound, which will do here because only positions and counts are
    // checked.
    std::vector<std::uint8_t> bytes(300 * sizeof(short));
    audio::Buffer first, second, unfilled;
    ASSERT_TRUE(first.setData(audio::SampleFormat::Mono16, bytes, 44100, &error)) << error;
    ASSERT_TRUE(second.setData(audio::SampleFormat::Mono16, bytes, 44100, &error)) << error;

    audio::Source source;
    EXPECT_TRUE(source.queueBuffer(first));
    EXPECT_TRUE(source.queueBuffer(second));
    EXPECT_EQ(source.queuedCount(), 2);
    EXPECT_EQ(source.processedCount(), 0);
    EXPECT_TRUE(source.unqueueProcessed().empty());

    source.play();
    // 400 frames finish the first buffer of 300 and go 100 into the second, so exactly one can be
    // taken back.
    context->renderSamples(400);
    EXPECT_EQ(source.processedCount(), 1);
    EXPECT_EQ(source.unqueueProcessed(), std::vector<std::uint32_t>{first.id()});
    EXPECT_EQ(source.queuedCount(), 1);
    // This makes 800 frames in all, past the 600 that were queued, so the source runs dry and
    // stops.
    context->renderSamples(400);
    EXPECT_EQ(source.state(), audio::SourceState::Stopped);
    EXPECT_EQ(source.unqueueProcessed(), std::vector<std::uint32_t>{second.id()});

    // Buffers of another format than the queue's are refused; detaching empties the queue.
    EXPECT_TRUE(source.queueBuffer(first));
    std::vector<std::uint8_t> stereo(300 * 4);
    ASSERT_TRUE(unfilled.setData(audio::SampleFormat::Stereo16, stereo, 44100, &error)) << error;
    EXPECT_FALSE(source.queueBuffer(unfilled));
    source.setBuffer(nullptr);
    EXPECT_EQ(source.queuedCount(), 0);
}

// Buffer names are plain numbers that a new context may hand out again. A buffer that outlives its
// context must therefore not delete its name once another context is current.
TEST(AudioContextTest, NamesOfAClosedContextAreNotReleasedIntoTheNextOne) {
    auto first = audio::Context::openLoopback(22050);
    ASSERT_TRUE(first);
    auto stale = std::make_unique<audio::Buffer>();
    first.reset();
    auto second = audio::Context::openLoopback(22050);
    ASSERT_TRUE(second);
    audio::Buffer fresh;
    std::vector<std::uint8_t> bytes(100, 128);
    ASSERT_TRUE(fresh.setData(audio::SampleFormat::Mono8, bytes, 22050));
    // The stale buffer is released while the second context is open. If that deleted the name and
    // both buffers had the same one, the size read next would no longer be 100.
    stale.reset();
    EXPECT_EQ(fresh.sizeBytes(), 100) << "the old buffer's name may be the new one's";
}

} // namespace
