/*
 * Splits matrices into translation, rotation and scaling, and keeps a node hierarchy in those
 * parts. The tree stores no matrices: each ComputeAbsolute call composes them afresh from the
 * parts, so changed nodes show up only after the next call.
 */
#include "world3d/ModelNodeTree.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

namespace kmr {

TrsParts SplitTransformation(const glm::mat4& matrix) {
    TrsParts parts;
    parts.translation = glm::vec3(matrix[3]);
    glm::vec3 x(matrix[0]);
    const glm::vec3 y(matrix[1]);
    const glm::vec3 z(matrix[2]);
    parts.scaling = {glm::length(x), glm::length(y), glm::length(z)};
    // A rotation cannot mirror, so x takes the sign and the rotation absorbs the rest: diagonal
    // (2, -3, 4) becomes scaling (-2, 3, 4) with a half turn about z.
    if (glm::determinant(glm::mat3(matrix)) < 0.0f) {
        parts.scaling.x = -parts.scaling.x;
        x = -x;
    }
    // Gram-Schmidt from x, then y; z follows from both, so the result is a proper rotation.
    if (parts.scaling.x == 0.0f || parts.scaling.y == 0.0f || parts.scaling.z == 0.0f) return parts;
    const glm::vec3 rx = glm::normalize(x);
    glm::vec3 ry = y - glm::dot(y, rx) * rx;
    if (glm::length(ry) <= 0.0f) return parts;
    ry = glm::normalize(ry);
    const glm::vec3 rz = glm::cross(rx, ry);
    parts.rotation = glm::normalize(glm::quat_cast(glm::mat3(rx, ry, rz)));
    return parts;
}

glm::mat4 ComposeTransformation(const glm::vec3& translation, const glm::quat& rotation, const glm::vec3& scaling) {
    glm::mat4 matrix = glm::mat4_cast(rotation);
    // Scaling the columns applies the scaling before the rotation, along the node's own axes.
    matrix[0] *= scaling.x;
    matrix[1] *= scaling.y;
    matrix[2] *= scaling.z;
    matrix[3] = glm::vec4(translation, 1.0f);
    return matrix;
}

ModelNodeTree::ModelNodeTree() { _nodes.emplace_back(); }

// The parent must already exist, which keeps its index below the new one. Adding may move the
// nodes, so references from Node() do not survive it.
std::int32_t ModelNodeTree::AddNode(std::int32_t parent) {
    ModelNode node;
    node.parent = parent;
    _nodes.push_back(node);
    return static_cast<std::int32_t>(_nodes.size() - 1);
}

void ModelNodeTree::SetTranslationRotationScaling(std::int32_t node, const glm::vec3& translation,
                                                  const glm::quat& rotation, const glm::vec3& scaling) {
    ModelNode& target = _nodes[static_cast<std::size_t>(node)];
    target.translation = translation;
    target.rotation = rotation;
    target.scaling = scaling;
}

void ModelNodeTree::SetTransformation(std::int32_t node, const glm::mat4& matrix) {
    const TrsParts parts = SplitTransformation(matrix);
    SetTranslationRotationScaling(node, parts.translation, parts.rotation, parts.scaling);
}

glm::mat4 ModelNodeTree::LocalMatrix(std::int32_t node) const {
    const ModelNode& source = _nodes[static_cast<std::size_t>(node)];
    return ComposeTransformation(source.translation, source.rotation, source.scaling);
}

// Overwrites the whole vector, so Render must take its joint matrices before the second call.
// `root` must not refer into `absolute`, which resize may move.
void ModelNodeTree::ComputeAbsolute(const glm::mat4& root, std::vector<glm::mat4>& absolute) const {
    absolute.resize(_nodes.size());
    absolute[0] = root;
    for (std::size_t i = 1; i < _nodes.size(); ++i) {
        // The parent's entry is already final here, because its index is lower than i.
        absolute[i] = absolute[static_cast<std::size_t>(_nodes[i].parent)] * LocalMatrix(static_cast<std::int32_t>(i));
    }
}

} // namespace kmr
