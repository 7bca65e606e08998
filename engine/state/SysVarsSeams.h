#pragma once
// The system state's answers to the layers that cannot include it: the scene (the no-save name
// patterns, user-variable names, the top screen space; through SceneStateHooks the top objects,
// the automatic mask and whether text is skipping), the foundation's user-variable checks, the
// variable parser's table of system variables, the script layer's ScriptServices
// (errorOnNoCommandMatch, the line and command macros) and its ScriptStateHooks (script events,
// user variables, the text read and skip methods, the global-data document).
//
// The core registers them when it is made (RegisterStateSeams, beside its state links) and
// removes them when it goes, so a test world that makes a core without starting it gets them
// too. Each answer reads the current SysVars afresh, and answers "nothing there" when there is
// none. Engine thread only.
//
// ScriptServices is one object for several owners. The state wraps whatever services are
// installed when it registers and forwards everything but its own three answers to them; the
// wrapped services must stay alive until the state's are removed.

#include <functional>
#include <string>

#include "vars/ScriptServices.h"

namespace kmr {

// The system state's part of ScriptServices, forwarding the rest to the services it wraps
// (the defaults when it wraps none). Later services of the parsers may derive from it.
class SysVarsScriptServices : public ScriptServices {
public:
    explicit SysVarsScriptServices(ScriptServices* inner = nullptr) : _inner(inner) {}

    ScriptServices* Inner() const { return _inner; }

    int CurParserUniqueId() const override;
    std::optional<ParserState> FindParserState(int uniqueId) const override;
    void SetParserState(int uniqueId, ParserState state) override;
    bool IsUsingMacros() const override;
    std::wstring GetExpanded(const std::wstring& text) const override;

    // The latest errorOnNoCommandMatch of the current SysVars.
    bool ErrorOnNoCommandMatch() const override;
    // The latest Macros, each compiled once and kept with its entry.
    void ForEachLineMacro(const std::function<void(const ScriptMacro&)>& visit) const override;
    // The result of the latest CommandMacros entry for the word.
    const std::wstring* FindCommandMacro(const std::wstring& word) const override;

private:
    ScriptServices* _inner;
};

// Installs every answer. Called again while installed, it wraps the services installed since
// (the script layer's, registered by the core's start-up after the core was made) so that the
// state answers its three questions and forwards the rest.
void RegisterStateSeams();
// Takes them out: ScriptServices back to what was installed before, when nobody replaced them
// meanwhile.
void RemoveStateSeams();

namespace SysVarsSeams {
// Whether the answers are in place.
bool Installed();
} // namespace SysVarsSeams

} // namespace kmr
