/*
 * Checks the scrambler through its effect on known buffers. Zero-filled buffers show the applied
 * mask directly, since XOR with zero gives the key bytes, and patterned buffers show that a second
 * pass restores the data. Together they fix which bytes the passes from the front and from the
 * back touch.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "foundation/Scrambler.h"

namespace kmr {
namespace {

// The values start 11, 48, 85 and repeat only after 256 bytes.
std::string Pattern(std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return bytes;
}

// The key as the scrambler applies it: XOR into zero bytes that only the leading pass touches.
std::string Key() {
    // The buffer is far longer than twice the count, so the pass from the back cannot reach the
    // first 25 bytes.
    std::string zeros(1000, '\0');
    ScrambleData(zeros, 25);
    return zeros.substr(0, 25);
}

TEST(ScramblerTest, ScramblingTwiceRestoresEveryLengthAndCount) {
    for (std::size_t length = 0; length <= 260; ++length) {
        for (int count : {-1, 0, 1, 24, 25, 26, 100, static_cast<int>(length), static_cast<int>(length) + 7}) {
            const std::string original = Pattern(length);
            std::string bytes = original;
            EXPECT_TRUE(ScrambleData(bytes, count));
            // An empty buffer or a count of 0 changes nothing, so only the other cases must
            // differ.
            if (length > 0 && count != 0) {
                EXPECT_NE(bytes, original) << length << " " << count;
            }
            ScrambleData(bytes, count);
            ASSERT_EQ(bytes, original) << "length " << length << " count " << count;
        }
    }
}

TEST(ScramblerTest, NothingToScrambleLeavesTheBufferAlone) {
    std::string empty;
    ScrambleData(empty, -1);
    EXPECT_EQ(empty, "");
    std::string bytes = Pattern(50);
    ScrambleData(bytes, 0);
    EXPECT_EQ(bytes, Pattern(50));
}

TEST(ScramblerTest, KeyIsTwentyFiveLettersAndDigits) {
    const std::string key = Key();
    ASSERT_EQ(key.size(), 25u);
    for (char c : key) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << static_cast<int>(c);

    // The pass from the back never reaches byte 0, so a single byte shows key[0] alone.
    std::string one(1, '\0');
    ScrambleData(one, -1);
    EXPECT_EQ(one[0], key[0]);
}

TEST(ScramblerTest, WholeBufferXorsFromBothEnds) {
    const std::string key = Key();
    const std::size_t length = 60;
    std::string zeros(length, '\0');
    ScrambleData(zeros, -1);
    for (std::size_t p = 0; p < length; ++p) {
        char expected = key[p % 25];
        // At length 60, byte 59 gets key[9] and key[1], while byte 30 gets key[5] twice and
        // returns to zero.
        if (p >= 1) expected ^= key[(length - p) % 25];
        EXPECT_EQ(zeros[p], expected) << p;
    }
    // Both masks of the middle byte of an even length use the same key character.
    EXPECT_EQ(zeros[length / 2], '\0');
}

TEST(ScramblerTest, PublishedFormTouchesTheFirst100AndLast99Bytes) {
    const std::string key = Key();
    std::string zeros(150, '\0');
    ScrambleData(zeros, 100);
    for (std::size_t p = 0; p < 150; ++p) {
        char expected = 0;
        if (p < 100) expected ^= key[p % 25];
        // The back pass covers bytes 51 to 149, which is 99 bytes, so 51 to 99 get both masks.
        if (p > 50) expected ^= key[(150 - p) % 25];
        EXPECT_EQ(zeros[p], expected) << p;
    }

    // A large file: everything between the two scrambled ends stays as it was.
    const std::string original = Pattern(100000);
    std::string bytes = original;
    ScrambleData(bytes, 100);
    EXPECT_NE(bytes.substr(0, 100), original.substr(0, 100));
    EXPECT_EQ(bytes.substr(100, 100000 - 199), original.substr(100, 100000 - 199));
    EXPECT_NE(bytes.substr(100000 - 99), original.substr(100000 - 99));
}

} // namespace
} // namespace kmr
