/*
 * Checks the line meshes for the wire cube and the wire sphere as plain data. Positions are read
 * as triples and indices as pairs, each pair being one line, and the shapes are then proved by
 * counting distinct corners and edges and by measuring coordinates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "platform/glmesh.h"

using namespace kmr::platform::gl;

namespace {

struct Point {
    float x, y, z;
};

Point vertex(const LineMeshData& data, int index) {
    return {data.positions[3 * index], data.positions[3 * index + 1], data.positions[3 * index + 2]};
}

// Edges as ordered pairs, to find duplicates.
std::set<std::pair<int, int>> edges(const LineMeshData& data) {
    std::set<std::pair<int, int>> result;
    // Putting the smaller index first makes 3-7 and 7-3 the same edge, so the set drops a line
    // drawn twice in either direction.
    for (std::size_t i = 0; i + 1 < data.indices.size(); i += 2)
        result.emplace(std::min(data.indices[i], data.indices[i + 1]), std::max(data.indices[i], data.indices[i + 1]));
    return result;
}

} // namespace

TEST(GlMeshDataTest, WireCubeJoinsItsEightCornersByTwelveEdges) {
    const LineMeshData cube = wireCubeData();
    ASSERT_EQ(cube.positions.size(), 8u * 3);
    ASSERT_EQ(cube.indices.size(), 24u);
    std::set<std::tuple<float, float, float>> corners;
    for (int i = 0; i < 8; ++i) {
        const Point p = vertex(cube, i);
        for (const float c : {p.x, p.y, p.z}) EXPECT_EQ(std::abs(c), 1.0f);
        corners.emplace(p.x, p.y, p.z);
    }
    EXPECT_EQ(corners.size(), 8u);
    EXPECT_EQ(edges(cube).size(), 12u);
    for (const auto& [a, b] : edges(cube)) {
        const Point p = vertex(cube, a), q = vertex(cube, b);
        // Each comparison counts as 0 or 1. A cube edge changes one coordinate, while a face
        // diagonal would give 2 and a space diagonal 3.
        EXPECT_EQ((p.x != q.x) + (p.y != q.y) + (p.z != q.z), 1) << a << "-" << b << " is not an edge";
    }
}

TEST(GlMeshDataTest, WireSphereHasThreeCirclesAndEightMeridians) {
    const LineMeshData sphere = wireSphereData(4, 8);
    const int vertexCount = static_cast<int>(sphere.positions.size() / 3);
    // Four bands from pole to pole have three circles between them: 2 poles and 3 * 8 points make
    // 26.
    ASSERT_EQ(vertexCount, 2 + 3 * 8);
    for (int i = 0; i < vertexCount; ++i) {
        const Point p = vertex(sphere, i);
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0f, 1e-5f) << i;
    }
    const auto all = edges(sphere);
    EXPECT_EQ(all.size(), sphere.indices.size() / 2) << "duplicate edges";
    // 3 circles of 8 edges; 8 meridians of 4 edges from pole to pole.
    EXPECT_EQ(all.size(), 3u * 8 + 8u * 4);
    int circleEdges = 0;
    std::set<float> latitudes;
    for (const auto& [a, b] : all) {
        const Point p = vertex(sphere, a), q = vertex(sphere, b);
        // Points of one circle share their height, while a step along a meridian changes it.
        if (std::abs(p.y - q.y) < 1e-6f) {
            ++circleEdges;
            // Rounding to three decimals merges the tiny differences within a circle, so 0.70710
            // and 0.70711 both become 0.707.
            latitudes.insert(std::round(p.y * 1000) / 1000);
        }
    }
    EXPECT_EQ(circleEdges, 24);
    EXPECT_EQ(latitudes, (std::set<float>{std::round(-std::sqrt(0.5f) * 1000) / 1000, 0.0f,
                                          std::round(std::sqrt(0.5f) * 1000) / 1000}));
    // A single band leaves no circle between the poles, and the result is empty.
    EXPECT_TRUE(wireSphereData(1, 8).positions.empty());
}
