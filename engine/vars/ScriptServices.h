#pragma once
// What the line rules and the command layer read from the parsers, from the novel's system state
// and from the expression expander. Those subsystems install their implementation with
// SetScriptServices when they start; until then (and in tools) the defaults answer as if no
// parser were running and the novel's state held its initial values.
//
// Engine thread only. Values are the current ones at the current line key; none of these calls
// writes a line version.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kmr {

class ScriptMacro;
// Defined with its values in script/ParserState.h; the values reach the script's parsers only
// through this interface, so they need not include the script's headers.
enum class ParserState : std::uint8_t;

class ScriptServices {
public:
    virtual ~ScriptServices() = default;

    // --- parsers (CParserMgr) ---
    // The unique id of CParserMgr::CurParser (the top parser between passes); -1 when none.
    virtual int CurParserUniqueId() const { return -1; }
    // The state of the parser CParserMgr::FindParserById finds; empty when no parser has the id.
    virtual std::optional<ParserState> FindParserState(int uniqueId) const { return std::nullopt; }
    // Parser::setParserState on that parser (which may refuse the change); no parser: nothing.
    virtual void SetParserState(int uniqueId, ParserState state) {}
    // The current using_macros of the parser that is parsing a line now; true when none is.
    virtual bool IsUsingMacros() const { return true; }

    // --- the novel's system state (SysVars) ---
    // The current errorOnNoCommandMatch; on unless a script turned it off.
    virtual bool ErrorOnNoCommandMatch() const { return true; }
    // Visits the current line macros in table order. The table keeps each macro as the macro
    // command compiled it (ScriptMacro::Compile), so no line compiles a pattern.
    virtual void ForEachLineMacro(const std::function<void(const ScriptMacro&)>& visit) const {}
    // The command line that a command-macro word stands for; null when the word is no macro.
    virtual const std::wstring* FindCommandMacro(const std::wstring& word) const { return nullptr; }

    // --- expressions (CVarParserMgr::GetExpanded) ---
    // One pair of double quotes enclosing the whole text removed, then every double-brace
    // expression outside quotes replaced by its value. Without an expander only the quotes go.
    virtual std::wstring GetExpanded(const std::wstring& text) const;
};

// The installed services, or the defaults when none are installed.
ScriptServices& GetScriptServices();
// Installs the services (null restores the defaults). The caller keeps ownership and must
// uninstall them before destroying them.
void SetScriptServices(ScriptServices* services);

} // namespace kmr
