#pragma once
// The pool of decoded sounds by project path, and the owner of the process's audio context.
//
//   auto audio = CAudioMgr::GetInstance().GetResource(NFilepath(L"/BGM/theme.ogg"), StreamLifetime::temporary);
//   if (auto wait = CAudioMgr::GetInstance().PrefetchAudio(path, StreamLifetime::temporary)) return *wait;
//
// The first manager opens the default output device; without one it logs the warning "no sound
// device: the game plays without sound.", stays not ready, and every sound asked of it is
// skipped silently (no resource, no further message): the engine goes on without sound. A manager
// made while a context exists (one a test installed) takes it over; the manager's end closes it.
//
// Threads: as the pool template (ResourceMgrAbstract.h); a prefetch completion decodes on the
// stream loader's worker, and the upload to OpenAL waits for the engine thread's first use.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Singleton.h"
#include "media/AudioData.h"
#include "render/ResourceMgrAbstract.h"

namespace kmr {

class CAudioMgr : public CResourceMgrAbstract<CAudioMgr, AudioData>, public CoreUtility::Singleton<CAudioMgr> {
public:
    CAudioMgr();
    ~CAudioMgr() override;

    // Without a sound device: null, silently (the warning at start said it all).
    std::shared_ptr<AudioData> GetResource(const NFilepath& path, StreamLifetime lifetime) override;
    std::uint64_t GetUsedMemory() override;
    // The names of sound files: "ogg", "oga", "wav", "mp3", "flac". Known without a manager.
    static const ExtensionSet& AudioFileExtensions();
    // AudioFileExtensions.
    const ExtensionSet& GetSupportedExtensions() override;

    // Fetches a sound file ahead of use and decodes it into the pool once it is there: no value
    // when the caller may go on (already pooled, or read now outside play mode), 19 while a
    // background fetch runs, 12 for an empty path or when no fetch can start. Engine thread.
    std::optional<CommandResult> PrefetchAudio(const NFilepath& path, StreamLifetime lifetime) {
        return PrefetchResource(path, lifetime);
    }

    // True while an audio context exists; never changes after construction. Any thread.
    bool IsReady() const { return _ready; }
    // What a load reads of the manager that loads it, kept outside the instance: a prefetch
    // completion may decode while the manager's destructor waits for it, when the instance is
    // no longer reachable. Whether a ready manager exists, and whether its buffers take 32-bit
    // float samples (AL_EXT_float32; float files become 16-bit otherwise). Any thread.
    static bool IsLoadReady();
    static bool HasFloatSamples();

    // Once a tick: pauses the output device once no source has played for `idleMs` (a short
    // grace, so a sound that follows another does not wait for the device each time). Starting
    // any source resumes it. Engine thread.
    void PauseDeviceWhenIdle(double idleMs = kIdleBeforeDevicePauseMs);
    static constexpr double kIdleBeforeDevicePauseMs = 2000.0;

    // The context the managers use, for a test that renders a loopback device; null without one.
    static platform::audio::Context* GetContext();
    // Gives the process a context before any manager exists (a test's loopback device): the next
    // manager takes it over. A context already held is closed first.
    static void InstallContext(std::unique_ptr<platform::audio::Context> context);
    // The output device the next manager opens when no context exists; empty, the default.
    static void SetOutputDevice(std::string name);

private:
    using Pool = CResourceMgrAbstract<CAudioMgr, AudioData>;

    bool _ready = false;
    // steady clock, ms; negative while something plays.
    double _idleSinceMs = -1.0;
};

} // namespace kmr
