/*
 * Plays small in-memory movies through VideoDecoder and compares what it hands out with figures
 * worked out from the clip's picture rate, sample rate and sound block size. Bytes come from
 * clip(), encodeTestClip() or deliberately damaged data; Player opens them and its callbacks copy
 * pictures and sound blocks into vectors. The tests then push the movie clock forward with
 * decode(seconds) and examine those vectors, the clock and hasEnded(). Opening may fail, so a test
 * has to check Player::decoder before using it. The last tests cover refused input: damaged bytes,
 * films of other kinds and specs the clip encoder cannot handle.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/image.h"
#include "platform/video.h"
#include "platform/videotestclip.h"
#include "support/VideoClips.h"

using namespace kmr::platform;
using kmr_test::clip;
using kmr_test::ClipKind;
using kmr_test::kClipColours;

namespace {

// Expected block times and frame counts are computed from this, so it has to match the rate the
// shared clips are encoded at.
constexpr int kClipSampleRate = 44100;
// Ten pictures at 25 per second last 0.4 s, the length the sound checks use as well. It also
// limits the index into kClipColours.
constexpr int kClipPictures = 10;

struct SeenPicture {
    double time = 0;
    int width = 0;
    int height = 0;
    // First index is the plane in the order Y, Cb, Cr; second is 0 for width and 1 for height.
    int planeSizes[3][2] = {};
    // Every sample of each plane, so a colour test can look at all of them.
    std::vector<std::uint8_t> planes[3];
};

// One sound callback, copied. count is in frames, a frame being one sample for each of two
// channels, so values holds 2 * count floats and channel c of frame i sits at 2 * i + c.
struct SeenBlock {
    double time = 0;
    int count = 0;
    std::vector<float> values;
};

// A decoder with callbacks that record everything handed out.
struct Player {
    std::optional<VideoDecoder> decoder;
    std::vector<SeenPicture> pictures;
    std::vector<SeenBlock> blocks;
    std::string error;

    // On a failed open the decoder stays empty, error tells why and no callback is installed. The
    // callbacks capture this, so a Player has to stay at its address while its decoder is in use;
    // the decoder itself may be moved out, and it then still records into this Player.
    explicit Player(const std::vector<std::uint8_t>& bytes, const VideoDecoderOptions& options = {}) {
        decoder = VideoDecoder::createWithMemory(bytes, &error, options);
        if (!decoder) return;
        decoder->setPictureCallback([this](const VideoPicture& p) {
            SeenPicture seen;
            seen.time = p.time;
            seen.width = p.width;
            seen.height = p.height;
            // The samples are copied because the decoder may reuse its planes for the next
            // picture. Each plane is read as width x height consecutive bytes, with no gap between
            // rows: a 72 x 40 picture gives 2880 luma bytes and 720 for each chroma plane.
            const VideoPlane* planes[3] = {&p.y, &p.cb, &p.cr};
            for (int i = 0; i < 3; ++i) {
                seen.planeSizes[i][0] = planes[i]->width;
                seen.planeSizes[i][1] = planes[i]->height;
                seen.planes[i].assign(planes[i]->data,
                                      planes[i]->data + static_cast<std::size_t>(planes[i]->width) * planes[i]->height);
            }
            pictures.push_back(std::move(seen));
        });
        decoder->setSoundCallback([this](const SoundBlock& b) {
            blocks.push_back({b.time, b.count, std::vector<float>(b.interleaved, b.interleaved + 2 * b.count)});
        });
    }

    // Steps of one picture until the end, within a budget: a movie that never ends fails here
    // instead of hanging the test.
    int playToEnd(double step = 0.04, int budget = 2000) {
        // Needs an open decoder. With the defaults the budget covers 2000 x 0.04 = 80 s of movie.
        // Running out of it is not reported here, so callers that care check hasEnded() or the
        // recorded counts afterwards.
        int steps = 0;
        while (!decoder->hasEnded() && steps < budget) {
            decoder->decode(step);
            ++steps;
        }
        return steps;
    }

    std::size_t soundFrames() const {
        // Counts frames, not floats, so the sum compares directly with encodedSoundFrames() for
        // mono and stereo clips alike.
        std::size_t frames = 0;
        for (const auto& b : blocks) frames += static_cast<std::size_t>(b.count);
        return frames;
    }
};

// Sound frames the encoder writes for `seconds`: whole MP2 frames.
std::size_t encodedSoundFrames(double seconds) {
    // Rounded rather than truncated, since a product a hair under a whole number would otherwise
    // lose a sample. For 0.4 s this gives 17640.
    const auto samples = static_cast<std::size_t>(std::llround(seconds * kClipSampleRate));
    // Integer division after adding one less than a block rounds up: 17640 samples need 16 blocks
    // of 1152, so 18432 frames come out, the tail being padding.
    return (samples + kSoundBlockFrames - 1) / kSoundBlockFrames * kSoundBlockFrames;
}

// What a clip should report right after opening. A missing stream shows as zeros: no sample rate
// without sound, no size or frame rate without pictures.
struct StreamFactsCase {
    ClipKind kind;
    const char* name;
    int videoStreams;
    int audioStreams;
    int width;
    int height;
    int sampleRate;
    double frameRate;
};

TEST(VideoDecoderTest, ReportsStreamsSizeAndRatesOfEachClip) {
    const StreamFactsCase cases[] = {
        // 72 x 40 is the visible size; the macroblock-padded one would be 80 x 48.
        {ClipKind::Standard, "standard", 1, 1, 72, 40, kClipSampleRate, 25.0},
        {ClipKind::PictureOnly, "picture only", 1, 0, 72, 40, 0, 25.0},
        {ClipKind::SoundOnly, "sound only", 0, 1, 0, 0, kClipSampleRate, 0.0},
        {ClipKind::MonoSound, "mono sound", 1, 1, 72, 40, kClipSampleRate, 25.0},
    };
    for (const auto& c : cases) {
        Player player(clip(c.kind));
        ASSERT_TRUE(player.decoder) << c.name << ": " << player.error;
        const VideoDecoder& d = *player.decoder;
        EXPECT_EQ(d.videoStreamCount(), c.videoStreams) << c.name;
        EXPECT_EQ(d.audioStreamCount(), c.audioStreams) << c.name;
        EXPECT_EQ(d.width(), c.width) << c.name;
        EXPECT_EQ(d.height(), c.height) << c.name;
        EXPECT_EQ(d.sampleRate(), c.sampleRate) << c.name;
        EXPECT_DOUBLE_EQ(d.frameRate(), c.frameRate) << c.name;
        EXPECT_FALSE(d.loop()) << c.name;
        EXPECT_TRUE(d.videoEnabled()) << c.name;
        EXPECT_TRUE(d.audioEnabled()) << c.name;
        // Opening must not move the clock or use up the movie; the first decode() starts from
        // exactly 0.
        EXPECT_EQ(d.time(), 0.0) << c.name;
        EXPECT_FALSE(d.hasEnded()) << c.name;
    }
}

TEST(VideoDecoderTest, ShortMoviesOpenWithTheirSizeAndPictures) {
    // Too short for the demuxer to tell MPEG-1 from MPEG-2 while probing.
    for (const int pictures : {1, 2}) {
        // A silent clip leaves the one or two pictures as the sole thing to probe, and the count
        // at the end shows that probing did not swallow them.
        TestClipSpec spec;
        spec.width = 64;
        spec.height = 48;
        spec.pictureCount = pictures;
        spec.channels = 0;
        spec.colours = {0xFF0000};
        std::string error;
        const auto bytes = encodeTestClip(spec, &error);
        ASSERT_FALSE(bytes.empty()) << error;
        Player player(bytes);
        ASSERT_TRUE(player.decoder) << pictures << ": " << player.error;
        EXPECT_EQ(player.decoder->width(), 64);
        EXPECT_EQ(player.decoder->height(), 48);
        player.playToEnd();
        EXPECT_EQ(player.pictures.size(), static_cast<std::size_t>(pictures));
    }
}

TEST(VideoDecoderTest, DecodeHandsOutWhatFallsBelowTheClockAndTheSoundLead) {
    Player player(clip(ClipKind::Standard));
    ASSERT_TRUE(player.decoder) << player.error;
    VideoDecoder& d = *player.decoder;
    // Sound is handed out this far ahead of the clock, pictures are not, so the two need separate
    // expected counts below.
    const double lead = 0.05;
    d.setAudioLeadTime(lead);
    EXPECT_DOUBLE_EQ(d.audioLeadTime(), lead);

    // At a clock of 0 nothing lies below it: picture 0 is due at 0, not before.
    d.decode(0.0);
    EXPECT_TRUE(player.pictures.empty());

    d.decode(0.2);
    EXPECT_DOUBLE_EQ(d.time(), 0.2);
    // Pictures 0 to 4 are due at 0, 0.04, 0.08, 0.12 and 0.16. Picture 5 is due at 0.2, which is
    // not below the clock, so it has to wait.
    ASSERT_EQ(player.pictures.size(), 5u);
    for (std::size_t i = 0; i < player.pictures.size(); ++i) {
        EXPECT_NEAR(player.pictures[i].time, 0.04 * static_cast<double>(i), 1e-9) << "picture " << i;
        EXPECT_EQ(player.pictures[i].width, 72);
        EXPECT_EQ(player.pictures[i].height, 40);
        // Planes at the visible size, chroma half of it.
        EXPECT_EQ(player.pictures[i].planeSizes[0][0], 72);
        EXPECT_EQ(player.pictures[i].planeSizes[0][1], 40);
        EXPECT_EQ(player.pictures[i].planeSizes[1][0], 36);
        EXPECT_EQ(player.pictures[i].planeSizes[1][1], 20);
        EXPECT_EQ(player.pictures[i].planeSizes[2][0], 36);
        EXPECT_EQ(player.pictures[i].planeSizes[2][1], 20);
    }
    // Blocks of 1,152 frames at k x 1152 / 44100 s, every one below 0.2 + the lead.
    const auto expectedBlocks = static_cast<std::size_t>(std::ceil((0.2 + lead) * kClipSampleRate / kSoundBlockFrames));
    // 0.25 s x 44100 / 1152 is 9.57, rounded up to 10 blocks. The tenth starts at 9 x 1152 / 44100
    // = 0.235 s, under the limit of 0.25; the eleventh would start at 0.261.
    ASSERT_EQ(player.blocks.size(), expectedBlocks);
    for (std::size_t i = 0; i < player.blocks.size(); ++i) {
        EXPECT_NEAR(player.blocks[i].time, static_cast<double>(i * kSoundBlockFrames) / kClipSampleRate, 1e-9);
        EXPECT_EQ(player.blocks[i].count, kSoundBlockFrames);
        EXPECT_LT(player.blocks[i].time, 0.2 + lead);
    }

    // A standing clock hands out nothing new.
    d.decode(0.0);
    EXPECT_EQ(player.pictures.size(), 5u);
    EXPECT_EQ(player.blocks.size(), expectedBlocks);
    EXPECT_DOUBLE_EQ(d.time(), 0.2);
}

TEST(VideoDecoderTest, PicturesKeepTheirEncodedColours) {
    Player player(clip(ClipKind::Standard));
    ASSERT_TRUE(player.decoder) << player.error;
    player.playToEnd();
    // Has to be fatal: the loop uses the picture number as an index into the colour table, and a
    // surplus picture could run past it.
    ASSERT_EQ(player.pictures.size(), static_cast<std::size_t>(kClipPictures));
    for (std::size_t i = 0; i < player.pictures.size(); ++i) {
        const YCbCr expected = studioYCbCrFromRgb(kClipColours[i]);
        const int wanted[3] = {expected.y, expected.cb, expected.cr};
        for (int p = 0; p < 3; ++p) {
            const auto& samples = player.pictures[i].planes[p];
            ASSERT_FALSE(samples.empty());
            // Checking the smallest and largest sample covers the whole plane, so a single stray
            // block or edge fails the test. The tolerance of 3 leaves room for lossy coding and
            // rounding.
            const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
            EXPECT_LE(std::abs(*low - wanted[p]), 3) << "picture " << i << " plane " << p;
            EXPECT_LE(std::abs(*high - wanted[p]), 3) << "picture " << i << " plane " << p;
        }
    }
}

TEST(VideoDecoderTest, APicturesPlanesStayValidUntilTheNextPicture) {
    std::string error;
    // Uses the decoder directly instead of Player, because Player copies the samples and would
    // hide planes that change too early.
    auto d = VideoDecoder::createWithMemory(clip(ClipKind::Standard), &error);
    ASSERT_TRUE(d) << error;
    VideoPicture latest;
    int pictures = 0;
    d->setPictureCallback([&](const VideoPicture& p) {
        // Copies the descriptor, not the samples: latest.y.data still points at the decoder's own
        // memory after the callback returns.
        latest = p;
        ++pictures;
    });
    d->decode(0.01);
    ASSERT_EQ(pictures, 1);
    // A private copy of picture 0, taken while it is surely intact, to compare the decoder's
    // memory with later.
    const std::vector<std::uint8_t> first(latest.y.data, latest.y.data + latest.y.width * latest.y.height);
    // Decodes that bring sound only, and a rewind, leave the picture where it was.
    d->decode(0.0);
    // The clock reaches 0.02, still short of 0.04 where picture 1 would fall due, so nothing has
    // replaced picture 0 yet.
    d->decode(0.01);
    d->rewind();
    ASSERT_EQ(pictures, 1);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), latest.y.data));
}

// The tone's frequency from its rising zero crossings, and its peak.
void expectTone(const std::vector<SeenBlock>& blocks, int channel, const char* name) {
    // Joins one channel of the blocks into a single run, so a crossing on the border of two blocks
    // is counted too.
    std::vector<float> samples;
    for (const auto& b : blocks)
        for (int i = 0; i < b.count; ++i) samples.push_back(b.values[static_cast<std::size_t>(2 * i + channel)]);
    ASSERT_GT(samples.size(), 4000u) << name;
    int crossings = 0;
    float peak = 0;
    // Skip the codec's start-up and the silent padding at the end.
    const std::size_t begin = 1000;
    const std::size_t end = 1000 + 13230; // 0.3 s
    // The window ends at sample 14230, within the 18432 frames of a 0.4 s clip. A shorter
    // recording must stop here, before the loop reads beyond it.
    ASSERT_LT(end, samples.size()) << name;
    for (std::size_t i = begin; i < end; ++i) {
        // A sine rises through zero once per cycle, so 440 Hz gives 132 crossings in 0.3 s and the
        // tolerance of 10 Hz allows about 3 either way. Looking back at i - 1 is fine because the
        // window starts at 1000.
        if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
        peak = std::max(peak, std::abs(samples[i]));
    }
    EXPECT_NEAR(crossings / 0.3, 440.0, 10.0) << name << " channel " << channel;
    EXPECT_NEAR(peak, 0.5, 0.05) << name << " channel " << channel;
}

TEST(VideoDecoderTest, SoundIsStereoFloatAndMonoComesOnBothChannels) {
    for (const ClipKind kind : {ClipKind::Standard, ClipKind::MonoSound}) {
        const char* name = kind == ClipKind::Standard ? "stereo" : "mono";
        Player player(clip(kind));
        ASSERT_TRUE(player.decoder) << player.error;
        player.playToEnd();
        EXPECT_EQ(player.soundFrames(), encodedSoundFrames(0.4)) << name;
        expectTone(player.blocks, 0, name);
        expectTone(player.blocks, 1, name);
        // Exact equality, not a tolerance: both channels must carry the same decoded sample. The
        // tone check alone would accept two channels that differ slightly.
        if (kind == ClipKind::MonoSound) {
            for (const auto& b : player.blocks)
                for (int i = 0; i < b.count; ++i) ASSERT_EQ(b.values[2 * i], b.values[2 * i + 1]) << "frame " << i;
        }
    }
}

TEST(VideoDecoderTest, EndsAfterTheLastPictureAndBlockAndThenStays) {
    for (const ClipKind kind : {ClipKind::Standard, ClipKind::PictureOnly, ClipKind::SoundOnly}) {
        Player player(clip(kind));
        ASSERT_TRUE(player.decoder) << player.error;
        VideoDecoder& d = *player.decoder;
        // With this lead the sound runs out well before the pictures: the last block starts at 15
        // x 1152 / 44100 = 0.392 s and is handed out once the clock passes 0.192, while the last
        // picture waits for 0.36. The end must therefore come from both streams, not from
        // whichever finishes first.
        d.setAudioLeadTime(0.2);
        const bool pictures = kind != ClipKind::SoundOnly;
        const bool sound = kind != ClipKind::PictureOnly;
        const std::size_t allPictures = pictures ? kClipPictures : 0;
        const std::size_t allFrames = sound ? encodedSoundFrames(0.4) : 0;
        // The limit on the clock turns a movie that does not end into a failed assertion below
        // instead of an endless loop.
        while (!d.hasEnded() && d.time() < 5.0) {
            // Not over while anything is still to come.
            EXPECT_TRUE(player.pictures.size() < allPictures || player.soundFrames() < allFrames || d.time() == 0.0)
                << "clip " << static_cast<int>(kind) << " at " << d.time();
            d.decode(0.04);
        }
        ASSERT_TRUE(d.hasEnded()) << "clip " << static_cast<int>(kind);
        EXPECT_EQ(player.pictures.size(), allPictures);
        EXPECT_EQ(player.soundFrames(), allFrames);
        // The end comes with the step that hands out the last of them, not later.
        EXPECT_LT(d.time(), 0.48) << "clip " << static_cast<int>(kind);

        const double endTime = d.time();
        // A large step after the end must neither move the clock nor deliver anything twice.
        d.decode(1.0);
        EXPECT_TRUE(d.hasEnded());
        EXPECT_EQ(d.time(), endTime);
        EXPECT_EQ(player.pictures.size(), allPictures);
        EXPECT_EQ(player.soundFrames(), allFrames);
    }
}

TEST(VideoDecoderTest, LoopingStartsAgainAtPictureZeroWithoutAnEnd) {
    Player player(clip(ClipKind::Standard));
    ASSERT_TRUE(player.decoder) << player.error;
    VideoDecoder& d = *player.decoder;
    d.setLoop(true);
    EXPECT_TRUE(d.loop());
    // Sixty steps make 2.4 s, about six passes over a movie of 0.4 s, so the restart is crossed
    // several times.
    for (int step = 0; step < 60; ++step) {
        d.decode(0.04);
        ASSERT_FALSE(d.hasEnded()) << "step " << step;
    }
    // At least 21 pictures: two full passes and the start of a third.
    ASSERT_GE(player.pictures.size(), 2u * kClipPictures + 1);
    // Each pass hands out the ten pictures, times from 0 again, and the colours in order.
    for (std::size_t i = 0; i < player.pictures.size(); ++i) {
        const std::size_t index = i % kClipPictures;
        EXPECT_NEAR(player.pictures[i].time, 0.04 * static_cast<double>(index), 1e-9) << "picture " << i;
        EXPECT_NEAR(player.pictures[i].planes[0][0], studioYCbCrFromRgb(kClipColours[index]).y, 3) << "picture " << i;
    }
    // The clock starts over with the pictures. Had it kept counting across passes it would stand
    // near 2.4.
    EXPECT_LT(d.time(), 0.5);
}

TEST(VideoDecoderTest, RewindAfterTheEndPlaysAgain) {
    Player player(clip(ClipKind::Standard));
    ASSERT_TRUE(player.decoder) << player.error;
    VideoDecoder& d = *player.decoder;
    player.playToEnd();
    ASSERT_TRUE(d.hasEnded());
    // Kept to compare with the pass after the second rewind: an equal count shows that no sound
    // was lost or left over.
    const std::size_t firstPassBlocks = player.blocks.size();

    d.rewind();
    EXPECT_FALSE(d.hasEnded());
    EXPECT_EQ(d.time(), 0.0);
    // Empties the recordings alone. The callbacks stay installed across a rewind, so the next
    // decode() fills these vectors again from index 0.
    player.pictures.clear();
    player.blocks.clear();
    d.decode(0.2);
    ASSERT_EQ(player.pictures.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(player.pictures[i].time, 0.04 * static_cast<double>(i), 1e-9);
        EXPECT_NEAR(player.pictures[i].planes[0][0], studioYCbCrFromRgb(kClipColours[i]).y, 3) << "picture " << i;
    }
    ASSERT_FALSE(player.blocks.empty());
    EXPECT_EQ(player.blocks[0].time, 0.0);

    // A rewind in the middle starts over too, and the second pass hands out the same movie.
    d.rewind();
    player.pictures.clear();
    player.blocks.clear();
    player.playToEnd();
    EXPECT_EQ(player.pictures.size(), static_cast<std::size_t>(kClipPictures));
    EXPECT_EQ(player.blocks.size(), firstPassBlocks);
}

TEST(VideoDecoderTest, PicturesComeInDisplayOrderAcrossPredictedPictures) {
    // Pictures predicted from both neighbours are decoded after the later one and must still be
    // handed out in display order; grey steps small enough for every kind of picture.
    TestClipSpec spec;
    spec.channels = 0;
    spec.pictureCount = 30;
    // Up to two such pictures in a row, which makes decoding order differ from display order. The
    // frame times and the grey levels below would both show a picture handed out in the wrong
    // place.
    spec.maxBFrames = 2;
    // Greys climb from 0x101010 to 0xF0F0F0 and then start again at picture 15. The factor stops
    // at 15 because 16 would carry out of a colour byte into its neighbour.
    for (int i = 0; i < spec.pictureCount; ++i) spec.colours.push_back(0x101010u * static_cast<std::uint32_t>(i % 15 + 1));
    std::string error;
    const auto bytes = encodeTestClip(spec, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    Player player(bytes);
    ASSERT_TRUE(player.decoder) << player.error;
    player.playToEnd();
    ASSERT_EQ(player.pictures.size(), 30u);
    for (std::size_t i = 0; i < player.pictures.size(); ++i) {
        EXPECT_NEAR(player.pictures[i].time, static_cast<double>(i) / 25.0, 1e-9);
        EXPECT_NEAR(player.pictures[i].planes[0][100], studioYCbCrFromRgb(spec.colours[i]).y, 3) << "picture " << i;
    }
}

TEST(VideoDecoderTest, DisabledStreamsHandNothingOut) {
    struct Case {
        bool video;
        bool audio;
    };
    // With both streams off there is nothing to hand out, yet the movie must still reach its end
    // rather than wait for data nobody takes.
    for (const Case c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
        Player player(clip(ClipKind::Standard));
        ASSERT_TRUE(player.decoder) << player.error;
        // Set before the first decode(), so nothing of a disabled stream can have been handed out
        // already.
        player.decoder->setVideoEnabled(c.video);
        player.decoder->setAudioEnabled(c.audio);
        EXPECT_EQ(player.decoder->videoEnabled(), c.video);
        EXPECT_EQ(player.decoder->audioEnabled(), c.audio);
        player.playToEnd();
        EXPECT_TRUE(player.decoder->hasEnded());
        EXPECT_EQ(player.pictures.size(), c.video ? static_cast<std::size_t>(kClipPictures) : 0u);
        EXPECT_EQ(player.soundFrames(), c.audio ? encodedSoundFrames(0.4) : 0u);
    }
}

TEST(VideoDecoderTest, OddValuesAndMovedFromDecodersAreHarmless) {
    Player player(clip(ClipKind::Standard));
    ASSERT_TRUE(player.decoder) << player.error;
    VideoDecoder& d = *player.decoder;
    // A negative or NaN lead becomes 0, so the limit for sound cannot fall behind the clock or
    // turn into a value that compares false with everything.
    d.setAudioLeadTime(-1.0);
    EXPECT_EQ(d.audioLeadTime(), 0.0);
    d.setAudioLeadTime(NAN);
    EXPECT_EQ(d.audioLeadTime(), 0.0);
    // Such steps are ignored: the clock stays at exactly 0 and no picture comes out. Adding NaN or
    // infinity to the clock would spoil it for good.
    for (const double seconds : {-1.0, double(NAN), double(INFINITY)}) {
        d.decode(seconds);
        EXPECT_EQ(d.time(), 0.0) << seconds;
    }
    EXPECT_TRUE(player.pictures.empty());

    // The callbacks travel with the decoder, so the pictures still land in player. The optional
    // stays engaged and holds the emptied decoder, which is why d can still be called below.
    VideoDecoder moved = std::move(d);
    moved.decode(0.2);
    EXPECT_EQ(player.pictures.size(), 5u);
    // The moved-from decoder answers as an empty one.
    d.decode(0.2);
    d.rewind();
    EXPECT_EQ(d.width(), 0);
    EXPECT_EQ(d.videoStreamCount(), 0);
    EXPECT_FALSE(d.hasEnded());
}

TEST(VideoDecoderTest, ACallbackCannotDecodeOrRewindUnderneathItself) {
    Player player(clip(ClipKind::Standard));
    ASSERT_TRUE(player.decoder) << player.error;
    VideoDecoder& d = *player.decoder;
    int calls = 0;
    // If the nested calls took effect, the rewind would hand out pictures again and the decode
    // would push the clock past 0.2. Five calls and a clock of 0.2 are just what decode(0.2) gives
    // without them.
    d.setPictureCallback([&](const VideoPicture&) {
        ++calls;
        d.rewind();
        d.decode(1.0);
    });
    d.decode(0.2);
    EXPECT_EQ(calls, 5);
    EXPECT_DOUBLE_EQ(d.time(), 0.2);
}

TEST(VideoDecoderTest, StreamsFarApartStallAtTheQueueBoundInsteadOfGrowing) {
    // Pictures for 0.4 s, sound for 20 s: the last picture leaves the decoder only at the end of
    // the input, which lies behind about 770 sound packets, more than the queue holds.
    TestClipSpec spec = kmr_test::clipSpec(ClipKind::Standard);
    // 20 s x 44100 / 1152 comes to 766 blocks, against ten pictures.
    spec.soundSeconds = 20.0;
    std::string error;
    const auto bytes = encodeTestClip(spec, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    Player player(bytes);
    ASSERT_TRUE(player.decoder) << player.error;
    VideoDecoder& d = *player.decoder;
    double lastPictureAt = -1;
    while (!d.hasEnded() && d.time() < 30.0) {
        d.decode(0.04);
        // Notes the clock when the tenth picture first shows up; -1 means not yet, and would fail
        // the last check too.
        if (lastPictureAt < 0 && player.pictures.size() == static_cast<std::size_t>(kClipPictures)) lastPictureAt = d.time();
    }
    ASSERT_TRUE(d.hasEnded());
    EXPECT_EQ(player.pictures.size(), static_cast<std::size_t>(kClipPictures));
    EXPECT_EQ(player.soundFrames(), encodedSoundFrames(20.0));
    // Held back until the sound before it was handed out and its queue had room again.
    EXPECT_GT(lastPictureAt, 5.0);
}

std::vector<std::uint8_t> randomBytes(std::size_t size, unsigned seed) {
    // The engine's sequence is fixed by the standard, so a given seed yields the same bytes on
    // each run and a failure can be repeated.
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// The standard clip with every sequence header claiming a 4095 x 4095 picture.
std::vector<std::uint8_t> clipClaimingHugePictures() {
    auto bytes = clip(ClipKind::Standard);
    // Written as i + 7 < size because size() - 7 would wrap around for a very short input. It
    // keeps the bytes up to i + 6 in range.
    for (std::size_t i = 0; i + 7 < bytes.size(); ++i) {
        // 00 00 01 B3 is the start code of an MPEG-1 sequence header. Width and height follow as
        // 12 bits each, packed into three bytes, so setting these to 0xFF makes both 4095.
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB3) {
            bytes[i + 4] = 0xFF;
            bytes[i + 5] = 0xFF;
            bytes[i + 6] = 0xFF;
        }
    }
    return bytes;
}

std::vector<std::uint8_t> fuzzFinding(const char* name) {
    std::ifstream in(std::string(KMR_SOURCE_DIR) + "/fuzz/corpus/mpeg1_decoder_fuzzer/" + name, std::ios::binary);
    // Reads raw bytes, with no whitespace skipped. The extra parentheses around the first argument
    // keep this from being parsed as a function declaration. A file that cannot be opened gives an
    // empty vector, which the check below reports by name.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

std::vector<std::uint8_t> cut(const std::vector<std::uint8_t>& bytes, std::size_t size) {
    // A size past the end yields the whole input, so the end iterator stays in range.
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size()))};
}

TEST(VideoDecoderTest, HostileBytesGiveAFailedOpenOrAnEarlyEnd) {
    const auto& standard = clip(ClipKind::Standard);
    const auto png = encodePng(Image(PixelFormat::RGB8, {8, 8}));
    // Refused means the open fails with a message. EndsEarly means it opens but delivers less than
    // the full clip. OpensOrRefuses accepts either, though a movie that does open must still end.
    enum Outcome { Refused, EndsEarly, OpensOrRefuses };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        Outcome outcome;
        int maxPictureSide = kMaxVideoPictureSide;
    };
    const Case cases[] = {
        {"empty", {}, Refused},
        {"random bytes", randomBytes(64 * 1024, 7), Refused},
        {"a PNG image", png, Refused},
        {"a truncated header", cut(standard, 24), Refused},
        {"a file cut in the middle", cut(standard, standard.size() / 2), EndsEarly},
        // The format cannot state more than 4095, so a lower bound stands in for a larger picture.
        {"an oversized picture", standard, Refused, 64},
        {"headers claiming 4095 x 4095", clipClaimingHugePictures(), OpensOrRefuses},
        // Found by fuzzing: a 4007 x 3961 picture in a movie that ends at once, so that looping
        // starts it over on every step.
        {"a huge picture that ends at once", fuzzFinding("huge_picture_looping"), OpensOrRefuses},
        {"random bytes after a real start", [&] {
             auto bytes = cut(standard, 4096);
             const auto noise = randomBytes(32 * 1024, 11);
             bytes.insert(bytes.end(), noise.begin(), noise.end());
             return bytes;
         }(), OpensOrRefuses},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoDecoderOptions options;
        // The oversized case passes 64 here, which the standard clip's width of 72 exceeds. The
        // other cases keep the decoder's usual bound.
        options.maxPictureSide = c.maxPictureSide;
        Player player(c.bytes, options);
        if (c.outcome == Refused) {
            EXPECT_FALSE(player.decoder);
            EXPECT_FALSE(player.error.empty());
            continue;
        }
        if (!player.decoder) {
            EXPECT_EQ(c.outcome, OpensOrRefuses) << player.error;
            continue;
        }
        const int steps = player.playToEnd();
        EXPECT_TRUE(player.decoder->hasEnded()) << "still going after " << steps << " steps";
        if (c.outcome == EndsEarly) {
            // The full clip gives 10 pictures and 18432 frames, 18442 in sum. Adding them lets the
            // cut show in either stream, wherever the file happens to break.
            EXPECT_LT(player.pictures.size() + player.soundFrames(), kClipPictures + encodedSoundFrames(0.4));
        }
        // Later headers in damaged data may claim another size; what is handed out must keep the
        // size reported by the decoder.
        for (const auto& p : player.pictures) {
            EXPECT_EQ(p.width, player.decoder->width());
            EXPECT_EQ(p.height, player.decoder->height());
        }
        // Played again looping, it starts over without an end.
        player.decoder->rewind();
        player.decoder->setLoop(true);
        // One second of looping. A movie that breaks off at once restarts again and again here,
        // which must neither hang nor count as an end.
        for (int step = 0; step < 10; ++step) player.decoder->decode(0.1);
        EXPECT_FALSE(player.decoder->hasEnded());
    }
}

TEST(VideoDecoderTest, EveryCutOfAClipOpensCleanlyOrIsRefused) {
    // Cuts at many lengths, each decoded to its end: none may crash, hang or read past its end
    // (the sanitizers watch the reads).
    const auto& standard = clip(ClipKind::Standard);
    // Gives at most 23 cuts whatever the clip's size: 23000 bytes would make a step of 1001 and
    // cuts at 1, 1002 and so on up to 22023. The + 1 keeps the step from being 0 for a tiny clip.
    for (std::size_t size = 1; size < standard.size(); size += standard.size() / 23 + 1) {
        Player player(cut(standard, size));
        // A refusal is a fine answer, above all for cuts that end inside the headers.
        if (!player.decoder) continue;
        player.playToEnd();
        EXPECT_TRUE(player.decoder->hasEnded()) << "cut at " << size;
    }
}

TEST(VideoDecoderTest, FilmsOfOtherKindsAreRefusedNamingWhatTheyAreAndWhatPlays) {
    // container and encoder name the muxer and video encoder that make the film. found is the part
    // of the message that differs by case; the sentence on what does play is appended to it.
    struct Case {
        const char* container;
        const char* encoder;
        const char* found;
        const char* soundEncoder = nullptr;  // a film with sound of this encoder
    };
    const Case cases[] = {
        {"mp4", "libx264", "it is an MP4 file with H.264 video"},
        {"mp4", "mpeg4", "it is an MP4 file with MPEG-4 Part 2 video"},
        // MP4 files call MPEG-1 and MPEG-4 Part 2 video by the same four letters.
        {"mp4", "mpeg1video", "it is an MP4 file with MPEG-1 video"},
        {"mpeg1video", "mpeg1video",
         "it is a bare MPEG-1 video stream (.m1v), without the program stream that holds a film's pictures and sound"},
        // The MPEG-1 film the engine plays, but its sound MP3 rather than MP2.
        {"mpeg", "mpeg1video", "its sound is MP3 (MPEG audio layer III), which films do not play", "libmp3lame"},
        {"mov", "mpeg4", "it is a QuickTime file with MPEG-4 Part 2 video"},
        {"webm", "libvpx", "it is a WebM file with VP8 video"},
        {"matroska", "mpeg4", "it is a Matroska file"},
        {"mpeg", "mpeg2video", "it is an MPEG program stream with MPEG-2 video"},
        {"vob", "mpeg2video", "it is an MPEG program stream with MPEG-2 video"},
        {"mpegts", "mpeg2video", "it is an MPEG transport stream with MPEG-2 video"},
        {"avi", "mpeg4", "it is an AVI file"},
    };
    const std::string expected = "; movies play from MPEG-1 video with MP2 sound in an MPEG program stream (.mpg)";
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.container) + " " + c.encoder);
        TestClipSpec spec;
        spec.container = c.container;
        spec.videoEncoder = c.encoder;
        // Silent unless the case is about its sound, so the message can depend on the container
        // and video alone.
        spec.channels = c.soundEncoder ? 2 : 0;
        if (c.soundEncoder) spec.soundEncoder = c.soundEncoder;
        spec.pictureCount = 5;
        std::string error;
        const std::vector<std::uint8_t> film = encodeTestClip(spec, &error);
        // A build of the libraries without that encoder or muxer cannot make the film.
        if (film.empty()) {
            std::printf("skipped %s with %s: %s\n", c.container, c.encoder, error.c_str());
            continue;
        }
        ++made;
        Player player(film);
        EXPECT_FALSE(player.decoder);
        // Compares the whole message, so a change in its wording has to be made here as well.
        EXPECT_EQ(player.error, c.found + expected);
    }
    // Skipped cases do not fail by themselves; without this check, a build that could make none of
    // the films would pass having tested nothing.
    EXPECT_GT(made, 0) << "no film of another kind could be made";
    // An MPEG-1 film stays playable.
    EXPECT_TRUE(Player(clip(ClipKind::Standard)).decoder);
}

TEST(VideoTestClipTest, RefusesSpecsItCannotEncode) {
    struct Case {
        const char* name;
        TestClipSpec spec;
    };
    std::vector<Case> cases;
    // Either one at zero is a valid spec, as the silent and sound-only clips show; both together
    // leave nothing to encode.
    TestClipSpec nothing;
    nothing.pictureCount = 0;
    nothing.channels = 0;
    cases.push_back({"neither pictures nor sound", nothing});
    TestClipSpec tooWide;
    // Above 4095, the largest side the format can state.
    tooWide.width = 5000;
    cases.push_back({"too wide", tooWide});
    TestClipSpec surround;
    surround.channels = 6;
    cases.push_back({"six channels", surround});
    for (const auto& c : cases) {
        std::string error;
        // Failure is told by an empty result along with a message, the same pair the other tests
        // rely on when they encode their own clips.
        EXPECT_TRUE(encodeTestClip(c.spec, &error).empty()) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

} // namespace
