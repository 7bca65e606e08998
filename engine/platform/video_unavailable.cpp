// The video decoder of a build without FFmpeg (the browser's): no movie opens, and the error
// says why. Compiled instead of video.cpp there; the rest only satisfies the interface, since
// no decoder is ever made.

#include "platform/video.h"

namespace kmr::platform {

struct VideoDecoder::State {};

std::optional<VideoDecoder> VideoDecoder::createWithMemory(std::span<const std::uint8_t>, std::string* error,
                                                           const VideoDecoderOptions&) {
    if (error) *error = "video decoding is not available in this build";
    return std::nullopt;
}

VideoDecoder::VideoDecoder(std::unique_ptr<State> state) : _state(std::move(state)) {}
VideoDecoder::VideoDecoder(VideoDecoder&&) noexcept = default;
VideoDecoder& VideoDecoder::operator=(VideoDecoder&&) noexcept = default;
VideoDecoder::~VideoDecoder() = default;

void VideoDecoder::setPictureCallback(PictureCallback) {}
void VideoDecoder::setSoundCallback(SoundCallback) {}
void VideoDecoder::setLoop(bool) {}
bool VideoDecoder::loop() const { return false; }
void VideoDecoder::setVideoEnabled(bool) {}
bool VideoDecoder::videoEnabled() const { return false; }
void VideoDecoder::setAudioEnabled(bool) {}
bool VideoDecoder::audioEnabled() const { return false; }
int VideoDecoder::videoStreamCount() const { return 0; }
int VideoDecoder::audioStreamCount() const { return 0; }
int VideoDecoder::sampleRate() const { return 0; }
double VideoDecoder::frameRate() const { return 0; }
int VideoDecoder::width() const { return 0; }
int VideoDecoder::height() const { return 0; }
void VideoDecoder::setAudioLeadTime(double) {}
double VideoDecoder::audioLeadTime() const { return 0; }
double VideoDecoder::time() const { return 0; }
void VideoDecoder::decode(double) {}
bool VideoDecoder::hasEnded() const { return true; }
void VideoDecoder::rewind() {}

} // namespace kmr::platform
