/*
 * Decodes sound files held in memory into raw samples and plays them through OpenAL buffers and
 * sources. decodeAudio reads the bytes with libsndfile and yields samples that Buffer::setData
 * uploads; a Source then plays a buffer directly or from a queue. A Context has to be opened
 * before buffers and sources are constructed, since their names are made under the current one.
 * Process-wide serials tie each name to its context, and a shared list of sources lets a context
 * pause its device once nothing plays. Failures come back as an empty or false result, with the
 * reason in an optional string.
 */
#include "platform/audio.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include <AL/al.h>
#include <AL/alc.h>
#if defined(__EMSCRIPTEN__)
// The browser's OpenAL has no alext.h. These are the extension names used below; its library
// reports the loopback and loop-point extensions absent, so only the float formats are used.
#ifndef AL_FORMAT_MONO_FLOAT32
#define AL_FORMAT_MONO_FLOAT32 0x10010
#define AL_FORMAT_STEREO_FLOAT32 0x10011
#endif
// The constants and function types from here on are used only behind run-time extension checks, so
// they merely have to compile in a library that lacks the extensions.
#define AL_LOOP_POINTS_SOFT 0x2015
#define ALC_FORMAT_CHANNELS_SOFT 0x1990
#define ALC_FORMAT_TYPE_SOFT 0x1991
#define ALC_STEREO_SOFT 0x1501
#define ALC_SHORT_SOFT 0x1402
using LPALCLOOPBACKOPENDEVICESOFT = ALCdevice* (*)(const ALCchar*);
using LPALCISRENDERFORMATSUPPORTEDSOFT = ALCboolean (*)(ALCdevice*, ALCsizei, ALCenum, ALCenum);
using LPALCRENDERSAMPLESSOFT = void (*)(ALCdevice*, ALCvoid*, ALCsizei);
using LPALCDEVICEPAUSESOFT = void (*)(ALCdevice*);
using LPALCDEVICERESUMESOFT = void (*)(ALCdevice*);
#else
#include <AL/alext.h>
#endif
#include <sndfile.h>

namespace kmr::platform::audio {

namespace {

// Names made under one context mean nothing to the next one (a new device numbers its buffers
// from 1 again), so every name remembers the context it was made under and is released only
// while that context is current.
std::atomic<std::uint64_t> gContextSerial{0};
// Set by finishOpen and put back to 0 when the current context is destroyed. Real serials start at
// 1, so 0 means that no context is current and no name may be used.
std::atomic<std::uint64_t> gCurrentSerial{0};

// The context that is current, so that starting a source can wake its paused device first.
std::atomic<Context*> gCurrentContext{nullptr};

// Every source name alive, with the context it was made under: OpenAL cannot list a context's
// sources, and a paused device needs to know that none of them plays.
struct LiveSources {
    // Guards `names`; hold it for every read and change of the list.
    std::mutex mutex;
    // The serial is part of the key because two contexts can hand out the same number: source 1 of
    // the first context and source 1 of the second are different entries.
    std::vector<std::pair<ALuint, std::uint64_t>> names;
};

// Allocated once and never destroyed, so that a Source with static lifetime can still lock the
// mutex and remove itself while the program shuts down.
LiveSources& liveSources() {
    static auto* sources = new LiveSources();
    return *sources;
}

// Maps to OpenAL's own format numbers. The switch has no default, so a compiler can warn when a
// new format is left out; the return after it is reached only by a value outside the enumeration.
ALenum alFormatOf(SampleFormat format) {
    switch (format) {
    case SampleFormat::Mono8: return AL_FORMAT_MONO8;
    case SampleFormat::Stereo8: return AL_FORMAT_STEREO8;
    case SampleFormat::Mono16: return AL_FORMAT_MONO16;
    case SampleFormat::Stereo16: return AL_FORMAT_STEREO16;
    case SampleFormat::MonoFloat: return AL_FORMAT_MONO_FLOAT32;
    case SampleFormat::StereoFloat: return AL_FORMAT_STEREO_FLOAT32;
    }
    return AL_FORMAT_MONO16;
}

// A null `error` means the caller does not want the reason. Nothing is written on success, so a
// caller's string keeps its old text then.
void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// ---------------------------------------------------------------------------------------------
// libsndfile reads the file from memory through these.

struct MemoryFile {
    // Borrowed, not owned: the bytes must stay in place for as long as libsndfile has the file
    // open.
    const std::uint8_t* data;
    sf_count_t size;
    sf_count_t position;
};

sf_count_t memoryLength(void* user) { return static_cast<MemoryFile*>(user)->size; }

// Any `whence` other than SEEK_CUR and SEEK_END counts from the start. With 100 bytes, SEEK_END
// and an offset of -4 give 96. Position 100, just past the last byte, is allowed; anything beyond
// it or below zero returns -1 and leaves the position alone.
sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = file->position;
    else if (whence == SEEK_END) base = file->size;
    const sf_count_t target = base + offset;
    if (target < 0 || target > file->size) return -1;
    file->position = target;
    return target;
}

// Copies no more than what is left: at position 90 of 100 bytes, a request for 64 gives 10 and the
// next one gives 0, which libsndfile takes as the end of the file.
sf_count_t memoryRead(void* destination, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    if (count <= 0) return 0;
    const sf_count_t available = std::max<sf_count_t>(0, file->size - file->position);
    const sf_count_t taken = std::min(count, available);
    if (taken > 0) std::memcpy(destination, file->data + file->position, static_cast<std::size_t>(taken));
    file->position += taken;
    return taken;
}

// libsndfile's callback table has a place for writing, but files are opened here with SFM_READ
// only, so this accepts no bytes.
sf_count_t memoryWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// The containers the engine plays, found from the bytes whatever the file is called.
bool playableContainer(int major) {
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 || major == SF_FORMAT_OGG ||
           major == SF_FORMAT_FLAC || major == SF_FORMAT_MPEG;
}

// libsndfile's own name of a container it knows ("AIFF (Apple/SGI)").
std::string containerName(int major) {
    // The command needs no open file, hence the null handle. It returns 0 on success; the name may
    // still be null, so both are tested before it is turned into a string.
    SF_FORMAT_INFO info{};
    info.format = major;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) return info.name;
    return "an unknown kind";
}

