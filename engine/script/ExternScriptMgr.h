#pragma once
// CExternScriptMgr: the engine's one Lua 5.3 state, in which novels run Lua files from
// "Scripts/" and pieces of Lua written in script lines.
//
//   auto& lua = CExternScriptMgr::GetInstance();
//   lua.Load(-1, L"kmSetVar('hp', 10)", L"");     // inline code, no parser waits for it
//   lua.Load(3, code, L"");                        // parser 3 waits; released when the code returns
//   lua.LoadFile(L"\"battle.lua\"");               // /scripts/battle.lua through the stream loader
//
// The state holds only the base, string, table, math, utf8 and coroutine libraries and the
// os functions time, clock and date, plus the ten km* globals (LuaScriptGlobals.h). Chunks are
// loaded as text only. Globals that Lua code defines live on from one run to the next; an error
// in a run is logged and the state is thrown away and built again.
//
// Engine thread only. A global may run a command line that runs Lua again: such a nested run
// uses the same state, and when it fails the rebuild waits until the outermost run has returned.

#include <cstddef>
#include <string>

#include "foundation/Singleton.h"

struct lua_State;

namespace kmr {

// What one run of Lua may take. A run (with the runs nested in it) that executes more virtual
// machine instructions than kLuaInstructionBudget (every 16 bytes it allocates, every 16 bytes
// or elements that a string, utf8 or table function works through, and every step of a pattern
// match, its backtracking included, count as one) fails, and so does any allocation that would
// take the state past kLuaMemoryLimit bytes: "while true do end" froze the game for good and a
// table filled in a loop grew to gigabytes. Both are far beyond what a novel's script needs.
inline constexpr long long kLuaInstructionBudget = 100'000'000;
inline constexpr std::size_t kLuaMemoryLimit = std::size_t{256} << 20;

// Charges the running Lua code for work the engine did for it inside a global (a command line
// run, a variable read): its bytes and its time count against the instruction budget as the
// library's own work does. Raises the Lua error that ends the run once the budget is spent or a
// close request is seen, so call it where nothing with a destructor is alive.
void ChargeLuaHostWork(lua_State* L, std::size_t bytes, long long elapsedNs);

class CExternScriptMgr : public CoreUtility::Singleton<CExternScriptMgr> {
public:
    // Builds the state.
    CExternScriptMgr();
    ~CExternScriptMgr();
    CExternScriptMgr(const CExternScriptMgr&) = delete;
    CExternScriptMgr& operator=(const CExternScriptMgr&) = delete;

    // Closes any state and builds a fresh one. Never called while a run uses the state.
    void Init();
    // Closes the state; p_lua is null afterwards.
    void Close();

    // Runs Lua code. `parserUniqueId` 0 or more names a parser in WAIT_EXTERNAL_SCRIPT_FINISH
    // that is released once the code has run through without error; `name` labels messages
    // (the code itself is shown when it is empty). True when the code loaded and ran. On an
    // error the waiting parser is left to the caller, which reported the failure.
    bool Load(int parserUniqueId, const std::wstring& text, const std::wstring& name);
    // Runs the Lua file `name` (quotes allowed) below "Scripts/" as Load does; false when the
    // path is refused or no file is found.
    bool LoadFile(const std::wstring& name, int parserUniqueId = -1);

    // A global that may run Lua again marks the Lua thread it was called on, so that a nested
    // run goes onto that thread (a coroutine's, perhaps) and counts against Lua's own limit of
    // nested C calls. Returns the mark it replaced, which the global puts back afterwards.
    lua_State* SwapCallingThread(lua_State* thread);

    // The Lua state; null while none exists.
    lua_State* p_lua = nullptr;

    // The state's allocation count and what the current run has executed; the allocator and
    // the instruction hook keep them (ExternScriptMgr.cpp).
    struct Budget {
        std::size_t bytes = 0;
        std::size_t byteLimit = kLuaMemoryLimit;
        bool memoryRefused = false;
        long long instructions = 0;
        long long instructionLimit = kLuaInstructionBudget;
        bool instructionsSpent = false;
        // When the run next asks the close-request check (steady clock), and its answer.
        long long nextCloseCheckNs = 0;
        bool closeRequested = false;
    };
    // The host's check for a close request of the player's (the game's window or a signal),
    // for every state: a run that has lasted a while asks it every tenth of a second, and stops
    // with an error when it answers true, so that closing never waits for a long run to end.
    // Null (the default): never asked.
    static void SetCloseRequestCheck(bool (*check)());

    // Tests lower the limits to reach them quickly.
    void SetLimitsForTest(long long instructions, std::size_t bytes);

private:
    void CollectGarbage(lua_State* L);
    // A fresh instruction budget: for each outermost run, each collection between runs, and the
    // finalizers that closing the state calls.
    void RestartBudget();
    void ReportError(const std::wstring& shownName, const std::wstring& message);

    lua_State* _callingThread = nullptr;
    // Runs in progress, counting nested ones.
    int _runDepth = 0;
    // A nested run failed; the state is rebuilt when the outermost run returns.
    bool _rebuildPending = false;
    Budget _budget;
};

} // namespace kmr
