#pragma once
// NGrid, also named "vn_axes" (type axes): the grey ground grid of the editor's preview in the
// plane y = 0, in the grid slot of Entities: lines 100 stored units apart from -10000 to 9900
// along x and z (the edges at +10000 have no line). Drawn like NAxes, just after it, on the
// same conditions. Engine thread only.

#include <span>

#include "scene/Obj.h"
#include "world3d/PreviewLines.h"

namespace kmr {

class NGrid : public NObj {
public:
    // Makes no GL call: the line mesh is made at the first draw.
    NGrid();
    ~NGrid() override;

    void Update() override {}
    void Draw() override;

    // The 400 lines: first those along x (z from -10000 up), then those along z.
    static std::span<const PreviewLine> Lines();

private:
    PreviewLineDrawer _drawer;
};

} // namespace kmr
