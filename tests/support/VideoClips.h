#pragma once
// The movies the decoder, video-buffer and movie tests play, made on first use by the platform
// layer's clip encoder (no recorded media): 72 x 40 pictures at 25 per second, ten of them, each
// one flat colour of kClipColours, with a 440 Hz tone in MP2 at 44,100 Hz.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/videotestclip.h"

namespace kmr_test {

// Far enough apart that no picture can be taken for its neighbour.
inline const std::vector<std::uint32_t> kClipColours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000,
                                                         0xFFFF00, 0x00FFFF, 0xFF00FF, 0x808080, 0x336699};

enum class ClipKind { Standard, PictureOnly, SoundOnly, MonoSound };

inline kmr::platform::TestClipSpec clipSpec(ClipKind kind) {
    kmr::platform::TestClipSpec spec;
    spec.colours = kClipColours;
    // A jump between far-apart colours does not fit a bidirectionally predicted picture's levels
    // at the finest quantiser: without such pictures each colour comes back within a step or two.
    spec.maxBFrames = 0;
    if (kind == ClipKind::PictureOnly) spec.channels = 0;
    if (kind == ClipKind::SoundOnly) spec.pictureCount = 0;
    if (kind == ClipKind::MonoSound) spec.channels = 1;
    return spec;
}

// The clip's bytes, encoded once per process; an encoding failure fails the calling test.
inline const std::vector<std::uint8_t>& clip(ClipKind kind) {
    static std::vector<std::uint8_t> clips[4];
    auto& bytes = clips[static_cast<int>(kind)];
    if (bytes.empty()) {
        std::string error;
        bytes = kmr::platform::encodeTestClip(clipSpec(kind), &error);
        EXPECT_FALSE(bytes.empty()) << "test clip: " << error;
    }
    return bytes;
}

} // namespace kmr_test
