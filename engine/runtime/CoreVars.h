#pragma once
// The process-wide engine flag record, reached through CoreHelper::CoreVars().
//
// The engine thread owns it. The editor's thread polls a few fields every frame (run mode,
// play mode, engine state, title, window and viewport size); those are atomics or locked
// copies so that a read never sees a half-written value. Every other field is engine thread
// only; the editor changes its view options through jobs queued on the engine thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "foundation/Vector2.h"
#include "foundation/Vector3.h"

namespace kmr {

enum class EngineState : std::uint8_t {
    normal = 0,
    paused = 1,
    // A save screenshot is being drawn: the frame is rendered but not presented.
    screenshot = 2,
    // A save-slot load was requested and has not run yet.
    loadPending = 3,
};

// A value another thread may read while the engine thread writes it: every read takes a whole
// copy under the lock.
template <typename T>
class LockedCopy {
public:
    LockedCopy() = default;
    explicit LockedCopy(T value) : _value(std::move(value)) {}
    LockedCopy(const LockedCopy&) = delete;
    LockedCopy& operator=(const LockedCopy&) = delete;

    LockedCopy& operator=(T value) {
        set(std::move(value));
        return *this;
    }
    operator T() const { return get(); }

    T get() const {
        std::lock_guard lock(_mutex);
        return _value;
    }
    void set(T value) {
        std::lock_guard lock(_mutex);
        _value = std::move(value);
    }

private:
    mutable std::mutex _mutex;
    T _value{};
};

class CoreVars;

namespace CoreHelper {
// Created with its defaults on the first call (thread-safe); with reset true every field first
// goes back to its default.
::kmr::CoreVars& CoreVars(bool reset = false);
} // namespace CoreHelper

class CoreVars {
public:
    // Where the editor's insert-command snippets place a previewed object: the placement the
    // author chose with the mouse in the preview. Written whole at the confirming click.
    struct InsertPreview {
        // A place was chosen (also known as chosen).
        bool valid = false;
        // x, y and the script z.
        CoreMath::Vector3<float> position{};
        // The chosen scale in percent (also known as scale).
        std::int32_t percent = 100;
        // The preview that was confirmed: a waiting editor job takes only its own preview's
        // confirmation. 0 is no preview.
        std::uint64_t sequence = 0;
        // A name no object of the scene had at the click, for the inserted lines.
        std::wstring objectName;
    };

    CoreVars() = default;
    CoreVars(const CoreVars&) = delete;
    CoreVars& operator=(const CoreVars&) = delete;

    // Written on the engine thread as one whole record, read by the editor's thread.
    LockedCopy<InsertPreview> insertPreview;
    LockedCopy<std::wstring> novelTitle;
    std::uint8_t windowMode = 1;
    std::atomic<EngineState> engineState{EngineState::normal};
    std::uint8_t inputType = 0;
    // Logging and resource release compare the calling thread with it from any thread.
    std::atomic<std::thread::id> core_thread_id{};
    LockedCopy<CoreMath::Vector2<int>> viewportSize;
    LockedCopy<CoreMath::Vector2<int>> windowSize;
    std::atomic<std::int32_t> runMode{0};
    bool windowResizable = false;
    bool windowFreeRatio = false;
    bool closeRequested = false;
    bool displayFPS = false;
    bool displayRAM = false;
    bool copy_dialogue_to_clipboard = false;
    bool cap_update_dt_to_fixed_update_dt = false;
    bool renderSwitch = true;
    bool memory_auto_release_display_error = true;
    std::atomic<bool> gameplaymode{true};
    std::int32_t gamemode_triggerline = 0;
    // The editor's real-time preview switch: while false the core draws nothing.
    bool previewDrawEnabled = true;
    bool editorMusicPlay = false;
    bool editorBoundingBoxDisplay = false;
    bool displayAxes = false;
    bool viewColliders = false;
    bool viewMask = false;
    bool viewWaitIcon = false;
    // The text whose wait icon animation was last started; reset with the rest at an engine's
    // start, so a new engine starts the icon afresh.
    std::wstring waitIconText;
    std::uint8_t sysMemoryManagementType = 0;
    std::wstring sysProjectFolder;
    std::uint8_t FixedUpdateMethod = 0;
    bool saveDataFetched = false;

    // Set by the editor's thread when the author switches script tab, cleared when it queues
    // the script update; the engine stops reading a script the editor is about to replace.
    // Survives a reset.
    void SetEditorScriptDirty(bool dirty);
    bool IsEditorScriptDirty() const;

    // The current line of the main parser (0 while there is none), published by the parser
    // manager so that code on any thread, or code holding a lock of its own, can read it
    // without taking the parser manager's lock. Survives a reset.
    void SetMainParserLine(std::int32_t line);
    std::int32_t GetMainParserLine() const;

private:
    friend ::kmr::CoreVars& CoreHelper::CoreVars(bool reset);
    void ResetToDefaults();

    inline static std::atomic<bool> _editorScriptDirty{false};
    std::atomic<std::int32_t> _mainParserLine{0};
};

} // namespace kmr
