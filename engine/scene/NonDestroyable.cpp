/*
 * Clones the marker, so a copied state can hold it too.
 */
#include "scene/NonDestroyable.h"

namespace kmr {

std::unique_ptr<CComponent> CNonDestroyable::Clone() const { return std::make_unique<CNonDestroyable>(*this); }

} // namespace kmr
