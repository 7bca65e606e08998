/*
 * Checks single commands: which lines they accept, which names they answer to, how a result
 * becomes a log report, and what running one does to the parser that issued the line. Commands are
 * mostly constructed directly, which needs no manager; the name map test registers them and so
 * creates one. The execution tests use fake script services, whose parser states the command reads
 * and changes around the handler call. A line is first matched by name and token count, then
 * handed to the handler, and the answer may then move the source parser to another state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "script/Command.h"
#include "script/CommandMgr.h"
#include "ScriptTestSupport.h"

using namespace kmr;
using Tokens = std::vector<std::wstring>;

namespace {

// Builds the line as a parser would pass it on, with the tokens joined by single spaces: {zoom, a,
// b} gives "zoom a b". The loop reads info.tokens because the parameter has been moved from by
// then. The default id -1 stands for no particular source parser.
ParseInfo InfoFor(Tokens tokens, int sourceId = -1) {
    ParseInfo info;
    info.tokens = std::move(tokens);
    for (std::size_t i = 0; i < info.tokens.size(); ++i) info.line += (i ? L" " : L"") + info.tokens[i];
    info.source_parser_unique_id = sourceId;
    return info;
}

// The brackets keep order and borders visible, so one comparison covers the whole list and an
// empty name would show as [].
std::wstring Show(const std::vector<std::wstring>& names) {
    std::wstring shown;
    for (const auto& name : names) shown += L"[" + name + L"]";
    return shown;
}

} // namespace

// The bounds count the command word too. With {2, 0} the maximum becomes 2, so 3 tokens are
// refused; with {2, 11} both 2 and 11 still pass. A minimum of -1 switches the maximum off as
// well, which is why {-1, 3} takes 9 tokens. An empty list is refused whatever the bounds.
TEST(NCommandTest, TokenCountBounds) {
    struct Case {
        int min;
        int max;
        std::size_t count;
        bool matches;
    };
    const Case cases[] = {
        // maximum 0: exactly the minimum
        {2, 0, 1, false}, {2, 0, 2, true}, {2, 0, 3, false},
        // maximum -1: no upper bound
        {2, -1, 1, false}, {2, -1, 2, true}, {2, -1, 40, true},
        // minimum -1: any non-empty list
        {-1, 0, 1, true}, {-1, 0, 9, true}, {-1, 3, 9, true},
        // an ordinary range
        {2, 11, 1, false}, {2, 11, 2, true}, {2, 11, 11, true}, {2, 11, 12, false},
        {5, 6, 4, false}, {5, 6, 5, true}, {5, 6, 6, true}, {5, 6, 7, false},
        {1, 0, 0, false}, {-1, 0, 0, false},
    };
    for (const auto& c : cases) {
        const NCommand command(L"cmd", test::Answer(CommandResult::success), {}, c.min, c.max, 0);
        Tokens tokens(c.count, L"x");
        // The zero-count cases have no first slot to write to.
        if (!tokens.empty()) tokens[0] = L"cmd";
        EXPECT_EQ(command.checkCommandMatch(tokens), c.matches) << c.min << " " << c.max << " " << c.count;
    }
    const NCommand exact(L"state", test::Answer(CommandResult::success), {}, 3, 0, 0);
    // The 0 given as maximum is not kept: the getter answers the minimum in its place.
    EXPECT_EQ(exact.GetMaxTokenCount(), 3);
}

TEST(NCommandTest, NameMatchingByEqualityOrPrefix) {
    // The last argument selects the kind of match: 1 compares the start of the token, 0 the whole
    // of it.
    const NCommand comment(L"/*", test::Answer(CommandResult::comment_block), {}, 1, -1, 1);
    const NCommand bg(L"bg", test::Answer(CommandResult::success), {L"0"}, 2, -1, 0);
    const NCommand move(L"move", test::Answer(CommandResult::success), {L"2"}, 2, -1, 0);
    struct Case {
        const NCommand* command;
        const wchar_t* token;
        bool matches;
    };
    // Equality is case-sensitive and allows one suffix at most, so "bg00" fails although "bg0"
    // passes. Suffixes belong to their command: "move2" is a name of move, "move0" is not.
    const Case cases[] = {
        {&comment, L"/*", true},  {&comment, L"/*comment", true}, {&comment, L"/", false}, {&comment, L"x/*", false},
        {&bg, L"bg", true},       {&bg, L"bg0", true},            {&bg, L"bg1", false},   {&bg, L"bg00", false},
        {&bg, L"BG", false},      {&bg, L"b", false},             {&bg, L"", false},      {&move, L"move2", true},
        {&move, L"move0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.command->MatchesName(c.token), c.matches) << c.token;
    EXPECT_EQ(Show(bg.GetAcceptedNames()), L"[bg][bg0]");
}

TEST(NCommandTest, FurtherNamesCarryTheSuffixes) {
    NCommand bg(L"bg", test::Answer(CommandResult::success), {L"0"}, 2, -1, 0);
    // The list holds a repeat of the registered name, a repeat of the main name and an empty
    // entry; all three are dropped. What is left is bg, 背景 and haikei, each followed by its form
    // with "0", which makes six accepted names.
    bg.Reset_WithCommandTokens(L"背景", std::vector<std::wstring>{L"bg", L"背景", L"", L"haikei"});
    EXPECT_EQ(bg.GetCurrentToken(), L"背景");
    EXPECT_EQ(bg.GetRegisteredName(), L"bg");
    EXPECT_EQ(Show(bg.GetAcceptedNames()), L"[bg][bg0][背景][背景0][haikei][haikei0]");
    // Counts the names without their suffixed forms, hence 3 and not 6.
    EXPECT_EQ(bg.GetTokens().size(), 3u);
    EXPECT_TRUE(bg.MatchesName(L"haikei0"));

    // Back to the registered name: only it and its suffixed form remain.
    bg.Reset_WithCommandToken(L"bg");
    // A reset replaces the earlier extra names and does not add to them; only the registered name
    // survives every reset.
    EXPECT_EQ(bg.GetCurrentToken(), L"bg");
    EXPECT_EQ(Show(bg.GetAcceptedNames()), L"[bg][bg0]");
    EXPECT_EQ(bg.GetTokens().size(), 1u);
    EXPECT_FALSE(bg.MatchesName(L"背景"));
}

// A refused reset must leave the command as it was, with its current token and accepted names
// unchanged.
TEST(NCommandTest, EmptyNameIsRefused) {
    test::FailedChecks checks;
    NCommand bg(L"bg", test::Answer(CommandResult::success), {}, 2, -1, 0);
    bg.Reset_WithCommandToken(L"");
    EXPECT_TRUE(checks.Reported("!new_token_name.empty()"));
    // An empty main name rejects the whole call, so the valid "x" in the list is not taken either.
    bg.Reset_WithCommandTokens(L"", std::vector<std::wstring>{L"x"});
    EXPECT_TRUE(checks.Reported("!main_new_token_name.empty()"));
    EXPECT_EQ(bg.GetCurrentToken(), L"bg");
    EXPECT_EQ(Show(bg.GetAcceptedNames()), L"[bg]");
}

TEST(NCommandTest, RegisteredCommandEntersNewNamesIntoTheNameMap) {
    CCommandMgr::CreateInstance();
    auto bg = test::RegisterCommand(L"bg", test::Answer(CommandResult::success), {L"0"}, 2, -1);
    auto cg = test::RegisterCommand(L"cg", test::Answer(CommandResult::success), {L"0"}, 2, -1);
    auto comment = test::RegisterCommand(L"/*", test::Answer(CommandResult::comment_block), {}, 1, -1, 1);
    // A reference to the live map, so names added below show up in it. It must not be used once
    // the manager is destroyed.
    auto& names = CCommandMgr::GetInstance()._data.commandNameMap;

    // cg was registered before this call, so its key is already taken when bg asks for it. The
    // main name appears in the list again, which is harmless.
    bg->Reset_WithCommandTokens(L"背景", std::vector<std::wstring>{L"背景", L"cg"});
    EXPECT_EQ(names.at(L"背景"), bg);
    EXPECT_EQ(names.at(L"背景0"), bg);
    // A name that is already a key keeps its earlier command.
    EXPECT_EQ(names.at(L"cg"), cg);
    // The suffixed form is protected in the same way as the plain one.
    EXPECT_EQ(names.at(L"cg0"), cg);
    // Prefix commands never enter the name map.
    comment->AddCommandToken(L"#*");
    EXPECT_EQ(names.count(L"#*"), 0u);
    // The command still learns the new prefix itself; just the name map entry is left out.
    EXPECT_TRUE(comment->MatchesName(L"#*x"));
    CCommandMgr::DestroyInstance();
}

TEST(NCommandTest, ReportsEveryResultAtItsLevel) {
    NCommand zoom(L"zoom", test::Answer(CommandResult::success), {}, 1, -1, 0);
    // Gives the command a current name that differs from the typed word, so the expected texts
    // show which one is used: the report names the command ズーム, while the quoted line keeps
    // "zoom".
    zoom.Reset_WithCommandToken(L"ズーム");
    const ParseInfo info = InfoFor({L"zoom", L"a", L"b"}, 7);
    struct Case {
        CommandResult result;
        bool reported;
        LogLevel level;
        const wchar_t* text;
    };
    const Case cases[] = {
        {CommandResult::success, false, LOG_INFO, L""},
        {CommandResult::empty_line, false, LOG_INFO, L""},
        {CommandResult::branch_taken, false, LOG_INFO, L""},
        {CommandResult::branch_not_taken, false, LOG_INFO, L""},
        {CommandResult::comment_block, false, LOG_INFO, L""},
        {CommandResult::skipped, false, LOG_INFO, L""},
        {CommandResult::failed_assume_handled, true, LOG_INFO, L"Command: ズーム failed. assuming handled"},
        {CommandResult::play_mode_only, true, LOG_INFO, L"Command: ズーム only works in play mode."},
        {CommandResult::app_mode_only, true, LOG_INFO, L"Command: ズーム only works in app mode"},
        {CommandResult::script_only, true, LOG_INFO,
         L"Command: ズーム only works when executed within a script. will fail ex. through key triggers"},
        {CommandResult::invalid_source_parser_unique_id, true, LOG_ERROR,
         L"Command: ズーム triggered with invalid source_parser_unique_id: 7"},
        {CommandResult::failed, false, LOG_INFO, L""},
        {CommandResult::not_implemented, true, LOG_ERROR, L"Command: ズーム is not_implemented."},
        {CommandResult::deprecated, true, LOG_ERROR, L"Command: ズーム is deprecated."},
        {CommandResult::invalid_tokens, true, LOG_ERROR, L"Command: ズーム error. invalid tokens: zoom a b"},
        {CommandResult::unmatched_line, false, LOG_INFO, L""},
        {CommandResult::invalid_resume_index, false, LOG_INFO, L""},
        {CommandResult::retry_line, false, LOG_INFO, L""},
        {CommandResult::wait_threaded_resource_fetch, false, LOG_INFO, L""},
    };
    for (const auto& c : cases) {
        const auto report = DescribeCommandResult(zoom, info, c.result);
        // Stops the test on a mismatch, because a missing report has no level or text to compare.
        // Results without a report, plain failed among them, end their round here.
        ASSERT_EQ(report.has_value(), c.reported) << static_cast<int>(c.result);
        if (!report) continue;
        EXPECT_EQ(report->level, c.level) << static_cast<int>(c.result);
        EXPECT_EQ(report->text, c.text);
    }
}

// The editor's preview holds the main script on the edited line, so each jump it passes is held
// on purpose: that is no failure to report. In play mode (a jump held while a load is pending)
// the usual line stays.
TEST(NCommandTest, AJumpHeldByThePreviewIsNotReportedAsFailed) {
    // The typed word stays "jump" for all three commands, so the differing names in the expected
    // texts can only come from the command.
    const ParseInfo info = InfoFor({L"jump", L"x"}, 0);
    for (const wchar_t* name : {L"jump", L"finaljump", L"srcScriptJump"}) {
        const NCommand jump(name, test::Answer(CommandResult::failed_assume_handled), {}, 2, -1, 0);
        // The mode is global and is read when the result is described. Command, line and result
        // stay the same for both calls, so the mode alone decides between the debug text and the
        // usual one.
        CoreHelper::CoreVars().gameplaymode = false;
        auto report = DescribeCommandResult(jump, info, CommandResult::failed_assume_handled);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->level, LOG_DEBUG);
        EXPECT_EQ(report->text, std::wstring(L"Command: ") + name + L" not followed: the preview stays on its line");

        CoreHelper::CoreVars().gameplaymode = true;
        report = DescribeCommandResult(jump, info, CommandResult::failed_assume_handled);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->level, LOG_INFO);
        EXPECT_EQ(report->text, std::wstring(L"Command: ") + name + L" failed. assuming handled");
    }
}

// Members are built in the order they are declared and destroyed in reverse, so the fake services
// exist before they are installed and outlive the installation. Each test gets a fresh fixture,
// and with it an empty set of parsers.
class TryExecuteTest : public ::testing::Test {
protected:
    test::FakeScriptServices services;
    test::InstalledServices installed{services};
};

TEST_F(TryExecuteTest, HandlerSeesTheLineAndItsAnswerComesBack) {
    std::wstring seenWord;
    const NCommand bg(L"bg", [&](const ParseInfo& info) {
        seenWord = info.tokens[0];
        return CommandResult::branch_not_taken;
    }, {L"0"}, 2, -1, 0);
    const auto [handled, result] = bg.try_ExecuteCommand(InfoFor({L"bg0", L"a.png"}));
    // Handled says that the handler ran, not that it succeeded: a branch not taken still counts as
    // handled.
    EXPECT_TRUE(handled);
    EXPECT_EQ(result, CommandResult::branch_not_taken);
    // The handler receives the word as typed, suffix included, so it can tell bg0 from bg.
    EXPECT_EQ(seenWord, L"bg0");
}

TEST_F(TryExecuteTest, LineThatDoesNotFitRunsNothing) {
    int runs = 0;
    const NCommand fin(L"script_fin", [&](const ParseInfo&) { ++runs; return CommandResult::success; }, {}, 1, 0, 0);
    // Three ways not to fit: no tokens at all, one more than the exact count of 1, and a word one
    // letter short of the name.
    for (const Tokens& tokens : {Tokens{}, Tokens{L"script_fin", L"x"}, Tokens{L"script_fi"}}) {
        const auto [handled, result] = fin.try_ExecuteCommand(InfoFor(tokens));
        EXPECT_FALSE(handled);
        // The result is success even though nothing ran, so a caller has to look at the handled
        // flag before the result.
        EXPECT_EQ(result, CommandResult::success);
    }
    EXPECT_EQ(runs, 0);
}

TEST_F(TryExecuteTest, CommandWithoutHandlerIsAFailedCheck) {
    test::FailedChecks checks;
    const NCommand empty(L"empty", nullptr, {}, 1, -1, 0);
    // The line fits by name and count, which leaves the absent handler as the only reason for the
    // refusal.
    const auto [handled, result] = empty.try_ExecuteCommand(InfoFor({L"empty"}));
    EXPECT_FALSE(handled);
    EXPECT_EQ(result, CommandResult::success);
    EXPECT_TRUE(checks.Reported("_execfunc"));
}

TEST_F(TryExecuteTest, ThreadedFetchPutsTheSourceParserIntoItsWait) {
    // Parser 3 is reading on normally; the id passed with the line below is what ties the command
    // to it.
    services.parsers = {{3, ParserState::PARSE_CONT}};
    const NCommand bg(L"bg", test::Answer(CommandResult::wait_threaded_resource_fetch), {}, 2, -1, 0);
    const auto [handled, result] = bg.try_ExecuteCommand(InfoFor({L"bg", L"a.png"}, 3));
    EXPECT_TRUE(handled);
    EXPECT_EQ(result, CommandResult::wait_threaded_resource_fetch);
    EXPECT_EQ(services.parsers.at(3), ParserState::WAIT_THREADED_RESOURCE_FETCH);
}

TEST_F(TryExecuteTest, ThreadedFetchWithoutSourceParserIsAFailedCommand) {
    test::FailedChecks checks;
    const NCommand bg(L"bg", test::Answer(CommandResult::wait_threaded_resource_fetch), {}, 2, -1, 0);
    // No parser has id 42, so there is nothing to put into the wait. The result is turned into
    // failed, but handled stays true because the handler has already run.
    const auto [handled, result] = bg.try_ExecuteCommand(InfoFor({L"bg", L"a.png"}, 42));
    EXPECT_TRUE(handled);
    EXPECT_EQ(result, CommandResult::failed);
    EXPECT_TRUE(services.stateChanges.empty());
}

// TRY_WAIT_CMDFIN is provisional and gets settled after the handler returns. If the handler left
// it in place, the parser goes back to PARSE_CONT, since otherwise it would wait for an end that
// nothing announces; a WAIT_CMDFIN set by the handler is kept.
TEST_F(TryExecuteTest, SyncMarkedLineWithoutWaitContinues) {
    struct Case {
        ParserState setByHandler;
        ParserState after;
    };
    const Case cases[] = {
        // The command started nothing: the parser reads on.
        {ParserState::TRY_WAIT_CMDFIN, ParserState::PARSE_CONT},
        // The command started an effect that ends the wait later.
        {ParserState::WAIT_CMDFIN, ParserState::WAIT_CMDFIN},
    };
    for (const auto& c : cases) {
        services.parsers = {{1, ParserState::TRY_WAIT_CMDFIN}};
        const NCommand move(L"move", [&](const ParseInfo&) {
            // Changes the state in the middle of the call, as an effect starting would, so a state
            // read only before the handler would give the wrong outcome.
            services.parsers[1] = c.setByHandler;
            return CommandResult::success;
        }, {}, 1, -1, 0);
        move.try_ExecuteCommand(InfoFor({L"move", L"a"}, 1));
        EXPECT_EQ(services.parsers.at(1), c.after);
    }
}
