/*
 * Runs script command lines in answer to engine events and decides when a close request ends the
 * stand-alone game. Handlers are stored and looked up through the script state hooks, and a found
 * line is wrapped in a ParseHandler bound for the base parser. Ordinary events start their line
 * and forget it. A close request also needs the line's result, so it takes its own route with a
 * callback that updates the state shared with the signal queue.
 */
#include "script/ScriptEvents.h"

#include <functional>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "runtime/AppSignals.h"
#include "runtime/CoreHelper.h"
#include "runtime/EventFunction.h"
#include "foundation/Log.h"
#include "script/CommandTable.h"
#include "script/ParseHandler.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "script/ScriptStateHooks.h"
#include "script/SentLineHold.h"
#include "foundation/RunMode.h"

namespace kmr {

// Either flag makes the next request close; they differ in the message logged. A run handler
// clears handlerPending, while asked stays set for good, so a handler gets one chance per queue.
struct ScriptSignalQueue::CloseHandling {
    // A close request went to the handler and its line has not run yet.
    bool handlerPending = false;
    // A close request went to the handler: the player was asked once, and the next request closes.
    bool asked = false;
};

namespace {

// The handler's command line, or null when none is registered (or it is empty).
const std::wstring* FindHandler(const std::wstring& name, std::int32_t trigger_on) {
    // A missing hook, an unregistered event and an empty line all come out as null, so callers
    // test one case.
    const ScriptStateHooks& hooks = GetScriptStateHooks();
    const std::wstring* line = hooks.eventHandler ? hooks.eventHandler(name, trigger_on) : nullptr;
    return line && !line->empty() ? line : nullptr;
}

ParseHandler MakeRequest(const std::wstring& name, std::int32_t trigger_on, const std::wstring& line) {
    ParseHandler request(line, 1);
    request.source = fmt::format(L"event: '{}' type: '{}'", name, trigger_on);
    request.already_read = false;
    request.hold_for_sent_line = true;
    return request;
}

// Gives -1 when there is no parser manager, main parser or base parser.
std::int32_t BaseParserId() {
    if (!CParserMgr::Exists() || !CParserMgr::GetInstance().HasMainParser()) return -1;
    auto parser = CParserMgr::GetInstance().BaseParser();
    return parser ? parser->info.unique_id : -1;
}

// As ParseHandler::ExecuteInBaseParser, with the line's result handed to done once it has run.
void RunInBaseParser(ParseHandler request, std::function<void(CommandResult)> done) {
    // The parser is chosen now, not when the queued line runs. The line is copied because request
    // is moved into the closure below.
    const std::int32_t parserId = BaseParserId();
    const std::wstring line = request.line;
    auto hold = std::make_shared<SentLineHold>();
    auto run = [request = std::move(request), parserId, hold, done = std::move(done)]() mutable {
        const CommandResult result = request.ParseLine_Actual(parserId, true, CommandResult::success);
        // The hold ends before done is called, and whether the line succeeded or failed.
        hold->Release();
        done(result);
    };
    if (CoreHelper::IsPlayMode() && CoreHelper::Core_Exists()) {
        EventFunction function;
        function.kind = EventFunctionKind::scriptLine;
        function.name = line;
        function.callback = std::move(run);
        CoreHelper::PushEventFunction(std::move(function), EventFunctionPushMode::append);
        return;
    }
    // Outside play mode the line runs at once, so done has been called before this function
    // returns.
    run();
}

void SaveSystemVars() {
    if (const CommandHandlerSet::Handler save = FindCommandHandler(CommandId::saveSystemVars)) save(ParseInfo{});
}

} // namespace

void SetScriptEvent(const std::wstring& name, std::int32_t trigger_on, const std::wstring& line) {
    const ScriptStateHooks& hooks = GetScriptStateHooks();
    if (hooks.setEventHandler) hooks.setEventHandler(name, trigger_on, line);
}

bool TriggerScriptEvent(const std::wstring& name, std::int32_t trigger_on) {
    const std::wstring* line = FindHandler(name, trigger_on);
    // The result tells only that a handler was started; a line that fails later is not reported
    // here.
    if (!line) return false;
    MakeRequest(name, trigger_on, *line).ExecuteInBaseParser();
    return true;
}

ScriptSignalQueue::ScriptSignalQueue() : _close(std::make_shared<CloseHandling>()) {}

ScriptSignalQueue::~ScriptSignalQueue() = default;

void ScriptSignalQueue::PushSignal(std::int32_t signal) { _signals.push_back(signal); }

void ScriptSignalQueue::ProcessSignals(bool playerCanAnswer) {
    auto& coreVars = CoreHelper::CoreVars();
    while (!_signals.empty()) {
        const std::int32_t signal = _signals.front();
        // Removed before it is handled, so the early return below leaves just the later signals
        // queued.
        _signals.pop_front();
        // In the editor the window belongs to the editor, which stops the engine itself.
        if (signal != kAppSignalClose || coreVars.runMode.load() != kStandaloneGame) continue;

        SaveSystemVars();
        if (_close->handlerPending) {
            KMR_LOG_INFO(L"close requested again before the close_signal handler ran. closing.");
            coreVars.closeRequested = true;
            continue;
        }
        if (_close->asked) {
            KMR_LOG_INFO(L"close requested again after the close_signal handler ran. closing.");
            coreVars.closeRequested = true;
            continue;
        }
        const std::wstring* line = FindHandler(L"close_signal", kScriptEventAfter);
        // The handler is looked up first, so this message appears only when one is really passed
        // over.
        if (line && !playerCanAnswer) {
            KMR_LOG_INFO(L"close requested while the game takes no input. closing.");
            line = nullptr;
        }
        if (!line) {
            coreVars.closeRequested = true;
            continue;
        }
        // Both flags must be set before the run: an immediate run clears handlerPending in its
        // callback, and setting it afterwards would leave it stuck on.
        _close->handlerPending = true;
        _close->asked = true;
        RunInBaseParser(MakeRequest(L"close_signal", kScriptEventAfter, *line),
                        [close = _close](CommandResult result) {
                            close->handlerPending = false;
                            // Success leaves closeRequested alone, so the game stays open unless
                            // something else closes it.
                            if (!IsFailure(result)) return;
                            KMR_LOG_WARNING(L"the close_signal handler failed. closing.");
                            CoreHelper::CoreVars().closeRequested = true;
                        });
        // The script handles the close; further signals wait for the next tick.
        return;
    }
}

} // namespace kmr
