// The video buffer's play states, sound ring and picture uploads, driven by a scripted decoder
// and a counting output (no GL) on the loopback device, with draw deltas from a test clock.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/MediaWorld.h"
#include "media/ScriptedVideo.h"
#include "media/VideoBuffer.h"
#include "render/RenderMgr.h"
#include "render/VideoBufferImpl.h"
#include "runtime/Clock.h"
#include "runtime/TimeMgr.h"
#include "scene/Colour.h"
#include "scene/Renderable.h"
#include "scene/Shader.h"
#include "scene/ShaderCtrl.h"
#include "scene/StateObj.h"
#include "scene/State_Abstract.h"
#include "scene/Transform.h"
#include "state/Entities.h"
#include "world3d/CameraMgr.h"

namespace kmr {
namespace {

using platform::audio::SourceState;

using test::CountingOutput;
using test::DecoderRecord;
using test::OutputRecord;
using test::ScriptedDecoder;
using test::ScriptedMovie;

// The movie object's stand-in: a state record owned by an object, as the camera's world
// transform needs.
class NMovieStub : public StateObj<NState_Abstract> {
public:
    NMovieStub() : StateObj<NState_Abstract>(NType::cg, L"movie") {}
    void Draw() override {}
};

// An effect that never finishes by itself.
class LastingEffect : public NShader {
public:
    LastingEffect() : NShader(L"wave") {}
    bool Update(float) override { return false; }
};

class DepthRecorder : public RenderPassOps {
public:
    explicit DepthRecorder(std::vector<std::string>* events) : _events(events) {}
    void DrawWire(WireShape, const glm::mat4&, const CoreMath::Colour&) override {}
    void SetDepthMask(bool) override {}
    void SetDepthTest(bool enabled) override { _events->push_back(enabled ? "depth:1" : "depth:0"); }
    void BindAutoShader() override {}
    void FinishAutoShader(float) override {}

private:
    std::vector<std::string>* _events;
};

class VideoBufferTest : public test::MediaWorld {
protected:
    void SetUp() override {
        MediaWorld::SetUp();
        if (HasFatalFailure()) return;
        SetClockSource([this] { return _now_ns; });
        if (!CTimeMgr::Exists()) CTimeMgr::CreateInstance();
        CCameraMgr::CreateInstance(CoreHelper::Entities().pCamera);
        kmr::RegisterCameraSeams();
        CCameraMgr::GetInstance().setBackbufferSize({64, 64});
        CCameraMgr::GetInstance().UpdateMatrices();
        CRenderMgr::CreateInstance();
        CRenderMgr::GetInstance().SetPassOpsForTesting(std::make_unique<DepthRecorder>(&depth_events));
        movie = std::make_shared<NMovieStub>();
        State().AddComponent<CTransform>();
        State().AddComponent<CRenderable>();
        CTimeMgr::GetInstance().ResetClocks();
    }
    void TearDown() override {
        video.reset();
        movie.reset();
        CRenderMgr::DestroyInstance();
        CCameraMgr::DestroyInstance();
        kmr::RemoveCameraSeams();
        SetClockSource({});
        MediaWorld::TearDown();
    }

    // A buffer over the scripted movie, opened; false when the open was refused.
    bool Open(const ScriptedMovie& movie, bool loop = false, bool with_decoder = true, bool textures = true) {
        decoder = std::make_shared<DecoderRecord>();
        output = std::make_shared<OutputRecord>();
        output->create_result = textures;
        auto record = decoder;
        auto out = output;
        video = std::make_unique<VideoBuffer>(
            [movie, record, with_decoder](std::span<const std::uint8_t>, std::string* error)
                -> std::unique_ptr<VideoStreamDecoder> {
                if (!with_decoder) {
                    *error = "not a movie";
                    return nullptr;
                }
                return std::make_unique<ScriptedDecoder>(movie, record);
            },
            [out] { return std::make_unique<CountingOutput>(out); });
        return video->openFromStream(std::make_shared<NStream>(NFilepath(L"/Movies/m.mpg"), std::string("bytes")), loop);
    }

    // One draw `ms` after the previous one.
    void Draw(double ms, std::int32_t on_finish = 0) {
        _now_ns += std::llround(ms * 1e6);
        CTimeMgr::GetInstance().AddDrawFrame();
        VideoRenderSettings settings;
        settings.on_finish_display_type = on_finish;
        video->Render(State(), settings);
    }

