#include "media/AudioMgr.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "platform/audio.h"
#include "state/UIBasicRes.h"

namespace kmr {

namespace {

// The process's one audio context, outside the manager: a test may install one (a loopback
// device) before the manager exists, and the manager takes it over.
struct AudioContextHolder {
    std::mutex mutex;
    std::unique_ptr<platform::audio::Context> context;
    std::string deviceName;
};

// Never destroyed: a manager that lives until the process ends still reaches it in its
// destructor, after the function statics are gone.
AudioContextHolder& ContextHolder() {
    static auto* holder = new AudioContextHolder();
    return *holder;
}

std::atomic<bool> gAudioLoadReady{false};
std::atomic<bool> gAudioFloatSamples{true};

} // namespace

platform::audio::Context* CAudioMgr::GetContext() {
    std::lock_guard lock(ContextHolder().mutex);
    return ContextHolder().context.get();
}

void CAudioMgr::InstallContext(std::unique_ptr<platform::audio::Context> context) {
    std::unique_ptr<platform::audio::Context> replaced;
    std::lock_guard lock(ContextHolder().mutex);
    replaced = std::exchange(ContextHolder().context, std::move(context));
}

bool CAudioMgr::IsLoadReady() { return gAudioLoadReady; }

bool CAudioMgr::HasFloatSamples() { return gAudioFloatSamples; }

void CAudioMgr::SetOutputDevice(std::string name) {
    std::lock_guard lock(ContextHolder().mutex);
    ContextHolder().deviceName = std::move(name);
}

CAudioMgr::CAudioMgr() : CResourceMgrAbstract(ReleaseOrder::audio) {
    AudioContextHolder& holder = ContextHolder();
    {
        std::lock_guard lock(holder.mutex);
        if (!holder.context) {
            std::string error;
            holder.context = platform::audio::Context::openDefault(holder.deviceName, &error);
            if (!holder.context) KMR_LOG_INFO(L"audio output: {}", NHelper::Utf8ToWString(error));
        }
        if (holder.context) {
            _ready = true;
            gAudioFloatSamples = holder.context->hasFloat32();
        }
    }
    // A machine without a sound device (a VM, a remote session) is no error: the novel plays on
    // silently, and every sound after this warning is skipped without a word.
    if (!_ready) KMR_LOG_WARNING(L"no sound device: the game plays without sound.");
    gAudioLoadReady = _ready;
    // Button sounds are decoded into this pool ahead of use while it exists.
    UIBasicRes::SetSoundPrefetch(
        [this](const NFilepath& path) { return PrefetchAudio(path, StreamLifetime::temporary); });
}

CAudioMgr::~CAudioMgr() {
    UIBasicRes::SetSoundPrefetch({});
    // First, while the whole manager stands: a completion may be decoding into it.
    CloseFetchGate();
    gAudioLoadReady = false;
    PrintPool();
    // The pool empties while the context still exists, so its buffers are deleted in it.
    {
        std::vector<std::shared_ptr<AudioData>> released;
        std::lock_guard lock(Pool::_mutex);
        std::vector<std::wstring> paths;
        _resources.ForEach([&paths](const std::wstring& path, const auto&) { paths.push_back(path); });
        for (const std::wstring& path : paths) released.push_back(_resources.Erase(path));
    }
    InstallContext(nullptr);
    KMR_LOG_INFO(L"[~CAudioMgr] DESTRUCTION COMPLETE");
}

std::shared_ptr<AudioData> CAudioMgr::GetResource(const NFilepath& path, StreamLifetime lifetime) {
    if (!_ready) return nullptr;
    return Pool::GetResource(path, lifetime);
}

std::uint64_t CAudioMgr::GetUsedMemory() {
    std::uint64_t bytes = 0;
    std::lock_guard lock(Pool::_mutex);
    _resources.ForEach([&bytes](const std::wstring&, const ResourcePool<AudioData>::Entry& entry) {
        if (entry.resource) bytes += entry.resource->GetUsedMemory();
    });
    return bytes;
}

void CAudioMgr::PauseDeviceWhenIdle(double idleMs) {
    if (!_ready) return;
    platform::audio::Context* context = GetContext();
    if (!context || !context->canPauseDevice() || context->isDevicePaused()) {
        _idleSinceMs = -1.0;
        return;
    }
    const double nowMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (context->anySourcePlaying()) {
        _idleSinceMs = -1.0;
        return;
    }
    if (_idleSinceMs < 0.0) _idleSinceMs = nowMs;
    if (nowMs - _idleSinceMs >= idleMs && context->pauseIfIdle()) _idleSinceMs = -1.0;
}

const ExtensionSet& CAudioMgr::AudioFileExtensions() {
    // "oga" is the Ogg Vorbis sound of the freedesktop sound themes. The decoder goes by the
    // bytes; this list only sorts files to the audio pool by name.
    static const ExtensionSet extensions{L"ogg", L"oga", L"wav", L"mp3", L"flac"};
    return extensions;
}

const ExtensionSet& CAudioMgr::GetSupportedExtensions() { return AudioFileExtensions(); }

} // namespace kmr
