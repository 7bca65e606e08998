#include "foundation/Scrambler.h"

#include <string_view>

namespace kmr {

namespace {
// Saves and published stores written with one key are read back only with the same key.
constexpr std::string_view kScrambleKey = "q7Rk2mZx9PaT4wLc8NbV3eHs6";
static_assert(kScrambleKey.size() == 25);
} // namespace

bool ScrambleData(std::string& bytes, std::int32_t count) {
    const std::int32_t length = static_cast<std::int32_t>(bytes.size());
    const std::int32_t n = count < 0 ? length : (count < length ? count : length);
    const std::int32_t keyLength = static_cast<std::int32_t>(kScrambleKey.size());
    for (std::int32_t i = 0; i < n; ++i) {
        const char k = kScrambleKey[static_cast<std::size_t>(i % keyLength)];
        bytes[static_cast<std::size_t>(i)] ^= k;
        // Byte L - 0 is past the end and never touched.
        if (i >= 1) bytes[static_cast<std::size_t>(length - i)] ^= k;
    }
    return true;
}

} // namespace kmr
