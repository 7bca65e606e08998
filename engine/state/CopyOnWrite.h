#pragma once
// CopyOnWrite<T>: a value of T whose copies share one instance until one of them is written.
//
// The system state keeps a version of every member per script line and is copied whole when
// test play starts. Its tables (variables, macros, key triggers, ...) rarely change from one
// version to the next, so a new version shares the table of the previous one, and only the
// first write through Write() pays for a private copy (made with T's copy construction, which
// for variables clones every value). Engine thread only.

#include <memory>
#include <utility>

namespace kmr {

template <typename T>
class CopyOnWrite {
public:
    CopyOnWrite() : _value(std::make_shared<T>()) {}
    explicit CopyOnWrite(T value) : _value(std::make_shared<T>(std::move(value))) {}

    const T& Get() const { return *_value; }
    const T& operator*() const { return *_value; }
    const T* operator->() const { return _value.get(); }

    // The value for writing; copied first when another holder shares it.
    T& Write() {
        if (_value.use_count() > 1) _value = std::make_shared<T>(*_value);
        return *_value;
    }

    // Whether both hold the very same instance (nothing was written since they were copied).
    bool SharesWith(const CopyOnWrite& other) const { return _value == other._value; }

    friend bool operator==(const CopyOnWrite& a, const CopyOnWrite& b) {
        return a._value == b._value || *a._value == *b._value;
    }

private:
    // Never null.
    std::shared_ptr<T> _value;
};

} // namespace kmr
