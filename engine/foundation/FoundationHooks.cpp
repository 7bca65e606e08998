/*
 * Holds one process-wide set of callbacks and answers three queries through it, with a fixed
 * default for an empty callback. Nothing here locks, so replacing the set must not overlap with
 * its use.
 */
#include "foundation/FoundationHooks.h"

#include <utility>

namespace kmr {

namespace {
FoundationHooks& Hooks() {
    // Built on first use, so no static initialisation order matters.
    static FoundationHooks hooks;
    return hooks;
}
} // namespace

void SetFoundationHooks(FoundationHooks hooks) { Hooks() = std::move(hooks); }

void ResetFoundationHooks() { Hooks() = FoundationHooks{}; }

const FoundationHooks& GetFoundationHooks() { return Hooks(); }

bool IsToolModeRunning() {
    const FoundationHooks& hooks = Hooks();
    return hooks.isToolMode ? hooks.isToolMode() : false;
}

bool IsGamePlayModeOn() {
    const FoundationHooks& hooks = Hooks();
    return hooks.isGamePlayMode ? hooks.isGamePlayMode() : true;
}

bool HasGameState() {
    const FoundationHooks& hooks = Hooks();
    return hooks.hasGameState ? hooks.hasGameState() : false;
}

} // namespace kmr
