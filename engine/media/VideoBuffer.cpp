#include "media/VideoBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "runtime/Clock.h"
#include "runtime/FrameRequest.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/Stream.h"
#include "media/AudioMgr.h"
#include "render/CameraView.h"
#include "render/RenderMgr.h"
#include "render/SpriteBuffer.h"
#include "render/VideoBufferImpl.h"
#include "runtime/TimeMgr.h"
#include "scene/Colour.h"
#include "scene/Renderable.h"
#include "scene/ShaderCtrl.h"
#include "scene/State_Abstract.h"
#include "scene/Transform.h"

namespace kmr {

namespace {

// The platform decoder behind the buffer's decoder calls.
class Mpeg1StreamDecoder final : public VideoStreamDecoder {
public:
    explicit Mpeg1StreamDecoder(platform::VideoDecoder decoder) : _decoder(std::move(decoder)) {}
    void setPictureCallback(platform::VideoDecoder::PictureCallback callback) override {
        _decoder.setPictureCallback(std::move(callback));
    }
    void setSoundCallback(platform::VideoDecoder::SoundCallback callback) override {
        _decoder.setSoundCallback(std::move(callback));
    }
    void setLoop(bool loop) override { _decoder.setLoop(loop); }
    void setVideoEnabled(bool enabled) override { _decoder.setVideoEnabled(enabled); }
    void setAudioEnabled(bool enabled) override { _decoder.setAudioEnabled(enabled); }
    int videoStreamCount() const override { return _decoder.videoStreamCount(); }
    int audioStreamCount() const override { return _decoder.audioStreamCount(); }
    int sampleRate() const override { return _decoder.sampleRate(); }
    double frameRate() const override { return _decoder.frameRate(); }
    int width() const override { return _decoder.width(); }
    int height() const override { return _decoder.height(); }
    void setAudioLeadTime(double seconds) override { _decoder.setAudioLeadTime(seconds); }
    void decode(double seconds) override { _decoder.decode(seconds); }
    bool hasEnded() const override { return _decoder.hasEnded(); }
    void rewind() override { _decoder.rewind(); }

private:
    platform::VideoDecoder _decoder;
};

class VideoGlOutput final : public VideoPictureOutput {
public:
    explicit VideoGlOutput(std::unique_ptr<Shader_VideoBuffer> program) : _program(std::move(program)) {}

    bool Create(platform::Vector2i picture_size, std::string* error) override {
        if (!_planes.Create(picture_size)) {
            if (error) *error = "the plane textures cannot be made";
            return false;
        }
        // The quad spans the picture in object units, its first row at y = 0.
        _quad = std::make_unique<VideoBufferImpl>(static_cast<float>(picture_size.x), static_cast<float>(picture_size.y),
                                                  false, true, std::move(_program));
        if (!_quad->IsUsable()) {
            if (error) *error = "the video program did not build: " + _quad->GetProgramLog();
            return false;
        }
        return true;
    }

    void Upload(const platform::VideoPicture& picture) override { KMR_CHECK(_planes.Upload(picture)); }

    void Draw(const VideoDraw& draw, platform::Vector2i picture_size) override {
        if (_quad) _quad->Render(draw, _planes, picture_size);
    }

private:
    std::unique_ptr<Shader_VideoBuffer> _program;
    VideoPlaneTextures _planes;
    std::unique_ptr<VideoBufferImpl> _quad;
};

// Interleaved float samples as 16-bit, for a context without float buffers.
std::vector<std::uint8_t> VideoSoundAs16Bit(std::span<const float> values) {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(std::int16_t));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float clamped = std::clamp(values[i], -1.0f, 1.0f);
        const auto sample = static_cast<std::int16_t>(std::lround(clamped * 32767.0f));
        std::memcpy(bytes.data() + i * sizeof(std::int16_t), &sample, sizeof(sample));
    }
    return bytes;
}

} // namespace

std::unique_ptr<VideoPictureOutput> MakeVideoGlOutput(std::unique_ptr<Shader_VideoBuffer> program) {
    return std::make_unique<VideoGlOutput>(std::move(program));
}

std::unique_ptr<VideoStreamDecoder> MakeMpeg1StreamDecoder(std::span<const std::uint8_t> bytes, std::string* error) {
    auto decoder = platform::VideoDecoder::createWithMemory(bytes, error);
    if (!decoder) return nullptr;
    return std::make_unique<Mpeg1StreamDecoder>(std::move(*decoder));
}

