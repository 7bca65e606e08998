#pragma once

#include <string>

namespace kmr {

// The engine version text ("16.7.1"). Safe on any thread.
const std::string& GetEngineVersion();

} // namespace kmr
