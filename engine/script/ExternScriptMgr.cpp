#include "script/ExternScriptMgr.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include <lua.hpp>

#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/Stream.h"
#include "foundation/StreamLoadMgr.h"
#include "script/LuaPatterns.h"
#include "script/LuaScriptGlobals.h"

namespace kmr {

namespace {

// The libraries a novel's Lua gets. Nothing here reaches files, processes, the module loader or
// the debug interface: Lua scripts ship inside novels that players download.
const luaL_Reg kLibraries[] = {
    {"_G", &luaopen_base},           {LUA_COLIBNAME, &luaopen_coroutine}, {LUA_TABLIBNAME, &luaopen_table},
    {LUA_STRLIBNAME, &luaopen_string}, {LUA_MATHLIBNAME, &luaopen_math},  {LUA_UTF8LIBNAME, &luaopen_utf8},
    {LUA_OSLIBNAME, &luaopen_os},
};

// Runs nested deeper than this (Lua running a command that runs Lua, and so on) are refused:
// each level holds a stack of engine and interpreter frames, and an endless recursion must end
// in an error, not in a stack overflow.
constexpr int kMaxNestedRuns = 32;

// The os functions kept: clocks and dates only.
const char* const kOsFunctions[] = {"time", "clock", "date"};

// The base library's loaders that read files.
const char* const kRemovedBaseFunctions[] = {"dofile", "loadfile"};

// load() with the original as upvalue 1, always in text mode: a binary chunk is refused, since
// crafted bytecode can break out of the interpreter.
int LoadTextOnly(lua_State* L) {
    const int given = lua_gettop(L);
    // Exactly four slots, so that the copies below never read what this function pushes.
    lua_settop(L, 4);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_pushliteral(L, "t");
    int arguments = 3;
    // The environment counts only when given: load(s, n, m, nil) runs with a nil _ENV.
    if (given >= 4) {
        lua_pushvalue(L, 4);
        ++arguments;
    }
    lua_call(L, arguments, LUA_MULTRET);
    return lua_gettop(L) - 4;
}

int XpcallWithinBudget(lua_State* L);
void ChargeLibraryWork(lua_State* L);
void GuardFinalizers(lua_State* L);

// Builds everything inside a protected call: an allocation failure must become an error here,
// not a call of Lua's panic handler, which ends the process.
int OpenState(lua_State* L) {
    for (const luaL_Reg& library : kLibraries) {
        luaL_requiref(L, library.name, library.func, 1);
        lua_pop(L, 1);
    }

    lua_newtable(L);
    lua_getglobal(L, LUA_OSLIBNAME);
    for (const char* name : kOsFunctions) {
        lua_getfield(L, -1, name);
        lua_setfield(L, -3, name);
    }
    lua_pop(L, 1);
    lua_setglobal(L, LUA_OSLIBNAME);

    for (const char* name : kRemovedBaseFunctions) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    lua_getglobal(L, "load");
    lua_pushcclosure(L, &LoadTextOnly, 1);
    lua_setglobal(L, "load");
    lua_getglobal(L, "xpcall");
    lua_pushcclosure(L, &XpcallWithinBudget, 1);
    lua_setglobal(L, "xpcall");

    ChargeLibraryWork(L);
    GuardFinalizers(L);
    OpenChargedPatternFunctions(L);
    RegisterLuaScriptGlobals(L);
    return 0;
}

// The instruction hook runs this often; a run overshoots its budget by less than this.
constexpr int kInstructionHookInterval = 10'000;

// Allocated bytes, and units of work done inside one library call, that count as one
// instruction. One instruction may copy a long string, so a loop that grows a string a character
// at a time would take hours within the instruction count alone; charging its allocations ends it
// within the same budget.
constexpr std::size_t kBytesPerInstruction = 16;
// Steps of a pattern match (LuaPatterns.cpp) that count as one instruction: a step costs about
// what an instruction of the virtual machine does.
constexpr unsigned long long kPatternStepsPerInstruction = 1;
// The time an instruction of the virtual machine takes, about: work done for Lua by the engine
// (a command line run, a variable read) is charged by its time as well as its bytes.
constexpr long long kNsPerInstruction = 10;

// Lua's allocator, counting the state's bytes against its limit. Only growth is refused: Lua
// requires that freeing and shrinking never fail. A refusal makes Lua collect garbage and try
// again before it raises "not enough memory".
void* AllocateWithinLimit(void* userData, void* block, std::size_t oldSize, std::size_t newSize) {
    auto& budget = *static_cast<CExternScriptMgr::Budget*>(userData);
    // Without a block, oldSize tells the kind of object, not a size.
    const std::size_t held = block ? oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        budget.bytes -= held;
        return nullptr;
    }
    if (newSize > held && budget.bytes - held + newSize > budget.byteLimit) {
        budget.memoryRefused = true;
        return nullptr;
    }
    void* moved = std::realloc(block, newSize);
    if (!moved) return nullptr;
    if (newSize > held) budget.instructions += static_cast<long long>((newSize - held) / kBytesPerInstruction);
    budget.bytes = budget.bytes - held + newSize;
    return moved;
}

CExternScriptMgr::Budget& BudgetOf(lua_State* L) {
    void* userData = nullptr;
    lua_getallocf(L, &userData);
    return *static_cast<CExternScriptMgr::Budget*>(userData);
}

// The host's close-request check (SetCloseRequestCheck), for every state.
std::atomic<bool (*)()> gCloseRequestCheck{nullptr};

// A run is asked about a close request this often once it has lasted that long; shorter runs
// never ask, so a close request stops only a run that would hold it up.
constexpr std::chrono::milliseconds kCloseCheckInterval{100};

long long SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// True once the run is to end: its instructions spent, or a close request seen.
bool RunMustEnd(CExternScriptMgr::Budget& budget) {
    if (budget.instructionsSpent || budget.closeRequested) return true;
    if (budget.instructions > budget.instructionLimit) {
        budget.instructionsSpent = true;
        return true;
    }
    bool (*check)() = gCloseRequestCheck.load(std::memory_order_relaxed);
    if (!check) return false;
    const long long now = SteadyNowNs();
    if (now < budget.nextCloseCheckNs) return false;
    budget.nextCloseCheckNs = now + std::chrono::nanoseconds(kCloseCheckInterval).count();
    budget.closeRequested = check();
    return budget.closeRequested;
}

void CountInstructions(lua_State* L, lua_Debug* where);

// Why the run ends, after "file:line: ".
void PushEndReason(lua_State* L, const CExternScriptMgr::Budget& budget) {
    if (budget.instructionsSpent) {
        lua_pushfstring(L, "the run took more than %I instructions", static_cast<lua_Integer>(budget.instructionLimit));
    } else {
        lua_pushliteral(L, "the run was stopped by a request to close the game");
    }
}

// Counts instructions against the run's budget. Once the run must end every further instruction
// fails too (the hook then runs on each one), so a pcall in the script that catches the error
// cannot keep the run going: the instruction after it fails again, outside it. Work inside a
// library call is charged by ChargeInstructions below.
void CountInstructions(lua_State* L, lua_Debug* where) {
    CExternScriptMgr::Budget& budget = BudgetOf(L);
    budget.instructions += kInstructionHookInterval;
    if (!RunMustEnd(budget)) return;
    // Set on every thread the hook stops: a coroutine made earlier has a hook of its own.
    lua_sethook(L, &CountInstructions, LUA_MASKCOUNT, 1);
    // The line running now; luaL_where would name the caller's from inside a hook.
    lua_getinfo(L, "Sl", where);
    lua_pushfstring(L, "%s:%d: ", where->short_src, where->currentline);
    PushEndReason(L, budget);
    lua_concat(L, 2);
    lua_error(L);
}

// Adds work done inside a library call to the run; once the run must end, fails it at the Lua
// line that called the library function.
void ChargeInstructions(lua_State* L, lua_Unsigned charged) {
    CExternScriptMgr::Budget& budget = BudgetOf(L);
    const long long room = budget.instructionLimit - budget.instructions;
    if (room < 0 || charged > static_cast<lua_Unsigned>(room)) {
        budget.instructions = budget.instructionLimit + 1;
    } else {
        budget.instructions += static_cast<long long>(charged);
    }
    if (!RunMustEnd(budget)) return;
    lua_sethook(L, &CountInstructions, LUA_MASKCOUNT, 1);
    // Level 1: the Lua line that called the library function.
    luaL_where(L, 1);
    PushEndReason(L, budget);
    lua_concat(L, 2);
    lua_error(L);
}

} // namespace

