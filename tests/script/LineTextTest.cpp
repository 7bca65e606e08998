/*
 * Runs the text helpers that take a script line from raw text to tokens: cutting a line into
 * commands and a command into words, dropping comments, rewriting by macros and building a
 * ParseInfo. Nearly every test is a table of input and expected result, with token lists rendered
 * to one string before they are compared. The macro tests put their line and command macros into a
 * fake services object, which the functions under test consult instead of a running parser. Tests
 * that depend on registered or translated command names create the command manager first and
 * destroy it afterwards, so no names carry over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/CommandMgr.h"
#include "script/LineText.h"
#include "script/ParseInfo.h"
#include "ScriptTestSupport.h"
#include "script/ScriptMacro.h"
#include "support/LogCapture.h"

using namespace kmr;
using Tokens = std::vector<std::wstring>;

namespace {

// Brackets make token borders visible in a failure message: {"a b"} shows as [a b] and {"a", "b"}
// as [a][b]. An empty list gives an empty string while a list holding one empty token gives [], so
// the two never compare equal.
std::wstring ShowTokens(const Tokens& tokens) {
    std::wstring shown;
    for (const auto& token : tokens) shown += L"[" + token + L"]";
    return shown;
}

} // namespace

// Runs of blanks count as one cut and produce no empty tokens, so "  bg\t a.png   0 " gives
// exactly three. A comment is recognised only where a token would begin: "10 // pause" ends the
// split, while "a//b" stays one token.
TEST(SplitTokensTest, CutsAtBlanksOutsideQuotes) {
    struct Case {
        const wchar_t* text;
        SplitTokensOptions options;
        Tokens expected;
    };
    const Case cases[] = {
        {L"", {}, {}},
        {L"   \t ", {}, {}},
        {L"wait 10", {}, {L"wait", L"10"}},
        {L"  bg\t a.png   0 ", {}, {L"bg", L"a.png", L"0"}},
        {L"text \"a b\" x", {}, {L"text", L"\"a b\"", L"x"}},
        // Without quote_tokens a quoted run joins the text around it; with it the run stands alone.
        {L"a\"x y\"b", {}, {L"a\"x y\"b"}},
        {L"a\"x y\"b", {.quote_tokens = true}, {L"a", L"\"x y\"", L"b"}},
        {L"lua \"f(1)\" \"g 2\"", {.quote_tokens = true}, {L"lua", L"\"f(1)\"", L"\"g 2\""}},
        // An escaped quote keeps the run open; nothing is unescaped.
        {L"say \"a \\\" b\" c", {}, {L"say", L"\"a \\\" b\"", L"c"}},
        // An unterminated run takes the rest of the text.
        {L"say \"open run", {}, {L"say", L"\"open run"}},
        // Comments end the split; kept as one last token when asked.
        {L"wait 10 // pause", {}, {L"wait", L"10"}},
        {L"wait 10 // pause", {.keep_comment = true}, {L"wait", L"10", L"// pause"}},
        {L"wait 10 //pause here", {.keep_comment = true}, {L"wait", L"10", L"//pause here"}},
        {L"a//b", {}, {L"a//b"}},
        {L"a / b", {}, {L"a", L"/", L"b"}},
        {L"x \"// not a comment\"", {}, {L"x", L"\"// not a comment\""}},
        // Line feed and carriage return are not blanks.
        {L"a\nb c\r", {}, {L"a\nb", L"c\r"}},
        // A Unicode ideographic space separates like a blank.
        {L"a\x3000" L"b", {}, {L"a", L"b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShowTokens(SplitTokens(c.text, c.options)), ShowTokens(c.expected)) << c.text;
    }
}

// A bar separates only with a blank before it and text before that: "bg a.png|wait 100" and "|
// wait 1" stay whole. A bar that ends the line still separates, so "bg a.png |" gives a second,
// empty piece that callers must expect.
TEST(SplitCommandsTest, CutsAtSeparatorsOutsideQuotesAndParentheses) {
    struct Case {
        const wchar_t* line;
        Tokens expected;
    };
    // Conditionals are recognised by their whole first word, after the tilde is gone. That is why
    // "ifx | wait 1" is cut in two while "if x == 1 | wait 1" is left for the conditional itself
    // to divide.
    const Case cases[] = {
        {L"", {}},
        {L"  \t", {}},
        {L"bg a.png | wait 100", {L"bg a.png", L"wait 100"}},
        {L"bg a.png|wait 100", {L"bg a.png|wait 100"}},
        {L"x = (a | b)", {L"x = (a | b)"}},
        {L"say \"a | b\" | wait 1", {L"say \"a | b\"", L"wait 1"}},
        {L"bg a.png |", {L"bg a.png", L""}},
        {L"bg a.png|", {L"bg a.png|"}},
        {L"| wait 1", {L"| wait 1"}},
        {L"a | b | d", {L"a", L"b", L"d"}},
        // Only the one blank before the separator goes; the piece keeps the others.
        {L"a  |  b", {L"a ", L"b"}},
        // Leading byte-order mark, blanks and tilde go from the line, and one tilde from each piece.
        {L"\xFEFF  ~bg a | ~wait 1", {L"bg a", L"wait 1"}},
        // A conditional keeps its own separators.
        {L"if x == 1 | wait 1", {L"if x == 1 | wait 1"}},
        {L"~elseif y | wait 2", {L"elseif y | wait 2"}},
        {L"else | wait 3", {L"else | wait 3"}},
        {L"ifx | wait 1", {L"ifx", L"wait 1"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShowTokens(SplitCommands(c.line)), ShowTokens(c.expected)) << c.line;
    }
}

TEST(SplitCommandsTest, TranslatedConditionalNameStaysWhole) {
    CCommandMgr::CreateInstance();
    auto command = test::RegisterCommand(L"if", test::Answer(CommandResult::branch_taken), {}, 3, -1);
    // The second name is what the line below uses. Were it not looked up through the command
    // manager, the line would be cut into "もし x" and "wait 1", and the conditional would lose its
    // body.
    command->Reset_WithCommandTokens(L"もし", std::vector<std::wstring>{L"もし"});
    EXPECT_EQ(ShowTokens(SplitCommands(L"もし x | wait 1")), ShowTokens({L"もし x | wait 1"}));
    CCommandMgr::DestroyInstance();
}

TEST(StripLineCommentTest, CutsAtFirstCommentOutsideQuotes) {
    struct Case {
        const wchar_t* line;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"wait 1 // note", L"wait 1 "},
        {L"wait 1//note", L"wait 1"},
        {L"// whole line", L""},
        {L"open file://x/y", L"open file://x/y"},
        {L"open file://x/y // still kept", L"open file://x/y // still kept"},
        {L"say \"a // b\" // note", L"say \"a // b\" "},
        {L"say \"open // run", L"say \"open // run"},
        {L"a / b", L"a / b"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(StripLineComment(c.line), c.expected) << c.line;
}

// The first word runs from the very start of the line to the first blank, so a line with a leading
// blank has an empty first word. Callers have to trim beforehand.
TEST(LineWordsTest, FirstWordAndJoin) {
    EXPECT_EQ(GetFirstWord(L"bg a.png"), L"bg");
    EXPECT_EQ(GetFirstWord(L"bg"), L"bg");
    EXPECT_EQ(GetFirstWord(L" bg"), L"");
    EXPECT_EQ(GetFirstWord(L""), L"");

    const Tokens tokens = {L"keyDown", L"a", L"jump", L"start"};
    EXPECT_EQ(JoinTokens(tokens, 2), L"jump start");
    EXPECT_EQ(JoinTokens(tokens), L"keyDown a jump start");
    // A start index equal to the token count or beyond it is allowed and gives an empty string.
    EXPECT_EQ(JoinTokens(tokens, 4), L"");
    EXPECT_EQ(JoinTokens(tokens, 99), L"");
    // Empty tokens still get their separator: "", "a", "", "b" joins to a blank, a, two blanks, b.
    // Joining and splitting again would therefore lose the empty tokens.
    EXPECT_EQ(JoinTokens(Tokens{L"", L"a", L"", L"b"}), L" a  b");
}

TEST(BlockCommentTest, LineThatClosesItsOwnComment) {
    struct Case {
        const wchar_t* line;
        bool closed;
    };
    const Case cases[] = {
        {L"/* note */", true}, {L"/**/", true},  {L"/* note */ \r", true}, {L"/*", false},
        {L"/*/", false},       {L"/* note", false}, {L"/* a */ b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsBlockCommentClosedOnLine(c.line), c.closed) << c.line;
}

