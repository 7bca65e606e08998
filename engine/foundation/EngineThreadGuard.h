#pragma once
// Makes a reach into the hosted engine from the wrong thread visible. In the editor the engine
// runs on the connector's worker; the Qt thread must hand it jobs and read copies. While the
// guard is on and an engine is hosted, every engine-thread-only manager's GetInstance() (and the
// runtime's novel-state accessors) checks that its caller is one of the engine's own threads and
// reports a failed check naming the manager otherwise. Off, a check costs one relaxed load.
//
//   CoreUtility::SetEngineThreadGuard(true);   // the editor host or a test's main(): any thread
//   CoreUtility::MarkEngineThread();           // once, on each thread the engine owns
//   CoreUtility::SetEngineHosted(true);        // the connector, while its engine lives
//
// The stand-alone game never hosts: it never checks.

#include <atomic>
#include <cstdint>

namespace CoreUtility {

// Any thread.
void SetEngineThreadGuard(bool on);
bool IsEngineThreadGuardOn();
// True when the environment asks for the guard (KMR_ENGINE_THREAD_GUARD=1), so that a test run
// can switch it on in a build without assertions.
bool IsEngineThreadGuardRequested();
// Any thread: an engine is hosted by the editor from now on, or no more.
void SetEngineHosted(bool hosted);
// The calling thread belongs to the engine (its hosting worker, its worker pools).
void MarkEngineThread(bool engine = true);
bool IsEngineThread();
// Failed checks reported since the process started; lets a test assert that none was added.
std::uint64_t EngineThreadGuardFailures();

namespace detail {
// On exactly while the guard is on and an engine is hosted.
extern std::atomic<bool> gEngineThreadGuardArmed;
// `name` is a mangled type name when `mangled`, a readable entry point otherwise.
void CheckEngineThreadCaller(const char* name, bool mangled);
} // namespace detail

// The check at an entry point that is not a singleton: "CoreHelper::VNStates" and the like.
inline void CheckEngineThread(const char* entryPoint) {
    if (detail::gEngineThreadGuardArmed.load(std::memory_order_relaxed)) {
        detail::CheckEngineThreadCaller(entryPoint, false);
    }
}

} // namespace CoreUtility
