#pragma once
// Checks of "settings.xml" that name what is wrong, for start-up and the commands that read the
// screen size (HelperXML.cpp). A bad file or size used to surface as "does not exist" or as a
// failed check deep in the renderer.

#include <cstddef>
#include <string>

namespace NHelperXML {

// The largest settings file read: its values are a few hundred bytes, and a file of a hundred
// megabytes took more than a gigabyte to read.
inline constexpr std::size_t kMaxConfigFileBytes = std::size_t{4} << 20;

// The screen size a project may ask for, per side in pixels.
inline constexpr int kMinScreenDimension = 16;
inline constexpr int kMaxScreenDimension = 16384;
// And the most pixels both sides may give together: 8192 x 8192, a screen's buffers already
// take gigabytes there.
inline constexpr long long kMaxScreenPixels = 8192LL * 8192LL;

// The settings' "Width" and "Height", each a whole number from kMinScreenDimension to
// kMaxScreenDimension, together at most kMaxScreenPixels. False when either is written otherwise: with `report`, an error names
// the setting, its text and the allowed range. One that is not written at all reads as 0 (no
// size given), as it always has. `problem`, when given, receives that error's text.
bool ReadConfigScreenSize(int& width, int& height, bool report, std::string* problem = nullptr);

// Why "settings.xml" (at the top or under "Config/") is there but cannot be used: "could not
// be parsed: <reason> at line L, column C". Empty when no such file exists or it parses.
std::string ConfigFileParseProblem();

} // namespace NHelperXML
