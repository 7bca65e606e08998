// Key triggers, the input lock, screen spaces and the button filter range, as scripts use them.

#include <string>
#include <vector>

#include "core/CoreMgr.h"
#include "runtime/EventFunction.h"
#include "input/InputTestSupport.h"
#include "script/ParserMgr.h"

using namespace kmr;

namespace {

// Adds readers for the stored triggers and the screen space stack, so the tests can compare what a
// command stored and not just its result.
class CmdHandlerInputTest : public test::InputTest {
protected:
    // The trigger stored for the key and state in the screen space; null when there is none.
    static const InputVars::KeyTriggerInfo* Stored(const std::wstring& space, const std::wstring& key, KeyState state) {
        // Triggers are nested by screen space, then key, then key state. Each level is searched
        // with find, so a missing entry gives null and nothing is added to the map. The returned
        // pointer refers into the stored map, so use it before running another command.
        const InputVars::KeyTriggerMap& map = Sys().input.KeyTriggers.getCurVal(true).Get();
        const auto s = map.find(space);
        if (s == map.end()) return nullptr;
        const auto k = s->second.find(key);
        if (k == s->second.end()) return nullptr;
        // The innermost map is keyed by the state's number, hence the cast.
        const auto t = k->second.find(static_cast<std::uint8_t>(state));
        return t == k->second.end() ? nullptr : &t->second;
    }
    // Lists the names from the bottom of the stack to the top, so the main screen space comes
    // first and the current one last.
    static std::vector<std::wstring> SysVarsSpaces() {
        std::vector<std::wstring> names;
        for (const auto& entry : Sys().screens.screenSpaceStack.getCurVal(true).Get()) names.push_back(entry.name);
        return names;
    }
    static constexpr const wchar_t* kMain = ScreenVars::kMainScreenSpace;
};

TEST_F(CmdHandlerInputTest, KeyCommandsStoreTheLineForTheTopScreenSpace) {
    struct Case {
        const wchar_t* line;
        CommandResult result;
        const wchar_t* key;
        KeyState state;
        const wchar_t* stored;  // null: nothing stored
        const wchar_t* logged;
    };
    // A command given as one quoted token is stored without its quotes, while quotes further
    // inside the line stay. Braces are kept unexpanded: {{n}} is stored as written. Key names are
    // case-sensitive, so esc is accepted and Esc refused. Each row uses its own pair of key and
    // state, because triggers from earlier rows are still stored.
    const Case cases[] = {
        {L"keyDown esc jump title", CommandResult::success, L"esc", KeyState::down, L"jump title", nullptr},
        {L"keyPress space \"var n += 1\"", CommandResult::success, L"space", KeyState::pressed, L"var n += 1", nullptr},
        {L"keyUp l.click SystemLog \"x {{n}}\"", CommandResult::success, L"l.click", KeyState::up,
         L"SystemLog \"x {{n}}\"", nullptr},
        {L"keyUp enter", CommandResult::success, L"enter", KeyState::up, L"", nullptr},
        {L"keyDown tab jump a", CommandResult::failed, L"tab", KeyState::down, nullptr, L"invalid kmrkey: 'tab'"},
        {L"keyDown Esc jump a", CommandResult::failed, L"Esc", KeyState::down, nullptr, L"invalid kmrkey: 'Esc'"},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << c.line;
        const InputVars::KeyTriggerInfo* trigger = Stored(kMain, c.key, c.state);
        // An empty string is not null: keyUp enter stores a trigger whose function is empty.
        if (c.stored) {
            // Fatal because the pointer is dereferenced next.
            ASSERT_NE(trigger, nullptr) << c.line;
            EXPECT_EQ(trigger->trigger_function, c.stored);
            EXPECT_FALSE(trigger->created_at.empty()) << c.line;
        } else {
            EXPECT_EQ(trigger, nullptr) << c.line;
        }
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << c.line;
        }
    }
}

