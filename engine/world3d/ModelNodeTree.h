#pragma once
// ModelNodeTree: the node hierarchy of a loaded model. Each node has a translation, a rotation
// and a per-axis scaling relative to its parent; a matrix given as a whole is split into those
// three, so a model never carries a shear. Nodes are added parents first (the order a model's
// default scene is walked in), which lets one pass in index order compute every absolute matrix
// without recursion, however deep the file nests.
//
//   ModelNodeTree tree;                       // node 0 is the root
//   const int arm = tree.AddNode(0);
//   tree.SetTransformation(arm, matrix);
//   tree.ComputeAbsolute(placement, absolute); // absolute[arm] = placement * matrix (shear gone)
//
// No GL; any thread.

#include <cstdint>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace kmr {

struct ModelNode {
    // The parent's index, always below the node's own; -1 for the root.
    std::int32_t parent = -1;
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scaling{1.0f};
};

// A matrix as translation, rotation and scaling: the columns' lengths are the scaling, negated
// on x when the determinant is negative (a mirror); the rotation is the columns made orthonormal,
// so a shear is dropped.
struct TrsParts {
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scaling{1.0f};
};
TrsParts SplitTransformation(const glm::mat4& matrix);
glm::mat4 ComposeTransformation(const glm::vec3& translation, const glm::quat& rotation, const glm::vec3& scaling);

class ModelNodeTree {
public:
    // Starts with the root, node 0, at identity.
    ModelNodeTree();

    // A new node under `parent` (an existing node); its index.
    std::int32_t AddNode(std::int32_t parent);
    std::size_t Size() const { return _nodes.size(); }
    const ModelNode& Node(std::int32_t index) const { return _nodes[static_cast<std::size_t>(index)]; }

    void SetTranslationRotationScaling(std::int32_t node, const glm::vec3& translation, const glm::quat& rotation,
                                       const glm::vec3& scaling);
    void SetTransformation(std::int32_t node, const glm::mat4& matrix);
    // The node's matrix relative to its parent.
    glm::mat4 LocalMatrix(std::int32_t node) const;

    // Every node's matrix with the root at `root` (the root's own transformation is replaced).
    void ComputeAbsolute(const glm::mat4& root, std::vector<glm::mat4>& absolute) const;

private:
    std::vector<ModelNode> _nodes;
};

} // namespace kmr
