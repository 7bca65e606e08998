#pragma once
// The read side of the command manager: running the command of one line, and the option and
// object-type words handlers ask about. Handlers never compare a token with a fixed English word;
// they ask whether it is one of the written forms of an option key or an object type, in any
// language the command file lists.
//
// Engine thread only. Without a command manager nothing matches: every line is unmatched, every
// keyword test is false.

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/Helper.h"
#include "script/CommandMgr.h"
#include "script/ParseInfo.h"

namespace kmr {

// Looks token 0 up among the command names, and only when it is none of them among the prefix
// commands; a line no command takes logs "unmatched line: '{}'".
CommandResult DispatchCommand(const ParseInfo& info);

// The option key's word in the current language; "unknown_option" (after a failed check) for a
// key the command file does not list.
std::wstring GetCmdOption(const std::wstring& key);
// Whether the token is one of the written forms of the option key.
bool IsKeyword(const std::wstring& token, const std::wstring& key);
// Whether the tokens have an element at the index and that element IsKeyword of the key.
bool TokenIsKeyword(const NHelper::TokenView& tokens, std::int32_t index, const std::wstring& key);

// The object type whose written forms hold the text (quotes removed and expressions expanded
// first); NType::undefined (0) when none.
NType GetObjTypeFromName(const std::wstring& text);
// As GetObjTypeFromName for a word expanded already: a value holding braces is no type word.
NType GetObjTypeFromExpandedName(const std::wstring& expanded);
// The type's word in the current language; the type's fixed name when the command file gave none.
std::wstring GetObjTypeName(NType type);

} // namespace kmr