// The size is compared first, so a file shorter than the mark gives false and memcmp never reads
// past the end.
bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
    return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// What an Ogg file holds, from the first packet of its first page: the packet starts with its
// coding's mark.
std::string oggKind(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 27) return "a cut-off Ogg file";
    // A page header is 27 bytes long, and its last byte (index 26) counts the entries of the
    // segment table that follows. With one entry the packet starts at byte 28.
    const std::size_t packet = 27 + std::size_t{bytes[26]};
    // The literal is split after \x7f because F is a hexadecimal digit: written in one piece, the
    // escape would swallow it.
    if (startsWith(bytes, packet, "\x7f" "FLAC")) {
        return "FLAC sound in an Ogg container (Ogg FLAC), which does not play; the same sound as a plain FLAC "
               "(.flac) file does";
    }
    if (startsWith(bytes, packet, "\x01vorbis")) return "an Ogg Vorbis file that cannot be read (damaged or cut off)";
    if (startsWith(bytes, packet, "OpusHead")) return "an Ogg Opus file that cannot be read (damaged or cut off)";
    if (startsWith(bytes, packet, "Speex   ")) return "Speex sound in an Ogg file";
    if (startsWith(bytes, packet, "\x80theora")) return "an Ogg file with Theora video";
    return "an Ogg file of a kind that does not play";
}

// What a file libsndfile cannot open seems to be, from its first bytes, for the message; empty
// when it is none of the kinds met in practice.
std::string unplayableKind(std::span<const std::uint8_t> bytes) {
    // An MP4 file begins with a four-byte box size, so its mark stands at byte 4 and not at byte
    // 0.
    if (startsWith(bytes, 4, "ftyp")) return "an MP4 file (AAC or ALAC sound in an .m4a or .mp4)";
    if (startsWith(bytes, 0, "\x1a\x45\xdf\xa3")) return "a Matroska or WebM file";
    if (startsWith(bytes, 0, "OggS")) return oggKind(bytes);
    if (startsWith(bytes, 0, "MThd")) return "a MIDI file (notes, not sound)";
    if (startsWith(bytes, 0, "\x30\x26\xb2\x75")) return "a Windows Media (ASF) file";
    return {};
}

// Ends the messages about files that do not open or are of another container; keep it in step with
// playableContainer.
constexpr const char* kPlayableSounds = "sounds play from Ogg Vorbis, Ogg Opus, WAV, FLAC or MP3 files";

