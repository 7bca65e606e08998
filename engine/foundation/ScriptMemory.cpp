/*
 * Keeps two process-wide numbers, the budget and the bytes in use, and answers whether a growth
 * fits between them. A check reserves nothing: callers report what they take and give back through
 * AddScriptMemory and ReleaseScriptMemory. Relaxed ordering is enough because neither number
 * publishes other data.
 */
#include "foundation/ScriptMemory.h"

#include <atomic>

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace kmr {

namespace {

std::atomic<std::size_t> g_budget{kDefaultScriptMemoryBudgetMB << 20};
std::atomic<std::size_t> g_inUse{0};

double Mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

} // namespace

void SetScriptMemoryBudget(std::size_t bytes) { g_budget.store(bytes, std::memory_order_relaxed); }
std::size_t ScriptMemoryBudget() { return g_budget.load(std::memory_order_relaxed); }
std::size_t ScriptMemoryInUse() { return g_inUse.load(std::memory_order_relaxed); }

void AddScriptMemory(std::size_t bytes) { g_inUse.fetch_add(bytes, std::memory_order_relaxed); }

void ReleaseScriptMemory(std::size_t bytes) {
    // Never below zero: a value counted before a test reset the count may be released after.
    std::size_t current = g_inUse.load(std::memory_order_relaxed);
    // A failed exchange reloads `current`, so the clamped result is worked out afresh on each try.
    while (!g_inUse.compare_exchange_weak(current, current >= bytes ? current - bytes : 0,
                                          std::memory_order_relaxed)) {
    }
}

bool ScriptMemoryFits(std::size_t more) {
    const std::size_t budget = ScriptMemoryBudget();
    const std::size_t inUse = ScriptMemoryInUse();
    // The first test keeps the subtraction from wrapping when the budget was lowered below what is
    // in use.
    return inUse <= budget && more <= budget - inUse;
}

std::wstring ScriptMemoryRefusal(const std::wstring& what, std::size_t wanted) {
    return fmt::format(L"{} would take {:.1f} MiB; script values hold {:.1f} MiB of their budget of {:.0f} MiB "
                       L"(setting ScriptMemoryBudgetMB of settings.xml)",
                       what, Mib(wanted), Mib(ScriptMemoryInUse()), Mib(ScriptMemoryBudget()));
}

bool ScriptLineFits(std::size_t length) {
    // With 4-byte wchar_t and 512 MiB this is 536870912 / 64 = 8388608 characters.
    const std::size_t limit = ScriptMemoryBudget() / (kLineCopies * sizeof(wchar_t));
    return length <= limit;
}

} // namespace kmr
