#include "scene/ReferenceObject.h"

#include "scene/Obj.h"
#include "scene/ObjHelper.h"

namespace kmr {

ReferenceObject::UpdateResult ReferenceObject::Update(const std::wstring& name) {
    // A destroyed object is never kept, even while its name still matches.
    if (_obj && _obj->GetRunState() != ALIVE) _obj.reset();
    if (name.empty()) {
        if (!_obj) return UpdateResult::none;
        _obj.reset();
        return UpdateResult::changed;
    }
    // Kept while it bears the name, even when another object earlier in the tree bears it too.
    if (_obj && _obj->GetName() == name) return UpdateResult::unchanged;
    if (NObjPtr found = getObjWithName(name)) {
        _obj = std::move(found);
        return UpdateResult::changed;
    }
    _obj.reset();
    return UpdateResult::object_with_name_not_found;
}

} // namespace kmr
