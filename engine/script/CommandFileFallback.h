#pragma once
// What the engine's command manager last replaced with its own command file, for the editor's
// command list, which falls back alike and stays quiet about a file the hosted engine has
// already reported.

#include <string>

namespace kmr {

// The read folder, a line feed and the name of the last command file the engine could not read
// and replaced with its own; empty when none. Any thread.
std::wstring LastCommandFileFallback();

// Why the last command-manager Init could not use a command file (the file named, and its place
// or parse error); empty when it could. The core's start-up failure report carries it.
std::wstring LastCommandFileFailure();

} // namespace kmr
