#pragma once
// What the foundation needs to know from the layers above it (run mode, play mode, the parsing
// script, the memory counter), without depending on them: the engine installs these once at
// start-up, before any other thread uses the foundation. Tests install fakes and reset them.
//
//   kmr::FoundationHooks hooks;
//   hooks.isToolMode = [] { return CoreHelper::CoreVars().runMode == kToolMode; };
//   kmr::SetFoundationHooks(std::move(hooks));
//
// An empty member falls back to what a fresh process without the engine sees: not tool mode,
// play mode on, no game state, no path prefix, no expression expansion, no memory counting.

#include <cstdint>
#include <functional>
#include <string>

namespace kmr {

struct FoundationHooks {
    // Run mode 3 of the engine application.
    std::function<bool()> isToolMode;
    // `gameplaymode` of the engine flags (true in a fresh process).
    std::function<bool()> isGamePlayMode;
    // Whether a game state (the system variables) exists yet; resource prefetches wait for it.
    std::function<bool()> hasGameState;
    // The file-path prefix of the parser that parses the current line; empty without one.
    std::function<std::wstring()> currentScriptPathPrefix;
    // Expansion of double-brace expressions in a script argument (the variable parser's).
    std::function<std::wstring(const std::wstring&)> expandScriptText;
    // The engine-wide loaded-memory counter.
    std::function<void(std::uint64_t)> addTrackedMemory;
    std::function<void(std::uint64_t)> removeTrackedMemory;
};

void SetFoundationHooks(FoundationHooks hooks);
void ResetFoundationHooks();
const FoundationHooks& GetFoundationHooks();

bool IsToolModeRunning();
bool IsGamePlayModeOn();
bool HasGameState();

} // namespace kmr
