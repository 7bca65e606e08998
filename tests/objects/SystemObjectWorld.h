#pragma once
// The timer, state loop and variable checker as a novel meets them, without a window: the
// command fixture's parser, variables and novel state, an update clock stepped by hand, and the
// core's event-function queue run on demand.

#include <cstdint>
#include <memory>
#include <string>

#include "commands/CommandTestSupport.h"
#include "runtime/Clock.h"
#include "core/CoreMgr.h"
#include "runtime/TimeMgr.h"
#include "scene/Node.h"
#include "scene/Obj.h"
#include "scene/Playable.h"
#include "state/ScreenVars.h"

namespace kmr::test {

class SystemObjectWorld : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        SetClockSource([this] { return _nowNs; });
        CTimeMgr::CreateInstance();
        CTimeMgr::GetInstance().ResetClocks();
        // Lines sent from objects are not read from a script file: nothing to fetch first.
        parseType = 1;
    }
    void TearDown() override {
        CTimeMgr::DestroyInstance();
        SetClockSource({});
        CommandTest::TearDown();
    }

    // One update frame of ms milliseconds for the object, then the queued lines.
    void Frame(NObj& obj, double ms) {
        _nowNs += static_cast<std::int64_t>(ms * 1'000'000.0);
        CTimeMgr::GetInstance().AddUpdateFrame();
        obj.Update();
        RunQueue();
    }
    // One fixed step for the object, then the queued lines.
    static void Fixed(NObj& obj) {
        obj.Update_Fixed();
        RunQueue();
    }
    static bool RunQueue() { return CoreMgr::GetInstance().ProcessEventFunctionQueues(true); }

    // Failed checks logged so far whose condition is exactly this text.
    long FailedChecks(const std::wstring& condition) {
        const std::wstring text = log.Text();
        const std::wstring part = L"FAILED CHECK: " + condition + L" ";
        long count = 0;
        for (auto at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }

    static void OpenScreenSpace(const std::wstring& name) {
        ScreenVars::ScreenSpaceInfo info;
        info.name = name;
        Sys().screens.screenSpaceStack.getCurValForWrite().Write().push_back(info);
    }
    static void CloseScreenSpace() { Sys().screens.screenSpaceStack.getCurValForWrite().Write().pop_back(); }

    static bool Attach(NObj& parent, const std::shared_ptr<NObj>& child) {
        return parent.GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>()->AddChild(child);
    }
    static void SetPlayState(NObj& obj, PlayState state) {
        obj.GetAbstractState(NStateGetMethod::PUSH).GetComponent<CPlayable>()->SetPlayState(state);
    }

private:
    std::int64_t _nowNs = 10'000'000'000;
};

} // namespace kmr::test
