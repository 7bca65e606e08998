#pragma once
// The content of one loaded file, shared by everyone who uses it (the stream cache counts its
// holders to tell whether it is in use). Its bytes and, once asked for, their text count toward
// the engine's loaded-memory counter while the stream lives.

#include <memory>
#include <string>

#include "foundation/Filepath.h"

namespace kmr {

class NStream {
public:
    NStream() = default;
    NStream(NFilepath path, std::string bytes);
    ~NStream();

    NStream(const NStream&) = delete;
    NStream& operator=(const NStream&) = delete;

    const NFilepath& GetPath() const { return _path; }
    std::string& GetData() { return _bytes; }
    const std::string& GetData() const { return _bytes; }
    // The bytes decoded as UTF-8, decoded on the first call and kept. The first call must not
    // run on two threads at once.
    std::wstring& GetWideText();

private:
    NFilepath _path;
    std::string _bytes;
    std::shared_ptr<std::wstring> _wideText;
};

} // namespace kmr
