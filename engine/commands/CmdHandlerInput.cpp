// Key triggers, the input lock, screen spaces and the button filter range.

#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "commands/CmdHandlerCommon.h"
#include "commands/CmdHandlerInput.h"
#include "commands/CommandHandlers.h"
#include "runtime/CoreHelper.h"
#include "runtime/EventFunction.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "input/InputMgr.h"
#include "scene/Location.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "script/LineText.h"
#include "script/ParserMgr.h"
#include "state/SysVars.h"
#include "state/VNState.h"

namespace kmr::NCommands {

namespace {

// Shared by keyDown, keyPress and keyUp, which differ only in the key state they pass. Token 1
// names the key; everything from token 2 on is joined back into one script line, so that line may
// itself hold several tokens.
CommandResult RegisterTrigger(const ParseInfo& info, KeyState state) {
    if (!CInputMgr::Exists()) return CommandResult::failed;
    // Kept as written: the line is expanded when it runs, not now.
    const std::wstring line = NHelper::StripQuotes(JoinTokens(info.tokens, 2));
    // The place of the registering command is handed over with the line, since the line runs
    // later, when the current place may be another one.
    const bool stored = CInputMgr::GetInstance().RegisterKeyTrigger(info.tokens[1], state, line,
                                                                    CLocation::CurrentPlaceText());
    return stored ? CommandResult::success : CommandResult::failed;
}

// After the stack changed: the base parser follows the top entry, no key stays held, and
// queued work of the screen space that was left does not run in the new one.
void AfterScreenSpaceChange(const std::set<int>& kindsToKeep) {
    // Each step checks for its own manager, so a missing one skips that step alone and the stack
    // change still stands.
    if (CParserMgr::Exists()) CParserMgr::GetInstance().UpdateBaseParserIndex();
    if (CInputMgr::Exists()) CInputMgr::GetInstance().ReleaseAllKeys();
    if (CoreHelper::Core_Exists()) CoreHelper::RemoveEventFunctions(kindsToKeep);
}

// Compares whole names, case included, through the entire stack and not just its top. Names have
// to be unique because the input lock and the touch filter range are stored by screen space name:
// two entries with one name would share both.
bool NameTaken(const ScreenVars::ScreenSpaceStack& stack, const std::wstring& name) {
    for (const ScreenVars::ScreenSpaceInfo& entry : stack) {
        if (entry.name == name) return true;
    }
    return false;
}

} // namespace

CommandResult Execute_keyDown(const ParseInfo& info) { return RegisterTrigger(info, KeyState::down); }
CommandResult Execute_keyPress(const ParseInfo& info) { return RegisterTrigger(info, KeyState::pressed); }
CommandResult Execute_keyUp(const ParseInfo& info) { return RegisterTrigger(info, KeyState::up); }

// Succeeds without an input manager too, as there is then nothing to clear; registering a trigger
// fails in that case.
CommandResult Execute_keyTriggerReset(const ParseInfo&) {
    if (CInputMgr::Exists()) CInputMgr::GetInstance().ResetKeyTriggers();
    return CommandResult::success;
}

CommandResult Execute_keyTriggersActive(const ParseInfo&) { return CommandResult::deprecated; }

// The lock is a set of screen space names, so it belongs to the space on top at the time of the
// call, and opening another space does not carry it over. Example: with "menu" on top, true
// inserts "menu"; a second true finds contains == lock and returns true without writing.
bool SetInputLock(bool lock) {
    if (!CoreHelper::SysVars_Exists()) return false;
    SysVars& sys = CoreHelper::SysVars();
    const ScreenVars::ScreenSpaceStack& stack = sys.screens.screenSpaceStack.getCurVal(true).Get();
    const std::wstring top = stack.empty() ? std::wstring(ScreenVars::kMainScreenSpace) : stack.back().name;
    // Only a real change writes a version.
    if (sys.input.input_locked_screenspaces.getCurVal(true)->contains(top) == lock) return true;
    InputVars::NameSet& locked = sys.input.input_locked_screenspaces.getCurValForWrite().Write();
    if (lock) {
        locked.insert(top);
    } else {
        locked.erase(top);
    }
    return true;
}

CommandResult Execute_inputLock(const ParseInfo& info) {
    // Checked first because IsTrueString answers only yes or no and could not report a mistyped
    // word.
    if (!NHelper::CheckTokensAreBools(cmd_common::View(info.tokens), {1})) return CommandResult::invalid_tokens;
    return SetInputLock(NHelper::IsTrueString(info.tokens[1])) ? CommandResult::success : CommandResult::failed;
}

CommandResult Execute_touchFilterRange(const ParseInfo& info) {
    if (!NHelper::CheckTokensAreNumbers(cmd_common::View(info.tokens), {1})) return CommandResult::invalid_tokens;
    // Only the ranges the picking manager knows: any other would silence every button.
    const long range = std::wcstol(info.tokens[1].c_str(), nullptr, 10);
    // wcstol stops at the first character that is not part of a whole number, so "1.9" passes as 1
    // while "2" is refused. The test is made on the long, before the cast to 32 bits, so a huge
    // number cannot wrap into the range.
    if (range != 0 && range != 1) return CommandResult::invalid_tokens;
    if (!CoreHelper::SysVars_Exists()) return CommandResult::failed;
    SysVars& sys = CoreHelper::SysVars();
    const ScreenVars::ScreenSpaceStack& stack = sys.screens.screenSpaceStack.getCurVal(true).Get();
    const std::wstring top = stack.empty() ? std::wstring(ScreenVars::kMainScreenSpace) : stack.back().name;
    // Adds the entry for the top space or replaces it; the other spaces keep their own range.
    sys.input.touchFilterRange.getCurValForWrite().Write()[top] = static_cast<std::int32_t>(range);
    return CommandResult::success;
}

// Pushes a new top entry that remembers the parser it came from; screenSpaceOverwrite later
// compares that id. All checks come before the write, so a refused command leaves the stack as it
// was.
CommandResult Execute_screenSpaceStart(const ParseInfo& info) {
    if (!cmd_common::FindParser(info.source_parser_unique_id)) return CommandResult::script_only;
    const std::wstring name = cmd_common::Expanded(info.tokens[1]);
    if (!CoreHelper::SysVars_Exists()) return CommandResult::failed;
    auto& stack = CoreHelper::ScreenVars().screenSpaceStack;
    if (NameTaken(stack.getCurVal(true).Get(), name)) {
        KMR_LOG_ERROR(L"screenspace: {} already exists", name);
        return CommandResult::failed;
    }
    ScreenVars::ScreenSpaceInfo entry;
    entry.name = name;
    entry.source_parser_unique_id = info.source_parser_unique_id;
    // The count is tested as well as the word: with only two tokens the last one is the name, and
    // a space named like the option must not switch it on.
    entry.can_ignore_on_return_to_main =
        info.tokens.size() == 3 && IsKeyword(info.tokens.back(), cmd_option::kFreeOnReturnToMain);
    entry.created_at = CLocation::CurrentPlaceText();
    stack.getCurValForWrite().Write().push_back(std::move(entry));
    AfterScreenSpaceChange({EventFunctionKind::general});
    return CommandResult::success;
}

// Renames the top entry in place, so the depth of the stack, the owning parser and the
// free-on-return flag stay as screenSpaceStart set them.
CommandResult Execute_screenSpaceOverwrite(const ParseInfo& info) {
    if (!cmd_common::FindParser(info.source_parser_unique_id)) return CommandResult::script_only;
    const std::wstring name = cmd_common::Expanded(info.tokens[1]);
    if (!CoreHelper::SysVars_Exists()) return CommandResult::failed;
    auto& stack = CoreHelper::ScreenVars().screenSpaceStack;
    const ScreenVars::ScreenSpaceStack& spaces = stack.getCurVal(true).Get();
    // The bottom entry is the main screen space, so at least two entries are needed. This also
    // makes the later back() valid.
    if (spaces.size() <= 1) {
        KMR_LOG_ERROR(L"cannot overwrite vn_screen_space_main");
        return CommandResult::failed;
    }
    // The top entry is part of the search, so overwriting a space with its present name is refused
    // too.
    if (NameTaken(spaces, name)) {
        KMR_LOG_ERROR(L"screenspace: {} already exists", name);
        return CommandResult::failed;
    }
    if (spaces.back().source_parser_unique_id != info.source_parser_unique_id) {
        KMR_LOG_ERROR(L"attempting to overwrite screenspace from different script");
        return CommandResult::failed;
    }
    ScreenVars::ScreenSpaceInfo& top = stack.getCurValForWrite().Write().back();
    top.name = name;
    top.created_at = CLocation::CurrentPlaceText();
    AfterScreenSpaceChange({EventFunctionKind::general});
    return CommandResult::success;
}

// Closes spaces strictly from the top down. With main, "menu" and "shop" stacked, ending "menu" is
// refused until "shop" has ended. Unlike the other two commands it asks for no source parser, so a
// different script may close the space.
CommandResult Execute_screenSpaceFin(const ParseInfo& info) {
    const std::wstring name = cmd_common::Expanded(info.tokens[1]);
    if (!CoreHelper::SysVars_Exists()) return CommandResult::failed;
    auto& stack = CoreHelper::ScreenVars().screenSpaceStack;
    const ScreenVars::ScreenSpaceStack& spaces = stack.getCurVal(true).Get();
    const std::wstring topName = spaces.empty() ? std::wstring() : spaces.back().name;
    if (topName != name) {
        KMR_LOG_ERROR(L"screenspace: {} does not match: {}", topName, name);
        return CommandResult::failed;
    }
    // Naming the main space while it is alone passes the name test above and is stopped here, so
    // the pop never empties the stack.
    if (spaces.size() <= 1) {
        KMR_LOG_ERROR(L"cannot pop vn_screen_space_main");
        return CommandResult::failed;
    }
    stack.getCurValForWrite().Write().pop_back();
    // Leaving a space also keeps persistentScript work, which starting or overwriting one drops.
    AfterScreenSpaceChange({EventFunctionKind::general, EventFunctionKind::persistentScript});
    return CommandResult::success;
}

} // namespace kmr::NCommands
