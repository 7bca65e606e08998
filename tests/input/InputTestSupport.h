#pragma once
// The command-test world with the input and picking managers, a platform whose window size and
// held keys the test sets, and a novel screen of 1280 x 720.

#include <cstdint>
#include <set>
#include <string>

#include "commands/CommandTestSupport.h"
#include "runtime/CoreVars.h"
#include "input/InputMgr.h"
#include "input/PickingMgr.h"

namespace kmr::test {

class FakeInputPlatform : public InputPlatform {
public:
    std::uint32_t MouseButtonsHeld() const override { return buttons; }
    bool IsKeyCodeHeld(std::int32_t keyCode) const override { return held.contains(keyCode); }
    CoreMath::Vector2<int> WindowSize() const override { return window; }

    std::uint32_t buttons = 0;
    std::set<std::int32_t> held;
    CoreMath::Vector2<int> window{1280, 720};
};

class InputTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        SetInputPlatform(&platform);
        CoreHelper::CoreVars().viewportSize = CoreMath::Vector2<int>{1280, 720};
        CInputMgr::CreateInstance();
        kmr::RegisterInputSeams();
        CPickingMgr::CreateInstance();
    }
    void TearDown() override {
        CPickingMgr::DestroyInstance();
        CInputMgr::DestroyInstance();
        kmr::RemoveInputSeams();
        SetInputPlatform(nullptr);
        CommandTest::TearDown();
    }

    static CInputMgr& Input() { return CInputMgr::GetInstance(); }
    static KeyState State(const std::wstring& key) { return Input().GetKeyStateReport(key).state; }
    static void Press(const std::wstring& key) { Input().UpdateKmrKeyState(key, false); }
    static void Release(const std::wstring& key) { Input().UpdateKmrKeyState(key, true); }

    // The input side of one core tick: the frame closes, the triggers are dispatched (the held
    // keys' first when a fixed step is due), the next frame opens and the queues run. Gives the
    // state of the watched key as the tick saw it.
    KeyState Tick(const std::wstring& watched = L"a", bool fixedDue = false) {
        Input().EndFrame();
        const KeyState seen = State(watched);
        if (fixedDue) Input().DispatchPressedKeyTriggers();
        Input().DispatchKeyTriggers();
        Input().StartFrame();
        CoreMgr::GetInstance().ProcessEventFunctionQueues(true);
        return seen;
    }

    FakeInputPlatform platform;
};

} // namespace kmr::test
