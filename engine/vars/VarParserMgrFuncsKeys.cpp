// Built-in functions that test the state of an engine key in the current input frame.

#include <optional>
#include <string>

#include "foundation/Helper.h"
#include "vars/KeyStateLookup.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

namespace kmr {

using Calc::Token;
using Calc::TokenList;
using Calc::TokenPtr;
using Calc::TokenType;

namespace {

KeyStateLookup g_keyStateLookup = nullptr;
KeyStateAvailable g_keyStateAvailable = nullptr;

// The key's state, or nothing after "invalid input" for a bad argument or an unknown key name.
// Without an input manager (tool mode) the function says so instead of blaming the script.
std::optional<KeyFrameState> ReadKeyState(const wchar_t* function, const TokenList& args, Calc::VarParser& parser) {
    if (!g_keyStateLookup || (g_keyStateAvailable && !g_keyStateAvailable())) {
        parser.AddError(std::wstring(function) + L" is not available in this build");
        return std::nullopt;
    }
    std::optional<KeyFrameState> state;
    if (args.size() == 1 && args[0]->type == TokenType::STRING) {
        state = g_keyStateLookup(NHelper::StripQuotes(args[0]->literal));
    }
    if (!state) parser.AddInvalidInputError();
    return state;
}

} // namespace

void SetKeyStateLookup(KeyStateLookup lookup, KeyStateAvailable available) {
    g_keyStateLookup = lookup;
    g_keyStateAvailable = lookup ? available : nullptr;
}

TokenPtr process_kmKeyFree(const TokenList& args, Calc::VarParser& parser) {
    const auto state = ReadKeyState(L"kmKeyFree", args, parser);
    if (!state) return Token::InitInvalid();
    return std::make_shared<Token>(state->free);
}

TokenPtr process_kmKeyDown(const TokenList& args, Calc::VarParser& parser) {
    const auto state = ReadKeyState(L"kmKeyDown", args, parser);
    if (!state) return Token::InitInvalid();
    return std::make_shared<Token>(state->down);
}

TokenPtr process_kmKeyPressed(const TokenList& args, Calc::VarParser& parser) {
    const auto state = ReadKeyState(L"kmKeyPressed", args, parser);
    if (!state) return Token::InitInvalid();
    return std::make_shared<Token>(state->pressed);
}

void CVarParserMgr::RegisterKeyFunctions() {
    RegisterFunction(L"kmKeyFree", process_kmKeyFree);
    RegisterFunction(L"kmKeyDown", process_kmKeyDown);
    RegisterFunction(L"kmKeyPressed", process_kmKeyPressed);
}

} // namespace kmr
