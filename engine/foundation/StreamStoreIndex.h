#pragma once
// The store index the stream loader keeps (its private part; only the loader's own files
// include this).

#include <nlohmann/json.hpp>

#include "foundation/StreamLoadMgr.h"

namespace kmr {

struct CStreamLoadMgr::StoreIndex {
    // Project path (UTF-8, no leading "/") -> store file relative to the read directory. Null
    // until an index with entries was loaded.
    nlohmann::json value;
    // Whether the index files were read since the loader started: a broken or empty index is
    // read and reported once, not again for every resource looked up.
    bool read = false;
};

} // namespace kmr