// Reads every frame in blocks until the file ends (a frame count in a header may lie), as T
// samples, bounded by kMaxDecodedBytes.
template <typename T, typename Read>
bool readAllFrames(SNDFILE* file, int channels, Read read, std::vector<T>& out, std::string* error) {
    // Counted in frames, not samples: a stereo block holds 32768 samples.
    constexpr sf_count_t kBlockFrames = 16384;
    // The bound is in bytes, so the number of samples allowed depends on T: floats of four bytes
    // get half as many as shorts of two.
    const auto maxSamples = static_cast<std::size_t>(kMaxDecodedBytes / static_cast<std::int64_t>(sizeof(T)));
    std::vector<T> block(static_cast<std::size_t>(kBlockFrames * channels));
    for (;;) {
        const sf_count_t got = read(file, block.data(), kBlockFrames);
        if (got <= 0) break;
        const auto samples = static_cast<std::size_t>(got * channels);
        // Tested before the block is added, so `out` never grows past the bound, even when the
        // header gave a length that was too small or none.
        if (out.size() + samples > maxSamples) {
            setError(error, "the decoded sound is larger than " + std::to_string(kMaxDecodedBytes) + " bytes");
            return false;
        }
        out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(samples));
        // A block that is not full is the last one, which saves a further read that would return
        // nothing.
        if (got < kBlockFrames) break;
    }
    return true;
}

// Replaces whatever `bytes` held with the memory of `values`, in the machine's own byte order,
// which is how OpenAL expects 16-bit and float samples.
template <typename T>
void appendBytes(std::vector<std::uint8_t>& bytes, const std::vector<T>& values) {
    bytes.resize(values.size() * sizeof(T));
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
}

// ALC_SOFT_loopback's entry points, looked up once.
struct LoopbackCalls {
    LPALCLOOPBACKOPENDEVICESOFT open = nullptr;
    LPALCISRENDERFORMATSUPPORTEDSOFT formatSupported = nullptr;
    LPALCRENDERSAMPLESSOFT render = nullptr;
};

// The lookup uses a null device because these calls are needed before any device is open. Without
// the extension all three pointers stay null; openLoopback tests each of them, since a single
// lookup can fail as well.
const LoopbackCalls& loopbackCalls() {
    static const LoopbackCalls calls = [] {
        LoopbackCalls found;
        if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") != ALC_TRUE) return found;
        found.open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        found.formatSupported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
            alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
        found.render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        return found;
    }();
    return calls;
}

// Whether a name made under the context of `serial` may be used now.
bool ownsCurrentContext(std::uint64_t serial) { return serial != 0 && serial == gCurrentSerial.load(); }

} // namespace

// ---------------------------------------------------------------------------------------------

int channelCount(SampleFormat format) {
    switch (format) {
    case SampleFormat::Mono8:
    case SampleFormat::Mono16:
    case SampleFormat::MonoFloat: return 1;
    default: return 2;
    }
}

int bitsPerSample(SampleFormat format) {
    switch (format) {
    case SampleFormat::Mono8:
    case SampleFormat::Stereo8: return 8;
    case SampleFormat::Mono16:
    case SampleFormat::Stereo16: return 16;
    default: return 32;
    }
}

// Bytes for one sample of every channel: Stereo16 gives 2 * 16 / 8 = 4, MonoFloat 1 * 32 / 8 = 4
// and Mono8 gives 1. A format added to the enumeration would count as 32-bit stereo until
// channelCount and bitsPerSample name it.
int frameSize(SampleFormat format) { return channelCount(format) * bitsPerSample(format) / 8; }

std::string_view formatName(SampleFormat format) {
    switch (format) {
    case SampleFormat::Mono8: return "Mono8";
    case SampleFormat::Stereo8: return "Stereo8";
    case SampleFormat::Mono16: return "Mono16";
    case SampleFormat::Stereo16: return "Stereo16";
    case SampleFormat::MonoFloat: return "MonoFloat";
    case SampleFormat::StereoFloat: return "StereoFloat";
    }
    return "?";
}

