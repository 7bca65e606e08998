#pragma once
// Objects that follow another sound object, their target (a sound effect, a voice, a background
// voice or the background music), found by name:
//   NSyncSound    plays a file of its own, looping, in step with the target: its play state,
//                 its position when the target starts or resumes, and its volume.
//   NSoundChecker runs one command line once, in play mode, when the target's play position
//                 reaches a time, then ends itself.
// Both end themselves when their target is no longer alive. A target without a player counts as
// stopped at position 0: followed silently, never firing. Both save the target's name and find
// the target again by name at their first update after a load.
//
//   auto sync = NSyncSound::Create(L"echo", L"/SFX/echo.ogg", L"vn_sysBGM", 100.0f);
//   auto check = NSoundChecker::Create(L"cue", L"v_anna", 1500.0f, L"shake 200");
//
// Engine thread only.

#include <memory>
#include <string>

#include "foundation/Filepath.h"
#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

// CTweenCtrl, CVolume, CPlayable (not started) and an empty CSoundPlayer.
class sSyncSound : public NState_Abstract {
public:
    sSyncSound();
};

class NSyncSound : public StateObj<sSyncSound> {
public:
    explicit NSyncSound(std::wstring name);
    // The state's play functions point at this object: a copy would drive the original's player.
    NSyncSound(const NSyncSound&) = delete;
    ~NSyncSound() override;

    // Null, with the error "could not find proper target: {}", for a target name that names no
    // sound object; null when the file cannot be loaded.
    static std::shared_ptr<NSyncSound> Create(std::wstring name, const std::wstring& path, const std::wstring& target,
                                              float volume);
    // Null for a save that did not loop, one without its target's name (warned), and after a
    // failed check.
    static std::shared_ptr<NSyncSound> CreateFromData(pugi::xml_node obj_node);

    // Refused (failed check) unless the recorded play state is stopped.
    bool loadSoundFromFile(const NFilepath& path, bool repeat);
    void InitPlayable();

    void Update() override;
    void Draw() override {}
    void SaveToData(pugi::xml_node obj) override;

    const std::wstring& GetTargetName() const { return _target_name; }

private:
    std::wstring _target_name;
    std::shared_ptr<NObj> _target;
    bool _position_synced = false;
};

class sSoundChecker : public NState_Abstract {
public:
    sSoundChecker();
};

class NSoundChecker : public StateObj<sSoundChecker> {
public:
    explicit NSoundChecker(std::wstring name);
    ~NSoundChecker() override;

    // Null, with the error "could not find proper target: {}", for a target name that names no
    // sound object. The command line is kept as given; its braces are expanded when it runs.
    static std::shared_ptr<NSoundChecker> Create(std::wstring name, const std::wstring& target, float trigger_ms,
                                                 std::wstring command);
    // Null for a save without its target's name (warned) and after a failed check.
    static std::shared_ptr<NSoundChecker> CreateFromData(pugi::xml_node obj_node);

    void Update() override;
    void Draw() override {}
    void SaveToData(pugi::xml_node obj) override;

    const std::wstring& GetTargetName() const { return _target_name; }
    float GetTriggerMs() const { return _command_trigger_ms; }
    const std::wstring& GetCommand() const { return _command; }

private:
    std::wstring _target_name;
    std::shared_ptr<NObj> _target;
    float _command_trigger_ms = 0.0f;
    std::wstring _command;
};

} // namespace kmr
