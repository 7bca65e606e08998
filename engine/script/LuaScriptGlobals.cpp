#include "script/LuaScriptGlobals.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include <lua.hpp>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/EventFunction.h"
#include "runtime/MyAppAbstract.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/StreamLoadMgr.h"
#include "script/ExternScriptMgr.h"
#include "script/ParseHandler.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "script/ScriptStateHooks.h"
#include "vars/Token.h"
#include "vars/VNVar.h"
#include "vars/VarParserMgr.h"
#include "vars/VariableSources.h"

// Lua reports its errors with longjmp. A longjmp that leaves a C++ frame skips the destructors
// of everything alive in it, so every global below follows one pattern:
//   1. check and read its arguments with the Lua API while nothing with a destructor exists,
//      raising "input error" from there;
//   2. do the engine work inside Guarded, which catches any exception, so that every object of
//      the work is gone again when Guarded returns;
//   3. push results that need memory inside a protected call (PushStringProtected) and raise
//      its error, if any, only after the work's objects are gone.

namespace kmr {

namespace {

constexpr char kInputError[] = "input error";
constexpr char kInternalError[] = "internal error";

template <typename Work>
bool Guarded(Work&& work) noexcept {
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        try {
            KMR_LOG_ERROR("Lua global failed: {}", e.what());
        } catch (...) {
        }
    } catch (...) {
    }
    return false;
}

int PushPointedString(lua_State* L) {
    const auto* text = static_cast<const std::string*>(lua_touserdata(L, 1));
    lua_pushlstring(L, text->data(), text->size());
    return 1;
}

// Leaves one value on the stack: the string, or the error of pushing it.
bool PushStringProtected(lua_State* L, const std::string& text) {
    lua_pushcfunction(L, &PushPointedString);
    lua_pushlightuserdata(L, const_cast<std::string*>(&text));
    return lua_pcall(L, 1, 1, 0) == LUA_OK;
}

// One argument, read before any C++ object exists.
long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct LuaArg {
    int type = LUA_TNONE;
    const char* text = nullptr;
    std::size_t length = 0;
    lua_Number number = 0;
    bool boolean = false;

    std::string_view View() const { return {text, length}; }
};

// A string argument: a Lua string or a number (converted in place, as lua_tolstring does).
bool ReadStringArg(lua_State* L, int index, LuaArg& arg) {
    if (!lua_isstring(L, index)) return false;
    arg.type = LUA_TSTRING;
    arg.text = lua_tolstring(L, index, &arg.length);
    return arg.text != nullptr;
}

// A variable value: a string, a number or a boolean, each kept as its own kind.
bool ReadValueArg(lua_State* L, int index, LuaArg& arg) {
    arg.type = lua_type(L, index);
    switch (arg.type) {
    case LUA_TSTRING:
        arg.text = lua_tolstring(L, index, &arg.length);
        return arg.text != nullptr;
    case LUA_TNUMBER:
        arg.number = lua_tonumberx(L, index, nullptr);
        return true;
    case LUA_TBOOLEAN:
        arg.boolean = lua_toboolean(L, index) != 0;
        return true;
    default:
        return false;
    }
}

// ---- parsers ----

void ReleaseIfWaiting(int parserUniqueId) {
    if (!CParserMgr::Exists()) return;
    auto parser = CParserMgr::GetInstance().FindParserById(parserUniqueId);
    if (parser && parser->getParserState() == ParserState::WAIT_EXTERNAL_SCRIPT_FINISH) {
        parser->setParserState(ParserState::PARSE_CONT);
    }
}

// The id a Lua number names, truncated toward zero; -1 (no parser) for what no int can hold.
int ParserIdFromNumber(lua_Number number) {
    if (!std::isfinite(number)) return -1;
    const lua_Number truncated = std::trunc(number);
    if (truncated < static_cast<lua_Number>(std::numeric_limits<int>::min()) ||
        truncated > static_cast<lua_Number>(std::numeric_limits<int>::max())) {
        return -1;
    }
    return static_cast<int>(truncated);
}

// The parser a command line from Lua runs for: the one parsing now, else the base parser.
int CommandParserId() {
    if (!CParserMgr::Exists()) return -1;
    CParserMgr& mgr = CParserMgr::GetInstance();
    if (!mgr.HasMainParser()) return -1;
    CParserMgr::ParserPtr parser = mgr.CurParser_Parsing_Optional();
    if (!parser) parser = mgr.BaseParser();
    return parser ? parser->info.unique_id : -1;
}

// Runs the line as a line sent by an object: in play mode it is posted and so runs after the
// Lua code has returned.
void RunCommandLine(std::wstring line) {
    ParseHandler request;
    request.source = L"lua";
    request.line = std::move(line);
    request.parse_type = 1;
    request.already_read = false;
    request.hold_for_sent_line = false;
    request.Execute(CommandParserId());
}

// ---- variables ----

// The value a Lua argument stands for. A string is text as given: one pair of double quotes
// around the whole of it is dropped, so "\"Ann\"" (an expression written for the var command)
// and "Ann" both give Ann; nothing in it is evaluated.
Calc::TokenPtr ValueToken(const LuaArg& arg) {
    switch (arg.type) {
    case LUA_TNUMBER:
        return std::make_shared<Calc::Token>(static_cast<double>(arg.number));
    case LUA_TBOOLEAN:
        return std::make_shared<Calc::Token>(arg.boolean);
    default: {
        std::wstring text = LuaTextToWString(arg.View());
        if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') text = text.substr(1, text.size() - 2);
        return Calc::Token::MakeString(text);
    }
    }
}

// The value a variable holding `current` takes when given `value`, by the rules of the var
// command's "=": a new or empty variable takes any value, numbers stay numbers (a float on either
// side makes a float), otherwise the kinds must agree. Null when they clash.
Calc::TokenPtr AssignedValue(const Calc::TokenPtr& current, const Calc::TokenPtr& value) {
    if (!current || current->type == Calc::TokenType::UNDEFINED || current->type == Calc::TokenType::BLANK) return value;
    if (current->IsNumber() && value->IsNumber()) {
        const bool isFloat = current->type == Calc::TokenType::FLOAT || value->type == Calc::TokenType::FLOAT;
        return std::make_shared<Calc::Token>(isFloat ? Calc::TokenType::FLOAT : Calc::TokenType::INTEGER, value->number);
    }
    if (current->HasSameType(*value)) return value;
    return nullptr;
}

VNVar* FindIn(std::unordered_map<std::wstring, VNVar>& vars, const std::wstring& name) {
    auto found = vars.find(name);
    return found == vars.end() ? nullptr : &found->second;
}

void SetVariable(const wchar_t* label, const std::wstring& name, const Calc::TokenPtr& value, VNVarRange range) {
    // The var command's name stops at "[" and "="; a name holding either could never be read.
    if (!IsValidVarName(name) || name.find_first_of(L"[=") != std::wstring::npos) {
        KMR_LOG_ERROR(L"variable name is of invalid format. name: {}", name);
        return;
    }
    CParserMgr::ParserPtr parser;
    if (CParserMgr::Exists() && CParserMgr::GetInstance().HasMainParser()) parser = CParserMgr::GetInstance().CurParser();

    // A name lives once per store and keeps its range, as with the var command: the parser's
    // local variables are asked first, then the novel's.
    const VNVar* existing = nullptr;
    if (parser) {
        auto& locals = parser->Variables.getCurVal(true).vars;
        if (auto found = locals.find(name); found != locals.end()) existing = &found->second;
    }
    if (!existing) existing = variable_sources::FindSystemVariable(name, false);
    if (existing && existing->range != range) {
        KMR_LOG_ERROR(L"[{}] existing var range: {} != wanted range: {}. name: {}", label, existing->RangeStr(),
                      GetVNVarRangeString(range), name);
        return;
    }
    Calc::TokenPtr result = AssignedValue(existing ? existing->value : nullptr, value);
    if (!result) {
        KMR_LOG_ERROR(L"[{}] lhs type:'{}' != rhs type:'{}'. name: {}", label, existing->value->GetTypeString(),
                      value->GetTypeString(), name);
        return;
    }

    VNVar* target = nullptr;
    if (range == VNVarRange::TEMP_LOCAL) {
        if (!parser) {
            KMR_LOG_ERROR(L"[{}] no script is running to hold the local variable: {}", label, name);
            return;
        }
        auto& locals = parser->Variables.getCurValForWrite().vars;
        target = FindIn(locals, name);
        if (!target) target = &locals[name];
    } else {
        target = variable_sources::FindSystemVariable(name, true);
        const ScriptStateHooks& hooks = GetScriptStateHooks();
        if (!target && hooks.addUserVariable) target = hooks.addUserVariable(name);
        if (!target) {
            KMR_LOG_ERROR(L"[{}] no novel state holds the variable: {}", label, name);
            return;
        }
    }
    if (std::wstring refusal; !Calc::ChargeToStore(*result, refusal)) {
        KMR_LOG_ERROR(L"[{}] variable '{}' not set: {}", label, name, refusal);
        return;
    }
    target->value = std::move(result);
    target->range = range;
    if (std::optional<std::wstring> place = variable_sources::CurrentLocationText()) target->created_at = *place;
}

std::string VariableText(const std::wstring& name) {
    if (!CVarParserMgr::Exists()) {
        ReportFailedCheck("val", __FILE__, __LINE__, "KmGetVar", std::string());
        return {};
    }
    Calc::TokenPtr value = CVarParserMgr::GetInstance().getVariableValue(name, false);
    if (!value) {
        ReportFailedCheck("val", __FILE__, __LINE__, "KmGetVar", std::string());
        return {};
    }
    // The value's text: a string without its quotes, a number in digits (a number token keeps
    // no literal, so the literal alone would give nothing for every number).
    return NHelper::WStringToUtf8(value->ToString());
}

// ---- messages and files ----

void ShowSystemMessage(const std::wstring& text) {
    if (!CoreHelper::IsPlayMode()) return;
    std::wstring message = L"[Lua message]\n" + text + L"\n\n";
    if (CParserMgr::Exists() && CParserMgr::GetInstance().ParserCount() > 0) {
        message += CParserMgr::GetInstance().GetStackDump();
    }
    if (CoreHelper::Core_Exists()) CoreHelper::App().showSystemMessage(NHelper::WStringToUtf8(message), std::string());
}

void ShowSystemError(const std::wstring& text) {
    if (!CoreHelper::IsPlayMode()) return;
    KMR_LOG_ERROR(L"{}", L"[Lua error]\n" + text);
}

bool ProjectFileExists(const std::wstring& path) {
    const NFilepath filepath(path);
    if (filepath.IsEmpty()) {
        KMR_CHECK(!filepath.IsEmpty());
        return false;
    }
    if (!CStreamLoadMgr::Exists()) return false;
    return CStreamLoadMgr::GetInstance().get_stream(filepath, kCacheDefault, kLocationData) != nullptr;
}

// ---- the globals ----

int KmSignalExternalParseComplete(lua_State* L) {
    if (lua_gettop(L) != 1 || !lua_isnumber(L, 1)) return luaL_error(L, kInputError);
    const int parserId = ParserIdFromNumber(lua_tonumberx(L, 1, nullptr));
    if (!Guarded([&] { SignalExternalParseComplete(parserId); })) return luaL_error(L, kInternalError);
    return 0;
}

int KmCmd(lua_State* L) {
    LuaArg line;
    if (lua_gettop(L) != 1 || !ReadStringArg(L, 1, line)) return luaL_error(L, kInputError);
    // The line may run Lua again (outside play mode at once); that run goes onto this thread.
    lua_State* previous = nullptr;
    const bool hasManager = CExternScriptMgr::Exists();
    if (hasManager) previous = CExternScriptMgr::GetInstance().SwapCallingThread(L);
    const long long started = NowNs();
    const bool done = Guarded([&] { RunCommandLine(LuaTextToWString(line.View())); });
    if (hasManager && CExternScriptMgr::Exists()) CExternScriptMgr::GetInstance().SwapCallingThread(previous);
    if (!done) return luaL_error(L, kInternalError);
    ChargeLuaHostWork(L, line.length, NowNs() - started);
    return 0;
}

int KmGetVar(lua_State* L) {
    LuaArg name;
    if (lua_gettop(L) != 1 || !ReadStringArg(L, 1, name)) return luaL_error(L, kInputError);
    bool pushed = false;
    const long long started = NowNs();
    std::size_t bytes = 0;
    if (!Guarded([&] {
            const std::string text = VariableText(LuaTextToWString(name.View()));
            bytes = text.size();
            pushed = PushStringProtected(L, text);
        })) {
        return luaL_error(L, kInternalError);
    }
    if (!pushed) return lua_error(L);
    ChargeLuaHostWork(L, bytes, NowNs() - started);
    return 1;
}

template <VNVarRange Range>
int KmSetVarInRange(lua_State* L) {
    LuaArg name;
    LuaArg value;
    if (lua_gettop(L) != 2 || !ReadStringArg(L, 1, name) || !ReadValueArg(L, 2, value)) {
        return luaL_error(L, kInputError);
    }
    static constexpr const wchar_t* kLabel = Range == VNVarRange::TEMP_LOCAL ? L"kmSetVar"
                                             : Range == VNVarRange::DATA     ? L"kmSetDataVar"
                                                                             : L"kmSetGlobalVar";
    // Errors inside name the handler the var command would have run as the current line.
    static constexpr const wchar_t* kParseLine = Range == VNVarRange::TEMP_LOCAL ? L"Execute_var"
                                                 : Range == VNVarRange::DATA     ? L"Execute_datavar"
                                                                                 : L"Execute_globalvar";
    const long long started = NowNs();
    if (!Guarded([&] {
            RunWithCurParseLine(kParseLine,
                                [&] { SetVariable(kLabel, LuaTextToWString(name.View()), ValueToken(value), Range); });
        })) {
        return luaL_error(L, kInternalError);
    }
    ChargeLuaHostWork(L, name.length + value.length, NowNs() - started);
    return 0;
}

int KmLog(lua_State* L) {
    LuaArg text;
    if (lua_gettop(L) != 1 || !ReadStringArg(L, 1, text)) return luaL_error(L, kInputError);
    const long long started = NowNs();
    if (!Guarded([&] { KMR_LOG_INFO(L"{}", LuaTextToWString(text.View())); })) return luaL_error(L, kInternalError);
    ChargeLuaHostWork(L, text.length, NowNs() - started);
    return 0;
}

int KmSystemMessage(lua_State* L) {
    LuaArg text;
    if (lua_gettop(L) != 1 || !ReadStringArg(L, 1, text)) return luaL_error(L, kInputError);
    if (!Guarded([&] { ShowSystemMessage(LuaTextToWString(text.View())); })) return luaL_error(L, kInternalError);
    return 0;
}

int KmSystemError(lua_State* L) {
    LuaArg text;
    if (lua_gettop(L) != 1 || !ReadStringArg(L, 1, text)) return luaL_error(L, kInputError);
    if (!Guarded([&] { ShowSystemError(LuaTextToWString(text.View())); })) return luaL_error(L, kInternalError);
    return 0;
}

int KmFileExists(lua_State* L) {
    LuaArg path;
    if (lua_gettop(L) != 1 || !ReadStringArg(L, 1, path)) return luaL_error(L, kInputError);
    bool exists = false;
    if (!Guarded([&] { exists = ProjectFileExists(LuaTextToWString(path.View())); })) {
        return luaL_error(L, kInternalError);
    }
    lua_pushboolean(L, exists ? 1 : 0);
    return 1;
}

const luaL_Reg kGlobals[] = {
    {"kmSignalExternalParseComplete", &KmSignalExternalParseComplete},
    {"kmCmd", &KmCmd},
    {"kmGetVar", &KmGetVar},
    {"kmSetVar", &KmSetVarInRange<VNVarRange::TEMP_LOCAL>},
    {"kmSetDataVar", &KmSetVarInRange<VNVarRange::DATA>},
    {"kmSetGlobalVar", &KmSetVarInRange<VNVarRange::GLOBAL>},
    {"kmLog", &KmLog},
    {"kmSystemMessage", &KmSystemMessage},
    {"kmSystemError", &KmSystemError},
    {"kmFileExists", &KmFileExists},
};

} // namespace