// Gives each macro test a fresh command manager, because macro definitions and Lua lines are
// recognised by the names of registered commands, translations included.
class MacroTest : public ::testing::Test {
protected:
    void SetUp() override { CCommandMgr::CreateInstance(); }
    void TearDown() override { CCommandMgr::DestroyInstance(); }

    test::FakeScriptServices services;
    // Declared after the services it is given, so it is built when they exist and destroyed before
    // them. Swapping the two members would break both ends.
    test::InstalledServices installed{services};
};

// The second pattern matches only what the first one produced: "hero_name waves" becomes "Alice
// waves", then "waves to Alice". In the opposite order the result would stop at "Alice waves".
TEST_F(MacroTest, LineMacrosApplyInOrderEachToTheResultBefore) {
    services.lineMacros = {ScriptMacro::Compile(L"hero_name", L"Alice"), ScriptMacro::Compile(L"Alice (\\w+)", L"$1 to Alice")};
    EXPECT_EQ(ApplyMacros(L"hero_name waves"), L"waves to Alice");
    EXPECT_EQ(ApplyMacros(L"nothing here"), L"nothing here");
}

// If a definition were rewritten, a macro could change the pattern of the next one being defined.
// The tilde form and the translated name are covered as well, and so is macroApply, which is not
// registered here.
TEST_F(MacroTest, MacroDefinitionsAreNeverRewritten) {
    test::RegisterCommand(L"macro", test::Answer(CommandResult::success), {}, 3, 0);
    auto commandMacro = test::RegisterCommand(L"commandMacro", test::Answer(CommandResult::success), {}, 3, 0);
    commandMacro->Reset_WithCommandToken(L"cmdマクロ");
    services.lineMacros = {ScriptMacro::Compile(L"x", L"y")};
    const wchar_t* untouched[] = {L"macro x z", L"~macro x z", L"macroApply x", L"commandMacro x z",
                                  L"~commandMacro x z", L"cmdマクロ x z", L"~cmdマクロ x z"};
    for (const wchar_t* line : untouched) EXPECT_EQ(ApplyMacros(line), line);
    // The same macro does rewrite an ordinary line, which shows that the lines above were spared
    // because of their command and not because the macro was inactive.
    EXPECT_EQ(ApplyMacros(L"wait x"), L"wait y");
}

