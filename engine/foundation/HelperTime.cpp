// The NHelper functions for time and random numbers.

#include "foundation/Helper.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <random>

#include <date/tz.h>

#include "foundation/LocalTimePrepare.h"
#include "foundation/Log.h"

namespace NHelper {

// Errors go through narrow format strings so that they still reach the console while no log
// manager exists (tools, tests, early start-up).

void CalcTimePassed(std::chrono::steady_clock::time_point start, const std::wstring& label) {
    CalcTimePassed(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start),
                   label);
}

void CalcTimePassed(std::chrono::nanoseconds elapsed, const std::wstring& label) {
    const auto nanoseconds = elapsed.count();
    const auto milliseconds = static_cast<float>(nanoseconds / 1'000'000);
    KMR_LOG_INFO("CalcTimePassed: {} ms ({})", milliseconds, WStringToUtf8(label));
}

namespace {

// The C library's local time, for when the time-zone database cannot be used.
std::wstring FormatWithStrftime(const std::string& format, std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return {};
    char buffer[80];
    // strftime returns 0 for a result that does not fit; the text is then left empty.
    const size_t length = std::strftime(buffer, sizeof buffer, format.c_str(), &local);
    return Utf8ToWString(std::string_view(buffer, length));
}

} // namespace

namespace {
std::atomic<bool> gTimeFallbackReported{false};
} // namespace

std::wstring FormatLocalTime(std::wstring_view format) {
    return FormatLocalTime(format, std::chrono::system_clock::now());
}

std::wstring FormatLocalTime(std::wstring_view format, std::chrono::system_clock::time_point now) {
    return detail::FormatTimeInZone(format, now, {});
}

// The date library here reads the system's zoneinfo (it is built on the OS database and has no
// folder of its own to point at), so a "Config/tzdata" folder is optional and not consulted.
std::wstring detail::FormatTimeInZone(std::wstring_view format, std::chrono::system_clock::time_point now,
                                      const std::string& zoneName) {
    const std::string narrowFormat = WStringToUtf8(format);
    const auto seconds = date::floor<std::chrono::seconds>(now);
#if defined(__EMSCRIPTEN__)
    // A page has no zone database; the C library's local time is the browser's own zone.
    if (zoneName.empty()) return FormatWithStrftime(narrowFormat, seconds);
#endif
    try {
        const date::time_zone* zone = zoneName.empty() ? date::current_zone() : date::locate_zone(zoneName);
        const date::zoned_time<std::chrono::seconds> local(zone, seconds);
        return Utf8ToWString(date::format(narrowFormat, local));
    } catch (const std::exception& error) {
        // A machine without a zone database (the browser) fails every call the same way: the
        // first report says it all, and a script asking for the time each frame must not flood
        // the log.
        if (!gTimeFallbackReported.exchange(true)) {
            KMR_LOG_ERROR("error getting time for format: {}. error: {}", narrowFormat, error.what());
        }
    } catch (...) {
        if (!gTimeFallbackReported.exchange(true)) KMR_LOG_ERROR("error getting time for format: {}", narrowFormat);
    }
    return FormatWithStrftime(narrowFormat, seconds);
}

void detail::RearmTimeFallbackReport() { gTimeFallbackReported.store(false); }

void PrepareLocalTime() {
#if defined(__EMSCRIPTEN__)
    // The browser's zone needs no preparing (FormatTimeInZone).
    return;
#endif
    try {
        // The zone's own file is read on its first conversion, not when it is found.
        static_cast<void>(date::current_zone()->get_info(date::floor<std::chrono::seconds>(std::chrono::system_clock::now())));
    } catch (...) {
        // Reported by the first formatting, with the format it was asked for.
    }
}

namespace {

std::mt19937& RandomGenerator() {
    static std::mt19937 generator = [] {
        // Other code may still use rand(); it gets a per-run seed as well.
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        std::random_device device;
        return std::mt19937(device());
    }();
    return generator;
}

} // namespace

int RandomInt(int bound1, int bound2) {
    // Every integer of the closed range, the ends included, with equal chance; the distribution
    // works in unsigned arithmetic, so even INT_MIN..INT_MAX does not overflow.
    std::uniform_int_distribution<int> distribution(std::min(bound1, bound2), std::max(bound1, bound2));
    return distribution(RandomGenerator());
}

void SeedRandomInt(std::uint32_t seed) { RandomGenerator().seed(seed); }

} // namespace NHelper
