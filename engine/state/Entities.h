#pragma once
// The scene's top objects of one novel state. A copy shares every object with its source: the
// objects keep per-line versions of their own state, so two records can point at them safely.

#include <memory>

namespace kmr {

class NObj;

class Entities {
public:
    Entities() = default;
    Entities(const Entities&) = default;
    Entities& operator=(const Entities&) = default;

    // Declared root first so that the root is released last.
    std::shared_ptr<NObj> pRoot;
    std::shared_ptr<NObj> pMouseCursor;
    std::shared_ptr<NObj> pCamera;
    std::shared_ptr<NObj> pBacklog;
    std::shared_ptr<NObj> pAxes;
    std::shared_ptr<NObj> pGrid;
    // The editor's insert-command preview object, outside the scene tree.
    std::shared_ptr<NObj> pControlledObj;
};

} // namespace kmr