// Opens the bytes, refuses what cannot play, then converts to one of the six sample formats. The
// checks run from cheap to costly, so an unsuitable file is turned down before any sample is
// decoded.
std::optional<DecodedAudio> decodeAudio(std::span<const std::uint8_t> bytes, DecodeOptions options,
                                        std::string* error) {
    if (bytes.empty()) {
        setError(error, "the file is empty");
        return std::nullopt;
    }
    // Declared before `file` so that it is destroyed after it: libsndfile keeps the pointer to
    // `memory` and calls the functions above with it until the file is closed.
    MemoryFile memory{bytes.data(), static_cast<sf_count_t>(bytes.size()), 0};
    SF_VIRTUAL_IO io{&memoryLength, &memorySeek, &memoryRead, &memoryWrite, &memoryTell};
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_virtual(&io, SFM_READ, &info, &memory));
    if (!file) {
        const std::string kind = unplayableKind(bytes);
        setError(error, kind.empty() ? std::string("not a sound file: ") + sf_strerror(nullptr) + "; " + kPlayableSounds
                                     : "not a sound file that plays: it is " + kind + "; " + kPlayableSounds);
        return std::nullopt;
    }
    // libsndfile packs the container and the sample coding into one number; the masks separate
    // them.
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if (!playableContainer(major)) {
        setError(error, "the file is a sound of the " + containerName(major) + " kind; " + kPlayableSounds);
        return std::nullopt;
    }
    // Besides limiting what plays, this keeps the channel count from being zero in the division
    // below.
    if (info.channels != 1 && info.channels != 2) {
        setError(error, std::to_string(info.channels) + " channels: only mono and stereo sounds play");
        return std::nullopt;
    }
    if (info.samplerate <= 0) {
        setError(error, "the sample rate " + std::to_string(info.samplerate) + " is not positive");
        return std::nullopt;
    }
    // A length in the header past the bound is refused before anything is decoded: an Ogg of
    // silence under a megabyte decoded for many seconds before it reached the bound.
    if (info.frames > 0 && info.frames > kMaxDecodedBytes / (info.channels * static_cast<std::int64_t>(sizeof(short)))) {
        // The estimate takes two bytes per sample whatever the format. Float output needs four,
        // and a header may give no length at all; readAllFrames catches both cases while reading.
        setError(error, "the decoded sound would be larger than " + std::to_string(kMaxDecodedBytes) + " bytes (" +
                            std::to_string(info.frames) + " frames)");
        return std::nullopt;
    }
    const bool stereo = info.channels == 2;
    const bool wav = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
    DecodedAudio decoded;
    decoded.frequency = info.samplerate;
    // Only WAV kinds keep 8-bit samples, and only they can keep float ones, when the caller asks
    // for it. Everything else, such as Vorbis, MP3, FLAC or 24-bit WAV, is read as 16-bit.
    if (wav && (subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_S8)) {
        std::vector<short> shorts;
        if (!readAllFrames<short>(file.get(), info.channels, &sf_readf_short, shorts, error)) return std::nullopt;
        decoded.format = stereo ? SampleFormat::Stereo8 : SampleFormat::Mono8;
        decoded.samples.resize(shorts.size());
        // libsndfile widens an 8-bit sample to its high byte, so this gives the file's byte back.
        for (std::size_t i = 0; i < shorts.size(); ++i) {
            // OpenAL's 8-bit samples are unsigned with silence at 128. A file byte of 200 arrives
            // as (200 - 128) * 256 = 18432; shifted right by 8 that is 72, and adding 128 gives
            // 200 again.
            decoded.samples[i] = static_cast<std::uint8_t>((shorts[i] >> 8) + 128);
        }
    } else if (wav && options.floatSamples && (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE)) {
        std::vector<float> floats;
        if (!readAllFrames<float>(file.get(), info.channels, &sf_readf_float, floats, error)) return std::nullopt;
        decoded.format = stereo ? SampleFormat::StereoFloat : SampleFormat::MonoFloat;
        appendBytes(decoded.samples, floats);
    } else {
        std::vector<short> shorts;
        if (!readAllFrames<short>(file.get(), info.channels, &sf_readf_short, shorts, error)) return std::nullopt;
        decoded.format = stereo ? SampleFormat::Stereo16 : SampleFormat::Mono16;
        appendBytes(decoded.samples, shorts);
    }
    // Counted from what was really read and not from the header: 8 bytes of Stereo16 are 2 frames.
    decoded.frames = static_cast<std::int64_t>(decoded.samples.size()) / frameSize(decoded.format);
    if (decoded.frames == 0) {
        setError(error, "the file holds no samples");
        return std::nullopt;
    }
    return decoded;
}

// ---------------------------------------------------------------------------------------------

