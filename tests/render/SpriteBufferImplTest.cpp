// The sprite quad's vertices: origin at the corner, v = 1 at the edge y = 0, flips swapping u
// and v.

#include <array>

#include <gtest/gtest.h>

#include "render/SpriteBufferImpl.h"

namespace kmr {
namespace {

TEST(SpriteBufferImplTest, VerticesFollowTheFlips) {
    struct Case {
        bool flip_h, flip_v;
        // u and v of the four strip vertices: (0, 0), (0, h), (w, 0), (w, h).
        std::array<float, 8> uv;
    };
    const Case cases[] = {
        {false, false, {0, 1, 0, 0, 1, 1, 1, 0}},
        {true, false, {1, 1, 1, 0, 0, 1, 0, 0}},
        {false, true, {0, 0, 0, 1, 1, 0, 1, 1}},
        {true, true, {1, 0, 1, 1, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const std::array<float, 20> v = CSpriteBufferImpl::BuildVertices(4.0f, 3.0f, c.flip_h, c.flip_v);
        const std::array<float, 8> positions = {v[0], v[1], v[5], v[6], v[10], v[11], v[15], v[16]};
        EXPECT_EQ(positions, (std::array<float, 8>{0, 0, 0, 3, 4, 0, 4, 3}));
        const std::array<float, 8> uv = {v[3], v[4], v[8], v[9], v[13], v[14], v[18], v[19]};
        EXPECT_EQ(uv, c.uv) << c.flip_h << c.flip_v;
    }
}

} // namespace
} // namespace kmr
