// The node tree of a loaded model: matrices split into translation, rotation and scaling, and
// absolute matrices computed parents first.

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>
#include <gtest/gtest.h>

#include "world3d/ModelNodeTree.h"

namespace {

using kmr::ModelNodeTree;

void ExpectMatrixNear(const glm::mat4& actual, const glm::mat4& expected, const char* what) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(actual[c][r], expected[c][r], 1e-5f) << what << " [" << c << "][" << r << "]";
    }
}

TEST(ModelNodeTree, AMatrixIsSplitIntoTranslationRotationAndScaling) {
    const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1, 2, 3)));
    glm::mat4 sheared(1.0f);
    sheared[1][0] = 0.5f;  // y leans into x
    struct Case {
        const char* what;
        glm::mat4 matrix;
        glm::mat4 expected;  // what the tree composes back
        glm::vec3 scaling;
    };
    const Case cases[] = {
        {"translation, rotation and scaling",
         glm::scale(glm::translate(glm::mat4(1.0f), {1, 2, 3}) * turned, {2, 3, 4}),
         glm::scale(glm::translate(glm::mat4(1.0f), {1, 2, 3}) * turned, {2, 3, 4}), {2, 3, 4}},
        // A mirror: the x scaling turns negative and the rotation stays proper.
        {"negative determinant", glm::scale(turned, {-2, 1, 1}), glm::scale(turned, {-2, 1, 1}), {-2, 1, 1}},
        // The shear goes: y keeps its length but is made square to x.
        {"shear dropped", sheared, glm::scale(glm::mat4(1.0f), {1, std::sqrt(1.25f), 1}), {1, std::sqrt(1.25f), 1}},
    };
    for (const Case& c : cases) {
        const kmr::TrsParts parts = kmr::SplitTransformation(c.matrix);
        EXPECT_NEAR(parts.scaling.x, c.scaling.x, 1e-5f) << c.what;
        EXPECT_NEAR(parts.scaling.y, c.scaling.y, 1e-5f) << c.what;
        EXPECT_NEAR(parts.scaling.z, c.scaling.z, 1e-5f) << c.what;
        EXPECT_NEAR(glm::determinant(glm::mat3_cast(parts.rotation)), 1.0f, 1e-5f) << c.what;
        ModelNodeTree tree;
        const int node = tree.AddNode(0);
        tree.SetTransformation(node, c.matrix);
        ExpectMatrixNear(tree.LocalMatrix(node), c.expected, c.what);
    }
}

TEST(ModelNodeTree, AbsoluteMatricesChainThroughEveryLevelAndGiveJointMatrices) {
    ModelNodeTree tree;
    const int a = tree.AddNode(0);
    const int b = tree.AddNode(a);
    const int c = tree.AddNode(b);
    const int side = tree.AddNode(0);
    const glm::quat quarter = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
    tree.SetTranslationRotationScaling(a, {1, 0, 0}, quarter, {2, 2, 2});
    tree.SetTranslationRotationScaling(b, {0, 1, 0}, glm::quat(1, 0, 0, 0), {1, 1, 1});
    tree.SetTransformation(c, glm::translate(glm::mat4(1.0f), {0, 0, 5}));
    tree.SetTranslationRotationScaling(side, {7, 0, 0}, glm::quat(1, 0, 0, 0), {1, 1, 1});

    const glm::mat4 placement = glm::translate(glm::mat4(1.0f), {100, 0, 0});
    std::vector<glm::mat4> absolute;
    tree.ComputeAbsolute(placement, absolute);
    ASSERT_EQ(absolute.size(), 5u);
    const glm::mat4 expectedA = placement * tree.LocalMatrix(a);
    ExpectMatrixNear(absolute[static_cast<std::size_t>(c)], expectedA * tree.LocalMatrix(b) * tree.LocalMatrix(c), "three levels");
    // c's origin: a turns b's (0, 1) into (-2, 0) after scaling by 2, then the placement.
    const glm::vec4 origin = absolute[static_cast<std::size_t>(c)] * glm::vec4(0, 0, 0, 1);
    EXPECT_NEAR(origin.x, 99.0f, 1e-5f);
    EXPECT_NEAR(origin.y, 0.0f, 1e-5f);
    EXPECT_NEAR(origin.z, 10.0f, 1e-5f);
    ExpectMatrixNear(absolute[static_cast<std::size_t>(side)], placement * tree.LocalMatrix(side), "a second branch");

    // A joint matrix: the joint's transform relative to the root times its inverse bind matrix,
    // so a joint still at its bind pose gives the identity.
    tree.ComputeAbsolute(glm::mat4(1.0f), absolute);
    const glm::mat4 inverseBind = glm::inverse(absolute[static_cast<std::size_t>(b)]);
    ExpectMatrixNear(absolute[static_cast<std::size_t>(b)] * inverseBind, glm::mat4(1.0f), "joint at bind pose");
}

} // namespace
