#pragma once
// The system state's answers to the layers that cannot include it: the scene (the no-save name
// patterns, user-variable names, the top screen space; through SceneStateHooks the top objects,
// the automatic mask and whether text is skipping), the foundation's user-variable checks, the
// variable parser's table of system variables, the script layer's ScriptServices
// (errorOnNoCommandMatch, the line and command macros) and its ScriptStateHooks (script events,
// user variables, the text read and skip methods, the global-data document).
//
// They are in place while at least one novel state exists: the core's first VNState puts them
// in, the last one to go takes them out. Each answer reads the current SysVars afresh, and
// answers "nothing there" when there is none. Engine thread only.
//
// ScriptServices is one object for several owners. The state wraps whatever services are
// installed when the first novel state is made (the core makes it after the managers, so the
// expansion of the variable parser is among them) and forwards everything but its own three
// answers to them; the wrapped services must stay alive until the last novel state is gone.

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

namespace SysVarsSeams {
// Counted: the first Acquire installs every answer, the matching last Release takes them out
// (ScriptServices back to what was installed before, when nobody replaced them meanwhile).
void Acquire();
void Release();
// Whether the answers are in place.
bool Installed();
// Services installed after the first novel state (the parser manager's, made by the novel layer
// at start-up) replace the state's answers; this wraps whatever is installed now again, so the
// state answers its three questions and forwards the rest. Nothing while not installed.
void WrapInstalledServices();
} // namespace SysVarsSeams

} // namespace kmr