// Both macro lists are filled, so only the switched-off flag can explain the unchanged results. It
// has to be honoured by the line macros and by the command macros.
TEST_F(MacroTest, ParserWithoutMacrosIsLeftAlone) {
    services.lineMacros = {ScriptMacro::Compile(L"a", L"b")};
    services.commandMacros = {{L"go", L"jump start"}};
    services.usingMacros = false;
    EXPECT_EQ(ApplyMacros(L"a"), L"a");
    EXPECT_EQ(ShowTokens(ApplyCommandMacros({L"go"})), ShowTokens({L"go"}));
}

// A pattern that fails to compile yields an invalid macro that keeps its source text. Applying it
// is a no-op and the macros after it still run: here b becomes [b], since $& stands for the whole
// match.
TEST_F(MacroTest, InvalidPatternIsRefusedAtDefinitionAndChangesNothing) {
    const ScriptMacro broken = ScriptMacro::Compile(L"(unclosed", L"x");
    EXPECT_FALSE(broken.IsValid());
    EXPECT_EQ(broken.Pattern(), L"(unclosed");
    services.lineMacros = {broken, ScriptMacro::Compile(L"b", L"[$&]")};
    EXPECT_EQ(ApplyMacros(L"a(unclosed b"), L"a(unclosed [b]");
}

