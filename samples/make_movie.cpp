// Makes the sample's Movies/sunset.mpg with the platform layer's clip encoder: two seconds at
// 25 pictures per second, 128 x 72, a second of evening blue and a second of sunset orange (flat
// colours, so the end-to-end test can tell the halves apart), with a quiet mono 440 Hz tone.
// Built by hand against the engine's platform library, e.g.
//   c++ -std=c++20 -Iengine samples/make_movie.cpp build/test/engine/libkmr_platform.a -lz -lwebp \
//       -lsndfile -lSDL2 -lGLESv2 -lEGL -lopenal -ldl \
//       $(pkg-config --libs libavformat libavcodec libswresample libavutil) -o make_movie
//   ./make_movie samples/novel/Data/Movies/sunset.mpg
// (add the build's sanitizer flags when linking a sanitized library).

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/videotestclip.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_movie out.mpg\n");
        return 2;
    }
    kmr::platform::TestClipSpec spec;
    spec.width = 128;
    spec.height = 72;
    spec.frameRate = 25;
    spec.pictureCount = 50;
    for (int i = 0; i < spec.pictureCount; ++i) spec.colours.push_back(i < 25 ? 0x3355AAu : 0xFF8833u);
    spec.maxBFrames = 0; // flat colours come back exact only without bidirectional pictures
    spec.channels = 1;
    spec.toneAmplitude = 0.2;
    std::string error;
    const std::vector<std::uint8_t> bytes = kmr::platform::encodeTestClip(spec, &error);
    if (bytes.empty()) {
        std::fprintf(stderr, "make_movie: %s\n", error.c_str());
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
