#pragma once
// The engine core: it creates every engine manager in one fixed order, runs the tick, the fixed
// steps and the draw, holds the stack of novel states and the two queues of deferred event
// functions, and shuts the engine down in a second fixed order.
//
//   auto& core = CoreMgr::CreateInstance(&app);   // the application owns it
//   if (!core.Init()) ...                          // start-up failed; already reported
//   core.Update(false);  core.Draw(false);         // the application's tick and draw events
//   core.CloseEngine();                            // once per process; the application exits
//
// Everything runs on the engine thread (the thread that called Init) unless a comment says so.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "runtime/EventFunctionQueues.h"
#include "foundation/Singleton.h"

namespace CoreApp {
class MyAppAbstract;
}

namespace kmr {

class VNState;

class CoreMgr : public CoreUtility::Singleton<CoreMgr> {
public:
    // The application owns the core; the core only points back to it.
    explicit CoreMgr(CoreApp::MyAppAbstract* app);
    // Drops the novel states, then both queues; queued functions never run.
    virtual ~CoreMgr();

    CoreApp::MyAppAbstract* GetApp() const { return _app; }

    // Start-up: the managers (none in tool mode), the first novel state, the engine flags, the
    // frame rates and the novel layer. False when something failed to initialise (reported as a
    // failed check); the caller abandons start-up and nothing is rolled back.
    bool Init();
    // Creates the managers in their fixed order; false at the first failed initialisation,
    // leaving the managers created so far in place.
    bool InitManagers();
    // Shut-down: runs once per process and never in tool mode, then tells the application to
    // exit. Later calls, on this or any other core, do nothing.
    void CloseEngine();
    bool IsInitialised() const { return _initialised; }

    // One tick: waits for the update lapse, counts the frame, runs the managers' per-tick work
    // and then the deferred functions. With immediate true it neither waits nor counts, passes
    // a delta of 0 and runs the regular queue without the frame budget.
    void Update(bool immediate);
    // The managers' per-tick work in its fixed order, the due fixed steps among it.
    void UpdateManagers(double deltaMs);
    // The fixed steps due now (50 per second), with the catch-up limits.
    void FixedUpdate();
    // One frame, drawn and presented at the draw rate when the picture may have changed
    // (runtime/FrameRequest.h), and at least every kFallbackDrawMs; force draws without either
    // test (the save screenshot). A frame that only part requests asked for is drawn in part
    // (CRenderMgr::PlanFrame) and, in the stand-alone game where the window can, shown as its
    // box alone instead of swapped.
    void Draw(bool force);
    // A draw every kFallbackDrawMs even with nothing asked for: a change that forgot to ask
    // shows late rather than never. Not more often: with a software GL driver one full draw
    // costs tens of milliseconds, most of what a waiting novel would burn.
    static constexpr double kFallbackDrawMs = 5000.0;
    // While nothing asks for a frame the loop ticks at most this often, waiting for input in
    // between: input is handled at once, and timers, waits and sounds keep their pace within a
    // 60 Hz frame. Each quiet tick costs the whole tick, so this rate is most of what a waiting
    // novel burns.
    static constexpr double kQuietTickMs = 1000.0 / 60.0;
    // While the reader is busy making the scene (CParserMgr::IsReaderBusy) a frame is drawn at
    // most this often, and never sooner than kBusyReadPerDraw times the last draw's own cost
    // after its end: with thousands of objects one draw takes tens of milliseconds, and the
    // reader keeps most of the time.
    static constexpr double kBusyDrawLapseMs = 100.0;
    static constexpr double kBusyReadPerDraw = 4.0;

    // On: every draw the rate allows is made whether or not anything changed, as a reference
    // for checking that the frames drawn on change are the same pictures. Off by default.
    static void SetDrawEveryTick(bool on);

    // Whether the novel can run this tick. Without a source of its own the core asks the novel
    // layer (its run switch is on and it has a parser to run); without a novel layer the tick
    // takes its idle branch. Tests set their own.
    using NovelReadySource = std::function<bool()>;
    void SetNovelReadySource(NovelReadySource source);

    // Called with the name of each start-up, tick, draw and shut-down step as it runs ("create
    // CTimeMgr", "fixed step", "close: save global variables", ...), so that tests and
    // diagnostics can see the order. None by default.
    using StepObserver = std::function<void(const char* step)>;
    void SetStepObserver(StepObserver observer);

    // Deferred event functions. The pushes are safe on any thread; everything else runs on the
    // engine thread. A function queued while the queues are being processed runs in the next
    // processing. Pushing a function without a callback is refused with a failed check.
    void PushEventFunction(EventFunction function, std::uint8_t pushMode) {
        _eventFunctions.Push(std::move(function), pushMode);
    }
    // The immediate queue always runs whole, never cut by the frame budget.
    void PushEventFunctionImmediate(EventFunction function, std::uint8_t pushMode) {
        _eventFunctions.PushImmediate(std::move(function), pushMode);
    }
    // Runs both queues once; true when at least one function ran. With immediate false and in
    // play mode the regular queue stops at the frame budget (after at least one function) and
    // keeps the rest, unchanged and in order, ahead of anything queued meanwhile.
    bool ProcessEventFunctionQueues(bool immediate) { return _eventFunctions.Process(immediate); }
    // Removes from both queues every entry whose kind is neither engine nor in kindsToKeep.
    void RemoveEventFunctions(const std::set<int>& kindsToKeep) { _eventFunctions.Remove(kindsToKeep); }
    // Removes from both queues every entry whose kind is in kinds.
    void RemoveEventFunctionsOfKinds(const std::set<int>& kinds) { _eventFunctions.RemoveKinds(kinds); }
    bool HasParseEventPending() const { return _eventFunctions.HasParseEventPending(); }
    // Drops the regular queue unrun (shut-down); the immediate queue is left as it is.
    void ClearEventFunctionQueue() { _eventFunctions.ClearRegular(); }

    // How the queues learn whether a scene object of a name exists, for functions that require
    // their object. The object manager installs it; without one no object exists.
    using SceneObjectLookup = CEventFunctionQueues::SceneObjectLookup;
    void SetSceneObjectLookup(SceneObjectLookup lookup) { _eventFunctions.SetSceneObjectLookup(std::move(lookup)); }

    // The stack of novel states; the back is the current one. Lent to the runtime
    // (CoreHelper::VNStates) while the core exists. Engine thread only.
    std::deque<std::shared_ptr<VNState>> vnstates;

private:
    void Step(const char* step) const;
    void WaitForUpdateLapse();
    void RunFixedStep();

    CEventFunctionQueues _eventFunctions;
    CoreApp::MyAppAbstract* _app = nullptr;
    NovelReadySource _novelReady;
    StepObserver _stepObserver;
    bool _initialised = false;
    // Installed by Init, removed by the destructor.
    bool _seamsInstalled = false;
};

// Puts back the process-wide state of a fresh process: the engine not yet closed and no
// long-delay frame skipped. For tests, which run many engines in one process.
void ResetCoreProcessState();

} // namespace kmr