TEST_F(CmdHandlerInputTest, ASecondTriggerForTheSameKeyReplacesTheFirstAndResetKeepsOtherScreenSpaces) {
    ASSERT_EQ(Run(L"keyDown esc jump a"), CommandResult::success);
    ASSERT_EQ(Run(L"keyDown esc jump b"), CommandResult::success);
    EXPECT_EQ(Stored(kMain, L"esc", KeyState::down)->trigger_function, L"jump b");
    // The size counts keys in the main screen space; one entry shows that the second line replaced
    // the first and did not add to it.
    EXPECT_EQ(Sys().input.KeyTriggers.getCurVal(true)->at(kMain).size(), 1u);

    ASSERT_EQ(Run(L"screenSpaceStart menu"), CommandResult::success);
    // The new screen space is now on top, so this trigger goes to menu and the one for esc in the
    // main space stays as it was.
    ASSERT_EQ(Run(L"keyDown esc jump c"), CommandResult::success);
    EXPECT_EQ(Stored(L"menu", L"esc", KeyState::down)->trigger_function, L"jump c");
    ASSERT_EQ(Run(L"keyTriggerReset"), CommandResult::success);
    // Stored gives null whether the reset removed the whole entry for menu or just its keys, so
    // the test does not depend on which.
    EXPECT_EQ(Stored(L"menu", L"esc", KeyState::down), nullptr);
    EXPECT_EQ(Stored(kMain, L"esc", KeyState::down)->trigger_function, L"jump b");
}

TEST_F(CmdHandlerInputTest, InputLockAndFilterRangeAnswerAsATable) {
    struct Case {
        const wchar_t* line;
        CommandResult result;
        bool locked;
        int range;  // -1: no entry
    };
    // The rows run in order on the same state. A refused line must leave the earlier value
    // standing: after inputLock maybe the lock is still on, and after touchFilterRange 2 the range
    // is still 1.
    const Case cases[] = {
        {L"inputLock true", CommandResult::success, true, -1},
        {L"inputLock true", CommandResult::success, true, -1},
        {L"inputLock maybe", CommandResult::invalid_tokens, true, -1},
        {L"inputLock false", CommandResult::success, false, -1},
        {L"inputLock false", CommandResult::success, false, -1},
        {L"touchFilterRange 1", CommandResult::success, false, 1},
        {L"touchFilterRange 2", CommandResult::invalid_tokens, false, 1},
        {L"touchFilterRange -1", CommandResult::invalid_tokens, false, 1},
        {L"touchFilterRange front", CommandResult::invalid_tokens, false, 1},
        {L"touchFilterRange 0", CommandResult::success, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.line), c.result) << c.line;
        const auto& locked = Sys().input.input_locked_screenspaces.getCurVal(true).Get();
        EXPECT_EQ(locked.contains(kMain), c.locked) << c.line;
        // Locking twice must not leave two entries, and a single inputLock false must be enough to
        // unlock.
        EXPECT_LE(locked.size(), 1u) << c.line;
        const auto& ranges = Sys().input.touchFilterRange.getCurVal(true).Get();
        const auto found = ranges.find(kMain);
        // -1 stands for no entry here. It cannot be mistaken for a stored range, since
        // touchFilterRange -1 is refused.
        EXPECT_EQ(found == ranges.end() ? -1 : found->second, c.range) << c.line;
    }
    // A range set in one screen space leaves the others alone.
    ASSERT_EQ(Run(L"screenSpaceStart menu"), CommandResult::success);
    ASSERT_EQ(Run(L"touchFilterRange 1"), CommandResult::success);
    EXPECT_EQ(Sys().input.touchFilterRange.getCurVal(true)->at(L"menu"), 1);
    // The last row of the table left 0 here, and the line run in menu must not change it.
    EXPECT_EQ(Sys().input.touchFilterRange.getCurVal(true)->at(kMain), 0);
    EXPECT_EQ(Run(L"keyTriggersActive true"), CommandResult::deprecated);
}

