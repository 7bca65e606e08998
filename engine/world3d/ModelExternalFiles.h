#pragma once
// The files a 3D model names beside itself: a glTF binary may still refer to buffers and images
// by URI. A model is outside input, so its URIs reach nothing but files of the project's
// "Models/" folder, read through the stream loader (published stores and patches included).
// Only relative paths are files here: "data:" URIs are decoded by the importer itself, and
// every other form (absolute, drive, scheme, "..", percent-encoded versions of those) is
// refused.
//
//   ResolveModelFileUri(NFilepath(L"Models/car.glb"), "tex/paint.png", &why)  -> /models/tex/paint.png
//   ResolveModelFileUri(NFilepath(L"Models/car.glb"), "%2e%2e/x.bin", &why)   -> nothing, why says so
//
// Any thread (the stream loader locks inside).

#include <optional>
#include <string>
#include <string_view>

#include "foundation/Filepath.h"

namespace kmr {

// The project path a relative URI of the model at `model_path` names, resolved against the
// model's folder after its percent escapes are decoded; nothing, with the reason in `refusal`,
// when it is not a relative path or would leave "Models/".
std::optional<NFilepath> ResolveModelFileUri(const NFilepath& model_path, std::string_view uri, std::string* refusal);

// The bytes of the file the URI names; nothing, after a warning naming the URI, when it is
// refused or cannot be read.
std::optional<std::string> ReadModelFileUri(const NFilepath& model_path, std::string_view uri);

} // namespace kmr
