#pragma once
// Turns a fuzz input into wide text for the engine's text functions.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kmr::fuzz {

// Lenient UTF-8: a well-formed sequence gives its code point, any other byte stands for itself,
// so every input reaches the code under test and multi-byte characters are exercised too.
inline std::wstring ToWide(const std::uint8_t* data, std::size_t size) {
    std::wstring text;
    text.reserve(size);
    for (std::size_t i = 0; i < size;) {
        const std::uint8_t b = data[i];
        const std::size_t extra = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : 0;
        if (b < 0x80 || extra == 0 || i + extra >= size) {
            text += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        std::uint32_t cp = b & (0x3F >> extra);
        bool ok = true;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((data[i + k] & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (data[i + k] & 0x3F);
        }
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            text += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        text += static_cast<wchar_t>(cp);
        i += extra + 1;
    }
    return text;
}

} // namespace kmr::fuzz