TEST_F(CmdHandlerInputTest, ScreenSpaceCommandsAnswerAsATable) {
    struct Case {
        const wchar_t* line;
        CommandResult result;
        std::vector<std::wstring> stack;
        const wchar_t* logged;
    };
    const std::wstring main = kMain;
    // Each row starts from the stack the previous one left. Overwriting replaces just the top
    // name, so main and menu become main and options, and finishing options leaves main alone. The
    // main screen space can be neither overwritten nor popped, and a name already on the stack is
    // refused both for a start and for an overwrite.
    const Case cases[] = {
        {L"screenSpaceOverwrite options", CommandResult::failed, {main}, L"cannot overwrite vn_screen_space_main"},
        {L"screenSpaceFin vn_screen_space_main", CommandResult::failed, {main}, L"cannot pop vn_screen_space_main"},
        {L"screenSpaceStart menu", CommandResult::success, {main, L"menu"}, nullptr},
        {L"screenSpaceStart menu", CommandResult::failed, {main, L"menu"}, L"screenspace: menu already exists"},
        {L"screenSpaceFin vn_screen_space_main", CommandResult::failed, {main, L"menu"},
         L"screenspace: menu does not match: vn_screen_space_main"},
        {L"screenSpaceOverwrite menu", CommandResult::failed, {main, L"menu"}, L"screenspace: menu already exists"},
        {L"screenSpaceOverwrite options", CommandResult::success, {main, L"options"}, nullptr},
        {L"screenSpaceFin options", CommandResult::success, {main}, nullptr},
        {L"screenSpaceStart menu", CommandResult::success, {main, L"menu"}, nullptr},
    };
    for (const Case& c : cases) {
        // Two rows expect the same message about menu, so the log is emptied to tie each message
        // to its own line.
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << c.line;
        EXPECT_EQ(SysVarsSpaces(), c.stack) << c.line;
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << c.line;
        }
    }
    // From a parser that does not exist, and from one that is not the base script.
    EXPECT_EQ(Run(L"screenSpaceStart other", CommandResult::success, 99), CommandResult::script_only);
    // 99 is the parser the line claims to come from. The table left menu on top, so the refusal is
    // not the one that protects the main screen space.
    EXPECT_EQ(Run(L"screenSpaceOverwrite other", CommandResult::success, 99), CommandResult::script_only);
    // Changes the owner recorded for the top screen space, so that it no longer matches the parser
    // running the next line.
    Sys().screens.screenSpaceStack.getCurValForWrite().Write().back().source_parser_unique_id = 7;
    log.Clear();
    EXPECT_EQ(Run(L"screenSpaceOverwrite other"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"attempting to overwrite screenspace from different script"));
}

TEST_F(CmdHandlerInputTest, TheReturnToMainKeywordLetsTheScreenSpaceGo) {
    test::SetPlayMode(true);
    ASSERT_EQ(Run(L"screenSpaceStart kept"), CommandResult::success);
    // Just this screen space carries the keyword; kept, started without it, is the one to compare
    // with.
    ASSERT_EQ(Run(L"screenSpaceStart menu freeOnReturnToMain"), CommandResult::success);
    EXPECT_TRUE(Sys().screens.screenSpaceStack.getCurVal(true)->back().can_ignore_on_return_to_main);
    ASSERT_EQ(Run(L"script_fin_return_to_main"), CommandResult::success);
    // The return to main removes menu from the top and stops at kept, which stays on the stack.
    EXPECT_EQ(SysVarsSpaces(), (std::vector<std::wstring>{kMain, L"kept"}));
}

TEST_F(CmdHandlerInputTest, ScreenSpaceChangesReleaseKeysAndDropQueuedWork) {
    struct Case {
        const wchar_t* line;
        std::vector<int> kept;  // the kinds still queued afterwards, in queue order
    };
    // The rows follow on from each other: menu is started, options takes its place, then options
    // is finished. Input and key trigger work is dropped in all three cases, while persistent
    // script work survives just the finish.
    const Case cases[] = {
        {L"screenSpaceStart menu", {EventFunctionKind::general, EventFunctionKind::engine}},
        {L"screenSpaceOverwrite options", {EventFunctionKind::general, EventFunctionKind::engine}},
        {L"screenSpaceFin options",
         {EventFunctionKind::general, EventFunctionKind::engine, EventFunctionKind::persistentScript}},
    };
    for (const Case& c : cases) {
        // The queued functions write to this vector by reference, so they must run, through the
        // Tick below, before the iteration ends.
        std::vector<int> ran;
        for (const int kind : {EventFunctionKind::general, EventFunctionKind::engine, EventFunctionKind::input,
                               EventFunctionKind::persistentScript, EventFunctionKind::keyTrigger}) {
            // kind is copied into the function because the loop variable is gone by the time the
            // queue runs. Each function records its own kind, so the vector shows which ones ran
            // and in what order.
            EventFunction function(L"f", [&ran, kind] { ran.push_back(kind); });
            function.kind = kind;
            CoreMgr::GetInstance().PushEventFunction(function, EventFunctionPushMode::append);
        }
        // The change is made while all five functions are still queued, so any that is absent
        // after the tick was dropped by this line.
        ASSERT_EQ(Run(c.line), CommandResult::success) << c.line;
        Tick();
        EXPECT_EQ(ran, c.kept) << c.line;
    }
    // A key held across the change is let go.
    Press(L"a");
    Tick();
    // The last row finished options, so the stack is back to the main screen space and menu can be
    // started again.
    ASSERT_EQ(Run(L"screenSpaceStart menu"), CommandResult::success);
    // The test sends no release for the key, so the up state comes from the screen space change.
    EXPECT_EQ(State(L"a"), KeyState::up);
}

} // namespace
