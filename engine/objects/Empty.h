#pragma once
// NEmpty: a named node with a position, colour, play state and tweens and no picture of its own.
// Scripts make it with "empty" to group, move, fade or pause other objects together: its
// CPlayable decides the play state of every descendant linked to it through CPlayable holders.
//
// Every object type is built like this one: a state record s<Type> holding all that must roll
// back (its constructor adds the type's components in a fixed order), and N<Type> deriving
// StateObj<s<Type>>; members N<Type> adds itself do not roll back. Engine thread only.

#include <memory>
#include <string>

#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class sEmpty : public NState_Abstract {
public:
    // CPlayable (playing), CTweenCtrl, CRenderable, CColour and CTransform after the node and
    // location every record has.
    sEmpty();
};

class NEmpty : public StateObj<sEmpty> {
public:
    explicit NEmpty(std::wstring name);
    ~NEmpty() override;

    // A new empty object; the "empty" command sets its starting values and adds it to the scene.
    static std::shared_ptr<NEmpty> Create(std::wstring name);
    // From a saved "obj" element: the common part only, children left to the object factory.
    // Null after a failed check.
    static std::shared_ptr<NEmpty> CreateFromData(pugi::xml_node obj_node);

    void Update() override;
    // Never drawn itself, whatever its colour.
    void Draw() override {}
    // The common part only: an empty object has no properties of its own.
    void SaveToData(pugi::xml_node obj) override;
};

} // namespace kmr
