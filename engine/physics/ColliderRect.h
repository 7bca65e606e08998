#pragma once
// NColliderRect: the object that gives another object a collision shape. Scripts attach it as a
// child (addColliderRect, colliderRect and colliderTile make a rectangle, addColliderSphere a
// sphere); it has no picture of its own and exists to carry a collider and a transform in the
// tree, where the collider manager gathers it among the tick's collider objects. Engine thread
// only.

#include <memory>
#include <string>

#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class sColliderRect : public NState_Abstract {
public:
    // CTweenCtrl (no tween type refused), CTransform and CCollider after the node and location
    // every record has.
    sColliderRect();
};

class NColliderRect : public StateObj<sColliderRect> {
public:
    explicit NColliderRect(std::wstring name);
    ~NColliderRect() override;

    // A rectangle collider of width x height. Written into the state current at creation, so the
    // shape holds from the object's first line on. (Also known as Create.)
    static std::shared_ptr<NColliderRect> CreateRect(std::wstring name, int width, int height);
    // A sphere collider of the radius, at script z 0.
    static std::shared_ptr<NColliderRect> CreateSphere(std::wstring name, float radius);
    // From a saved "obj" element (a missing "name" gives an empty name): the common part only,
    // children left to the object factory. Null after a failed check.
    static std::shared_ptr<NColliderRect> CreateFromData(pugi::xml_node obj_node);

    void Update() override;
    // Shown only by the collider view.
    void Draw() override {}
    // The common part only: no properties of its own.
    void SaveToData(pugi::xml_node obj) override;
};

} // namespace kmr
