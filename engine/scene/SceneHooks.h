#pragma once
// What the scene needs from the subsystems built around it (script side, system state),
// without depending on them. Each owner installs its function once at start-up; a missing one
// means "nothing there": no pattern, no parser, no screen space, no user variable, no type
// name, and object lines go nowhere.
// Engine thread only.

#include <cstdint>
#include <functional>
#include <string>

namespace kmr {

class NObj;

// The four per-frame phases, in the order the core runs them.
enum class ObjPhase : unsigned char { Update_First, Update, Update_Fixed, Update_Last };

// The topmost entry of the current screen-space stack.
struct ScreenSpaceTop {
    std::wstring name;
    // Unique id of the parser that started the screen space.
    std::int32_t parserUniqueId = -1;
    // Number of entries on the stack (the bottom one included).
    std::int32_t count = 0;
};

struct SceneHooks {
    // System state, at the current line: the "noSaveRange" and "noSaveScreenshotRange" patterns.
    std::function<std::wstring()> noSaveRange;
    std::function<std::wstring()> noSaveScreenshotRange;
    // System state: whether the name is a key of the user variables.
    std::function<bool(const std::wstring& name)> isUserVarName;
    // System state: the top of the screen-space stack; false when there is no system state yet.
    std::function<bool(ScreenSpaceTop& top)> screenSpaceTop;

    // Script side: sends a command line from an object, run on the base parser (the object's
    // on-destroy line). In play mode the script side defers it to the event-function queue.
    std::function<void(const std::wstring& objName, const std::wstring& line)> sendObjectLine;
    // Script side: the parser manager exists, is not being replaced by a load and holds a parser.
    std::function<bool()> parserMgrAvailable;
    // Script side: the script file name and line of the parser parsing a line at this moment;
    // false when no parser is parsing.
    std::function<bool(std::wstring& scriptName, std::int32_t& line)> parsingPosition;
    // Script side: the command line the line handler is executing and its source text.
    std::function<void(std::wstring& line, std::wstring& source)> executingLine;
    // Script side: whether a parser with this unique id exists.
    std::function<bool(std::int32_t uniqueId)> parserExists;
    // Command table: the object type whose type names contain the text, 0 when none does.
    std::function<std::int32_t(const std::wstring& name)> objTypeFromName;
};

// The installed hooks; reset with = {} between tests.
SceneHooks& GetSceneHooks();

// The name of the current screen space; empty without a system state.
std::wstring CurrentScreenSpaceName();

} // namespace kmr
