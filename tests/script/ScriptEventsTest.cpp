// Script events: registration that rolls back with its line, the handlers the engine raises,
// and the close signal in the stand-alone game and in the editor.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunSupport.h"
#include "core/AppServices.h"
#include "script/ScriptEvents.h"

namespace kmr::test {
namespace {

using Lines = std::vector<std::wstring>;

// Registers handlers and raises events by two routes, with "ran" as the shared record of what was
// executed. Outside play mode a raised handler runs inside the trigger call; in play mode it waits
// until the deferred queue is processed. Close signals add a step: processing the signal queue
// either leaves the decision to the handler or sets closeRequested, which the tests read back.
class ScriptEvents : public ScriptRun {
protected:
    void SetUp() override {
        ScriptRun::SetUp();
        // "src" records where the line came from; "fail" is a handler whose command fails.
        RegisterCommand(L"src", [this](const ParseInfo&) {
            // The source is read while the command runs, so it names the handler's line and not
            // the script that was started.
            ran.push_back(GetCurParseSource());
            return CommandResult::success;
        }, {}, 1, 1);
        RegisterCommand(L"fail", Answer(CommandResult::failed), {}, 1, 1);
    }

    // The stand-alone game with its main script waiting at its first line.
    void StandAlone() {
        // The mode is set before the script starts. Nothing ticks here, so "rec script" stays
        // unrun until a test calls Continue.
        CoreHelper::CoreVars().runMode = 1;
        Start(L"rec script\n", true);
    }
    bool CloseRequested() { return CoreHelper::CoreVars().closeRequested; }
    // Stands in for the point in the engine's frame where handlers queued in play mode get to run.
    void RunDeferred() { CoreMgr::GetInstance().ProcessEventFunctionQueues(false); }