TEST_F(MacroTest, AQuantifierOnAQuantifierIsRefusedInsteadOfHangingEveryLine) {
    struct Case {
        const wchar_t* pattern;
        bool valid;
    };
    const Case cases[] = {
        {L"x?++++++++++", false}, {L"x+*", false},       {L"a*{2}", false},   {L"a{2}{3}", false},
        {L"a*??", false},         {L"a+?", true},        {L"a??", true},      {L"a{2,}?", true},
        {L"(?:ab)*", true},       {L"[*+?]+", true},     {L"\\*+", true},     {L"a\\{2}*", true},
    };
    for (const auto& c : cases) EXPECT_EQ(ScriptMacro::Compile(c.pattern, L"y").IsValid(), c.valid) << c.pattern;

    // The line that used to take exponential time with the first pattern passes untouched.
    services.lineMacros = {ScriptMacro::Compile(L"x?++++++++++", L"y")};
    // Forty characters are enough for nested repetition to become visibly slow if the pattern ever
    // reached the matcher.
    const std::wstring line(40, L'x');
    EXPECT_EQ(ApplyMacros(line), line);
}

// The bound of 1048576 characters is 2 to the 20th. "say " plus 64 characters crosses it at the
// fourteenth doubling, with 4 + 64 * 16384 = 1048580. Replacing each of 20000 characters by 100
// would give 2000000, while ten doublings of the bare word reach only 65536 and pass.
TEST_F(MacroTest, AMacroThatGrowsTheLinePastTheBoundStopsItWithAnError) {
    test::LogCapture log;
    struct Case {
        const char* what;
        std::vector<ScriptMacro> macros;
        std::wstring line;
        bool refused;
        const wchar_t* namedMacro;  // the src of the macro named in the error
    };
    // Each doubles every run of 64 "w": few matches, so the case stays quick.
    const std::wstring word(64, L'w');
    std::vector<ScriptMacro> doubling;
    for (int i = 0; i < 40; ++i) doubling.push_back(ScriptMacro::Compile(word, L"$&$&"));
    // A harmless macro runs first, so this row shows that the error names the macro that crossed
    // the bound and not the first in the list.
    std::vector<ScriptMacro> firstOther = {ScriptMacro::Compile(L"b", L"c")};
    firstOther.insert(firstOther.end(), doubling.begin(), doubling.end());
    const Case cases[] = {
        // Forty doublings of one word: terabytes, had the bound not stopped it.
        {"forty doublings", doubling, L"say " + word, true, word.c_str()},
        {"one macro that multiplies every character", {ScriptMacro::Compile(L".", std::wstring(100, L'0'))},
         std::wstring(20000, L'x'), true, L"."},
        {"a later macro crosses it", firstOther, L"b " + word, true, word.c_str()},
        {"a few doublings", {doubling.begin(), doubling.begin() + 10}, word, false, L""},
    };
    for (const Case& c : cases) {
        log.Clear();
        services.lineMacros = c.macros;
        const std::wstring result = ApplyMacros(c.line);
        if (c.refused) {
            // A refused line comes back empty rather than half expanded, so no partly rewritten
            // command can be run.
            EXPECT_EQ(result, L"") << c.what;
            EXPECT_TRUE(log.Contains(L"macro makes the line longer than 1048576 characters; the line is not run. src:" +
                                     std::wstring(c.namedMacro) + L", dest:"))
                << c.what << "\n" << log.Text();
        } else {
            EXPECT_LE(result.size(), kMaxMacroLineLength) << c.what;
            // Guards against a pass for the wrong reason: a line that no macro touched would also
            // stay under the bound.
            EXPECT_NE(result, c.line) << c.what;
            EXPECT_FALSE(log.Contains(L"longer than")) << c.what;
        }
    }
    // The lines after it are rewritten as before.
    services.lineMacros = {ScriptMacro::Compile(L"hero", L"Alice")};
    EXPECT_EQ(ApplyMacros(L"hero waves"), L"Alice waves");

    // Text macros go through ApplyTo, which leaves the text as it was.
    const ScriptMacro widening = ScriptMacro::Compile(L".", std::wstring(100, L'0'));
    std::wstring text(20000, L'x');
    EXPECT_FALSE(widening.ApplyTo(text));
    EXPECT_EQ(text, std::wstring(20000, L'x'));
}

