/*
 * Checks a value history that keeps one version per script line on top of a base value. The tests
 * move the current line with SetLine and then touch the history, which looks the line up at each
 * access. A write makes or reuses the version for that line, a read with true first drops versions
 * after the line, and a read with false returns the latest version as it stands. Play mode
 * replaces the line with a single key, one past the play line, and suspends dropping. The last
 * test runs the same rules on a plain map and compares the two after each step.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "scene/LineTrackVar.h"

namespace {

using kmr::LineTrackVar;

// A value that counts how often it is copied, to see when a history makes a version.
struct Counted {
    Counted() = default;
    explicit Counted(int v) : value(v) {}
    // Declaring this constructor leaves the type without a move constructor, so a move counts as a
    // copy too. Assignment is defaulted and is not counted.
    Counted(const Counted& other) : value(other.value) { ++copies; }
    Counted& operator=(const Counted& other) = default;
    int value = 0;
    inline static int copies = 0;
};

class LineTrackVarTest : public scene_test::SceneTest {
protected:
    // A history with versions at lines 3, 7 and 9 holding 30, 70 and 90.
    static LineTrackVar<int> ThreeVersions() {
        // The base of -1 is no multiple of ten, so a read that falls back to it cannot be mistaken
        // for a stored version.
        LineTrackVar<int> history(-1);
        for (int line : {3, 7, 9}) {
            SetLine(line);
            history.getCurValForWrite() = line * 10;
        }
        return history;
    }
};

TEST_F(LineTrackVarTest, NewHistoryReadsItsBase) {
    LineTrackVar<std::wstring> history(L"base");
    SetLine(12);
    EXPECT_EQ(history.getCurVal(true), L"base");
    EXPECT_EQ(history.GetFirstLine(), -1);
    EXPECT_FALSE(history.EraseFutureVersions());
    EXPECT_EQ(LineTrackVar<int>().getCurVal(true), 0);
}

TEST_F(LineTrackVarTest, ReadWithEraseDropsVersionsAfterTheCurrentLine) {
    struct Case {
        int line;
        int expected;
        int versionsLeft;
    };
    const Case cases[] = {{9, 90, 3}, {8, 70, 2}, {7, 70, 2}, {4, 30, 1}, {3, 30, 1}, {2, -1, 0}};
    for (const auto& c : cases) {
        // The read under test erases, so each case needs a full history of its own.
        auto history = ThreeVersions();
        SetLine(c.line);
        EXPECT_EQ(history.getCurVal(true), c.expected) << "line " << c.line;
        EXPECT_EQ(history.size(), static_cast<std::size_t>(c.versionsLeft)) << "line " << c.line;
        EXPECT_FALSE(history.EraseFutureVersions()) << "nothing left to drop at line " << c.line;
    }
}

TEST_F(LineTrackVarTest, EraseFutureVersionsReportsWhetherItDroppedAnything) {
    for (int line : {7, 2}) {
        auto history = ThreeVersions();
        SetLine(line);
        EXPECT_TRUE(history.EraseFutureVersions()) << line;
        EXPECT_FALSE(history.EraseFutureVersions()) << line;
    }
    auto history = ThreeVersions();
    SetLine(2);
    history.EraseFutureVersions();
    EXPECT_EQ(history.GetFirstLine(), -1);
}

TEST_F(LineTrackVarTest, ReadWithoutEraseKeepsAndReturnsLaterVersions) {
    auto history = ThreeVersions();
    SetLine(2);
    EXPECT_EQ(history.getCurVal(false), 90);
    EXPECT_EQ(history.size(), 3u);
}

TEST_F(LineTrackVarTest, FirstWriteOnALineCopiesThePreviousValueOnce) {
    LineTrackVar<Counted> history{Counted(5)};
    SetLine(3);
    history.getCurValForWrite().value = 30;
    SetLine(7);
    Counted::copies = 0;
    Counted& first = history.getCurValForWrite();
    EXPECT_EQ(Counted::copies, 1);
    // The new version starts from the one before it, 30, and not from the base, 5.
    EXPECT_EQ(first.value, 30);
    Counted& second = history.getCurValForWrite();
    // A second write on the same line gets the same object, so a reference from the first write
    // sees it.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(Counted::copies, 1);
    EXPECT_EQ(history.GetFirstLine(), 3);
    EXPECT_EQ(history.GetLastLine(), 7);
    EXPECT_EQ(history.GetBase().value, 5);
}

// A write on a line that later versions still follow (the line was set back and this history
// was not touched since) must land in the version that stays.
TEST_F(LineTrackVarTest, WriteAfterRollbackLandsOnTheVersionThatStays) {
    auto history = ThreeVersions();
    SetLine(7);
    // The version at 9 is still stored here. Were 71 written into it, the next read would drop it
    // and return 70.
    history.getCurValForWrite() = 71;
    EXPECT_EQ(history.getCurVal(true), 71);
    EXPECT_EQ(history.GetLastLine(), 7);

    auto fresh = ThreeVersions();
    SetLine(8);
    fresh.getCurValForWrite() = 81;
    EXPECT_EQ(fresh.getCurVal(true), 81);
    EXPECT_EQ(fresh.GetLastLine(), 8);
    // The version at 9 went and one at 8 came, so the count is three again: 3, 7 and 8.
    EXPECT_EQ(fresh.size(), 3u);
}

TEST_F(LineTrackVarTest, PlayModeWritesOneKeyAndNeverDrops) {
    auto history = ThreeVersions();
    StartPlay(12);
    for (int line : {0, 2, 20, 100}) {
        SetLine(line);
        int& value = history.getCurValForWrite();
        value += 1;
        EXPECT_FALSE(history.EraseFutureVersions()) << line;
        EXPECT_EQ(history.getCurVal(true), value) << line;
    }
    EXPECT_EQ(history.size(), 4u);
    EXPECT_EQ(history.GetLastLine(), 13);
    // The first write copies 90 into the version at 13, and the four rounds add one each.
    EXPECT_EQ(history.getCurVal(true), 94);

    // Leaving play at the play line: the play-time version is after it and goes at next access.
    StopPlay();
    SetLine(12);
    EXPECT_EQ(history.getCurVal(true), 90);
    EXPECT_EQ(history.GetLastLine(), 9);
}

TEST_F(LineTrackVarTest, WithoutAParserTheCurrentLineIsZero) {
    auto history = ThreeVersions();
    SetLine(0);
    EXPECT_EQ(history.getCurVal(true), -1);
    history.getCurValForWrite() = 5;
    EXPECT_EQ(history.GetFirstLine(), 0);
    EXPECT_EQ(history.getCurVal(true), 5);
}

TEST_F(LineTrackVarTest, InstalledReadersTakeOverFromTheRecord) {
    // Static, because the readers are lambdas without captures and can reach only such a variable.
    static int parser_line = 0;
    kmr::SetLineContextSource({[] { return parser_line; }, [] { return false; }, [] { return 0; }});
    SetLine(50);  // ignored while a reader is installed
    LineTrackVar<int> history;
    parser_line = 4;
    history.getCurValForWrite() = 4;
    parser_line = 6;
    history.getCurValForWrite() = 6;
    parser_line = 5;
    EXPECT_EQ(history.getCurVal(true), 4);
    EXPECT_EQ(history.GetLastLine(), 4);
}

TEST_F(LineTrackVarTest, ResetDropsEveryVersionEvenWhenGivenOneOfThem) {
    auto history = ThreeVersions();
    // The argument can refer to a version that Reset drops, so its value has to be taken before
    // the versions are cleared.
    history.Reset(history.getCurVal(false));
    EXPECT_TRUE(history.empty());
    EXPECT_EQ(history.GetBase(), 90);
    history.Reset(history.GetBase());
    EXPECT_EQ(history.getCurVal(true), 90);
}

TEST_F(LineTrackVarTest, CopiesAreIndependentHistories) {
    auto history = ThreeVersions();
    LineTrackVar<int> copy(history);
    SetLine(9);
    copy.getCurValForWrite() = 99;
    EXPECT_EQ(history.getCurVal(true), 90);
    LineTrackVar<int> assigned;
    assigned = history;
    SetLine(3);
    EXPECT_EQ(assigned.getCurVal(true), 30);
    EXPECT_EQ(history.size(), 3u);
    EXPECT_EQ(copy.size(), 3u);
}

// Play mode writing its key while later versions are still stored puts a version between them:
// no version moves, the order by key holds, and leaving play drops it with the later ones.
TEST_F(LineTrackVarTest, AVersionWrittenBeforeTheLatestMovesNoOther) {
    LineTrackVar<int> history(-1);
    std::map<int, const int*> addresses;
    for (int line : {2, 4, 30, 31}) {
        SetLine(line);
        int& version = history.getCurValForWrite();
        version = line;
        addresses[line] = &version;
    }
    StartPlay(10);
    int& played = history.getCurValForWrite();
    played = 11;
    EXPECT_EQ(&history.getCurValForWrite(), &played);
    // The latest version is the one with the highest key, not the one written last, so 31 is read
    // although 11 was just written.
    EXPECT_EQ(history.getCurVal(true), 31);
    std::vector<int> keys;
    for (const auto& [line, value] : history.GetVersions()) {
        keys.push_back(line);
        if (line != 11) {
            EXPECT_EQ(&value, addresses[line]) << line;
        }
    }
    EXPECT_EQ(keys, (std::vector<int>{2, 4, 11, 30, 31}));

    StopPlay();
    SetLine(10);
    EXPECT_EQ(history.getCurVal(true), 4);
    EXPECT_EQ(&history.getCurVal(true), addresses[4]);
    EXPECT_EQ(history.size(), 2u);
    SetLine(12);
    history.getCurValForWrite() = 12;
    EXPECT_EQ(history.GetVersions().at(12), 12);
    EXPECT_EQ(history.GetVersions().at(2), 2);
}

// A seeded run of writes, jumps back and forth, play mode, resets, copies and moves, checked
// after every step against a plain map of versions that follows the documented rules.
TEST_F(LineTrackVarTest, AJumpBackKeepsTheStayingVersionsWhereTheyAre) {
    // From dropping nearly all to dropping a few, across the point where the kept versions are
    // taken out and put back.
    for (int back_to : {0, 1, 5, 8, 9, 12, 29}) {
        LineTrackVar<int> history(-1);
        std::map<int, const int*> addresses;
        for (int line = 1; line <= 30; ++line) {
            SetLine(line);
            int& version = history.getCurValForWrite();
            version = line * 10;
            addresses[line] = &version;
        }
        SetLine(back_to);
        EXPECT_EQ(history.getCurVal(true), back_to == 0 ? -1 : back_to * 10) << back_to;
        ASSERT_EQ(history.size(), static_cast<std::size_t>(back_to)) << back_to;
        for (const auto& [line, value] : history.GetVersions()) {
            // References handed out by earlier writes stay good only if the kept versions do not
            // move.
            EXPECT_EQ(&value, addresses[line]) << back_to << " line " << line;
            EXPECT_EQ(value, line * 10) << back_to << " line " << line;
        }
        EXPECT_EQ(history.GetLastLine(), back_to == 0 ? -1 : back_to) << back_to;
        // A write on the next line shows that the history still grows properly after the drop.
        SetLine(back_to + 1);
        history.getCurValForWrite() = 1;
        EXPECT_EQ(history.GetLastLine(), back_to + 1) << back_to;
    }
}

TEST_F(LineTrackVarTest, EveryOperationAgreesWithAPlainMapOfVersions) {
    // A fixed seed, and a plain remainder instead of a library distribution, make a failing step
    // come back on each run.
    std::mt19937 random(29);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    LineTrackVar<int> history(-1);
    std::map<int, int> model;
    int base = -1;
    bool play = false;
    int line = 0;
    auto erase = [&] {
        // upper_bound leaves a version at the current line itself in place and drops those past
        // it.
        if (!play) model.erase(model.upper_bound(line), model.end());
    };
    for (int step = 0; step < 2000; ++step) {
        switch (pick(9)) {
        case 0:
        case 1:
            line = pick(40);
            SetLine(line);
            break;
        case 2:
        case 3: {
            const int value = step;
            history.getCurValForWrite() = value;
            erase();
            const int key = play ? 21 : line;
            if (!model.count(key)) model[key] = model.empty() ? base : model.rbegin()->second;
            model[key] = value;
            break;
        }
        case 4: {
            const int read = history.getCurVal(true);
            erase();
            EXPECT_EQ(read, model.empty() ? base : model.rbegin()->second) << step;
            break;
        }
        case 5:
            if (pick(4) == 0) {
                play = !play;
                if (play) StartPlay(20);
                else StopPlay();
                // The line is set again after the switch so that the history and the model go on
                // from the same one.
                SetLine(line);
            }
            break;
        case 6:
            if (pick(8) == 0) {
                base = step;
                history.Reset(base);
                model.clear();
            }
            break;
        case 7: {
            LineTrackVar<int> copy(history);
            // The history is overwritten before the copy is moved back, so a base or version lost
            // on the way shows in the checks below.
            history = LineTrackVar<int>(0);
            history = std::move(copy);
            break;
        }
        case 8: {
            LineTrackVar<int> moved(std::move(history));
            // Assigns to an object that was just moved from, which has to take on the full state
            // again.
            history = moved;
            break;
        }
        }
        ASSERT_EQ(history.size(), model.size()) << step;
        EXPECT_EQ(history.GetLastLine(), model.empty() ? -1 : model.rbegin()->first) << step;
        // Reads without erasing, so the check does not itself drop versions that the model still
        // holds after a jump back.
        EXPECT_EQ(history.getCurVal(false), model.empty() ? base : model.rbegin()->second) << step;
    }
}

} // namespace
