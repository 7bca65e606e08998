/*
 * Checks the text that the diagnostic streams write and where it goes. Constructing a stream with
 * an output redirects its kind for as long as that object lives, while a stream without one writes
 * a line to the current output.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "platform/diag.h"
#include "platform/os.h"

using namespace kmr::platform;

TEST(DiagTest, ValuesAreSeparatedBySpaceAndEndWithNewline) {
    std::ostringstream out;
    Debug redirect{&out};
    Debug{} << "FAILED" << 12 << L"wide" << 1.5 << true;
    EXPECT_EQ(out.str(), "FAILED 12 wide 1.5 true\n");
}

TEST(DiagTest, LeadingSpaceLabelsGiveTwoSpaces) {
    std::ostringstream out;
    Error redirect{&out};
    Error{} << "!_instance" << " file:" << "a.h" << " line:" << 7;
    EXPECT_EQ(out.str(), "!_instance  file: a.h  line: 7\n");
}

TEST(DiagTest, RedirectIsPerKindScopedAndNested) {
    std::ostringstream outer, inner, warnings;
    {
        Debug first{&outer};
        Warning w{&warnings};
        Debug{} << "one";
        {
            Debug second{&inner};
            Debug{} << "two";
        }
        Debug{} << "three";
        Warning{} << "careful";
    }
    // There is no blank line at the end: a redirect that goes out of scope adds nothing of its
    // own.
    EXPECT_EQ(outer.str(), "one\nthree\n");
    EXPECT_EQ(inner.str(), "two\n");
    EXPECT_EQ(warnings.str(), "careful\n");
    EXPECT_EQ(&DiagStream::currentOutput(DiagKind::Debug), &std::cerr);
}

TEST(DiagTest, RedirectDoesNotReachOtherThreads) {
    std::ostringstream captured;
    Debug redirect{&captured};
    std::ostream* seenOnOtherThread = nullptr;
    // Joining first makes the pointer ready to read below.
    std::thread([&] { seenOnOtherThread = &DiagStream::currentOutput(DiagKind::Debug); }).join();
    EXPECT_EQ(seenOnOtherThread, &std::cerr);
    EXPECT_EQ(&DiagStream::currentOutput(DiagKind::Debug), &captured);
}

TEST(DiagTest, WideTextIsWrittenAsUtf8) {
    std::ostringstream out;
    Debug redirect{&out};
    Debug{} << L"\u3042\U0001F600";
    // One character of three bytes and one of four, the latter from beyond the 16-bit range.
    EXPECT_EQ(out.str(), "\xE3\x81\x82\xF0\x9F\x98\x80\n");
}
