#pragma once
// ReferenceObject: a handle on the scene object a name designates, for owners that keep the name
// themselves (a line-tracked setting) and must not search the scene every tick.
//
// The owner passes its current name to Update before it uses the object; the handle follows a
// destroyed object, a rename, a new bearer of the name and a rollback, and searches the scene
// only when the name or the object changed. It keeps no name, no history and no saved form: after
// a load or a rollback the next update rebuilds it. Engine thread only.
//
//   _filterObj.Update(sys.collision_filter_from_obj.getCurVal(true).name);
//   if (const NObjPtr& obj = _filterObj.Get()) ...

#include <cstdint>
#include <memory>
#include <string>

namespace kmr {

class NObj;

class ReferenceObject {
public:
    enum class UpdateResult : std::uint8_t {
        none = 0,                        // empty name, nothing held
        object_with_name_not_found = 1,  // no object bears the name; the handle is empty
        changed = 2,                     // another object than before, or emptied for an empty name
        unchanged = 3,                   // the held object is alive and still bears the name
    };

    // Re-resolves the handle from the owner's current name (compared exactly). Never logs.
    UpdateResult Update(const std::wstring& name);

    // The held object; may be empty. Valid until the next Update.
    const std::shared_ptr<NObj>& Get() const { return _obj; }
    NObj* get() const { return _obj.get(); }
    explicit operator bool() const { return _obj != nullptr; }
    void Reset() { _obj.reset(); }

private:
    // Holding it keeps the object in memory even after it left the tree.
    std::shared_ptr<NObj> _obj;
};

} // namespace kmr
