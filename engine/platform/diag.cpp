/*
 * Writes diagnostic values straight to a std::ostream looked up per thread and per kind, with no
 * buffering of its own. The constructor fixes the target, every value passes through separate()
 * before it is written, and the destructor ends and flushes the line. A redirecting object also
 * swaps the thread's slot and puts the old value back when destroyed, so such objects of one kind
 * must end in reverse order, on the thread that made them.
 */
#include "platform/diag.h"

#include <iostream>
#include <ostream>

namespace kmr::platform {
namespace {

thread_local std::ostream* tCurrent[3] = {nullptr, nullptr, nullptr};

std::ostream*& slot(DiagKind kind) { return tCurrent[static_cast<int>(kind)]; }

// Narrow output is UTF-8; the platform layer cannot use the foundation's converters.
void appendUtf8(std::string& out, char32_t cp) {
    // Surrogates and values above U+10FFFF have no valid UTF-8 form, so U+FFFD replaces them.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // For example, U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::ostream& DiagStream::currentOutput(DiagKind kind) {
    std::ostream* out = slot(kind);
#if defined(__EMSCRIPTEN__)
    // The page puts standard error on its console's error channel: information goes to the
    // output, which the page logs as such.
    if (!out && kind == DiagKind::Debug) return std::cout;
#endif
    return out ? *out : std::cerr;
}

DiagStream::DiagStream(DiagKind kind) : _kind(kind), _out(&currentOutput(kind)) {}

DiagStream::DiagStream(DiagKind kind, std::ostream* redirectTo)
    : _kind(kind), _out(redirectTo ? redirectTo : &currentOutput(kind)) {
    if (redirectTo) {
        // May be null, meaning no redirection; restoring null brings back the default output.
        _previous = slot(kind);
        slot(kind) = redirectTo;
        _redirects = true;
    }
}

DiagStream::~DiagStream() {
    // An object that received no value, such as a pure redirect, adds no stray newline to its
    // target.
    if (_written) {
        *_out << '\n';
        _out->flush();
    }
    if (_redirects) slot(_kind) = _previous;
}

void DiagStream::separate() {
    // An empty string still sets the flag, so it yields a blank line.
    if (_written) *_out << ' ';
    _written = true;
}

DiagStream& DiagStream::operator<<(std::string_view value) {
    separate();
    *_out << value;
    return *this;
}

DiagStream& DiagStream::operator<<(std::wstring_view value) {
    std::string utf8;
    utf8.reserve(value.size());
    for (wchar_t c : value) appendUtf8(utf8, static_cast<char32_t>(c));
    return *this << std::string_view(utf8);
}

DiagStream& DiagStream::operator<<(bool value) { return *this << std::string_view(value ? "true" : "false"); }
DiagStream& DiagStream::operator<<(char value) { return *this << std::string_view(&value, 1); }

#define KMR_DIAG_NUMBER(Type)                            \
    DiagStream& DiagStream::operator<<(Type value) {     \
        separate();                                      \
        *_out << value;                                  \
        return *this;                                    \
    }
KMR_DIAG_NUMBER(int)
KMR_DIAG_NUMBER(long)
KMR_DIAG_NUMBER(long long)
KMR_DIAG_NUMBER(unsigned)
KMR_DIAG_NUMBER(unsigned long)
KMR_DIAG_NUMBER(unsigned long long)
KMR_DIAG_NUMBER(double)
KMR_DIAG_NUMBER(const void*)
#undef KMR_DIAG_NUMBER

} // namespace kmr::platform