void RegisterLuaScriptGlobals(lua_State* L) {
    for (const luaL_Reg& global : kGlobals) {
        lua_pushcclosure(L, global.func, 0);
        lua_setglobal(L, global.name);
    }
}

void SignalExternalParseComplete(int parserUniqueId) {
    if (parserUniqueId < 0 || !CParserMgr::Exists()) return;
    auto parser = CParserMgr::GetInstance().FindParserById(parserUniqueId);
    if (!parser || parser->getParserState() != ParserState::WAIT_EXTERNAL_SCRIPT_FINISH) return;
    if (CoreHelper::IsPlayMode() && CoreHelper::Core_Exists()) {
        EventFunction function(fmt::format(L"lua: KmSignalExternalParseComplete({});", parserUniqueId),
                               [parserUniqueId] { ReleaseIfWaiting(parserUniqueId); });
        function.kind = EventFunctionKind::scriptLine;
        CoreHelper::PushEventFunction(std::move(function), EventFunctionPushMode::replace);
        return;
    }
    ReleaseIfWaiting(parserUniqueId);
}

std::wstring LuaTextToWString(std::string_view bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char lead = byteAt(i);
        if (lead < 0x80) {
            text += static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t code = 0;
        char32_t minimum = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, minimum = 0x10000;
        }
        bool valid = length != 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = byteAt(i + k);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        valid = valid && code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!valid) {
            text += L'\uFFFD';
            ++i;
            continue;
        }
        text += static_cast<wchar_t>(code);
        i += length;
    }
    return text;
}

} // namespace kmr
