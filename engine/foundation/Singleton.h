#pragma once
// One owned instance per type, created, replaced and destroyed at fixed points of the program.
//
//   class CTimeMgr : public CoreUtility::Singleton<CTimeMgr> { ... };
//   CTimeMgr::CreateInstance();  CTimeMgr::GetInstance().Update();  CTimeMgr::DestroyInstance();
//
// The statics are inline members of the template, so every translation unit that uses a type
// shares one holder, one mutex and one availability flag for it. The mutex guards the holder
// only; the reference GetInstance returns is used without the lock. T's constructor and
// destructor run under T's mutex and must not call T's own singleton operations.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <utility>

namespace CoreUtility {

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
        std::lock_guard lock(_mutex);
        if (_instance) detail::ReportSingletonCheck("!_instance", __FILE__, __LINE__, nullptr);
        // Install the new instance before the old one is destroyed, so that code running in the
        // old destructor never sees an empty holder.
        std::unique_ptr<T> replaced = std::exchange(_instance, std::unique_ptr<T>(new T(std::forward<Args>(args)...)));
        _published.store(_instance.get(), std::memory_order_release);
        replaced.reset();
        return *_instance;
    }

    template <typename... Args>
    static T& ResetInstance(Args&&... args) {
        std::lock_guard lock(_mutex);
        if (!_instance) detail::ReportSingletonCheck("_instance", __FILE__, __LINE__, nullptr);
        _available.store(false, std::memory_order_release);
        std::unique_ptr<T> replaced = std::exchange(_instance, std::unique_ptr<T>(new T(std::forward<Args>(args)...)));
        _published.store(_instance.get(), std::memory_order_release);
        replaced.reset();
        _available.store(true, std::memory_order_release);
        return *_instance;
    }

    static T& GetInstance() {
        T* instance = nullptr;
        {
            std::lock_guard lock(_mutex);
            instance = _instance.get();
        }
        if (!instance) {
            const std::string name = detail::DemangledTypeName(typeid(T).name());
            detail::ReportSingletonCheck("false", __FILE__, __LINE__, name.c_str());
            // Every caller that can run without the instance tests Exists() first; reaching
            // here is a programming error, and a clear stop beats a null dereference.
            detail::AbortMissingInstance(name.c_str());
        }
        return *instance;
    }

    // Lock-free: safe on any thread, but the answer may change right after it is given.
    static bool Exists() {
        return _available.load(std::memory_order_acquire) && _published.load(std::memory_order_acquire) != nullptr;
    }

    static void DestroyInstance() {
        std::lock_guard lock(_mutex);
        std::unique_ptr<T> taken = std::move(_instance);
        _published.store(nullptr, std::memory_order_release);
        taken.reset();
    }

protected:
    Singleton() = default;
    ~Singleton() = default;

private:
    inline static std::unique_ptr<T> _instance;
    inline static std::mutex _mutex;
    inline static std::atomic<bool> _available{true};
    // Mirror of the holder for Exists(), which runs on other threads without the lock.
    inline static std::atomic<T*> _published{nullptr};
};

} // namespace CoreUtility