// The bound is inclusive: "aaa" plus "z" is 4 characters and fits a limit of 4, while "aaaa" plus
// "z" does not. For "^a" on "abcd" the replacement is 2 characters and the unmatched rest 3, so 5
// exceeds 4. A line without a match reports unchanged even when it is already longer than the
// limit.
TEST(ScriptMacroTest, TheLengthBoundCountsTheWholeResult) {
    using Applied = ScriptMacro::Applied;
    struct Case {
        const wchar_t* pattern;
        const wchar_t* result;
        const wchar_t* line;
        std::size_t maxLength;
        Applied applied;
        const wchar_t* after;
    };
    const Case cases[] = {
        {L"b", L"c", L"bbbb", 4, Applied::changed, L"cccc"},
        {L"$", L"z", L"aaa", 4, Applied::changed, L"aaaz"},
        {L"$", L"z", L"aaaa", 4, Applied::too_long, L"aaaa"},
        {L"c", L"cc", L"cccc", 7, Applied::too_long, L"cccc"},
        // The text after the last match counts too.
        {L"^a", L"aa", L"abcd", 4, Applied::too_long, L"abcd"},
        {L"x", L"y", L"abc", 1, Applied::unchanged, L"abc"},
        {L"x*", L"-", L"ab", 5, Applied::changed, L"-a-b-"},
    };
    for (const Case& c : cases) {
        std::wstring line = c.line;
        EXPECT_EQ(ScriptMacro::Compile(c.pattern, c.result).ApplyWithin(line, c.maxLength), c.applied) << c.pattern;
        // For too_long the expected text is the input itself, so a caller can go on using the line
        // after a refusal.
        EXPECT_EQ(line, c.after) << c.pattern;
    }
}