std::int32_t VideoBuffer::SoundChunkValues(int sample_rate) {
    // Single precision, as the sound arithmetic has always been done: 8,820 at 44,100 Hz.
    return static_cast<std::int32_t>(static_cast<float>(2 * sample_rate) * 0.1f);
}

std::int32_t VideoBuffer::SoundPreloadValues(int sample_rate, double lead_seconds) {
    // 17,639 at 44,100 Hz for a lead of 0.2 s (0.1 is the single-precision constant widened).
    return static_cast<std::int32_t>(SoundChunkValues(sample_rate) * (lead_seconds / static_cast<double>(0.1f)));
}

VideoBuffer::VideoBuffer() : VideoBuffer(nullptr, nullptr) {}

VideoBuffer::VideoBuffer(DecoderFactory decoder, OutputFactory output)
    : _make_decoder(std::move(decoder)), _make_output(std::move(output)) {
    if (!_make_decoder) _make_decoder = &MakeMpeg1StreamDecoder;
    if (!_make_output) _make_output = [] { return MakeVideoGlOutput(); };
    _source.setMaxGain(10.0f);
}

VideoBuffer::~VideoBuffer() {
    // The source lets go of the ring before the buffers are deleted; the decoder goes before the
    // bytes it reads.
    _source.stop();
    _source.setBuffer(nullptr);
    _decoder.reset();
    _sample_buffers.clear();
}

bool VideoBuffer::openFromStream(std::shared_ptr<NStream> stream, bool loop) {
    if (_decoder || !stream) {
        KMR_CHECK(!_decoder && stream);
        return false;
    }
    _stream = std::move(stream);
    const std::string& data = _stream->GetData();
    std::string error;
    std::unique_ptr<VideoStreamDecoder> decoder = _make_decoder(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), &error);
    if (!decoder) {
        if (!error.empty()) {
            KMR_LOG_ERROR(L"VideoBuffer: '{}' is no movie that can be played: {}", _stream->GetPath().GetFilepath(),
                          NHelper::Utf8ToWString(error));
        }
        return false;
    }
    decoder->setPictureCallback([this](const platform::VideoPicture& picture) { OnPicture(picture); });
    decoder->setSoundCallback([this](const platform::SoundBlock& block) { OnSound(block); });
    decoder->setLoop(loop);
    decoder->setVideoEnabled(true);
    _has_video = decoder->videoStreamCount() > 0;
    const bool audio_ready = CAudioMgr::IsLoadReady();
    decoder->setAudioEnabled(audio_ready);
    _has_audio = decoder->audioStreamCount() > 0;
    if (_has_audio && !audio_ready) {
        // No sound device: the film plays on silently, as every other sound does.
        KMR_LOG_INFO(L"'{}' plays without sound: no audio output", _stream->GetPath().GetFilepath());
        _has_audio = false;
    }
    _sample_rate = decoder->sampleRate();
    KMR_LOG_INFO(L"opening new video. fps: {}", decoder->frameRate());
    _audio_lead_time = kInitialAudioLeadSeconds;
    decoder->setAudioLeadTime(_audio_lead_time);
    _size = {decoder->width(), decoder->height()};
    if (!_has_video || _size.x <= 0 || _size.y <= 0) return false;
    if (_has_audio && (_sample_rate <= 0 || SoundChunkValues(_sample_rate) <= 0)) _has_audio = false;

    std::unique_ptr<VideoPictureOutput> output = _make_output();
    if (!output || !output->Create(_size, &error)) {
        KMR_LOG_ERROR(L"VideoBuffer: '{}' cannot be shown: {}", _stream->GetPath().GetFilepath(),
                      NHelper::Utf8ToWString(error));
        return false;
    }
    // A picture-only movie needs no ring.
    if (_has_audio) {
        _float_samples = CAudioMgr::HasFloatSamples();
        _sample_buffers.resize(kSoundBufferCount);
        for (std::size_t i = 0; i < _sample_buffers.size(); ++i) _free_buffers.push_back(i);
    }
    _output = std::move(output);
    _decoder = std::move(decoder);
    return true;
}

void VideoBuffer::OnPicture(const platform::VideoPicture& picture) {
    _latest_frame = picture;
    _has_picture = true;
    _new_picture = true;
}

void VideoBuffer::OnSound(const platform::SoundBlock& block) {
    if (block.count < 0 || block.count > platform::kSoundBlockFrames || !block.interleaved) {
        KMR_CHECK(block.count >= 0 && block.count <= platform::kSoundBlockFrames && block.interleaved);
        return;
    }
    // Only while the sound is played; a movie whose sound is off never piles samples up.
    if (!_has_audio) return;
    _pending_samples.insert(_pending_samples.end(), block.interleaved,
                            block.interleaved + static_cast<std::ptrdiff_t>(block.count) * 2);
}