void ChargeLuaHostWork(lua_State* L, std::size_t bytes, long long elapsedNs) {
    const auto byTime = static_cast<lua_Unsigned>(std::max(elapsedNs, 0LL) / kNsPerInstruction);
    ChargeInstructions(L, static_cast<lua_Unsigned>(bytes / kBytesPerInstruction) + byTime);
}

namespace {

// Library functions that work through their whole input inside one C call, where the instruction
// hook never runs: a loop of inserts at the front of a long table, or one string.rep of an empty
// string a trillion times, froze the game within a small count of instructions. Each is charged,
// before it runs, one unit per byte of its subject, element of its table or repetition. The
// pattern functions charge their steps as they go (LuaPatterns.h).
enum class LibraryWork : lua_Integer { subjectLength, tableLength, tableSort, moveCount, repeatCount };

struct ChargedFunction {
    const char* library;
    const char* name;
    LibraryWork work;
};
const ChargedFunction kChargedFunctions[] = {
    {LUA_STRLIBNAME, "rep", LibraryWork::repeatCount},     {LUA_UTF8LIBNAME, "len", LibraryWork::subjectLength},
    {LUA_UTF8LIBNAME, "offset", LibraryWork::subjectLength}, {LUA_TABLIBNAME, "insert", LibraryWork::tableLength},
    {LUA_TABLIBNAME, "remove", LibraryWork::tableLength},  {LUA_TABLIBNAME, "sort", LibraryWork::tableSort},
    {LUA_TABLIBNAME, "move", LibraryWork::moveCount},
};

lua_Integer IntegerArgument(lua_State* L, int index) {
    int isInteger = 0;
    const lua_Integer value = lua_tointegerx(L, index, &isInteger);
    return isInteger ? value : 0;
}

// The units of work a call will do, read from its arguments without raising an error: a bad
// argument is left for the function itself to refuse.
lua_Unsigned WorkOf(lua_State* L, LibraryWork work) {
    switch (work) {
    case LibraryWork::subjectLength:
        return lua_type(L, 1) == LUA_TSTRING ? static_cast<lua_Unsigned>(lua_rawlen(L, 1)) : 0;
    case LibraryWork::tableLength:
    case LibraryWork::tableSort: {
        if (lua_type(L, 1) != LUA_TTABLE) return 0;
        // The length the function itself will use, a __len metamethod's included.
        lua_len(L, 1);
        const lua_Integer length = IntegerArgument(L, -1);
        lua_pop(L, 1);
        if (length <= 0) return 0;
        const auto count = static_cast<lua_Unsigned>(length);
        if (work == LibraryWork::tableLength) return count;
        lua_Unsigned depth = 1;
        while ((count >> depth) != 0) ++depth;
        return count > ~lua_Unsigned{0} / depth ? ~lua_Unsigned{0} : count * depth;
    }
    case LibraryWork::moveCount: {
        const lua_Integer first = IntegerArgument(L, 2);
        const lua_Integer last = IntegerArgument(L, 3);
        return last >= first ? static_cast<lua_Unsigned>(last) - static_cast<lua_Unsigned>(first) + 1 : 0;
    }
    case LibraryWork::repeatCount: {
        const lua_Integer count = IntegerArgument(L, 2);
        return count > 0 ? static_cast<lua_Unsigned>(count) : 0;
    }
    }
    return 0;
}

// The library function (upvalue 1), charged first. It runs in this call's own frame, so its
// errors name it as the script called it ("bad argument #1 to 'find'"); none of the charged
// functions has upvalues of its own.
int CallCharged(lua_State* L) {
    const auto work = static_cast<LibraryWork>(lua_tointeger(L, lua_upvalueindex(2)));
    ChargeInstructions(L, WorkOf(L, work) / kBytesPerInstruction);
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

void ChargeLibraryWork(lua_State* L) {
    for (const ChargedFunction& charged : kChargedFunctions) {
        lua_getglobal(L, charged.library);
        lua_getfield(L, -1, charged.name);
        lua_pushinteger(L, static_cast<lua_Integer>(charged.work));
        lua_pushcclosure(L, &CallCharged, 2);
        lua_setfield(L, -2, charged.name);
        lua_pop(L, 1);
    }
}

// xpcall's message handler, skipped once the run must end (budget spent, close requested): the
// error the instruction hook raises runs the handler with hooks off, so a handler that loops
// would never end.
int HandleUnlessSpent(lua_State* L) {
    const CExternScriptMgr::Budget& budget = BudgetOf(L);
    if (budget.instructionsSpent || budget.closeRequested) return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int ReturnAll(lua_State* L, int, lua_KContext) { return lua_gettop(L); }

// xpcall (the original as upvalue 1) with its handler wrapped as above; a coroutine may still
// yield inside it.
int XpcallWithinBudget(lua_State* L) {
    luaL_checkany(L, 2);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, &HandleUnlessSpent, 1);
    lua_replace(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_callk(L, lua_gettop(L) - 1, LUA_MULTRET, 0, &ReturnAll);
    return ReturnAll(L, LUA_OK, 0);
}

// ---- finalizers ----
//
// Lua runs a finalizer (__gc) with hooks switched off, so the instruction budget never saw one:
// "setmetatable({}, {__gc = function() while true do end end})" froze the game for good at the
// next collection, and closing the state hung on it. No object of a script is therefore ever
// marked for finalization itself. setmetatable hides a metatable's __gc while it sets it, and
// instead ties a guard to the object (a weak-keyed table maps the object to the guard, and the
// guard holds the object); the guard alone is finalized, when the object has become unreachable,
// and its C finalizer runs the object's __gc (read then, as Lua itself does) in a coroutine of its
// own, which has the instruction hook. So a finalizer ends within the budget whenever it runs,
// also while the state closes, and a __gc assigned after setmetatable is covered as well.

const char* const kGuardsKey = "kmr.finalizer_guards";
const char* const kGuardMetaKey = "kmr.finalizer_guard_meta";

int RunGuardedFinalizer(lua_State* L) {
    lua_rawgeti(L, 1, 1);
    if (lua_type(L, -1) != LUA_TTABLE || !lua_getmetatable(L, -1)) return 0;
    lua_pushliteral(L, "__gc");
    lua_rawget(L, -2);
    if (lua_type(L, -1) != LUA_TFUNCTION) return 0;
    const CExternScriptMgr::Budget& budget = BudgetOf(L);
    // Once the budget is spent the remaining finalizers are skipped, so that a thousand looping
    // ones cost one budget and not a thousand.
    if (budget.instructionsSpent || budget.closeRequested) return 0;
    lua_State* thread = lua_newthread(L);
    lua_sethook(thread, &CountInstructions, LUA_MASKCOUNT, kInstructionHookInterval);
    lua_pushvalue(L, -2);  // the finalizer
    lua_pushvalue(L, 2);   // the object
    lua_xmove(L, thread, 2);
    const int status = lua_resume(thread, L, 1);
    if (status == LUA_OK || status == LUA_YIELD) return 0;
    lua_xmove(thread, L, 1);
    return lua_error(L);
}

int SetMetatableGuarded(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const int type = lua_type(L, 2);
    luaL_argcheck(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table expected");
    if (luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL) return luaL_error(L, "cannot change a protected metatable");
    lua_settop(L, 2);
    bool hasFinalizer = false;
    if (type == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        hasFinalizer = lua_rawget(L, 2) != LUA_TNIL;
        lua_pop(L, 1);
    }
    if (!hasFinalizer) {
        lua_setmetatable(L, 1);
        return 1;
    }
    // The guard first: it allocates, and an error here must leave the object untouched.
    lua_getfield(L, LUA_REGISTRYINDEX, kGuardsKey);  // 3
    lua_pushvalue(L, 1);
    if (lua_rawget(L, 3) == LUA_TNIL) {
        lua_createtable(L, 1, 0);
        lua_pushvalue(L, 1);
        lua_rawseti(L, -2, 1);
        lua_getfield(L, LUA_REGISTRYINDEX, kGuardMetaKey);
        lua_setmetatable(L, -2);
        lua_pushvalue(L, 1);
        lua_pushvalue(L, -2);
        lua_rawset(L, 3);
    }
    lua_settop(L, 2);
    // Hidden while the metatable is set, so that Lua does not mark the object itself. Setting
    // the field back finds its slot still in the table and allocates nothing.
    lua_pushliteral(L, "__gc");
    lua_rawget(L, 2);  // 3: the finalizer
    lua_pushliteral(L, "__gc");
    lua_pushnil(L);
    lua_rawset(L, 2);
    lua_pushvalue(L, 2);
    lua_setmetatable(L, 1);
    lua_pushliteral(L, "__gc");
    lua_pushvalue(L, 3);
    lua_rawset(L, 2);
    lua_settop(L, 1);
    return 1;
}

void GuardFinalizers(lua_State* L) {
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kGuardsKey);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, &RunGuardedFinalizer);
    lua_setfield(L, -2, "__gc");
    lua_setfield(L, LUA_REGISTRYINDEX, kGuardMetaKey);
    lua_pushcfunction(L, &SetMetatableGuarded);
    lua_setglobal(L, "setmetatable");
}

int CollectFully(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// The error value on top of the stack as text. Only reads: nothing here may raise an error, as
// the caller is outside any protected call.
std::wstring ErrorText(lua_State* L) {
    std::size_t length = 0;
    switch (lua_type(L, -1)) {
    case LUA_TSTRING: {
        const char* text = lua_tolstring(L, -1, &length);
        return LuaTextToWString(std::string_view(text, length));
    }
    case LUA_TNUMBER:
        return NHelper::Utf8ToWString(fmt::format("{}", lua_tonumberx(L, -1, nullptr)));
    default:
        return L"(error object is a " + NHelper::Utf8ToWString(lua_typename(L, lua_type(L, -1))) + L" value)";
    }
}

} // namespace

void ChargePatternWork(lua_State* L, unsigned long long steps) {
    ChargeInstructions(L, (steps + kPatternStepsPerInstruction - 1) / kPatternStepsPerInstruction);
}

CExternScriptMgr::CExternScriptMgr() { Init(); }

CExternScriptMgr::~CExternScriptMgr() { Close(); }

void CExternScriptMgr::Init() {
    Close();
    _rebuildPending = false;
    _callingThread = nullptr;
    _budget.bytes = 0;
    _budget.memoryRefused = false;
    _budget.instructions = 0;
    _budget.instructionsSpent = false;
    _budget.closeRequested = false;
    p_lua = lua_newstate(&AllocateWithinLimit, &_budget);
    if (!p_lua) {
        KMR_LOG_ERROR(L"(CExternScriptMgr::Init) the Lua state could not be created");
        return;
    }
    lua_pushcfunction(p_lua, &OpenState);
    if (lua_pcall(p_lua, 0, 0, 0) != LUA_OK) {
        KMR_LOG_ERROR(L"(CExternScriptMgr::Init) the Lua state could not be set up. error: '{}'", ErrorText(p_lua));
        Close();
        return;
    }
    // Coroutines made later take the hook over from the state they are made on.
    lua_sethook(p_lua, &CountInstructions, LUA_MASKCOUNT, kInstructionHookInterval);
}

void CExternScriptMgr::SetLimitsForTest(long long instructions, std::size_t bytes) {
    _budget.instructionLimit = instructions;
    _budget.byteLimit = bytes;
}

void CExternScriptMgr::RestartBudget() {
    _budget.instructions = 0;
    _budget.instructionsSpent = false;
    _budget.closeRequested = false;
    _budget.memoryRefused = false;
    _budget.nextCloseCheckNs = SteadyNowNs() + std::chrono::nanoseconds(kCloseCheckInterval).count();
}

void CExternScriptMgr::Close() {
    if (!p_lua) return;
    // The finalizers still pending run now, together under one budget of their own.
    RestartBudget();
    lua_close(p_lua);
    p_lua = nullptr;
}

void CExternScriptMgr::SetCloseRequestCheck(bool (*check)()) { gCloseRequestCheck.store(check); }

lua_State* CExternScriptMgr::SwapCallingThread(lua_State* thread) { return std::exchange(_callingThread, thread); }

bool CExternScriptMgr::Load(int parserUniqueId, const std::wstring& text, const std::wstring& name) {
    if (!p_lua) {
        ReportFailedCheck("p_lua", __FILE__, __LINE__, "Load", std::string());
        return false;
    }
    if (_runDepth >= kMaxNestedRuns) {
        ReportError(name.empty() ? text : name, fmt::format(L"Lua runs nested more than {} deep", kMaxNestedRuns));
        _rebuildPending = true;
        return false;
    }
    lua_State* L = _callingThread ? _callingThread : p_lua;
    const std::string code = NHelper::WStringToUtf8(text);
    // "@name" makes Lua's messages read "name:line: ..."; unnamed code is quoted in them.
    // Appended rather than "@" + name: GCC 12's optimiser reports a false -Wrestrict on the latter.
    std::string chunkName = code;
    if (!name.empty()) chunkName = std::string("@").append(NHelper::WStringToUtf8(NHelper::StripQuotes(name)));

    const int top = lua_gettop(L);
    // The budget is per outermost run; a nested run shares it.
    if (_runDepth == 0) RestartBudget();
    ++_runDepth;
    // Text only: a binary chunk is refused like in load().
    int status = luaL_loadbufferx(L, code.data(), code.size(), chunkName.c_str(), "t");
    if (status == LUA_OK) status = lua_pcall(L, 0, 0, 0);
    --_runDepth;
    const bool ok = status == LUA_OK;
    if (!ok) {
        std::wstring message = ErrorText(L);
        // Also when a library turned the refusal into an error of its own ("not enough memory for
        // buffer allocation").
        if (_budget.memoryRefused) {
            message += fmt::format(L" (the Lua state may hold at most {} MiB)", _budget.byteLimit >> 20);
        }
        ReportError(name.empty() ? text : name, message);
    }
    lua_settop(L, top);

    if (!ok && _runDepth > 0) {
        // The outer run is still inside this state; closing it now would pull it away under
        // that run. The rebuild waits until the outermost run has returned.
        _rebuildPending = true;
    } else if (!ok || (_runDepth == 0 && _rebuildPending)) {
        Init();
        L = p_lua;
    }

    // Released from here, not by a call appended to the code: that call would never run after
    // a chunk ending in "return ...", and would make such a chunk a syntax error.
    if (ok && parserUniqueId >= 0) SignalExternalParseComplete(parserUniqueId);

    if (L) CollectGarbage(L);
    return ok;
}

bool CExternScriptMgr::LoadFile(const std::wstring& name, int parserUniqueId) {
    const NFilepath path = MakeScriptFilepath(L"Scripts/", NHelper::StripQuotes(name));
    std::shared_ptr<NStream> stream;
    if (CStreamLoadMgr::Exists()) stream = CStreamLoadMgr::GetInstance().get_stream(path, kCacheDefault, kLocationData);
    if (!stream) {
        KMR_LOG_ERROR(L"[CExternScriptMgr::LoadFile] FAILED! script: {}", path.GetFilepath());
        return false;
    }
    return Load(parserUniqueId, stream->GetWideText(), name);
}

void CExternScriptMgr::CollectGarbage(lua_State* L) {
    KMR_LOG_INFO(L"Lua memory used:{}KB", lua_gc(L, LUA_GCCOUNT, 0));
    // Between runs the finalizers this collection calls share one fresh budget; inside a run
    // they spend the run's.
    if (_runDepth == 0) RestartBudget();
    // Protected: a finaliser (__gc) that raises an error would otherwise end the process.
    lua_pushcfunction(L, &CollectFully);
    if (lua_pcall(L, 0, 0, 0) == LUA_OK) return;
    ReportError(L"(garbage collection)", ErrorText(L));
    lua_pop(L, 1);
    if (_runDepth > 0) {
        _rebuildPending = true;
    } else {
        Init();
    }
}

void CExternScriptMgr::ReportError(const std::wstring& shownName, const std::wstring& message) {
    KMR_LOG_ERROR(L"(CExternScriptMgr::Load) \nscript: '{}'\nis not valid.\nerror: '{}'\n[WARNING: will restart lua VM]",
                  shownName, message);
}

} // namespace kmr
