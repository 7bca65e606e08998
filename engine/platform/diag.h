#pragma once
// Diagnostic output streams: Debug, Warning and Error.
//
// A message is built with operator<< and written when the object is destroyed:
// values are separated by one space and the message ends with a newline.
//
//   kmr::platform::Debug{} << "loaded" << count << "files";   // "loaded 3 files\n"
//
// Each kind writes to stderr unless the current thread redirected it. Constructing
// a stream object with a target stream redirects that kind for the current thread
// until the object is destroyed (redirections nest), so a long-lived object works
// as a scoped capture:
//
//   std::ostringstream captured;
//   kmr::platform::Error redirect{&captured};   // this thread's errors now go to `captured`

#include <iosfwd>
#include <string>
#include <string_view>

namespace kmr::platform {

enum class DiagKind { Debug = 0, Warning = 1, Error = 2 };

class DiagStream {
public:
    DiagStream(const DiagStream&) = delete;
    DiagStream& operator=(const DiagStream&) = delete;

    DiagStream& operator<<(std::string_view value);
    DiagStream& operator<<(const char* value) { return *this << std::string_view(value ? value : ""); }
    DiagStream& operator<<(const std::string& value) { return *this << std::string_view(value); }
    DiagStream& operator<<(std::wstring_view value);
    DiagStream& operator<<(const wchar_t* value) { return *this << std::wstring_view(value ? value : L""); }
    DiagStream& operator<<(const std::wstring& value) { return *this << std::wstring_view(value); }
    DiagStream& operator<<(bool value);
    DiagStream& operator<<(char value);
    DiagStream& operator<<(int value);
    DiagStream& operator<<(long value);
    DiagStream& operator<<(long long value);
    DiagStream& operator<<(unsigned value);
    DiagStream& operator<<(unsigned long value);
    DiagStream& operator<<(unsigned long long value);
    DiagStream& operator<<(double value);
    DiagStream& operator<<(const void* value);

    // The stream this kind currently writes to on the calling thread.
    static std::ostream& currentOutput(DiagKind kind);

protected:
    explicit DiagStream(DiagKind kind);
    DiagStream(DiagKind kind, std::ostream* redirectTo);
    ~DiagStream();

private:
    void separate();

    DiagKind _kind;
    std::ostream* _out;
    std::ostream* _previous = nullptr;
    bool _redirects = false;
    bool _written = false;
};

class Debug : public DiagStream {
public:
    Debug() : DiagStream(DiagKind::Debug) {}
    explicit Debug(std::ostream* redirectTo) : DiagStream(DiagKind::Debug, redirectTo) {}
};

class Warning : public DiagStream {
public:
    Warning() : DiagStream(DiagKind::Warning) {}
    explicit Warning(std::ostream* redirectTo) : DiagStream(DiagKind::Warning, redirectTo) {}
};

class Error : public DiagStream {
public:
    Error() : DiagStream(DiagKind::Error) {}
    explicit Error(std::ostream* redirectTo) : DiagStream(DiagKind::Error, redirectTo) {}
};

} // namespace kmr::platform
