// Feeds arbitrary bytes to the glTF binary import, with a reader of external files that serves
// nothing: the records must come out, or the file be refused, without reading out of bounds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>

#include "platform/diag.h"
#include "platform/model.h"

namespace {

// Swallows the import's diagnostic lines: printing them would cost most of each run.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static NullBuffer buffer;
    static std::ostream null(&buffer);
    kmr::platform::Debug debug{&null};
    kmr::platform::Warning warning{&null};
    kmr::platform::Error error{&null};
    const kmr::platform::model::ExternalFileReader nothing = [](std::string_view) { return std::optional<std::string>(); };
    kmr::platform::model::ModelImport imported;
    (void)kmr::platform::model::importGltfBinary(std::span(data, size), "/models/fuzz.glb", nothing, imported);
    return 0;
}
