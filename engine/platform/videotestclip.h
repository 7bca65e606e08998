#pragma once
// Test clips: small MPEG-1 movies made with the libraries the decoder uses (MPEG-1 video, MP2
// sound, MPEG program stream), so that tests, benchmarks and fuzz seeds need no recorded media.
// For tests and tools only; the engine never encodes.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kmr::platform {

struct TestClipSpec {
    int width = 72;
    int height = 40;
    int frameRate = 25;   // pictures per second (an MPEG-1 rate: 24, 25, 30, 50, 60)
    int pictureCount = 10; // 0: no video stream
    // Fills picture `index` as width x height RGB bytes, top row first. Unset: every picture is
    // one flat colour, `colours[index % colours.size()]` (black when there are none).
    std::function<void(int index, int width, int height, std::uint8_t* rgb)> paint;
    std::vector<std::uint32_t> colours; // 0xRRGGBB
    int maxBFrames = 2;
    int quantiser = 2; // 2 (finest) to 31
    // Films of other kinds, to see them refused: the muxer ("mpeg", "mp4", "webm", "vob") and the
    // video encoder by name ("mpeg2video", "libx264", "libvpx"); empty: MPEG-1 video. A
    // container that takes no MP2 sound needs channels 0.
    std::string container = "mpeg";
    std::string videoEncoder;

    int channels = 2; // 0: no sound stream; 1 mono; 2 stereo
    // The sound encoder by name ("libmp3lame"); empty: MP2.
    std::string soundEncoder;
    int sampleRate = 44100;
    double toneHz = 440.0;
    double toneAmplitude = 0.5;
    double soundSeconds = -1.0; // < 0: as long as the pictures (0.4 s without pictures)
};

// The movie's bytes; empty on failure (an encoder or muxer this build lacks included), with
// `error` saying why.
std::vector<std::uint8_t> encodeTestClip(const TestClipSpec& spec, std::string* error = nullptr);

// The studio-range (BT.601) Y, Cb, Cr samples the test clips encode for an RGB colour.
struct YCbCr {
    int y = 0;
    int cb = 0;
    int cr = 0;
};
YCbCr studioYCbCrFromRgb(std::uint32_t rgb);

} // namespace kmr::platform