void VideoBuffer::play() {
    if (!_decoder) return;
    if (_playState != PlayState::playing) _film_time_ns = ClockNowNs();
    _playState = PlayState::playing;
    if (_source.state() == platform::audio::SourceState::Paused) _source.play();
}

void VideoBuffer::pause() {
    if (!_decoder) return;
    _playState = PlayState::paused;
    if (_source.state() == platform::audio::SourceState::Playing) _source.pause();
}

void VideoBuffer::stop() {
    _playState = PlayState::stopped;
    if (!_decoder) return;
    _decoder->rewind();
    _has_picture = false;
    _new_picture = false;
    ResetSound();
}

void VideoBuffer::ResetSound() {
    _source.stop();
    // A stopped source's queue is emptied by detaching it; every buffer is free again.
    _source.setBuffer(nullptr);
    _free_buffers.clear();
    for (std::size_t i = 0; i < _sample_buffers.size(); ++i) _free_buffers.push_back(i);
    _pending_samples.clear();
    _audio_preloaded = false;
    _audio_queued = false;
    _audio_started = false;
    _sound_on_source_ns = 0;
    _audio_lead_time = kInitialAudioLeadSeconds;
    _decoder->setAudioLeadTime(_audio_lead_time);
}

void VideoBuffer::setVolume(float volume) { _source.setGain(volume / 100.0f); }

float VideoBuffer::getVolume() { return _source.gain() * 100.0f; }

PlayState VideoBuffer::getPlayState() { return _decoder ? _playState : PlayState::stopped; }

NFilepath VideoBuffer::getFilepath() const {
    if (!_stream) {
        KMR_CHECK(_stream);
        return NFilepath();
    }
    return _stream->GetPath();
}

void VideoBuffer::Render(NState_Abstract& state, const VideoRenderSettings& settings) {
    // A buffer whose open failed has no decoder and shows nothing.
    if (!_decoder) return;
    if (_playState == PlayState::unknown || _playState == PlayState::not_started || _playState == PlayState::stopped) {
        return;
    }
    if (_decoder->hasEnded()) {
        _playState = PlayState::finished;
    } else if (_playState == PlayState::playing) {
        // The film moves only in draws: each asks for the next until it ends.
        RequestFrame();
        _decoder->decode(FilmStepMs() / 1000.0);
    }
    if (_playState == PlayState::finished && settings.on_finish_display_type == 0) return;

    if (_has_audio) {
        UpdateAudio();
        // A source that ran dry (draws slower than the sound) starts again with the next chunk.
        if (_audio_started && _playState == PlayState::playing &&
            _source.state() != platform::audio::SourceState::Playing) {
            _source.play();
        }
    }
    _decoder->decode(0.0);

    // Only a picture not uploaded yet; a paused movie keeps the one it has.
    if (_new_picture) {
        _output->Upload(_latest_frame);
        _new_picture = false;
    }
    _sound_on_source_ns = SoundOnSourceNs();
    if (!_has_video || !_has_picture) return;
    Draw(state, settings);
}

double VideoBuffer::FilmStepMs() {
    if (!CTimeMgr::Exists()) return 0.0;
    const CTimeMgr& time = CTimeMgr::GetInstance();
    const std::int64_t draw_ns = time.DrawClockNs();
    // The film moves by the time of the current draw: never by time before it played (start-up,
    // its own load, the loop idling, a pause), and not twice in one draw (the Render a new object
    // gets before its first draw).
    std::int64_t from_ns = _film_time_ns;
    const std::int64_t previous_draw_ns = draw_ns - std::llround(time.GetDeltaDrawMs() * 1e6);
    if (previous_draw_ns > from_ns) {
        // The film was not drawn since its last Render, and stood still meanwhile. Its sound
        // already on the source played on, though: the picture catches up with that much, so
        // that the two stay together; a film without sound takes the current draw's time only.
        from_ns = previous_draw_ns - std::min(previous_draw_ns - from_ns, _sound_on_source_ns);
    }
    _film_time_ns = std::max(_film_time_ns, draw_ns);
    return draw_ns > from_ns ? ElapsedMs(from_ns, draw_ns) : 0.0;
}

std::int64_t VideoBuffer::SoundOnSourceNs() const {
    if (!_has_audio || !_audio_started || _sample_rate <= 0) return 0;
    if (_source.state() != platform::audio::SourceState::Playing) return 0;
    // The offset counts from the first buffer still queued, played ones included.
    const std::int64_t frames = static_cast<std::int64_t>(_source.queuedCount()) * (SoundChunkValues(_sample_rate) / 2) -
                                _source.offsetFrames();
    return frames > 0 ? frames * 1'000'000'000 / _sample_rate : 0;
}

