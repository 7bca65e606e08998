#pragma once
// Checks of "settings.xml" that name what is wrong, for start-up and the commands that read the
// screen size (HelperXML.cpp). A bad file or size used to surface as "does not exist" or as a
// failed check deep in the renderer.

#include <string>

namespace NHelperXML {

// The screen size a project may ask for, per side in pixels.
inline constexpr int kMinScreenDimension = 16;
inline constexpr int kMaxScreenDimension = 16384;

// The settings' "Width" and "Height", each a whole number from kMinScreenDimension to
// kMaxScreenDimension. False when either is written otherwise: with `report`, an error names
// the setting, its text and the allowed range. One that is not written at all reads as 0 (no
// size given), as it always has. `problem`, when given, receives that error's text.
bool ReadConfigScreenSize(int& width, int& height, bool report, std::string* problem = nullptr);

// Why "settings.xml" (at the top or under "Config/") is there but cannot be used: "could not
// be parsed: <reason> at line L, column C". Empty when no such file exists or it parses.
std::string ConfigFileParseProblem();

} // namespace NHelperXML
