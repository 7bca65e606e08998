/*
 * Stands in for both ends of video playback, so that a test decides what is decoded and sees what
 * is shown. Each decode call moves a clock on and passes the pictures and sound that have come due
 * to the callbacks; the output notes the sizes, uploads and draws it receives. Both classes write
 * to records held by shared pointers, which a test can keep and read while the objects themselves
 * belong to someone else. Callbacks must be set before decoding, because what is handed out
 * without one is counted and lost.
 */
#pragma once
// A movie decoder that hands out scripted pictures and sound, and a picture output that counts
// instead of drawing: video buffers without a real movie file or GL.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/VideoBuffer.h"
#include "platform/video.h"
#include "render/VideoBufferImpl.h"

namespace kmr::test {

// The defaults make a movie of 10 / 25 = 0.4 seconds. Its sound is 17,640 frames: 15 full blocks
// and a last one of 360.
struct ScriptedMovie {
    int width = 32;
    int height = 16;
    int pictures = 10;
    double fps = 25.0;
    bool video = true;
    bool audio = true;
    int sample_rate = 44100;
    double sound_seconds = -1.0; // < 0: as long as the pictures
};

// What the scripted decoder was asked and handed out.
struct DecoderRecord {
    // Seconds decoded since the start or the last restart, while the counters below keep adding up
    // across loops and rewinds.
    double clock = 0.0;
    double lead = 0.0;
    // Calls made after the end are not counted.
    int decodes = 0;
    // Counts calls of rewind() only; a loop starting over does not add to it.
    int rewinds = 0;
    bool audio_enabled = true;
    int pictures_out = 0;
    int blocks_out = 0;
};

// Hands out pictures at whole frame times (their luma is the picture's index) and 1,152-frame
// sound blocks (every value the block's index + 1, over 1,000), as the platform decoder does.
class ScriptedDecoder : public VideoStreamDecoder {
public:
    ScriptedDecoder(ScriptedMovie movie, std::shared_ptr<DecoderRecord> record)
        : _movie(movie), _record(std::move(record)) {
        // A sound length of 0 gives a sound stream without any frames, which still counts as a
        // stream. With a negative length the frame rate must not be 0, as it is the divisor.
        const double seconds = _movie.sound_seconds >= 0.0 ? _movie.sound_seconds : _movie.pictures / _movie.fps;
        _sound_frames = _movie.audio ? static_cast<int>(std::lround(seconds * _movie.sample_rate)) : 0;
    }
    void setPictureCallback(platform::VideoDecoder::PictureCallback c) override { _on_picture = std::move(c); }
    void setSoundCallback(platform::VideoDecoder::SoundCallback c) override { _on_sound = std::move(c); }
    void setLoop(bool loop) override { _loop = loop; }
    // Ignored: pictures are handed out whatever is set here.
    void setVideoEnabled(bool) override {}
    void setAudioEnabled(bool enabled) override { _record->audio_enabled = enabled; }
    int videoStreamCount() const override { return _movie.video ? 1 : 0; }
    int audioStreamCount() const override { return _movie.audio ? 1 : 0; }
    int sampleRate() const override { return _movie.audio ? _movie.sample_rate : 0; }
    double frameRate() const override { return _movie.fps; }
    int width() const override { return _movie.video ? _movie.width : 0; }
    int height() const override { return _movie.video ? _movie.height : 0; }
    void setAudioLeadTime(double seconds) override { _record->lead = seconds; }
    // Hands out all the pictures due and then the sound. A picture due exactly at the target waits
    // for the next call: at 25 fps, a first decode(0.04) gives picture 0 alone, and a second one
    // gives picture 1.
    void decode(double seconds) override {
        if (_ended) return;
        ++_record->decodes;
        const double target = _record->clock + seconds;
        while (_movie.video && _next_picture < _movie.pictures && _next_picture / _movie.fps < target) HandOutPicture();
        // Sound runs ahead of the pictures by the lead. With a target of 0.04 s and a lead of 0.1
        // s, blocks starting before 0.14 s, or frame 6,174, go out: six of them.
        while (_record->audio_enabled && _sound_out < _sound_frames &&
               static_cast<double>(_sound_out) / _movie.sample_rate < target + _record->lead) {
            HandOutBlock();
        }
        _record->clock = target;
        const bool pictures_done = !_movie.video || _next_picture >= _movie.pictures;
        // Disabled sound counts as finished, or a movie with its sound switched off would never
        // end.
        const bool sound_done = !_record->audio_enabled || _sound_out >= _sound_frames;
        if (pictures_done && sound_done) {
            if (_loop) {
                // Looping sets the clock back to 0, so any time by which the call overshot the end
                // is dropped.
                Restart();
            } else {
                // From here on decode() does nothing until rewind() is called.
                _ended = true;
            }
        }
    }
    bool hasEnded() const override { return _ended; }
    void rewind() override {
        ++_record->rewinds;
        Restart();
    }

private:
    void Restart() {
        _record->clock = 0.0;
        _next_picture = 0;
        _sound_out = 0;
        _ended = false;
    }
    void HandOutPicture() {
        // The index is kept in one byte, so it starts again at 0 with picture 256.
        const auto value = static_cast<std::uint8_t>(_next_picture);
        // The colour planes have half the size, rounded up so that an odd width or height keeps
        // its last column or row.
        const int cw = (_movie.width + 1) / 2;
        const int ch = (_movie.height + 1) / 2;
        // The picture only points into these member buffers, so its data holds until the next
        // picture overwrites them. Both colour planes share one buffer filled with 128, which is
        // neutral grey.
        _luma.assign(static_cast<std::size_t>(_movie.width * _movie.height), value);
        _chroma.assign(static_cast<std::size_t>(cw * ch), 128);
        platform::VideoPicture picture;
        picture.time = _next_picture / _movie.fps;
        picture.width = _movie.width;
        picture.height = _movie.height;
        picture.y = {_movie.width, _movie.height, _luma.data()};
        picture.cb = {cw, ch, _chroma.data()};
        picture.cr = {cw, ch, _chroma.data()};
        // The counters move before the callback runs, so a callback already finds this picture
        // counted.
        ++_next_picture;
        ++_record->pictures_out;
        if (_on_picture) _on_picture(picture);
    }
    void HandOutBlock() {
        // The last block holds only the frames that are left.
        const int count = std::min(platform::kSoundBlockFrames, _sound_frames - _sound_out);
        const int index = _sound_out / platform::kSoundBlockFrames;
        // Two values per frame, for left and right. The first block holds 0.001 and not 0, so it
        // can be told from silence.
        _block.assign(static_cast<std::size_t>(count) * 2, static_cast<float>(index + 1) / 1000.0f);
        platform::SoundBlock block;
        block.time = static_cast<double>(_sound_out) / _movie.sample_rate;
        block.count = count;
        block.interleaved = _block.data();
        _sound_out += count;
        ++_record->blocks_out;
        if (_on_sound) _on_sound(block);
    }

