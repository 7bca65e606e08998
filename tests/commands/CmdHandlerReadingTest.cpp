// The reading-mode commands: the switches and rule sets that make the main parser skip, read
// automatically or read normally, the skip method kept in the settings, and the line-tracked
// automatic-wait settings of dialogue lines.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <pugixml.hpp>

#include "CommandTestSupport.h"

using namespace kmr;

namespace {

using R = CommandResult;

// Runs command lines through the inherited test support and checks what each leaves behind: the
// script-side switches, the reading method in force, the settings file and the log. Most tests
// first put the main parser in play mode on a line already read, then switch a mode on, and may
// move the parser to another line so that it decides again between skipping, automatic and normal
// reading. The switches say what was asked for and the method says what applies on the current
// line, so the two can differ and are checked separately. Method 0 is normal reading, 1 automatic
// and 2 skipping.
class ReadingTest : public test::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // The switches as the start-up settings step makes them.
        ScriptVars::UserVars& table = Sys().script.Variables.getCurValInPlace(true).Write();
        // The rule set is a number while the three switches are booleans; the kind matters, since
        // On() looks for the text "true".
        table[L"vn_sysTextReadVersion"] = VNVar(0.0f, VNVarRange::SYSTEM);
        table[L"vn_sysTextAutoOn"] = VNVar(false, VNVarRange::SYSTEM);
        table[L"vn_sysTextSkipOn"] = VNVar(false, VNVarRange::SYSTEM);
        table[L"vn_sysTextNormalForce"] = VNVar(false, VNVarRange::SYSTEM);
    }

    // Play mode, with lines 1 to 9 of the main script read before and the parser on `line`.
    void PlayOnLine(int line) {
        test::SetPlayMode(true);
        Main().info.readlineTracker = {{1, 10}};
        Main().info.readlineno = line;
    }
    // Runs the read check by hand after changing the line, since assigning the number alone would
    // leave the method of the previous line in force.
    static void MoveTo(int line) {
        Main().info.readlineno = line;
        Main().CheckReadSkip();
    }
    // Compares text, so a switch that a script turned into the number 5 counts as off.
    static bool On(const wchar_t* name) { return Value(name) == L"true"; }
    static int Method() { return Sys().reading.textReadMethod; }

    // Reads the file back from disk, so it proves that a value was saved and not merely set in
    // memory. If the file cannot be loaded, the expectation fails and the result is an empty
    // string.
    std::string GameSetting(const char* name) {
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_file((log.Root() / "write" / "settings.xml").c_str()));
        return doc.child("Quintaro").child("GameSettings").attribute(name).value();
    }
};

TEST_F(ReadingTest, ReadingSwitchesWorkOnlyInPlayModeAndTheLineSettingsEverywhere) {
    const wchar_t* const playOnly[] = {L"textReadVersion 1",        L"textReadSkip true", L"textReadAuto true",
                                       L"textReadNormal",           L"textSkipMode 0",
                                       L"textReadNormalForce true"};
    for (const wchar_t* line : playOnly) {
        log.Clear();
        EXPECT_EQ(Run(line), R::play_mode_only) << line;
        const std::wstring name(GetFirstWord(line));
        EXPECT_TRUE(log.Contains(L"Command: " + name + L" only works in play mode.")) << line;
    }
    // Six refusals later the state is still the starting one: normal reading, skip method 1 and
    // the switches off.
    EXPECT_EQ(Method(), 0);
    EXPECT_EQ(Sys().reading.textSkipMethod, 1);
    for (const wchar_t* name : {L"vn_sysTextSkipOn", L"vn_sysTextAutoOn", L"vn_sysTextNormalForce"}) {
        EXPECT_FALSE(On(name)) << name;
    }
    EXPECT_EQ(Value(L"vn_sysTextReadVersion"), L"0");

    EXPECT_EQ(Run(L"textAutoWait 1"), R::success);
    EXPECT_EQ(Sys().reading.textAutoWait.getCurVal(true), TextAutoWaitMethod::selected_lines);
}

