// Feeds arbitrary bytes as a text table (a CSV file whose first row names the columns) to the
// table reader: every column the header names is looked up, and every cell of the first rows
// read and converted to wide text as a script gets it. A cell never holds more bytes than the file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <optional>

#include "foundation/Helper.h"
#include "platform/os.h"
#include "vars/CSVMgr.h"

namespace {

// Enough to reach every reader state; the rest of a long table only repeats them.
constexpr std::size_t kMaxColumnsLookedUp = 16;
constexpr std::size_t kMaxRowsRead = 64;

// The header's cells, cut as the reader cuts them (for the names looked up).
std::vector<std::string> HeaderNames(std::string_view bytes) {
    std::vector<std::string> names;
    const std::string_view header = bytes.substr(0, bytes.find('\n'));
    std::size_t start = 0;
    while (names.size() < kMaxColumnsLookedUp) {
        const std::size_t comma = header.find(',', start);
        names.emplace_back(header.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    names.emplace_back("eng");
    names.emplace_back("");
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        kmr::platform::os::setDebugOutputSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const kmr::CSVDocument table(bytes);
    const std::size_t rows = table.GetRowCount();
    for (const std::string& name : HeaderNames(bytes)) {
        const int column = table.GetColumnIdx(name);
        if (column < -1) __builtin_trap();
        if (column < 0) continue;
        for (std::size_t row = 0; row < rows && row < kMaxRowsRead; ++row) {
            const std::optional<std::string> cell = table.GetCell(static_cast<std::size_t>(column), row);
            if (!cell) continue;
            if (cell->size() > size) __builtin_trap();
            // As a script gets it: wide text (a bad byte gives the conversion's failure text).
            (void)NHelper::Utf8ToWString(*cell, L"scripts/fuzz.csv");
        }
    }
    // Past the end: nothing, never a read out of bounds.
    (void)table.GetCell(0, rows);
    (void)table.GetCell(1u << 20, 0);
    return 0;
}