    ScriptedMovie _movie;
    std::shared_ptr<DecoderRecord> _record;
    platform::VideoDecoder::PictureCallback _on_picture;
    platform::VideoDecoder::SoundCallback _on_sound;
    bool _loop = false;
    bool _ended = false;
    int _next_picture = 0;
    int _sound_frames = 0;
    int _sound_out = 0;
    std::vector<std::uint8_t> _luma;
    std::vector<std::uint8_t> _chroma;
    std::vector<float> _block;
};

// A test sets create_result to false beforehand to play an output that cannot be created.
struct OutputRecord {
    bool create_result = true;
    platform::Vector2i created;
    std::vector<int> uploads; // the luma value (picture index) of each upload
    std::vector<VideoDraw> draws;
};

class CountingOutput : public VideoPictureOutput {
public:
    explicit CountingOutput(std::shared_ptr<OutputRecord> record) : _record(std::move(record)) {}
    bool Create(platform::Vector2i size, std::string* error) override {
        // The size is noted even when creation is set to fail.
        _record->created = size;
        if (!_record->create_result && error) *error = "no textures today";
        return _record->create_result;
    }
    // One byte is enough, because the scripted decoder fills the whole luma plane with the same
    // value.
    void Upload(const platform::VideoPicture& picture) override { _record->uploads.push_back(picture.y.data[0]); }
    void Draw(const VideoDraw& draw, platform::Vector2i) override { _record->draws.push_back(draw); }

private:
    std::shared_ptr<OutputRecord> _record;
};

} // namespace kmr::test