// Only the first token is looked up, and its replacement is split into words placed before the
// remaining arguments. The result is not looked up again; otherwise loop, which expands to "loop
// again", would never end.
TEST_F(MacroTest, CommandMacroReplacesTheCommandWordOnce) {
    services.commandMacros = {{L"go", L"jump start"}, {L"loop", L"loop again"}};
    struct Case {
        Tokens in;
        Tokens expected;
    };
    const Case cases[] = {
        {{L"go", L"now"}, {L"jump", L"start", L"now"}},
        {{L"go"}, {L"jump", L"start"}},
        {{L"now", L"go"}, {L"now", L"go"}},
        {{L"loop"}, {L"loop", L"again"}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ShowTokens(ApplyCommandMacros(c.in)), ShowTokens(c.expected)) << ShowTokens(c.in);
}

// The second name merely begins with commandMacro and is spared too, although a macro for exactly
// that word is present.
TEST_F(MacroTest, CommandMacroDefinitionIsNotRewritten) {
    services.commandMacros = {{L"macro", L"wait 1"}, {L"commandMacroX", L"wait 1"}};
    EXPECT_EQ(ShowTokens(ApplyCommandMacros({L"macro", L"a", L"b"})), ShowTokens({L"macro", L"a", L"b"}));
    EXPECT_EQ(ShowTokens(ApplyCommandMacros({L"commandMacroX"})), ShowTokens({L"commandMacroX"}));
}

// The check looks at the first word after an optional tilde and accepts the translated name. A
// leading blank makes the answer false, so the line must be trimmed before asking.
TEST_F(MacroTest, LuaLineByAnyNameOfTheLuaCommand) {
    auto lua = test::RegisterCommand(L"lua", test::Answer(CommandResult::success), {}, 2, -1);
    lua->Reset_WithCommandToken(L"ルア");
    struct Case {
        const wchar_t* line;
        bool expected;
    };
    const Case cases[] = {{L"lua print(1)", true}, {L"~lua x", true}, {L"ルア x", true}, {L"~ルア x", true},
                          {L"wait 1", false},      {L"", false},      {L" lua x", false}};
    for (const auto& c : cases) EXPECT_EQ(IsLuaLine(c.line), c.expected) << c.line;
}

// A default ParseInfo belongs to no parser, hence the id -1. One built from a direct command line
// takes the id of the parser that is current at that moment, here 4.
TEST(ParseInfoTest, DefaultsAndDirectCommandLine) {
    const ParseInfo defaults;
    EXPECT_EQ(defaults.source_parser_unique_id, -1);
    EXPECT_EQ(defaults.parse_type, 0);
    EXPECT_FALSE(defaults.already_read);
    EXPECT_EQ(defaults.previous_command_result, CommandResult::success);

    test::FakeScriptServices services;
    services.curParser = 4;
    test::InstalledServices installed(services);
    // This macro would turn bg into cg. That the line keeps bg shows that building a ParseInfo
    // applies no macros, and {{a}} likewise stays unresolved.
    services.lineMacros = {ScriptMacro::Compile(L"bg", L"cg")};
    const ParseInfo info = ParseInfo::FromCommandLine(L"\xFEFF  bg {{a}}.png 0 \r");
    EXPECT_EQ(info.line, L"bg {{a}}.png 0");
    EXPECT_EQ(info.line_non_parsed, info.line);
    EXPECT_EQ(ShowTokens(info.tokens), ShowTokens({L"bg", L"{{a}}.png", L"0"}));
    // The carriage return has to be removed before the split, because the token split does not
    // treat it as a blank and would leave it on the end of the file name.
    EXPECT_EQ(ShowTokens(ParseInfo::FromCommandLine(L"bgm a.ogg\r").tokens), ShowTokens({L"bgm", L"a.ogg"}));
    EXPECT_EQ(info.source_parser_unique_id, 4);
    EXPECT_EQ(info.parse_type, 0);
}

// The changed flag compares text, not matches: replacing hero by hero reports false. An empty
// match is replaced as well, so "x*" on "ab" matches before a, before b and at the end, giving
// "-a-b-".
TEST(ScriptMacroTest, ReplacesEveryMatchWithTheReplacementRules) {
    struct Case {
        const wchar_t* pattern;
        const wchar_t* result;
        const wchar_t* line;
        const wchar_t* expected;
        bool changed;
    };
    const Case cases[] = {
        {L"hero", L"Alice", L"hero meets hero", L"Alice meets Alice", true},
        {L"hero", L"Alice", L"nobody here", L"nobody here", false},
        {L"hero", L"hero", L"hero", L"hero", false},
        {L"b", L"[$&]", L"abcb", L"a[b]c[b]", true},
        {L"h.ro", L"x", L"hero h.ro", L"x x", true},
        {L"a\\.b", L"x", L"a.b acb", L"x acb", true},
        {L"(\\w+)@(\\w+)", L"$2 of $1", L"cat@home", L"home of cat", true},
        {L"^wait", L"sleep", L"wait wait", L"sleep wait", true},
        {L"x*", L"-", L"ab", L"-a-b-", true},
        {L"\\$\\$", L"y", L"cost $$", L"cost y", true},
        {L"$", L"!", L"end", L"end!", true},
        {L"キャラ", L"アリス", L"キャラ waves", L"アリス waves", true},
        // Patterns whose leading text is optional or one of several choices.
        {L"ab*c", L"X", L"ac abbc", L"X X", true},
        {L"colou?r", L"c", L"color colour", L"c c", true},
        {L"ab{0,1}c", L"X", L"ac", L"X", true},
        {L"cat|dog", L"pet", L"dog", L"pet", true},
        {L"hero(\\d+)", L"h$1", L"hero12 hero", L"h12 hero", true},
    };
    for (const auto& c : cases) {
        const ScriptMacro macro = ScriptMacro::Compile(c.pattern, c.result);
        // A refused pattern would leave the line as it was and blur the two checks below, so the
        // test stops here instead.
        ASSERT_TRUE(macro.IsValid()) << c.pattern;
        std::wstring line = c.line;
        EXPECT_EQ(macro.ApplyTo(line), c.changed) << c.pattern << L" on " << c.line;
        EXPECT_EQ(line, c.expected) << c.pattern << L" on " << c.line;
    }
}