TEST_F(ReadingTest, MalformedArgumentsAreRefusedAndChangeNothing) {
    PlayOnLine(3);
    // Numbers outside the accepted rule sets, words where a number belongs, and booleans in any
    // form but lower-case "true" or "false": "TRUE", "False", "1" and "yes" are all refused.
    const wchar_t* const lines[] = {
        L"textReadVersion 2",         L"textReadVersion -1",         L"textReadVersion one",
        L"textReadSkip yes",          L"textReadSkip TRUE",          L"textReadAuto 1",
        L"textReadNormalForce on",    L"textSkipMode fast",          L"textAutoWait always",
        L"textAutoNewline 1",         L"textOverflowAutoWait False", L"restoreReadOnContinue no",
    };
    for (const wchar_t* line : lines) EXPECT_EQ(Run(line), R::invalid_tokens) << line;
    EXPECT_EQ(Method(), 0);
    EXPECT_EQ(Value(L"vn_sysTextReadVersion"), L"0");
    EXPECT_FALSE(On(L"vn_sysTextSkipOn"));
    EXPECT_FALSE(On(L"vn_sysTextNormalForce"));
    EXPECT_EQ(Sys().reading.textSkipMethod, 1);
    EXPECT_EQ(Sys().reading.textAutoWait.getCurVal(true), TextAutoWaitMethod::never);
    // This setting starts as true, so a refused "no" that had been taken as false would show here.
    EXPECT_TRUE(Sys().reading.restoreReadOnContinue.getCurVal(true));
}

TEST_F(ReadingTest, LineSettingsAreWrittenAtTheCurrentLine) {
    SetLine(3);
    // The number is cut to one byte: 257 - 256 = 1, which gives the same method as "textAutoWait
    // 1".
    EXPECT_EQ(Run(L"textAutoWait 257"), R::success);
    EXPECT_EQ(Sys().reading.textAutoWait.getCurVal(true), TextAutoWaitMethod::selected_lines);
    // A second write at the same line replaces the first.
    EXPECT_EQ(Run(L"textAutoWait 2.9"), R::success);
    EXPECT_EQ(Sys().reading.textAutoWait.getCurVal(true), TextAutoWaitMethod::every_two_lines);

    struct Case {
        const wchar_t* line;
        LineTrackVar<bool> ReadingVars::*member;
        bool expected;
    };
    // Each expected value is the opposite of the setting's starting value. The rollback check
    // below relies on this when it expects !c.expected, so a new case must keep to it.
    const Case cases[] = {
        {L"textAutoNewline true", &ReadingVars::textAutoNewline, true},
        {L"textOverflowAutoWait false", &ReadingVars::textOverflowAutoWait, false},
        {L"restoreReadOnContinue false", &ReadingVars::restoreReadOnContinue, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.line), R::success) << c.line;
        EXPECT_EQ((Sys().reading.*c.member).getCurVal(true), c.expected) << c.line;
    }

    // Going back before the line undoes them all.
    SetLine(2);
    EXPECT_EQ(Sys().reading.textAutoWait.getCurVal(true), TextAutoWaitMethod::never);
    for (const Case& c : cases) EXPECT_EQ((Sys().reading.*c.member).getCurVal(true), !c.expected) << c.line;
}

TEST_F(ReadingTest, RuleSetZeroKeepsSkippingAndAutomaticReadingApart) {
    PlayOnLine(3);
    EXPECT_EQ(Run(L"textReadSkip true"), R::success);
    EXPECT_EQ(Method(), 2);
    EXPECT_TRUE(On(L"vn_sysTextSkipOn"));

    EXPECT_EQ(Run(L"textReadAuto true"), R::success);
    EXPECT_EQ(Method(), 1);
    EXPECT_TRUE(On(L"vn_sysTextAutoOn"));
    EXPECT_FALSE(On(L"vn_sysTextSkipOn"));

    EXPECT_EQ(Run(L"textReadSkip true"), R::success);
    EXPECT_EQ(Method(), 2);
    EXPECT_FALSE(On(L"vn_sysTextAutoOn"));

    EXPECT_EQ(Run(L"textReadSkip false"), R::success);
    EXPECT_EQ(Method(), 0);
    EXPECT_FALSE(On(L"vn_sysTextSkipOn"));
}