void VideoBuffer::Draw(NState_Abstract& state, const VideoRenderSettings& settings) {
    if (!state.HasComponent<CTransform>()) {
        KMR_CHECK(state.HasComponent<CTransform>());
        return;
    }
    if (!CurrentCameraView() || !CRenderMgr::Exists()) return;

    VideoDraw draw;
    draw.matrix = StateWVPMatrix(state);
    if (const CColour* colour = state.PeekComponent<CColour>()) {
        const CoreMath::Colour world = colour->GetColourWorld();
        draw.colour = {world.r / 255.0f, world.g / 255.0f, world.b / 255.0f, world.a / 255.0f};
    }
    const CRenderable* renderable = state.PeekComponent<CRenderable>();
    if (renderable) draw.blend_mode = renderable->blendMode;
    draw.key = settings.key;
    if (const CShaderCtrl* shaders = state.PeekComponent<CShaderCtrl>();
        shaders && !shaders->GetShaderList().empty() && !_effects_warned) {
        // The movie is drawn as it is rather than not at all.
        KMR_LOG_WARNING(L"VideoBuffer: shader effects on a movie are ignored; '{}' is drawn without them",
                        getFilepath().GetFilepath());
        _effects_warned = true;
    }

    CRenderMgr& render = CRenderMgr::GetInstance();
    const bool on_camera = renderable && renderable->_camera_relationship == CRenderable::camera_on_camera;
    if (on_camera) render.SetDepthTest(false);
    _output->Draw(draw, _size);
    // SetDepthTest keeps the test off while the system setting has it off.
    if (on_camera) render.SetDepthTest(true);
}

void VideoBuffer::UpdateAudio() {
    if (!_decoder || _sample_rate <= 0) return;
    const std::int32_t chunk = SoundChunkValues(_sample_rate);
    if (!_audio_preloaded) {
        const std::int32_t needed = SoundPreloadValues(_sample_rate, _audio_lead_time);
        if (needed < chunk) {
            KMR_CHECK(needed >= chunk);
            return;
        }
        if (_pending_samples.size() < static_cast<std::size_t>(needed)) return;
        _audio_preloaded = true;
    }
    const std::size_t pending = _pending_samples.size();
    if (chunk > 0 && pending >= static_cast<std::size_t>(chunk)) {
        for (std::uint32_t id : _source.unqueueProcessed()) {
            const auto found = std::find_if(_sample_buffers.begin(), _sample_buffers.end(),
                                            [id](const platform::audio::Buffer& b) { return b.id() == id; });
            if (found == _sample_buffers.end()) {
                KMR_CHECK(found != _sample_buffers.end());
                continue;
            }
            _free_buffers.push_back(static_cast<std::size_t>(found - _sample_buffers.begin()));
        }
        if (!_free_buffers.empty()) {
            platform::audio::Buffer& buffer = _sample_buffers[_free_buffers.front()];
            _free_buffers.pop_front();
            const std::span<const float> values(_pending_samples.data(), static_cast<std::size_t>(chunk));
            std::string error;
            bool filled = false;
            if (_float_samples) {
                const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(values.data()),
                                                          values.size_bytes());
                filled = buffer.setData(platform::audio::SampleFormat::StereoFloat, bytes, _sample_rate, &error);
            } else {
                filled = buffer.setData(platform::audio::SampleFormat::Stereo16, VideoSoundAs16Bit(values), _sample_rate,
                                        &error);
            }
            _pending_samples.erase(_pending_samples.begin(), _pending_samples.begin() + chunk);
            if (filled && _source.queueBuffer(buffer)) {
                _audio_queued = true;
                ++_chunks_queued;
            } else {
                KMR_LOG_ERROR(L"VideoBuffer: a sound chunk of '{}' cannot be queued: {}", getFilepath().GetFilepath(),
                              NHelper::Utf8ToWString(error));
                _free_buffers.push_back(static_cast<std::size_t>(&buffer - _sample_buffers.data()));
            }
        }
    }
    if (_audio_queued && !_audio_started) {
        _source.play();
        // The sound pending before this chunk was taken is how far the sound runs ahead.
        _audio_lead_time = static_cast<double>(pending) / (2.0 * _sample_rate);
        _decoder->setAudioLeadTime(_audio_lead_time);
        _audio_started = true;
    }
}

} // namespace kmr
