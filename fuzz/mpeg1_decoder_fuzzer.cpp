// Opens each input as an MPEG-1 movie and decodes it to its end, then plays it again looping
// after a rewind. A clip may claim hours of pictures: a budget of decode steps ends every input
// quickly.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/video.h"

namespace {

// Ten seconds of movie in steps of a tenth, then two seconds looping: a movie that ends at once
// starts over on every step, and with a picture near the largest size each start costs a frame
// buffer of 16 megapixels (the ten-second loop of one such input took over ten seconds).
constexpr int kDecodeSteps = 100;
constexpr int kLoopSteps = 20;
constexpr double kDecodeStep = 0.1;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kmr::platform;
    auto decoder = VideoDecoder::createWithMemory(std::span<const std::uint8_t>(data, size));
    if (!decoder) return 0;

    // The first and last sample of every plane and block are read, so a size that promises more
    // than was written shows as a read outside the buffer.
    volatile unsigned sink = 0;
    decoder->setPictureCallback([&](const VideoPicture& picture) {
        for (const VideoPlane* plane : {&picture.y, &picture.cb, &picture.cr}) {
            const std::size_t count = static_cast<std::size_t>(plane->width) * static_cast<std::size_t>(plane->height);
            if (count > 0) sink = sink + plane->data[0] + plane->data[count - 1];
        }
    });
    decoder->setSoundCallback([&](const SoundBlock& block) {
        if (block.count > 0) sink = sink + static_cast<unsigned>(block.interleaved[2 * block.count - 1] != 0.0f);
    });
    decoder->setAudioLeadTime(0.2);
    for (int step = 0; step < kDecodeSteps && !decoder->hasEnded(); ++step) decoder->decode(kDecodeStep);

    decoder->rewind();
    decoder->setLoop(true);
    for (int step = 0; step < kLoopSteps; ++step) decoder->decode(kDecodeStep);
    return 0;
}