std::string_view errorName(int code) {
    switch (code) {
    case AL_NO_ERROR: return "AL_NO_ERROR";
    case AL_INVALID_NAME: return "AL_INVALID_NAME";
    case AL_INVALID_ENUM: return "AL_INVALID_ENUM";
    case AL_INVALID_VALUE: return "AL_INVALID_VALUE";
    case AL_INVALID_OPERATION: return "AL_INVALID_OPERATION";
    case AL_OUT_OF_MEMORY: return "AL_OUT_OF_MEMORY";
    default: return "AL_UNKNOWN_ERROR";
    }
}

// Reading the error also clears it. OpenAL keeps the first error until it is read, so callers in
// this file call this once before an operation to drop an old error and once after it to see their
// own. The result is empty both when nothing failed and when no context is current.
std::string_view takeError() {
    if (!alcGetCurrentContext()) return {};
    const ALenum code = alGetError();
    return code == AL_NO_ERROR ? std::string_view() : errorName(code);
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<Context> Context::openDefault(const std::string& deviceName, std::string* error) {
    std::unique_ptr<Context> context(new Context());
    ALCdevice* device = alcOpenDevice(deviceName.empty() ? nullptr : deviceName.c_str());
    if (!device) {
        setError(error, deviceName.empty() ? "no audio output device" : "no audio output device \"" + deviceName + "\"");
        return nullptr;
    }
    context->_device = device;
    // No attributes: the library's configuration decides the rate, the source counts and HRTF.
    context->_context = alcCreateContext(device, nullptr);
    if (!context->finishOpen(error)) return nullptr;
    return context;
}

// Opens a device that plays nothing by itself: its mix is fetched with renderSamples. The format
// is fixed to 16-bit stereo here, and renderSamples sizes its output to match.
std::unique_ptr<Context> Context::openLoopback(int frequency, std::string* error) {
    const LoopbackCalls& calls = loopbackCalls();
    if (!calls.open || !calls.render || !calls.formatSupported) {
        setError(error, "the OpenAL library has no loopback device (ALC_SOFT_loopback)");
        return nullptr;
    }
    std::unique_ptr<Context> context(new Context());
    ALCdevice* device = calls.open(nullptr);
    if (!device) {
        setError(error, "the loopback device could not be opened");
        return nullptr;
    }
    context->_device = device;
    context->_loopback = true;
    if (calls.formatSupported(device, frequency, ALC_STEREO_SOFT, ALC_SHORT_SOFT) != ALC_TRUE) {
        setError(error, "the loopback device cannot render stereo 16-bit at " + std::to_string(frequency) + " Hz");
        return nullptr;
    }
    // Pairs of a name and a value, ended by a single 0.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, frequency, 0};
    context->_context = alcCreateContext(device, attributes);
    if (!context->finishOpen(error)) return nullptr;
    return context;
}

// The shared second half of both open functions: makes the context current, gives it a new serial
// and reads what the device can do. On failure the caller drops the object, whose destructor
// releases the context and the device.
bool Context::finishOpen(std::string* error) {
    auto* device = static_cast<ALCdevice*>(_device);
    auto* context = static_cast<ALCcontext*>(_context);
    if (!context) {
        setError(error, "no audio context could be made on the device");
        return false;
    }
    if (alcMakeContextCurrent(context) != ALC_TRUE) {
        setError(error, "the audio context could not be made current");
        return false;
    }
    // From here on, names made under an earlier context no longer count as usable, even if that
    // context still exists.
    gCurrentSerial = ++gContextSerial;
    ALCint frequency = 0;
    // Asked of the device because it may run at a rate other than the requested one.
    alcGetIntegerv(device, ALC_FREQUENCY, 1, &frequency);
    _frequency = frequency;
    _loopPoints = alIsExtensionPresent("AL_SOFT_loop_points") == AL_TRUE;
    _float32 = alIsExtensionPresent("AL_EXT_float32") == AL_TRUE;
    // A loopback device mixes only when asked, so there is nothing to pause.
    if (!_loopback && alcIsExtensionPresent(device, "ALC_SOFT_pause_device") == ALC_TRUE) {
        _pauseCall = reinterpret_cast<void*>(alcGetProcAddress(device, "alcDevicePauseSOFT"));
        _resumeCall = reinterpret_cast<void*>(alcGetProcAddress(device, "alcDeviceResumeSOFT"));
        // Both calls or neither: a device that could be paused but not resumed would stay silent.
        // pauseIfIdle therefore needs to test only the pause call.
        if (!_pauseCall || !_resumeCall) _pauseCall = _resumeCall = nullptr;
    }
    gCurrentContext = this;
    return true;
}

// OpenAL answers only for the current context, so any other context reports false. Entries with
// another serial are skipped, as their numbers may belong to different sources here.
bool Context::anySourcePlaying() const {
    if (alcGetCurrentContext() != static_cast<ALCcontext*>(_context)) return false;
    LiveSources& sources = liveSources();
    std::lock_guard lock(sources.mutex);
    const std::uint64_t serial = gCurrentSerial.load();
    for (const auto& [id, madeUnder] : sources.names) {
        if (madeUnder != serial) continue;
        ALint state = 0;
        alGetSourcei(id, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) return true;
    }
    return false;
}

// True means that the device is paused now, also when it already was. False means that it cannot
// be paused, that this context is not current or that a source still plays. Source::play wakes the
// device again.
bool Context::pauseIfIdle() {
    if (!_pauseCall) return false;
    if (_devicePaused) return true;
    if (alcGetCurrentContext() != static_cast<ALCcontext*>(_context) || anySourcePlaying()) return false;
    reinterpret_cast<LPALCDEVICEPAUSESOFT>(_pauseCall)(static_cast<ALCdevice*>(_device));
    _devicePaused = true;
    return true;
}

void Context::resumeDevice() {
    if (!_devicePaused) return;
    reinterpret_cast<LPALCDEVICERESUMESOFT>(_resumeCall)(static_cast<ALCdevice*>(_device));
    _devicePaused = false;
}

Context::~Context() {
    auto* context = static_cast<ALCcontext*>(_context);
    Context* self = this;
    // Clears the pointer only if it still names this context, so destroying an older context
    // leaves a newer one registered. `self` is a separate variable because the exchange overwrites
    // it when the comparison fails.
    gCurrentContext.compare_exchange_strong(self, nullptr);
    if (context) {
        if (alcGetCurrentContext() == context) {
            // The order matters: a context must not be current when it is destroyed, and the
            // device can be closed only after its contexts are gone. The zero serial makes Buffers
            // and Sources that outlive the context skip their OpenAL calls.
            alcMakeContextCurrent(nullptr);
            gCurrentSerial = 0;
        }
        alcDestroyContext(context);
    }
    if (_device) alcCloseDevice(static_cast<ALCdevice*>(_device));
}

// Mixes the next `frames` frames and returns left and right values in turn, so 441 frames give 882
// numbers. Each call moves the sources forward by that much. Empty for an ordinary device or a
// count of zero or less.
std::vector<std::int16_t> Context::renderSamples(int frames) {
    std::vector<std::int16_t> out;
    if (!_loopback || frames <= 0) return out;
    out.resize(static_cast<std::size_t>(frames) * 2);
    loopbackCalls().render(static_cast<ALCdevice*>(_device), out.data(), frames);
    return out;
}

// ---------------------------------------------------------------------------------------------

Buffer::Buffer() {
    if (!alcGetCurrentContext()) return;
    // Starts at 0, which is never a valid name, so a failed alGenBuffers leaves a buffer that
    // setData refuses.
    ALuint id = 0;
    alGenBuffers(1, &id);
    _id = id;
    _serial = gCurrentSerial.load();
}

Buffer::~Buffer() {
    // A name from another context is left alone, because the same number may by now belong to a
    // different buffer. OpenAL also refuses to delete a buffer that a source still uses, so detach
    // or destroy the source first.
    if (_id != 0 && ownsCurrentContext(_serial)) {
        const ALuint id = _id;
        alDeleteBuffers(1, &id);
    }
}

Buffer::Buffer(Buffer&& other) noexcept
    : _id(std::exchange(other._id, 0)), _serial(std::exchange(other._serial, 0)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    if (this != &other) {
        // Takes over the old name and releases it at the end of this block; the moved-from object
        // keeps 0 and so releases nothing.
        Buffer dropped(std::move(*this));
        _id = std::exchange(other._id, 0);
        _serial = std::exchange(other._serial, 0);
    }
    return *this;
}

// Copies the samples into OpenAL, so the caller may free them afterwards. The size must be a whole
// number of frames: 10 bytes of Stereo16 are refused, as 10 % 4 leaves 2.
bool Buffer::setData(SampleFormat format, std::span<const std::uint8_t> samples, int frequency, std::string* error) {
    if (_id == 0 || !ownsCurrentContext(_serial)) {
        setError(error, "the buffer has no audio context");
        return false;
    }
    if (samples.size() % static_cast<std::size_t>(frameSize(format)) != 0 ||
        samples.size() > static_cast<std::size_t>(kMaxDecodedBytes)) {
        setError(error, "the samples are no whole number of " + std::string(formatName(format)) + " frames");
        return false;
    }
    takeError();
    alBufferData(_id, alFormatOf(format), samples.data(), static_cast<ALsizei>(samples.size()), frequency);
    if (const std::string_view failed = takeError(); !failed.empty()) {
        setError(error, "alBufferData failed: " + std::string(failed));
        return false;
    }
    return true;
}

// Sets the part that a looping source repeats, in frames. OpenAL refuses a start that is not below
// the end, points past the end of the data and a buffer attached to a source, so call this after
// setData and before Source::setBuffer.
bool Buffer::setLoopPoints(std::int32_t startFrame, std::int32_t endFrame, std::string* error) {
    if (_id == 0 || !ownsCurrentContext(_serial)) {
        setError(error, "the buffer has no audio context");
        return false;
    }
    if (alIsExtensionPresent("AL_SOFT_loop_points") != AL_TRUE) {
        setError(error, "the audio library has no loop points (AL_SOFT_loop_points)");
        return false;
    }
    takeError();
    const ALint points[2] = {startFrame, endFrame};
    alBufferiv(_id, AL_LOOP_POINTS_SOFT, points);
    if (const std::string_view failed = takeError(); !failed.empty()) {
        setError(error, "the loop points " + std::to_string(startFrame) + " to " + std::to_string(endFrame) +
                            " were refused: " + std::string(failed));
        return false;
    }
    return true;
}

namespace {

// Gives 0 for a buffer without a usable name, so the four getters below need no checks of their
// own.
std::int32_t bufferInt(std::uint32_t id, std::uint64_t serial, ALenum parameter) {
    if (id == 0 || !ownsCurrentContext(serial)) return 0;
    ALint value = 0;
    alGetBufferi(id, parameter, &value);
    return value;
}

} // namespace

std::int32_t Buffer::sizeBytes() const { return bufferInt(_id, _serial, AL_SIZE); }
std::int32_t Buffer::channels() const { return bufferInt(_id, _serial, AL_CHANNELS); }
std::int32_t Buffer::bits() const { return bufferInt(_id, _serial, AL_BITS); }
std::int32_t Buffer::frequency() const { return bufferInt(_id, _serial, AL_FREQUENCY); }

// ---------------------------------------------------------------------------------------------

Source::Source() {
    if (!alcGetCurrentContext()) return;
    ALuint id = 0;
    alGenSources(1, &id);
    _id = id;
    _serial = gCurrentSerial.load();
    if (_id != 0) {
        LiveSources& sources = liveSources();
        std::lock_guard lock(sources.mutex);
        // Listed so that Context::anySourcePlaying can find it. Moving a Source changes nothing
        // here, since the entry holds the name and serial and not the object's address.
        sources.names.emplace_back(_id, _serial);
    }
}

Source::~Source() {
    if (_id != 0) {
        LiveSources& sources = liveSources();
        std::lock_guard lock(sources.mutex);
        // Removed whether or not the context is still current, otherwise entries of closed
        // contexts would pile up.
        std::erase(sources.names, std::pair<ALuint, std::uint64_t>(_id, _serial));
    }
    if (_id != 0 && ownsCurrentContext(_serial)) {
        const ALuint id = _id;
        // Stopped first because OpenAL refuses to change the buffer of a playing or paused source.
        // Setting buffer 0 then lets go of the attached buffer or the whole queue, so those
        // buffers can be deleted.
        alSourceStop(id);
        alSourcei(id, AL_BUFFER, 0);
        alDeleteSources(1, &id);
    }
}

Source::Source(Source&& other) noexcept
    : _id(std::exchange(other._id, 0)), _serial(std::exchange(other._serial, 0)) {}

Source& Source::operator=(Source&& other) noexcept {
    if (this != &other) {
        Source dropped(std::move(*this));
        _id = std::exchange(other._id, 0);
        _serial = std::exchange(other._serial, 0);
    }
    return *this;
}

// Takes a bare number and so asks only whether the current context has a source with it; unlike
// live(), it cannot tell under which context the caller got the number.
bool isLiveSource(std::uint32_t id) { return id != 0 && alcGetCurrentContext() && alIsSource(id) == AL_TRUE; }

bool Source::live() const { return _id != 0 && ownsCurrentContext(_serial); }

// Null detaches the buffer and empties a queue. OpenAL accepts the change only while the source is
// initial or stopped.
void Source::setBuffer(const Buffer* buffer) {
    if (!live()) return;
    alSourcei(_id, AL_BUFFER, buffer ? static_cast<ALint>(buffer->id()) : 0);
}

// Adds to the end of the queue. OpenAL refuses a buffer whose format differs from those already
// queued, and a source that was given a single buffer through setBuffer; both return false.
bool Source::queueBuffer(const Buffer& buffer) {
    if (!live() || buffer.id() == 0) return false;
    ALuint id = buffer.id();
    takeError();
    alSourceQueueBuffers(_id, 1, &id);
    return takeError().empty();
}

std::int32_t Source::queuedCount() const {
    if (!live()) return 0;
    ALint count = 0;
    alGetSourcei(_id, AL_BUFFERS_QUEUED, &count);
    return count;
}

std::int32_t Source::processedCount() const {
    if (!live()) return 0;
    ALint count = 0;
    alGetSourcei(_id, AL_BUFFERS_PROCESSED, &count);
    return count;
}

// Takes the played buffers off the front of the queue and returns their names, oldest first, so
// the caller can refill and queue them again. Asking for exactly the processed count matters, as
// OpenAL refuses to release more than that.
std::vector<std::uint32_t> Source::unqueueProcessed() {
    const std::int32_t count = processedCount();
    if (count <= 0) return {};
    std::vector<ALuint> ids(static_cast<std::size_t>(count));
    takeError();
    alSourceUnqueueBuffers(_id, count, ids.data());
    if (!takeError().empty()) return {};
    return {ids.begin(), ids.end()};
}

void Source::play() {
    if (!live()) return;
    // A source started on a paused device would stand still until something woke it.
    if (Context* context = gCurrentContext.load()) context->resumeDevice();
    // A paused source goes on from where it was; one that already plays starts again from the
    // beginning.
    alSourcePlay(_id);
}

void Source::pause() {
    if (live()) alSourcePause(_id);
}

void Source::stop() {
    // Stopping also marks every queued buffer as processed, so unqueueProcessed can then take them
    // all.
    if (live()) alSourceStop(_id);
}

// Unknown stands for a source without a usable name as well as for a state OpenAL might add.
SourceState Source::state() const {
    if (!live()) return SourceState::Unknown;
    ALint state = 0;
    alGetSourcei(_id, AL_SOURCE_STATE, &state);
    switch (state) {
    case AL_INITIAL: return SourceState::Initial;
    case AL_PLAYING: return SourceState::Playing;
    case AL_PAUSED: return SourceState::Paused;
    case AL_STOPPED: return SourceState::Stopped;
    default: return SourceState::Unknown;
    }
}

void Source::setLooping(bool looping) {
    if (live()) alSourcei(_id, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
}

bool Source::isLooping() const {
    if (!live()) return false;
    ALint looping = 0;
    alGetSourcei(_id, AL_LOOPING, &looping);
    return looping != 0;
}

namespace {

// Callers check live() first. The value starts at 0 so that a refused query still returns
// something defined.
float sourceFloat(ALuint id, ALenum param) {
    ALfloat value = 0.0f;
    alGetSourcef(id, param, &value);
    return value;
}

} // namespace

void Source::setGain(float gain) {
    if (live()) alSourcef(_id, AL_GAIN, gain);
}

float Source::gain() const {
    return live() ? sourceFloat(_id, AL_GAIN) : 0.0f;
}

// The ceiling that OpenAL applies to this source's gain after distance attenuation.
void Source::setMaxGain(float gain) {
    if (live()) alSourcef(_id, AL_MAX_GAIN, gain);
}

float Source::maxGain() const {
    return live() ? sourceFloat(_id, AL_MAX_GAIN) : 0.0f;
}

// On a source that is not playing, OpenAL keeps the offset and applies it at the next play.
void Source::setOffsetSeconds(float seconds) {
    if (live()) alSourcef(_id, AL_SEC_OFFSET, seconds);
}

float Source::offsetSeconds() const {
    return live() ? sourceFloat(_id, AL_SEC_OFFSET) : 0.0f;
}

// With queued buffers this counts from the start of the queue, played buffers included, so it
// drops back when unqueueProcessed removes some.
std::int32_t Source::offsetFrames() const {
    if (!live()) return 0;
    ALint frames = 0;
    alGetSourcei(_id, AL_SAMPLE_OFFSET, &frames);
    return frames;
}

} // namespace kmr::platform::audio
