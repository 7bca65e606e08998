// libsndfile built for WebAssembly with its codecs: a second of tone written to memory as WAV,
// Ogg Vorbis and FLAC reads back as a second of sound in each, as the engine reads its sounds.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sndfile.h>

namespace {

// A file held in memory. Reading and writing share one position, and libsndfile hands the object
// back to each callback as the user pointer.
struct Memory {
    std::vector<unsigned char> bytes;
    sf_count_t position = 0;
};

sf_count_t length(void* user) { return static_cast<sf_count_t>(static_cast<Memory*>(user)->bytes.size()); }
// A target before the start returns -1 and leaves the position alone. One past the end is
// accepted: a read there gives 0, and a write fills the gap with zeros.
sf_count_t seek(sf_count_t offset, int whence, void* user) {
    auto* memory = static_cast<Memory*>(user);
    const sf_count_t base = whence == SEEK_CUR ? memory->position
                            : whence == SEEK_END ? static_cast<sf_count_t>(memory->bytes.size())
                                                 : 0;
    if (base + offset < 0) return -1;
    memory->position = base + offset;
    return memory->position;
}
sf_count_t read(void* out, sf_count_t count, void* user) {
    auto* memory = static_cast<Memory*>(user);
    const sf_count_t size = static_cast<sf_count_t>(memory->bytes.size());
    if (memory->position >= size) return 0;
    // Shortens a read at the end: with 100 bytes and position 90, a request for 50 gets 10.
    if (count > size - memory->position) count = size - memory->position;
    std::memcpy(out, memory->bytes.data() + memory->position, static_cast<std::size_t>(count));
    memory->position += count;
    return count;
}
sf_count_t write(const void* in, sf_count_t count, void* user) {
    auto* memory = static_cast<Memory*>(user);
    const auto end = static_cast<std::size_t>(memory->position + count);
    // Grows but never shrinks, so going back to rewrite a header keeps the data after it.
    if (memory->bytes.size() < end) memory->bytes.resize(end);
    std::memcpy(memory->bytes.data() + memory->position, in, static_cast<std::size_t>(count));
    memory->position += count;
    return count;
}
sf_count_t tell(void* user) { return static_cast<Memory*>(user)->position; }

void roundTrip(const char* name, int format) {
    constexpr int rate = 22050;
    std::vector<short> tone(rate);
    for (int i = 0; i < rate; ++i) tone[i] = static_cast<short>(8000 * std::sin(2 * 3.14159265 * 440 * i / rate));
    // The callbacks are matched by place, so their order must follow the struct: length, seek,
    // read, write, tell.
    SF_VIRTUAL_IO io{&length, &seek, &read, &write, &tell};
    Memory memory;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE* out = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!out) {
        std::printf("%s: cannot write: %s\n", name, sf_strerror(nullptr));
        return;
    }
    sf_writef_short(out, tone.data(), rate);
    // Closing writes out what the codec still holds and completes the header, so it must come
    // before reading back.
    sf_close(out);
    // The reader uses the same object and must start at the first byte.
    memory.position = 0;
    SF_INFO back{};
    SNDFILE* in = sf_open_virtual(&io, SFM_READ, &back, &memory);
    if (!in) {
        std::printf("%s: cannot read: %s\n", name, sf_strerror(nullptr));
        return;
    }
    // Room for two seconds, so that a result that is too long shows up instead of being cut to
    // fit.
    std::vector<short> read(rate * 2);
    const sf_count_t frames = sf_readf_short(in, read.data(), rate * 2);
    sf_close(in);
    double peak = 0;
    for (sf_count_t i = 0; i < frames; ++i) peak = std::fmax(peak, std::fabs(read[i]));
    // The length may be off by fewer than 220 frames, and the peak may stray from 8000, since
    // Vorbis is lossy.
    std::printf("%s: %s second at %d Hz, %s\n", name, std::abs(frames - rate) < rate / 100 ? "one" : "not one",
                back.samplerate, peak > 6000 && peak < 10000 ? "the tone is there" : "the tone is lost");
}

} // namespace

// Failures show only in the printed lines; the exit code is 0 either way.
int main() {
    roundTrip("wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    roundTrip("ogg vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    roundTrip("flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    std::printf("program: codecs done\n");
    return 0;
}
