#pragma once
// The memory budget of script values: strings, lists, hash maps, variables, macro results and a
// line after its values are pasted in. A script could otherwise grow one value until the process
// died ("var s += s" forty times, a list pushed into itself, a megabyte string set into a hundred
// thousand variables). The values that passed a growth point are counted while they live; a
// growth that would take the count past the budget is refused with an error, and the game goes
// on. Set from the setting "ScriptMemoryBudgetMB" of settings.xml at the settings load.
//
// The count is kept by the values themselves (Calc::Token); any thread may release a value, so
// it is atomic.

#include <cstddef>
#include <string>

namespace kmr {

inline constexpr std::size_t kDefaultScriptMemoryBudgetMB = 512;
inline constexpr std::size_t kMinScriptMemoryBudgetMB = 16;
inline constexpr std::size_t kMaxScriptMemoryBudgetMB = std::size_t{64} << 10;

void SetScriptMemoryBudget(std::size_t bytes);
std::size_t ScriptMemoryBudget();
// Bytes the counted values hold now.
std::size_t ScriptMemoryInUse();
void AddScriptMemory(std::size_t bytes);
void ReleaseScriptMemory(std::size_t bytes);

// Whether `more` bytes fit beside what the counted values hold.
bool ScriptMemoryFits(std::size_t more);
// The refusal for a value of `wanted` bytes, naming the setting: "<what> would take … MiB; …".
std::wstring ScriptMemoryRefusal(const std::wstring& what, std::size_t wanted);

// A script line handed to the line handling is copied a handful of times (pieces, tokens, the
// line a command sees); its text must fit that many times over.
inline constexpr std::size_t kLineCopies = 16;
// Whether a line of `length` characters fits the budget as it is handled.
bool ScriptLineFits(std::size_t length);

} // namespace kmr
