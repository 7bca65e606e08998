#pragma once
// Fakes for the subsystems the command layer reads through ScriptServices, a registry filler
// that enters commands the way the command table does, and a reader of failed-check reports.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/os.h"
#include "script/Command.h"
#include "script/CommandMgr.h"
#include "script/CommandTable.h"
#include "script/LineText.h"
#include "script/ParseInfo.h"
#include "script/ParserState.h"
#include "script/ScriptMacro.h"
#include "vars/ScriptServices.h"
#include "support/LogFlush.h"

namespace kmr::test {

// The parse record of a command line as the parser makes it: its tokens and their joined line,
// sent by the parser of the given id (-1: none).
inline ParseInfo LineInfo(const std::wstring& line, int sourceId = -1) {
    ParseInfo info;
    info.tokens = SplitTokens(line);
    info.line = JoinTokens(info.tokens);
    info.source_parser_unique_id = sourceId;
    return info;
}

class FakeScriptServices : public ScriptServices {
public:
    int CurParserUniqueId() const override { return curParser; }
    std::optional<ParserState> FindParserState(int uniqueId) const override {
        auto found = parsers.find(uniqueId);
        if (found == parsers.end()) return std::nullopt;
        return found->second;
    }
    void SetParserState(int uniqueId, ParserState state) override {
        stateChanges.emplace_back(uniqueId, state);
        if (auto found = parsers.find(uniqueId); found != parsers.end()) found->second = state;
    }
    bool IsUsingMacros() const override { return usingMacros; }
    bool ErrorOnNoCommandMatch() const override { return errorOnNoCommandMatch; }
    void ForEachLineMacro(const std::function<void(const ScriptMacro&)>& visit) const override {
        for (const ScriptMacro& macro : lineMacros) visit(macro);
    }
    const std::wstring* FindCommandMacro(const std::wstring& word) const override {
        auto found = commandMacros.find(word);
        return found == commandMacros.end() ? nullptr : &found->second;
    }
    std::wstring GetExpanded(const std::wstring& text) const override {
        std::wstring expanded = ScriptServices::GetExpanded(text);
        for (const auto& [from, to] : expansions) {
            if (expanded == from) return to;
        }
        return expanded;
    }

    int curParser = -1;
    std::map<int, ParserState> parsers;
    std::vector<std::pair<int, ParserState>> stateChanges;
    bool usingMacros = true;
    bool errorOnNoCommandMatch = true;
    std::vector<ScriptMacro> lineMacros;
    std::unordered_map<std::wstring, std::wstring> commandMacros;
    // Whole-text expansions standing in for double-brace expressions.
    std::vector<std::pair<std::wstring, std::wstring>> expansions;
};

// Installs services for one test and restores the defaults afterwards.
class InstalledServices {
public:
    explicit InstalledServices(ScriptServices& services) { SetScriptServices(&services); }
    ~InstalledServices() { SetScriptServices(nullptr); }
    InstalledServices(const InstalledServices&) = delete;
    InstalledServices& operator=(const InstalledServices&) = delete;
};

// Enters a command into the manager's maps as the command table does.
inline std::shared_ptr<NCommand> RegisterCommand(std::wstring name, NCommand::ExecFunc handler,
                                                 std::vector<std::wstring> suffixes, int minTokens, int maxTokens,
                                                 int prefix = 0) {
    return createCommand(name, std::move(handler), std::move(suffixes), minTokens, maxTokens, prefix);
}

inline NCommand::ExecFunc Answer(CommandResult result) {
    return [result](const ParseInfo&) { return result; };
}

// Collects the failed-check reports written while it lives; with a log manager its writer
// thread writes here too.
class FailedChecks {
public:
    FailedChecks() {
        platform::os::setDebugOutputSink([this](std::string_view text) {
            std::lock_guard lock(_mutex);
            _text += text;
        });
    }
    ~FailedChecks() { platform::os::setDebugOutputSink({}); }
    FailedChecks(const FailedChecks&) = delete;
    FailedChecks& operator=(const FailedChecks&) = delete;

    bool Reported(std::string_view condition) const {
        return Text().find("FAILED CHECK: " + std::string(condition) + " ") != std::string::npos;
    }
    bool Empty() const { return Text().empty(); }
    std::string Text() const {
        FlushLog();
        std::lock_guard lock(_mutex);
        return _text;
    }

private:
    mutable std::mutex _mutex;
    std::string _text;
};

} // namespace kmr::test
