#pragma once
// NAxes "vn_axes" (type axes): the coloured world axes of the editor's preview, in the axes slot
// of Entities. The negative half of each axis draws in the full colour (x red, y green, z blue),
// the positive half pale. Drawn in the render manager's background pass, before the scene and
// without depth writes, so it never hides scene content; only while the editor's "DisplayAxes"
// switch is on and never in the stand-alone game. No state record: never versioned, saved or
// part of the object tree; alive at every line. Engine thread only.

#include <span>

#include "scene/Obj.h"
#include "world3d/PreviewLines.h"

namespace kmr {

class NAxes : public NObj {
public:
    // Makes no GL call: the line mesh is made at the first draw.
    NAxes();
    ~NAxes() override;

    void Update() override {}
    void Draw() override;

    // The six lines, in draw order; 10000 stored units long each.
    static std::span<const PreviewLine> Lines();

private:
    PreviewLineDrawer _drawer;
};

} // namespace kmr