    ScriptSignalQueue signals;
};

TEST_F(ScriptEvents, RegistrationRollsBackWithItsLine) {
    Start(L"rec a\n", false);
    // The registration belongs to the line being read when it is made, here 50, so the line has to
    // be set first.
    main->SetReadLine(50);
    SetScriptEvent(L"load", kScriptEventAfter, L"rec loaded");
    EXPECT_TRUE(TriggerScriptEvent(L"load", kScriptEventAfter));
    EXPECT_EQ(ran, Lines{L"rec loaded"});

    main->SetReadLine(40);
    ran.clear();
    EXPECT_FALSE(TriggerScriptEvent(L"load", kScriptEventAfter));
    main->SetReadLine(50);
    EXPECT_FALSE(TriggerScriptEvent(L"load", kScriptEventAfter));
    EXPECT_TRUE(ran.empty());
}

TEST_F(ScriptEvents, OnlyNonEmptyHandlersOfTheRaisedKindFire) {
    Start(L"rec a\n", false);
    SetScriptEvent(L"load", 0, L"rec before");
    EXPECT_FALSE(TriggerScriptEvent(L"load", kScriptEventAfter));
    SetScriptEvent(L"load", kScriptEventAfter, L"rec after");
    // A later registration for the same name and kind replaces the earlier one, so empty text
    // switches "rec after" off.
    SetScriptEvent(L"load", kScriptEventAfter, L"");
    EXPECT_FALSE(TriggerScriptEvent(L"load", kScriptEventAfter));
    EXPECT_FALSE(TriggerScriptEvent(L"never_registered", kScriptEventAfter));
    EXPECT_TRUE(ran.empty());
}

TEST_F(ScriptEvents, EachEngineEventRunsItsHandlerNamingTheEvent) {
    const wchar_t* const events[] = {L"close_signal", L"disallow_popups", L"disallow_open", L"load", L"rollback"};
    Start(L"rec a\n", false);
    for (const wchar_t* name : events) {
        SetScriptEvent(name, kScriptEventAfter, L"src");
        // Cleared on each pass so that the comparison sees just the source recorded for this
        // event.
        ran.clear();
        EXPECT_TRUE(TriggerScriptEvent(name, kScriptEventAfter)) << name;
        EXPECT_EQ(ran, Lines{L"event: '" + std::wstring(name) + L"' type: '1'"}) << name;
    }
}

// The application's message boxes raise "disallow_popups" through its services.
TEST_F(ScriptEvents, TheApplicationsDefaultServicesReachTheRegistry) {
    Start(L"rec a\n", false);
    EXPECT_FALSE(GetAppServices().TriggerScriptEvent(L"disallow_popups", kScriptEventAfter));
    SetScriptEvent(L"disallow_popups", kScriptEventAfter, L"rec suppressed");
    EXPECT_TRUE(GetAppServices().TriggerScriptEvent(L"disallow_popups", kScriptEventAfter));
    EXPECT_EQ(ran, Lines{L"rec suppressed"});
}

TEST_F(ScriptEvents, InPlayModeTheHandlerRunsDeferredAndHoldsTheParsers) {
    StandAlone();
    SetScriptEvent(L"rollback", kScriptEventAfter, L"rec handled");
    // True means that a handler was found and accepted, not that it has run; "ran" is still empty
    // after the next Continue.
    EXPECT_TRUE(TriggerScriptEvent(L"rollback", kScriptEventAfter));
    Mgr().Continue(16);
    EXPECT_TRUE(ran.empty());
    RunDeferred();
    EXPECT_EQ(ran, Lines{L"rec handled"});
    Mgr().Continue(16);
    EXPECT_EQ(ran, (Lines{L"rec handled", L"rec script"}));
}

TEST_F(ScriptEvents, CloseWithoutAHandlerClosesInTheSameTick) {
    StandAlone();
    // Registered under kind 0, while closing looks for the "after" kind, so this counts as having
    // no handler.
    SetScriptEvent(L"close_signal", 0, L"rec not after");
    signals.PushSignal(kAppSignalClose);
    signals.ProcessSignals();
    EXPECT_TRUE(CloseRequested());
    RunDeferred();
    EXPECT_TRUE(ran.empty());
}

// The handler keeps the game open once; a second request always closes, also after the
// handler's line has run (a confirmation that can no longer be answered must not hold the player).
TEST_F(ScriptEvents, CloseWithAHandlerKeepsTheGameOpenOnceAndASecondRequestCloses) {
    StandAlone();
    SetScriptEvent(L"close_signal", kScriptEventAfter, L"rec asked");
    signals.PushSignal(kAppSignalClose);
    signals.ProcessSignals();
    RunDeferred();
    EXPECT_EQ(ran, (Lines{L"rec asked"}));
    EXPECT_FALSE(CloseRequested());
    // Two requests in one tick: the second waits for the next tick, and closes there.
    ScriptSignalQueue queue;
    queue.PushSignal(kAppSignalClose);
    queue.PushSignal(kAppSignalClose);
    queue.ProcessSignals();
    EXPECT_EQ(queue.size(), 1u);
    RunDeferred();
    EXPECT_FALSE(CloseRequested());
    queue.ProcessSignals();
    EXPECT_EQ(queue.size(), 0u);
    RunDeferred();
    // Still two entries: the request that closes does not run the handler a third time.
    EXPECT_EQ(ran, (Lines{L"rec asked", L"rec asked"}));
    EXPECT_TRUE(CloseRequested());
}

TEST_F(ScriptEvents, AFailingCloseHandlerLetsTheGameClose) {
    const wchar_t* const handlers[] = {L"fail", L"no_such_command"};
    StandAlone();
    for (const wchar_t* handler : handlers) {
        // The previous pass ended with the flag set, which would spoil the check made before the
        // deferred run.
        CoreHelper::CoreVars().closeRequested = false;
        ScriptSignalQueue queue;
        SetScriptEvent(L"close_signal", kScriptEventAfter, handler);
        queue.PushSignal(kAppSignalClose);
        queue.ProcessSignals();
        // The failure shows up only when the deferred handler runs, so the game is still open at
        // this point.
        EXPECT_FALSE(CloseRequested()) << handler;
        RunDeferred();
        EXPECT_TRUE(CloseRequested()) << handler;
    }
}

TEST_F(ScriptEvents, ASecondCloseBeforeTheHandlerRanCloses) {
    StandAlone();
    SetScriptEvent(L"close_signal", kScriptEventAfter, L"rec asked");
    signals.PushSignal(kAppSignalClose);
    signals.ProcessSignals();
    // No deferred run comes between the two requests, so the handler is still pending when the
    // second one closes the game.
    signals.PushSignal(kAppSignalClose);
    signals.ProcessSignals();
    EXPECT_TRUE(CloseRequested());
}

TEST_F(ScriptEvents, TheEditorDropsCloseSignalsAndOtherSignalsAreIgnored) {
    struct Case {
        int runMode;
        int signal;
    };
    const Case cases[] = {{2, kAppSignalClose}, {1, 2}, {1, 0}};
    Start(L"rec script\n", true);
    SetScriptEvent(L"close_signal", kScriptEventAfter, L"rec asked");
    for (const auto& c : cases) {
        CoreHelper::CoreVars().runMode = c.runMode;
        signals.PushSignal(c.signal);
        signals.ProcessSignals();
        // Without this run a wrongly queued handler would go unnoticed, as "ran" would be empty
        // either way.
        RunDeferred();
        EXPECT_EQ(signals.size(), 0u) << c.runMode << " " << c.signal;
        EXPECT_FALSE(CloseRequested()) << c.runMode << " " << c.signal;
        EXPECT_TRUE(ran.empty()) << c.runMode << " " << c.signal;
    }
}

} // namespace
} // namespace kmr::test
