#pragma once
// A filesystem path from the engine's wide text: the text as UTF-8, the form file names take on
// Linux.

#include <filesystem>
#include <string_view>

#include "foundation/Helper.h"

namespace NHelper {

inline std::filesystem::path ToFsPath(std::wstring_view text) { return std::filesystem::path(WStringToUtf8(text)); }

} // namespace NHelper
