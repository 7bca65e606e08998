// The engine's film decoder (platform/video.cpp) over the FFmpeg built for WebAssembly: the
// sample's film opens, and its pictures and sound come out to its end, as on the desktop.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/video.h"

int main() {
    std::ifstream in("/sunset.mpg", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string error;
    auto decoder = kmr::platform::VideoDecoder::createWithMemory(bytes, &error);
    if (!decoder) {
        std::printf("film: does not open: %s\n", error.c_str());
        return 1;
    }
    int pictures = 0;
    long frames = 0;
    double lastPicture = 0;
    decoder->setPictureCallback([&](const kmr::platform::VideoPicture& picture) {
        ++pictures;
        lastPicture = picture.time;
    });
    decoder->setSoundCallback([&](const kmr::platform::SoundBlock& block) { frames += block.count; });
    std::printf("film: %d x %d at %.0f pictures a second, sound at %d Hz\n", decoder->width(), decoder->height(),
                decoder->frameRate(), decoder->sampleRate());
    // Ten seconds at most, a sixtieth at a time, as frames would come.
    for (int step = 0; step < 600 && !decoder->hasEnded(); ++step) decoder->decode(1.0 / 60);
    std::printf("film: ended %s, pictures %s, sound %s\n", decoder->hasEnded() ? "yes" : "no",
                pictures > 0 && lastPicture > 1.5 ? "up to its end" : "missing",
                decoder->sampleRate() > 0 && frames > decoder->sampleRate() ? "for all of it" : "missing");
    std::printf("program: film done\n");
    return 0;
}
