#pragma once
// StateObj<T>: a scene object with a line-tracked state record T (derived from NState_Abstract).
//
// All of the object's data lives in the components of the current version of T, so a rollback
// of the script line rolls every component back at once. The first write on a line
// (GetAbstractState with PUSH) copies the record, sharing its components with the version before
// until each is first used; further writes on that line reuse the copy. Engine thread only.

#include <type_traits>

#include "foundation/Log.h"
#include "scene/Node.h"
#include "scene/Obj.h"

namespace kmr {

template <typename T>
class StateObj : public NObj {
    static_assert(std::is_base_of_v<NState_Abstract, T>);

public:
    StateObj(NType type, std::wstring name) : NObj(type, std::move(name)), _states(T{}) {
        _states.getCurValInPlace(true).SetOwner(this);
        _states.getCurValForWrite();
    }

    // Every version is a copy of its record with components of its own (a new owner takes its
    // own copies), owned by the new object: a copy must never point back at the object it was
    // copied from, which may be gone first.
    StateObj(const StateObj& other) : NObj(other), _states(other._states) {
        _states.ForEachValue([this](T& record) { record.SetOwner(this); });
    }

    ~StateObj() override { CheckTweensBeforeDestruction(_states.getCurValInPlace(false)); }

    void Update_First() override { _states.getCurValInPlace(true).Update_First(); }
    void Update_Last() override { _states.getCurValInPlace(true).Update_Last(); }
    void Update_Fixed() override { _states.getCurValInPlace(true).Update_Fixed(); }

    // The components are told on the version of the current line, so what they change is
    // recorded at that line.
    void OnRevive() override { _states.getCurValForWrite().OnRevive(); }
    void OnTerminate() override { _states.getCurValForWrite().OnTerminate(); }

    NState_Abstract& GetAbstractState(NStateGetMethod method) override { return GetState(method); }

    // The state record typed; PUSH makes (or reuses) the version at the write key.
    T& GetState(NStateGetMethod method) {
        if (method == NStateGetMethod::PUSH) return _states.getCurValForWrite();
        return _states.getCurValInPlace(true);
    }

    // Drops later state versions and runs Update_First then Update on the current record;
    // true when a rollback dropped versions, so the type can refresh what it derives from state.
    bool UpdateState() {
        const bool dropped = _states.EraseFutureVersions();
        T& record = _states.getCurValInPlace(false);
        record.Update_First();
        record.Update();
        const NObj* owner = record.GetOwnerObj();
        KMR_CHECK(owner == this);
        NObj::Update();
        return dropped;
    }

    // The line of the latest state version, -1 when there is none.
    std::int32_t GetStateCurLine() {
        _states.EraseFutureVersions();
        return _states.GetLastLine();
    }

protected:
    LineTrackVar<T> _states;
};

} // namespace kmr
