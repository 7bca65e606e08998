#pragma once
// CNode: the component that makes the scene a tree.
//
// Every state record holds one, so each script-line version of an object has its own parent
// link and child list, and a rollback returns both together. A node owns its children (shared
// pointers; an object taken out at line N is still owned by the versions before N and comes
// back with a rollback) and points at its parent without owning it. Operations that change the
// links of other objects take writable versions of those objects' states first; callers hand in
// the node of a writable version of the object they change. Engine thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scene/Component.h"
#include "scene/SceneStamp.h"

namespace kmr {

class NObj;
enum class ObjPhase : unsigned char;

class CNode : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::Node;

    using ChildList = std::vector<std::shared_ptr<NObj>>;

    CNode() : CComponent(kOrdinal, kPhaseNone) {}
    CNode(const CNode& other) = default;

    std::unique_ptr<CComponent> Clone() const override;
    void SaveToData(pugi::xml_node components) override;

    // The saved node's "_on_destroy"; null after a failed check for an element of another name.
    static std::unique_ptr<CNode> CreateFromData(pugi::xml_node component_node);

    // Makes the object a child of this node's owner, taking it from its old parent's list (in a
    // writable version of that parent). True when it is (now or already) among the children.
    // Refused with an error: the owner itself, an object named like the owner, and an ancestor
    // of the owner, which would close a loop of parent links cut off from the root.
    bool AddChild(const std::shared_ptr<NObj>& child);
    // The parent, or null when the owner is not alive (a terminated object hangs from nothing).
    NObj* GetParent() const;
    ChildList& GetChildren() { return _children; }
    const ChildList& GetChildren() const { return _children; }
    // Sets the parent link only.
    void SetParent(NObj* parent) {
        _parent = parent;
        BumpSceneChangeStamp();
    }
    // Cuts the child's parent link and destroys it if it is alive; this list is left as it is.
    void remove_child(const std::shared_ptr<NObj>& child);
    // remove_child on every child the predicate holds for, and drops their entries; true when
    // the list changed.
    bool RemoveChildrenIf(const std::function<bool(const std::shared_ptr<NObj>&)>& predicate);
    // remove_child on every child in order, then an empty list.
    void RemoveAllChildren();
    // Empties the list and cuts every child's parent link, destroying nothing; the children are
    // handed to the caller.
    ChildList DetachAllChildren();
    // Drops the last entry; the object is neither destroyed nor unlinked from this parent.
    void PopChild();

    const std::wstring& GetOnDestroy() const { return _on_destroy; }
    void SetOnDestroy(std::wstring line) { _on_destroy = std::move(line); }

    // The parent link as stored, whatever the owner's run state.
    NObj* GetParentLink() const { return _parent; }

    // Runs the phase over the children in list order (each skips itself and its subtree when
    // not alive). A child added during the walk is visited too; one taken out stays alive
    // until its own phase is done.
    void RunPhaseOnChildren(ObjPhase phase);
    // The subtree part of NObj::Destroy, on the node of the version just written: cut the
    // parent link, destroy every child in order, send the on-destroy line. False when a child
    // refused.
    bool DestroySubtree(NObj& owner);

private:
    NObj* _parent = nullptr;
    ChildList _children;
    std::wstring _on_destroy;
};

} // namespace kmr
