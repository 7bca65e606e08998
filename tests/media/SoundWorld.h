/*
 * Gives each test its own small world, where time and audio move only when the test asks. SetUp
 * puts in the stepped clock, the audio context, full volumes and the tone files, and TearDown
 * takes them out again. A test makes sounds with Effect, Voice or Background, which also put them
 * in the scene, then changes settings or components and calls Frame. Frame moves device and clock
 * by the same time before it updates the scene, and Gain, Recorded, Alive and FailedChecks read
 * the result.
 */
#pragma once
// Sound objects in a scene, as the media commands meet them: the command fixture's parser,
// variables and scene, a loopback device that plays only the frames a test renders, a clock
// stepped by hand, the volume settings at 100 and on, and play mode. Tone files are written into
// SFX/, Voices/ and BGM/ with libsndfile.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "commands/ObjectCommandWorld.h"
#include "media/AudioMgr.h"
#include "media/SoundPlayer.h"
#include "media/Sounds.h"
#include "media/MediaScriptFuncs.h"
#include "objects/ObjScriptFuncs.h"
#include "platform/audio.h"
#include "runtime/Clock.h"
#include "runtime/TimeMgr.h"
#include "scene/Playable.h"
#include "support/SoundFixtures.h"
#include "tween/TweenMgr.h"

namespace kmr::test {

class SoundWorld : public ObjectCommandWorld {
protected:
    // Tone files and loopback device share this rate, so a rendered sample moves a playing source
    // by one frame: 10 ms is 441 of either.
    static constexpr int kRate = 44100;

    void SetUp() override {
        ObjectCommandWorld::SetUp();
        // Set before the time manager is made, so that its clocks start on the stepped time. The
        // lambda holds this, which is why TearDown has to clear the source again.
        SetClockSource([this] { return _nowNs; });
        CTimeMgr::CreateInstance();
        CTimeMgr::GetInstance().ResetClocks();
        std::string error;
        auto context = platform::audio::Context::openLoopback(kRate, &error);
        ASSERT_TRUE(context) << error;
        device = context.get();
        CAudioMgr::InstallContext(std::move(context));
        CAudioMgr::CreateInstance();
        RegisterObjectScriptFunctions(CVarParserMgr::GetInstance());
        RegisterMediaScriptFunctions(CVarParserMgr::GetInstance());
        for (const wchar_t* level : {L"vn_sysMasterVolume", L"vn_sysBgmVolume", L"vn_sysSfxVolume", L"vn_sysVoiceVolume"}) {
            SetVar(level, VNVar(100.0f, VNVarRange::SYSTEM));
        }
        for (const wchar_t* on : {L"vn_sysMasterVolumeOn", L"vn_sysBgmVolumeOn", L"vn_sysSfxVolumeOn", L"vn_sysVoiceVolumeOn"}) {
            SetVar(on, VNVar(true, VNVarRange::SYSTEM));
        }
        WriteSound("SFX/short.wav", 0.1);
        WriteSound("SFX/loop.wav", 1.0);
        WriteSound("Voices/line.wav", 0.1);
        WriteSound("Voices/long.wav", 2.0);
        WriteSound("Voices/crowd.wav", 1.0);
        WriteSound("BGM/theme.wav", 2.0);
        WriteSound("BGM/short.wav", 0.1);
        test::SetPlayMode(true);
        log.Clear();
    }

    void TearDown() override {
        // Every player goes before the audio context.
        if (CoreMgr::Exists() && !CoreMgr::GetInstance().vnstates.empty()) CoreHelper::Entities().pRoot.reset();
        CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        if (CTweenMgr::Exists()) CTweenMgr::DestroyInstance();
        CAudioMgr::DestroyInstance();
        CAudioMgr::InstallContext(nullptr);
        CTimeMgr::DestroyInstance();
        SetClockSource({});
        ObjectCommandWorld::TearDown();
    }

    void WriteSound(const std::string& relative, double seconds) {
        const auto path = log.Root() / "read" / "Data" / relative;
        std::filesystem::create_directories(path.parent_path());
        const std::vector<std::uint8_t> bytes = kmr_test::ToneFile(kmr_test::kWav16, 1, kRate, seconds);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }

    // The audio manager made again without an output device (a machine without sound), or with
    // a new loopback device. Players made before play on no more.
    void UseNoDevice() {
        CAudioMgr::DestroyInstance();
        // The unknown name leaves the new manager without a device, and it is cleared right after
        // so that later managers do not inherit it. With device null, Frame skips rendering but
        // still steps the clock.
        CAudioMgr::SetOutputDevice("no such output device");
        CAudioMgr::CreateInstance();
        CAudioMgr::SetOutputDevice({});
        device = nullptr;
    }
    void UseLoopbackDevice() {
        CAudioMgr::DestroyInstance();
        std::string error;
        auto context = platform::audio::Context::openLoopback(kRate, &error);
        ASSERT_TRUE(context) << error;
        device = context.get();
        CAudioMgr::InstallContext(std::move(context));
        CAudioMgr::CreateInstance();
    }

    static void SetVar(const std::wstring& name, VNVar value) {
        Sys().script.Variables.getCurValForWrite().Write()[name] = std::move(value);
    }
    static void SetNumber(const std::wstring& name, float value) { SetVar(name, VNVar(value, VNVarRange::SYSTEM)); }
    static void SetSwitch(const std::wstring& name, bool value) { SetVar(name, VNVar(value, VNVarRange::SYSTEM)); }

    template <typename T>
    static std::shared_ptr<T> Add(std::shared_ptr<T> obj) {
        // A null passes through, so a test can check for a failed Create. The check is an EXPECT
        // because an ASSERT cannot be used in a function that returns a value.
        if (obj) {
            EXPECT_TRUE(CObjMgr::GetInstance().AddToEntities(obj));
        }
        return obj;
    }
    static std::shared_ptr<NSound> Effect(const std::wstring& name, bool repeat) {
        return Add(NSound::Create(name, repeat ? L"loop.wav" : L"short.wav", repeat, 100.0f));
    }
    static std::shared_ptr<NVoice> Voice(const std::wstring& name, const wchar_t* file = L"line.wav") {
        auto voice = Add(NVoice::Create(name, file));
        if (voice) voice->SetVoiceVolume(100.0f);  // what the voice command's first update does
        return voice;
    }
    static std::shared_ptr<NBGVoice> Background(const std::wstring& name) {
        return Add(NBGVoice::Create(name, L"crowd.wav"));
    }

    // One update frame of `ms`: the device plays that long first, then the scene updates.
    void Frame(double ms = 10.0) {
        // The cast drops any fraction of a sample: 30 ms gives 1323 samples. Rendering first means
        // that a sound which runs out in this stretch has already ended when the scene updates. A
        // frame of 0 ms updates the scene with no time passed.
        if (device) device->renderSamples(static_cast<int>(ms * kRate / 1000.0));
        _nowNs += static_cast<std::int64_t>(ms * 1'000'000.0);
        CTimeMgr::GetInstance().AddUpdateFrame();
        CoreHelper::Entities().pRoot->UpdateTree();
        CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
    }

    static float Gain(NSound& sound) {
        SoundPlayer* player = sound.GetPlayer();
        // The -1 tells a sound without a player from a silent one, which gives 0.
        return player ? player->GetSource().gain() : -1.0f;
    }
    static PlayState Recorded(NObj& obj) { return obj.GetObjComponent<CPlayable>()->GetPlayState(); }
    static bool Alive(NObj& obj) { return obj.GetRunState() == ALIVE; }
    static void SetVolume(NObj& obj, float value) {
        obj.GetAbstractState(NStateGetMethod::PUSH).GetComponent<CVolume>()->val = value;
    }
    // A new play state reaches the player at once, while tests that change the volume run a Frame
    // before they read the gain.
    static void SetPlayState(NObj& obj, PlayState state) {
        obj.GetAbstractState(NStateGetMethod::PUSH).GetComponent<CPlayable>()->SetPlayState(state);
    }

    long FailedChecks(const std::wstring& condition) {
        const std::wstring text = log.Text();
        // The closing space ends the condition, so a search for var_val does not count a longer
        // name that begins the same way.
        const std::wstring part = L"FAILED CHECK: " + condition + L" ";
        long count = 0;
        for (auto at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }

    // Not owned, so it has to be set again whenever the audio context is replaced.
    platform::audio::Context* device = nullptr;

private:
    std::int64_t _nowNs = 10'000'000'000;
};

} // namespace kmr::test
