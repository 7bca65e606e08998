#pragma once
// The few engine values the editor window polls every repaint. The engine thread fills the
// record at the end of every idle pass and every job (UpdateEngineStatus); the Qt thread reads
// it without waiting and never touches the engine's own objects. The play mode, the engine
// state, the novel title and the back-buffer size it reads through EditorLink.h, where they are
// already safe to share.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace KmrCoreConnector {

// The mouse and the free camera as one frame left them; copied in one step, so a pose never
// mixes two frames.
struct FreeCameraStatus {
    // Screen space.
    float mouseX = 0.0f;
    float mouseY = 0.0f;
    bool freeCameraOn = false;
    float speed = 0.0f;
    // x, y and the script z; degrees; percent.
    std::array<float, 3> position{};
    std::array<float, 3> rotation{};
    std::array<float, 3> scale{};
    // The scene camera object's current name.
    std::wstring cameraName;
    bool operator==(const FreeCameraStatus&) const = default;
};

// The insert menu's preview slot: the sequence number of the last preview the engine made
// (also when it could not make its object and emptied the slot) and whether the slot's object
// is alive. Copied in one step, so a sequence never pairs with another preview's liveness.
struct PreviewSlotStatus {
    std::uint64_t sequence = 0;
    bool alive = false;
    bool operator==(const PreviewSlotStatus&) const = default;
};

class EngineStatus {
public:
    // Measured update frames per second.
    std::atomic<std::int32_t> updateFps{0};
    // The fixed-update rate the engine runs at.
    std::atomic<std::int32_t> fixedUpdateFps{0};
    // The insert-command preview slot holds an object that is alive.
    std::atomic<bool> previewObjectAlive{false};
    // The engine's real-time preview switch (the novel layer's copy of the editor setting).
    std::atomic<bool> _realtimePreviewOn{true};

    std::wstring TitleSuffix() const {
        std::lock_guard lock(_textMutex);
        return _titleSuffix;
    }
    // Engine thread. Copies only when the text changed, so a steady title costs one comparison.
    void SetTitleSuffix(const std::wstring& suffix) {
        std::lock_guard lock(_textMutex);
        if (_titleSuffix != suffix) _titleSuffix = suffix;
    }

    FreeCameraStatus FreeCamera() const {
        std::lock_guard lock(_textMutex);
        return _freeCamera;
    }
    // Engine thread.
    void SetFreeCamera(const FreeCameraStatus& status) {
        std::lock_guard lock(_textMutex);
        if (!(_freeCamera == status)) _freeCamera = status;
    }

    PreviewSlotStatus PreviewSlot() const {
        std::lock_guard lock(_textMutex);
        return _previewSlot;
    }
    // Engine thread.
    void SetPreviewSlot(const PreviewSlotStatus& slot) {
        std::lock_guard lock(_textMutex);
        _previewSlot = slot;
    }

private:
    mutable std::mutex _textMutex;
    PreviewSlotStatus _previewSlot;
    std::wstring _titleSuffix;
    FreeCameraStatus _freeCamera;
};

} // namespace KmrCoreConnector
