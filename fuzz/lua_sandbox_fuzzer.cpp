// Feeds arbitrary bytes as a Lua chunk to the engine's Lua state, with its sandbox (the safe
// libraries only, text chunks only) and its budgets: every run must end, within the instruction
// budget and the memory limit, with the state usable afterwards. A run that hangs or grows past
// the limit shows as a libFuzzer timeout or out-of-memory report.
//
// The budgets are set lower than the engine's so that each input is quick; the mechanism is the
// same. The ten km* globals run with no engine behind them and refuse quietly.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "platform/os.h"
#include "script/ExternScriptMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool made = [] {
        kmr::platform::os::setDebugOutputSink([](std::string_view) {});
        kmr::CExternScriptMgr::CreateInstance();
        kmr::CExternScriptMgr::GetInstance().SetLimitsForTest(200'000, std::size_t{32} << 20);
        return true;
    }();
    (void)made;
    kmr::CExternScriptMgr& lua = kmr::CExternScriptMgr::GetInstance();
    const std::wstring code = kmr::fuzz::ToWide(data, size);
    (void)lua.Load(-1, code, L"fuzz.lua");
    // A failed run rebuilt the state already; a fresh one for every input keeps each input's
    // result its own (globals and memory of a run that succeeded are dropped too).
    if (!lua.p_lua) __builtin_trap();
    lua.Init();
    if (!lua.p_lua || !lua.Load(-1, L"local n = 0 for i = 1, 100 do n = n + i end", L"check.lua")) __builtin_trap();
    return 0;
}