TEST_F(ReadingTest, RuleSetOneSkipsReadLinesAndReadsUnreadOnesAutomatically) {
    PlayOnLine(3);
    EXPECT_EQ(Run(L"textReadVersion 1"), R::success);
    EXPECT_EQ(Value(L"vn_sysTextReadVersion"), L"1");
    EXPECT_EQ(Run(L"textReadAuto true"), R::success);
    EXPECT_EQ(Run(L"textReadSkip true"), R::success);
    EXPECT_TRUE(On(L"vn_sysTextAutoOn"));
    EXPECT_TRUE(On(L"vn_sysTextSkipOn"));
    // Both switches are on, and on a read line skipping wins over automatic reading.
    EXPECT_EQ(Method(), 2);

    // An unread line is read automatically and the skip switch stays on ...
    MoveTo(20);
    EXPECT_EQ(Method(), 1);
    EXPECT_TRUE(On(L"vn_sysTextSkipOn"));
    // ... so skipping resumes at the next read line.
    MoveTo(5);
    EXPECT_EQ(Method(), 2);

    // Back to rule set 0: switching automatic reading on switches skipping off.
    EXPECT_EQ(Run(L"textReadVersion 0"), R::success);
    // Automatic reading is already on here; giving the command again still clears the skip switch
    // under rule set 0.
    EXPECT_EQ(Run(L"textReadAuto true"), R::success);
    EXPECT_FALSE(On(L"vn_sysTextSkipOn"));
    EXPECT_EQ(Method(), 1);
}

TEST_F(ReadingTest, SwitchesAreAddedWhenMissingAndKeepAValueOfAnotherKind) {
    PlayOnLine(3);
    ScriptVars::UserVars& table = Sys().script.Variables.getCurValForWrite().Write();
    // Sets up both cases at once: one switch is gone, another holds a number instead of a boolean.
    table.erase(L"vn_sysTextNormalForce");
    table[L"vn_sysTextAutoOn"] = VNVar(5.0f, VNVarRange::SYSTEM);

    EXPECT_EQ(Run(L"textReadNormalForce true"), R::success);
    EXPECT_TRUE(On(L"vn_sysTextNormalForce"));

    // A script replaced the switch by a number: the commands leave it and report the failed write.
    for (const wchar_t* line : {L"textReadAuto true", L"textReadNormal"}) {
        log.Clear();
        // The command still returns success, so the log is where the failed write shows.
        EXPECT_EQ(Run(line), R::success) << line;
        EXPECT_EQ(Value(L"vn_sysTextAutoOn"), L"5") << line;
        EXPECT_TRUE(log.Contains(L"SetFromBool")) << line << log.Text();
    }
}

TEST_F(ReadingTest, TheSkipMethodDecidesWhatSkippingDoesAtTheFirstUnreadLine) {
    struct Case {
        const wchar_t* mode;
        int method;
        bool skipStaysOn;
        bool logged;
    };
    const Case cases[] = {
        {L"textSkipMode 1", 0, false, true},
        {L"textSkipMode 0", 2, true, false},
        {L"textSkipMode 3", 0, false, false},
    };
    for (const Case& c : cases) {
        PlayOnLine(3);
        ASSERT_EQ(Run(c.mode), R::success) << c.mode;
        ASSERT_EQ(Run(L"textReadSkip true"), R::success);
        ASSERT_EQ(Method(), 2);
        log.Clear();
        MoveTo(10);
        EXPECT_EQ(Method(), c.method) << c.mode;
        EXPECT_EQ(On(L"vn_sysTextSkipOn"), c.skipStaysOn) << c.mode;
        EXPECT_EQ(log.Contains(L"...skip fin. out of range (skipmode:1, s:/scripts/main.txt, l:10) (skiprange:1~10)"),
                  c.logged)
            << c.mode << log.Text();
        Run(L"textReadSkip false");
    }
}

