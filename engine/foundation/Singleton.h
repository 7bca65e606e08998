#pragma once
// One owned instance per type, created, replaced and destroyed at fixed points of the program.
//
//   class CTimeMgr : public CoreUtility::Singleton<CTimeMgr> { ... };
//   CTimeMgr::CreateInstance();  CTimeMgr::GetInstance().Update();  CTimeMgr::DestroyInstance();
//
// The statics are inline members of the template, so every translation unit that uses a type
// shares one holder, one mutex and one availability flag for it. The mutex guards the holder
// only; the reference GetInstance returns is used without the lock. T's constructor and
// destructor run outside that mutex (GetInstance on other threads goes on meanwhile) but under
// a second one that serialises lifetimes: they must not create, reset or destroy T themselves.
//
// GetInstance is checked by the engine-thread guard (EngineThreadGuard.h): while the editor
// hosts the engine, only the engine's threads may reach its managers. A type meant for every
// thread (the log, the stream loader, the editor's own singletons) says so:
//
//   static constexpr bool kAnyThreadSingleton = true;

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <utility>

#include "foundation/EngineThreadGuard.h"

namespace CoreUtility {

template <typename T>
concept AnyThreadSingleton = requires { requires T::kAnyThreadSingleton; };

namespace detail {
// The misuse report: one line on the error output ("<condition>  file: <path>  line: <n>"),
// then a break into an attached debugger when breaking is enabled. Kept out of line so that
// this header stays light.
void ReportSingletonCheck(const char* condition, const char* file, int line, const char* typeName);
std::string DemangledTypeName(const char* mangled);
[[noreturn]] void AbortMissingInstance(const char* typeName);
} // namespace detail

template <typename T>
class Singleton {
public:
    template <typename... Args>
    static T& CreateInstance(Args&&... args) {
        std::lock_guard lifetime(_lifetimeMutex);
        if (Holder()) detail::ReportSingletonCheck("!_instance", __FILE__, __LINE__, nullptr);
        // Install the new instance before the old one is destroyed, so that code running in the
        // old destructor never sees an empty holder.
        std::unique_ptr<T> replaced = Install(std::unique_ptr<T>(new T(std::forward<Args>(args)...)));
        T& created = *Holder();
        replaced.reset();
        return created;
    }

    template <typename... Args>
    static T& ResetInstance(Args&&... args) {
        std::lock_guard lifetime(_lifetimeMutex);
        if (!Holder()) detail::ReportSingletonCheck("_instance", __FILE__, __LINE__, nullptr);
        _available.store(false, std::memory_order_release);
        std::unique_ptr<T> replaced = Install(std::unique_ptr<T>(new T(std::forward<Args>(args)...)));
        T& created = *Holder();
        replaced.reset();
        _available.store(true, std::memory_order_release);
        return created;
    }

    static T& GetInstance() {
        if constexpr (!AnyThreadSingleton<T>) {
            if (detail::gEngineThreadGuardArmed.load(std::memory_order_relaxed)) {
                detail::CheckEngineThreadCaller(typeid(T).name(), true);
            }
        }
        T* instance = Holder();
        if (!instance) {
            const std::string name = detail::DemangledTypeName(typeid(T).name());
            detail::ReportSingletonCheck("false", __FILE__, __LINE__, name.c_str());
            // Every caller that can run without the instance tests Exists() first; reaching
            // here is a programming error, and a clear stop beats a null dereference.
            detail::AbortMissingInstance(name.c_str());
        }
        return *instance;
    }

    // The instance, or null while there is none; checked as GetInstance is.
    static T* GetInstanceOrNull() { return Exists() ? &GetInstance() : nullptr; }

    // Lock-free: safe on any thread, but the answer may change right after it is given.
    static bool Exists() {
        return _available.load(std::memory_order_acquire) && _published.load(std::memory_order_acquire) != nullptr;
    }

    static void DestroyInstance() {
        std::lock_guard lifetime(_lifetimeMutex);
        std::unique_ptr<T> taken = Install(nullptr);
        taken.reset();
    }

protected:
    Singleton() = default;
    ~Singleton() = default;

private:
    static T* Holder() {
        std::lock_guard lock(_mutex);
        return _instance.get();
    }

    // Swaps the holder under its own lock only; the caller destroys what comes back.
    static std::unique_ptr<T> Install(std::unique_ptr<T> instance) {
        std::lock_guard lock(_mutex);
        std::unique_ptr<T> previous = std::exchange(_instance, std::move(instance));
        _published.store(_instance.get(), std::memory_order_release);
        return previous;
    }

    inline static std::unique_ptr<T> _instance;
    inline static std::mutex _mutex;
    // Serialises creation, replacement and destruction, whose constructors and destructors run
    // outside _mutex: they may take locks (the settings file's, for one) that another thread
    // holds while it calls GetInstance.
    inline static std::mutex _lifetimeMutex;
    inline static std::atomic<bool> _available{true};
    // Mirror of the holder for Exists(), which runs on other threads without the lock.
    inline static std::atomic<T*> _published{nullptr};
};

} // namespace CoreUtility
