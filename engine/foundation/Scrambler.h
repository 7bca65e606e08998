#pragma once
// The engine's symmetric byte scrambler for saves and published data. It hides text from a
// casual look; it does not protect anything. Scrambling twice with the same count restores
// the bytes.
//
//   ScrambleData(bytes, -1);    // the whole buffer (saves, store indexes)
//   ScrambleData(bytes, 100);   // published resources: the first 100 and the last 99 bytes

#include <cstdint>
#include <string>

namespace kmr {

// XORs bytes [0, n) with the key and bytes (L - n, L) with the key counted from the end, where
// L is the length and n the count (the whole buffer when negative, at most L). Any thread.
bool ScrambleData(std::string& bytes, std::int32_t count);

} // namespace kmr
