#pragma once
// CSquareColouredImpl: a unit square (0, 0)-(1, 1) filled with one colour; the caller's matrix
// scales and places it. The render manager draws the backdrop of its picture with it. The
// program is built on the first draw and kept. Engine thread only, GL context current.

#include <memory>

#include "foundation/Colour.h"
#include "platform/glprogram.h"

namespace kmr {

namespace platform::gl {
class Mesh;
}

class CSquareColouredImplShader;

class CSquareColouredImpl {
public:
    CSquareColouredImpl();
    ~CSquareColouredImpl();
    CSquareColouredImpl(const CSquareColouredImpl&) = delete;
    CSquareColouredImpl& operator=(const CSquareColouredImpl&) = delete;

    // Colour channels 0..255.
    void Draw(const platform::gl::Mat4& transformation_projection_matrix, const CoreMath::Colour& colour);

private:
    std::shared_ptr<platform::gl::Mesh> _mesh;
    std::shared_ptr<CSquareColouredImplShader> _shader;
};

} // namespace kmr
