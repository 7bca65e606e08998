// Stands in for the player on the real page (index.html) to prove its sound: opens OpenAL as the
// engine does (emscripten's Web Audio back end), plays a looping tone at once, and logs the
// tone's position four times a second. Its console lines are read by tests/web/player/drive.py.
#include <cmath>
#include <vector>

#include <AL/al.h>
#include <AL/alc.h>
#include <emscripten.h>

namespace {

ALuint gSource = 0;
double gLastReport = 0;

void frame() {
    const double now = emscripten_get_now();
    if (now - gLastReport < 250) return;
    gLastReport = now;
    ALfloat offset = 0;
    alGetSourcef(gSource, AL_SEC_OFFSET, &offset);
    emscripten_log(EM_LOG_CONSOLE, "kmr: check: sound: offset %.3f", offset);
}

} // namespace

int main() {
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = device ? alcCreateContext(device, nullptr) : nullptr;
    if (!context || !alcMakeContextCurrent(context)) {
        emscripten_log(EM_LOG_CONSOLE | EM_LOG_ERROR, "kmr: check: sound: no OpenAL context");
        return 1;
    }
    // Ten seconds of a quiet 440 Hz tone, looped: long enough that the position only grows.
    constexpr int rate = 22050;
    std::vector<short> samples(rate * 10);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<short>(2000 * std::sin(2 * 3.14159265 * 440 * static_cast<double>(i) / rate));
    }
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), static_cast<ALsizei>(samples.size() * sizeof(short)), rate);
    alGenSources(1, &gSource);
    alSourcei(gSource, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(gSource, AL_LOOPING, AL_TRUE);
    alSourcePlay(gSource);
    emscripten_log(EM_LOG_CONSOLE, "kmr: check: sound: playing");
    emscripten_set_main_loop(frame, 0, false);
    return 0;
}