TEST_F(ReadingTest, TheSkipMethodIsKeptInTheSettingsAndHoldsWhenTheyCannotBeSaved) {
    PlayOnLine(3);
    EXPECT_EQ(Run(L"textSkipMode 0"), R::success);
    EXPECT_EQ(Sys().reading.textSkipMethod, 0);
    EXPECT_EQ(GameSetting("vn_sysTextSkipMethod"), "0");
    // The method is also readable as a script variable, so one command updates three places: the
    // reading state, the file and the variable.
    EXPECT_EQ(Value(L"vn_sysTextSkipMethod"), L"0");
    // One byte, signed in the file.
    EXPECT_EQ(Run(L"textSkipMode 255"), R::success);
    // As a signed byte, 255 becomes 255 - 256 = -1.
    EXPECT_EQ(GameSetting("vn_sysTextSkipMethod"), "-1");

    // A folder where the file should go: the save fails.
    const auto blocked = log.Root() / "write" / "settings.xml";
    std::filesystem::remove(blocked);
    std::filesystem::create_directories(blocked);
    // With a file inside, the folder is not empty, so a plain remove or rename cannot put a
    // settings file in its place.
    std::ofstream(blocked / "keep") << "x";
    log.Clear();
    EXPECT_EQ(Run(L"textSkipMode 1"), R::failed);
    EXPECT_TRUE(log.Contains(L"settings.xml could not be saved")) << log.Text();
    // The new method applies to the running game although the command reports failure; the value
    // before it came from 255, so the 1 is new.
    EXPECT_EQ(Sys().reading.textSkipMethod, 1);
}

TEST_F(ReadingTest, NormalForceReadsEveryLineNormallyUntilSwitchedOff) {
    PlayOnLine(3);
    ASSERT_EQ(Run(L"textReadSkip true"), R::success);
    EXPECT_EQ(Run(L"textReadNormalForce true"), R::success);
    EXPECT_EQ(Method(), 0);
    // Forcing normal reading overrides the skip switch without clearing it, which is why switching
    // the force off below brings back method 2 with no new textReadSkip.
    EXPECT_TRUE(On(L"vn_sysTextSkipOn"));
    MoveTo(4);
    EXPECT_EQ(Method(), 0);

    EXPECT_EQ(Run(L"textReadNormalForce false"), R::success);
    EXPECT_EQ(Method(), 2);
    MoveTo(5);
    EXPECT_EQ(Method(), 2);
}

TEST_F(ReadingTest, RestoreReadOnContinueEndsSkippingAndAutomaticReadingAtTheNextContinue) {
    struct Case {
        const wchar_t* restore;
        const wchar_t* mode;
        // Serves two checks: the method expected after the continue, and, when it is not 0, that
        // one of the two switches must still be on.
        int methodAfter;
    };
    const Case cases[] = {
        {L"restoreReadOnContinue true", L"textReadAuto true", 0},
        {L"restoreReadOnContinue true", L"textReadSkip true", 0},
        {L"restoreReadOnContinue false", L"textReadAuto true", 1},
        {L"restoreReadOnContinue false", L"textReadSkip true", 2},
    };
    for (const Case& c : cases) {
        PlayOnLine(3);
        ASSERT_EQ(Run(c.restore), R::success);
        ASSERT_EQ(Run(c.mode), R::success);
        // The parser is put in its finished state first, so that PARSE_CONT below shows that
        // continueRead moved it on.
        Main().setParserState(ParserState::PARSE_FIN);
        EXPECT_EQ(Run(L"continueRead", R::success, Main().info.unique_id), R::success);
        EXPECT_EQ(Method(), c.methodAfter) << c.restore << " / " << c.mode;
        EXPECT_EQ(On(L"vn_sysTextAutoOn") || On(L"vn_sysTextSkipOn"), c.methodAfter != 0) << c.restore;
        EXPECT_EQ(Main().getParserState(), ParserState::PARSE_CONT);
        // The cases with restore set to false leave a mode running, so it is ended here to give
        // the next case a normal start.
        Run(L"textReadNormal");
    }
}

} // namespace