    // Time passing with no draw at all (a load, the loop waiting between quiet ticks).
    void Idle(double ms) { _now_ns += std::llround(ms * 1e6); }
    // A draw of the rest of the scene, the movie not among it.
    void DrawWithoutMovie(double ms) {
        Idle(ms);
        CTimeMgr::GetInstance().AddDrawFrame();
    }
    // The movie's Render within the current tick, as the movie object's load does.
    void RenderNow() { video->Render(State(), VideoRenderSettings{}); }

    std::unique_ptr<VideoBuffer> video;
    std::shared_ptr<DecoderRecord> decoder;
    std::shared_ptr<OutputRecord> output;
    std::shared_ptr<NMovieStub> movie;
    NState_Abstract& State() { return movie->GetAbstractState(NStateGetMethod::CURRENT); }
    std::vector<std::string> depth_events;

private:
    std::int64_t _now_ns = 5'000'000'000;
};

TEST_F(VideoBufferTest, EachPlayStateDecodesAndDrawsAsItShould) {
    struct Case {
        const char* name;
        ScriptedMovie movie;
        bool loop;
        std::function<void(VideoBuffer&)> before; // after open
        int draws_of_40ms;
        std::int32_t on_finish;
        PlayState state;
        double clock;
        int uploads;
        int drawn;
    };
    ScriptedMovie plain;
    plain.audio = false;
    ScriptedMovie short_movie = plain;
    short_movie.pictures = 3;
    const auto play = [](VideoBuffer& v) { v.play(); };
    const Case cases[] = {
        {"opened, never played", plain, false, nullptr, 3, 0, PlayState::unknown, 0.0, 0, 0},
        {"stopped", plain, false, [](VideoBuffer& v) { v.play(); v.stop(); }, 3, 0, PlayState::stopped, 0.0, 0, 0},
        {"playing follows the draw delta", plain, false, play, 3, 0, PlayState::playing, 0.12, 3, 3},
        {"paused keeps picture and clock", plain, false, [](VideoBuffer& v) { v.pause(); }, 3, 0, PlayState::paused,
         0.0, 0, 0},
        {"finished is not drawn with display type 0", short_movie, false, play, 6, 0, PlayState::finished, 0.12, 3, 3},
        {"finished keeps its last picture otherwise", short_movie, false, play, 6, 1, PlayState::finished, 0.12, 3, 6},
        {"a looping movie never finishes", short_movie, true, play, 10, 0, PlayState::playing, 0.04, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Open(c.movie, c.loop));
        if (c.before) c.before(*video);
        for (int i = 0; i < c.draws_of_40ms; ++i) Draw(40.0, c.on_finish);
        EXPECT_EQ(video->getPlayState(), c.state);
        EXPECT_NEAR(decoder->clock, c.clock, 1e-9);
        EXPECT_EQ(static_cast<int>(output->uploads.size()), c.uploads);
        EXPECT_EQ(static_cast<int>(output->draws.size()), c.drawn);
    }
}

TEST_F(VideoBufferTest, PicturesAreUploadedOncePerNewPictureAndNotWhilePaused) {
    ScriptedMovie movie;
    movie.audio = false;
    movie.pictures = 50;
    ASSERT_TRUE(Open(movie));
    EXPECT_EQ(output->created, (platform::Vector2i{32, 16}));
    video->play();
    Draw(40.0);
    Draw(40.0);
    EXPECT_EQ(output->uploads, (std::vector<int>{0, 1}));
    // A second's delta decodes 25 pictures in one draw and uploads only the last.
    Draw(1000.0);
    EXPECT_EQ(output->uploads, (std::vector<int>{0, 1, 26}));
    EXPECT_EQ(decoder->pictures_out, 27);
    // Paused: the same picture is drawn, nothing decoded ahead or uploaded.
    video->pause();
    const double clock = decoder->clock;
    for (int i = 0; i < 3; ++i) Draw(40.0);
    EXPECT_EQ(output->uploads.size(), 3u);
    EXPECT_EQ(output->draws.size(), 6u);
    EXPECT_DOUBLE_EQ(decoder->clock, clock);
    // A draw with no new picture uploads nothing either.
    video->play();
    Draw(0.0);
    EXPECT_EQ(output->uploads.size(), 3u);
    Draw(30.0);
    EXPECT_EQ(output->uploads.size(), 4u);
}

TEST_F(VideoBufferTest, TheFilmsClockCountsFromWhenItStartsPlayingNotFromTheLastDraw) {
    // The draw delta is the time since the scene's previous draw; time before the film played
    // (the game starting, the film loading, the loop idle, a pause) must not be played off.
    struct Case {
        const char* name;
        double last_draw_delta; // of the draw before the film played
        double idle_before_play;
        bool pause_first;        // paused after two draws, then idle, then played on
        double expected_clock;   // after the inline Render and three draws of 40 ms
        std::vector<int> uploads;
    };
    const Case cases[] = {
        {"started by the first command after a slow start-up", 1500.0, 0.0, false, 0.12, {0, 1, 2}},
        {"started after a 700 ms load and the loop idle", 40.0, 700.0, false, 0.12, {0, 1, 2}},
        {"resumed after a pause with no draws", 40.0, 0.0, true, 0.20, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMovie movie;
        movie.audio = false;
        movie.pictures = 50; // two seconds
        ASSERT_TRUE(Open(movie));
        DrawWithoutMovie(c.last_draw_delta);
        Idle(c.idle_before_play);
        video->play();
        RenderNow();
        EXPECT_NEAR(decoder->clock, 0.0, 1e-9) << "nothing played before the first picture is shown";
        if (c.pause_first) {
            Draw(40.0);
            Draw(40.0);
            video->pause();
            Draw(40.0);
            Idle(5000.0);
            video->play();
        }
        // The first draw's delta holds the idle time; the film moves only by what followed play.
        for (int i = 0; i < 3; ++i) Draw(40.0);
        EXPECT_EQ(video->getPlayState(), PlayState::playing);
        EXPECT_NEAR(decoder->clock, c.expected_clock, 1e-9);
        EXPECT_EQ(output->uploads, c.uploads);
    }
}

TEST_F(VideoBufferTest, ASecondRenderBeforeTheNextDrawDoesNotMoveTheFilmAgain) {
    ScriptedMovie movie;
    movie.audio = false;
    movie.pictures = 50;
    ASSERT_TRUE(Open(movie));
    DrawWithoutMovie(40.0);
    Idle(10.0);
    video->play();
    RenderNow(); // the load's own
    Idle(30.0);
    RenderNow(); // the one the creating command gives a new object, still before any draw
    EXPECT_NEAR(decoder->clock, 0.0, 1e-9);
    // The first draw comes 70 ms after play: the film has played exactly that.
    Draw(40.0);
    EXPECT_NEAR(decoder->clock, 0.07, 1e-9);
    RenderNow();
    EXPECT_NEAR(decoder->clock, 0.07, 1e-9) << "a second Render within one draw";
    Draw(40.0);
    EXPECT_NEAR(decoder->clock, 0.11, 1e-9);
}

// A film moves only while it is drawn. Its sound already on the source plays on while it is not,
// so the picture catches up with that much (and no more) at its next draw to stay with the sound.
TEST_F(VideoBufferTest, AFilmNotDrawnStandsStillButForTheSoundItHadQueued) {
    for (const bool audio : {false, true}) {
        SCOPED_TRACE(audio ? "with sound" : "without sound");
        ScriptedMovie movie;
        movie.audio = audio;
        movie.pictures = 250; // ten seconds
        ASSERT_TRUE(Open(movie));
        video->play();
        Draw(0.0);
        for (int i = 0; i < 5; ++i) {
            Draw(40.0);
            Render(kRate * 40 / 1000);
        }
        ASSERT_NEAR(decoder->clock, 0.2, 1e-9);
        const platform::audio::Source& source = video->GetSource();
        double on_source = 0.0;
        if (audio) {
            ASSERT_EQ(source.state(), SourceState::Playing);
            // What was left when the film was last drawn, before the device's last 40 ms.
            on_source = static_cast<double>(source.queuedCount() * (VideoBuffer::SoundChunkValues(kRate) / 2) -
                                            source.offsetFrames() + kRate * 40 / 1000) /
                        kRate;
            ASSERT_GT(on_source, 0.0);
        }
        // A second of the scene drawn without the film; the device plays on meanwhile.
        for (int i = 0; i < 25; ++i) {
            DrawWithoutMovie(40.0);
            Render(kRate * 40 / 1000);
        }
        EXPECT_NE(source.state(), SourceState::Playing);
        Draw(40.0);
        EXPECT_NEAR(decoder->clock, 0.2 + 0.04 + on_source, 1e-6);
        EXPECT_EQ(video->getPlayState(), PlayState::playing);
    }
}

TEST_F(VideoBufferTest, SoundArithmeticFollowsTheRate) {
    struct Case {
        int rate;
        std::int32_t chunk;
        std::int32_t preload;
    };
    for (const Case& c : {Case{44100, 8820, 17639}, Case{48000, 9600, 19199}, Case{22050, 4410, 8819},
                          Case{32000, 6400, 12799}}) {
        EXPECT_EQ(VideoBuffer::SoundChunkValues(c.rate), c.chunk) << c.rate;
        EXPECT_EQ(VideoBuffer::SoundPreloadValues(c.rate, 0.2), c.preload) << c.rate;
    }
}

TEST_F(VideoBufferTest, TheSoundRingStartsAfterThePreloadAndQueuesOneChunkPerDraw) {
    for (const int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        ScriptedMovie movie;
        movie.pictures = 250; // ten seconds
        movie.sample_rate = rate;
        ASSERT_TRUE(Open(movie));
        ASSERT_TRUE(video->HasAudio());
        EXPECT_EQ(video->GetFreeBufferCount(), static_cast<std::size_t>(VideoBuffer::kSoundBufferCount));
        video->play();
        // A zero delta decodes the 0.2 s lead only, in whole blocks: enough to start the sound
        // with one chunk queued; the lead becomes the sound pending when that chunk was taken.
        Draw(0.0);
        const int blocks = static_cast<int>(std::ceil(0.2 * rate / platform::kSoundBlockFrames));
        const double pending_seconds = static_cast<double>(blocks) * platform::kSoundBlockFrames / rate;
        ASSERT_TRUE(video->IsAudioStarted());
        EXPECT_EQ(video->GetSource().state(), SourceState::Playing);
        EXPECT_EQ(video->GetSource().queuedCount(), 1);
        EXPECT_EQ(video->GetQueuedChunkCount(), 1u);
        EXPECT_DOUBLE_EQ(video->GetAudioLeadTime(), pending_seconds);
        EXPECT_DOUBLE_EQ(decoder->lead, pending_seconds);
        EXPECT_EQ(video->GetPendingSampleCount(),
                  static_cast<std::size_t>(2 * blocks * platform::kSoundBlockFrames - VideoBuffer::SoundChunkValues(rate)));
        const std::uint64_t chunks = video->GetQueuedChunkCount();

        // Forty draws with the device keeping pace: one chunk per draw at most, the ring of
        // eight recycled, never more than eight queued.
        for (int i = 0; i < 40; ++i) {
            Draw(40.0);
            Render(rate * 40 / 1000);
            EXPECT_LE(video->GetSource().queuedCount(), VideoBuffer::kSoundBufferCount);
        }
        EXPECT_LE(video->GetQueuedChunkCount(), chunks + 40);
        EXPECT_GT(video->GetQueuedChunkCount(), static_cast<std::uint64_t>(VideoBuffer::kSoundBufferCount));
    }
}

TEST_F(VideoBufferTest, TheSoundStartsOnlyOnceThePreloadIsPending) {
    // 17,639 values at 44,100 Hz: 8,819 frames (17,638 values) are one short, 8,820 enough.
    for (const int frames : {8819, 8820}) {
        SCOPED_TRACE(frames);
        ScriptedMovie movie;
        movie.pictures = 100;
        movie.sound_seconds = frames / 44100.0;
        ASSERT_TRUE(Open(movie));
        video->play();
        Draw(0.0);
        Draw(40.0);
        EXPECT_EQ(video->IsAudioStarted(), frames == 8820);
        EXPECT_EQ(video->GetSource().queuedCount(), frames == 8820 ? 2 : 0);
    }
}

TEST_F(VideoBufferTest, APictureOnlyMovieNeverQueuesSoundButItsVolumeStillActs) {
    ScriptedMovie movie;
    movie.audio = false;
    ASSERT_TRUE(Open(movie));
    EXPECT_FALSE(video->HasAudio());
    video->play();
    for (int i = 0; i < 5; ++i) Draw(40.0);
    EXPECT_EQ(video->GetQueuedChunkCount(), 0u);
    EXPECT_EQ(video->GetSource().queuedCount(), 0);
    EXPECT_EQ(video->GetPendingSampleCount(), 0u);
    video->setVolume(50.0f);
    EXPECT_FLOAT_EQ(video->GetSource().gain(), 0.5f);
}

TEST_F(VideoBufferTest, VolumeIsPercentOfTheSourceGain) {
    ASSERT_TRUE(Open(ScriptedMovie{}));
    for (const float volume : {50.0f, 100.0f, 0.0f, 250.0f}) {
        video->setVolume(volume);
        EXPECT_FLOAT_EQ(video->GetSource().gain(), volume / 100.0f) << volume;
        EXPECT_FLOAT_EQ(video->getVolume(), volume) << volume;
    }
}

TEST_F(VideoBufferTest, StopThenPlayStartsAfreshWithoutStaleSound) {
    ScriptedMovie movie;
    movie.pictures = 5; // 0.2 s
    ASSERT_TRUE(Open(movie));
    video->play();
    Draw(0.0);
    Draw(40.0);
    const std::size_t pending_first = video->GetPendingSampleCount();
    const double lead_first = video->GetAudioLeadTime();
    const std::uint64_t chunks_first = video->GetQueuedChunkCount();
    ASSERT_TRUE(video->IsAudioStarted());
    // Played to its end.
    for (int i = 0; i < 10; ++i) Draw(40.0);
    ASSERT_EQ(video->getPlayState(), PlayState::finished);

    video->stop();
    EXPECT_EQ(video->getPlayState(), PlayState::stopped);
    EXPECT_EQ(decoder->rewinds, 1);
    EXPECT_EQ(video->GetSource().queuedCount(), 0);
    EXPECT_NE(video->GetSource().state(), SourceState::Playing);
    EXPECT_EQ(video->GetPendingSampleCount(), 0u);
    EXPECT_FALSE(video->IsAudioStarted());
    EXPECT_DOUBLE_EQ(decoder->lead, VideoBuffer::kInitialAudioLeadSeconds);
    EXPECT_EQ(video->GetFreeBufferCount(), static_cast<std::size_t>(VideoBuffer::kSoundBufferCount));

    // Playing again runs the movie from its start, exactly as the first time.
    video->play();
    Draw(0.0);
    Draw(40.0);
    EXPECT_EQ(video->getPlayState(), PlayState::playing);
    EXPECT_EQ(video->GetPendingSampleCount(), pending_first);
    EXPECT_DOUBLE_EQ(video->GetAudioLeadTime(), lead_first);
    EXPECT_EQ(video->GetQueuedChunkCount(), 2 * chunks_first);
    EXPECT_EQ(video->GetSource().queuedCount(), static_cast<std::int32_t>(chunks_first)) << "no old sound left";
    EXPECT_EQ(output->uploads.back(), 0) << "the first picture again";
}

TEST_F(VideoBufferTest, PauseAndPlayPauseAndResumeTheSource) {
    ScriptedMovie movie;
    movie.pictures = 100;
    ASSERT_TRUE(Open(movie));
    video->play();
    Draw(0.0);
    Draw(40.0);
    ASSERT_EQ(video->GetSource().state(), SourceState::Playing);
    video->pause();
    EXPECT_EQ(video->GetSource().state(), SourceState::Paused);
    const std::int32_t offset = video->GetSource().offsetFrames();
    Render(4410);
    Draw(40.0);
    EXPECT_EQ(video->GetSource().offsetFrames(), offset) << "the sound stands with the picture";
    EXPECT_EQ(video->GetSource().state(), SourceState::Paused);
    video->play();
    EXPECT_EQ(video->GetSource().state(), SourceState::Playing);
}

TEST_F(VideoBufferTest, OpensThatCannotShowAPictureAreRefusedAndTheBufferStaysIdle) {
    struct Case {
        const char* name;
        ScriptedMovie movie;
        bool with_decoder;
        bool create_result;
        const wchar_t* logged;
    };
    ScriptedMovie sound_only;
    sound_only.video = false;
    ScriptedMovie zero_height;
    zero_height.height = 0;
    const Case cases[] = {
        {"no movie", ScriptedMovie{}, false, true, L"not a movie"},
        {"sound without pictures", sound_only, true, true, nullptr},
        {"a zero-sized picture", zero_height, true, true, nullptr},
        {"no textures", ScriptedMovie{}, true, false, L"no textures today"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->Clear();
        EXPECT_FALSE(Open(c.movie, false, c.with_decoder, c.create_result));
        if (c.logged) {
            EXPECT_TRUE(log->Contains(c.logged)) << NHelper::WStringToUtf8(log->Text());
        }
        // Without a decoder nothing plays, decodes or draws, and the buffer reads stopped.
        video->play();
        video->pause();
        video->play();
        const int decodes = decoder->decodes;
        Draw(40.0);
        EXPECT_EQ(video->getPlayState(), PlayState::stopped);
        EXPECT_EQ(decoder->decodes, decodes);
        EXPECT_TRUE(output->draws.empty());
    }
}

TEST_F(VideoBufferTest, WithoutAnAudioManagerTheMoviePlaysSilently) {
    CAudioMgr::DestroyInstance();
    CAudioMgr::InstallContext(nullptr);
    ASSERT_TRUE(Open(ScriptedMovie{}));
    EXPECT_TRUE(log->Contains(L"plays without sound: no audio output")) << NHelper::WStringToUtf8(log->Text());
    EXPECT_FALSE(log->Contains(L"not ready"));
    EXPECT_FALSE(video->HasAudio());
    EXPECT_FALSE(decoder->audio_enabled);
    video->play();
    Draw(40.0);
    EXPECT_EQ(output->draws.size(), 1u);
    EXPECT_EQ(video->GetPendingSampleCount(), 0u);
}

TEST_F(VideoBufferTest, TheDrawTakesTheObjectsColourBlendAndKeyAndOnCameraDrawsWithoutDepth) {
    ScriptedMovie movie;
    movie.audio = false;
    ASSERT_TRUE(Open(movie));
    State().AddComponent<CColour>().SetColour({255.0f, 127.5f, 0.0f, 51.0f});
    State().GetComponent<CRenderable>()->blendMode = kBlendModeAdd;
    video->play();
    VideoRenderSettings settings;
    settings.key.use = true;
    settings.key.similarity = 0.25f;
    // A frame 40 ms after play: the first picture is due.
    Idle(40.0);
    CTimeMgr::GetInstance().AddDrawFrame();
    video->Render(State(), settings);
    ASSERT_EQ(output->draws.size(), 1u);
    const VideoDraw& draw = output->draws[0];
    EXPECT_FLOAT_EQ(draw.colour.r, 1.0f);
    EXPECT_FLOAT_EQ(draw.colour.g, 0.5f);
    EXPECT_FLOAT_EQ(draw.colour.b, 0.0f);
    EXPECT_FLOAT_EQ(draw.colour.a, 0.2f);
    EXPECT_EQ(draw.blend_mode, kBlendModeAdd);
    EXPECT_TRUE(draw.key.use);
    EXPECT_FLOAT_EQ(draw.key.similarity, 0.25f);
    EXPECT_TRUE(depth_events.empty()) << "in the scene the depth test is the pass's";

    State().GetComponent<CRenderable>()->_camera_relationship = CRenderable::camera_on_camera;
    video->Render(State(), settings);
    EXPECT_EQ(depth_events, (std::vector<std::string>{"depth:0", "depth:1"}));
    // With the system's depth test off, it stays off after.
    depth_events.clear();
    Sys().display.use_depth_test.getCurValForWrite() = false;
    video->Render(State(), settings);
    EXPECT_EQ(depth_events, (std::vector<std::string>{"depth:0", "depth:0"}));
}

TEST_F(VideoBufferTest, AMovieWithShaderEffectsIsDrawnPlainAndWarnsOnce) {
    ScriptedMovie movie;
    movie.audio = false;
    ASSERT_TRUE(Open(movie));
    State().AddComponent<CShaderCtrl>().AddShader(std::make_shared<LastingEffect>());
    video->play();
    Draw(40.0);
    Draw(40.0);
    EXPECT_EQ(output->draws.size(), 2u);
    const std::wstring text = log->Text();
    const std::wstring warning = L"shader effects on a movie are ignored";
    const auto first = text.find(warning);
    ASSERT_NE(first, std::wstring::npos) << NHelper::WStringToUtf8(text);
    EXPECT_EQ(text.find(warning, first + 1), std::wstring::npos);
}

TEST_F(VideoBufferTest, TheFilepathIsTheStreamsAndUndefinedBeforeAnOpen) {
    VideoBuffer unopened;
    EXPECT_EQ(unopened.getFilepath().GetFilepath(), NFilepath().GetFilepath());
    EXPECT_TRUE(log->Contains(L"_stream"));
    ASSERT_TRUE(Open(ScriptedMovie{}));
    EXPECT_EQ(video->getFilepath().GetFilepath(), NFilepath(L"/Movies/m.mpg").GetFilepath());
}

} // namespace
} // namespace kmr
