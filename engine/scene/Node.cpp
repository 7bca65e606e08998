#include "scene/Node.h"


#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "scene/Obj.h"

namespace kmr {

namespace {

CNode* NodeOf(NObj& obj, NStateGetMethod method) {
    NState_Abstract& state = obj.GetAbstractState(method);
    return state.GetComponent<CNode>();
}

// Whether `ancestor` is `obj` or lies above it, following the stored parent links of the current
// versions (terminated objects keep theirs, so they count as well).
bool IsSelfOrAncestor(const NObj* ancestor, NObj* obj) {
    for (NObj* at = obj; at; at = NodeOf(*at, NStateGetMethod::CURRENT)->GetParentLink()) {
        if (at == ancestor) return true;
        if (!at->GetAbstractState(NStateGetMethod::CURRENT).HasComponent<CNode>()) return false;
    }
    return false;
}

// A child that is already terminated or not created at this line was destroyed before (or never
// lived here): destroying it again would send its on-destroy line a second time.
bool DestroyIfAlive(NObj& obj) { return obj.GetRunState() == ALIVE ? obj.Destroy() : true; }

} // namespace

std::unique_ptr<CComponent> CNode::Clone() const { return std::make_unique<CNode>(*this); }

void CNode::SaveToData(pugi::xml_node components) {
    pugi::xml_node node = components.append_child("CNode");
    node.append_attribute("_on_destroy") = NHelper::WStringToUtf8(_on_destroy).c_str();
}

std::unique_ptr<CNode> CNode::CreateFromData(pugi::xml_node component_node) {
    if (!CheckComponentNodeName(component_node, "CNode")) return nullptr;
    auto node = std::make_unique<CNode>();
    node->_on_destroy = NHelper::Utf8ToWString(component_node.attribute("_on_destroy").as_string());
    return node;
}

bool CNode::AddChild(const std::shared_ptr<NObj>& child) {
    KMR_CHECK(child);
    if (!child) return false;

    CNode* child_node = NodeOf(*child, NStateGetMethod::PUSH);
    if (!child_node) return false;

    for (const auto& present : _children) {
        if (present == child) return true;
    }

    NObj* owner = HasContainer() ? GetContainer()->GetOwnerObj() : nullptr;
    const std::wstring child_name = child->GetName();
    if (child_node == this || (owner && child_name == owner->GetName())) {
        KMR_LOG_ERROR(L"cannot make {0} a child of {0}.", child_name);
        return false;
    }
    if (owner && IsSelfOrAncestor(child.get(), owner)) {
        KMR_LOG_ERROR(L"cannot make {0} a child of {1}: {1} lies below {0}.", child_name, owner->GetName());
        return false;
    }

    if (NObj* old_parent = child_node->_parent) {
        if (CNode* old_node = NodeOf(*old_parent, NStateGetMethod::PUSH)) {
            std::erase(old_node->_children, child);
        }
    }
    child_node->_parent = owner;
    _children.push_back(child);
    BumpSceneChangeStamp();
    return true;
}

NObj* CNode::GetParent() const {
    if (!HasContainer()) return nullptr;
    NObj* obj = GetContainer()->GetOwnerObj();
    KMR_CHECK(obj);
    if (!obj) return nullptr;
    if (obj->GetRunState() != ALIVE) return nullptr;
    return _parent;
}

void CNode::remove_child(const std::shared_ptr<NObj>& child) {
    KMR_CHECK(child);
    if (!child) return;
    if (CNode* child_node = NodeOf(*child, NStateGetMethod::PUSH)) child_node->_parent = nullptr;
    BumpSceneChangeStamp();
    DestroyIfAlive(*child);
}

bool CNode::RemoveChildrenIf(const std::function<bool(const std::shared_ptr<NObj>&)>& predicate) {
    // Most calls remove nothing: find the first match before building anything.
    std::size_t first = 0;
    while (first < _children.size() && !predicate(_children[first])) ++first;
    if (first == _children.size()) return false;

    ChildList removed{_children[first]};
    ChildList kept(_children.begin(), _children.begin() + static_cast<std::ptrdiff_t>(first));
    for (std::size_t i = first + 1; i < _children.size(); ++i) {
        (predicate(_children[i]) ? removed : kept).push_back(_children[i]);
    }
    // The list is settled before any destruction runs, so an on-destroy line that touches this
    // node sees it without the removed children.
    _children = std::move(kept);
    for (const auto& child : removed) remove_child(child);
    return true;
}

void CNode::RemoveAllChildren() {
    ChildList removed;
    removed.swap(_children);
    for (const auto& child : removed) remove_child(child);
}

CNode::ChildList CNode::DetachAllChildren() {
    ChildList detached;
    detached.swap(_children);
    for (const auto& child : detached) {
        if (CNode* child_node = NodeOf(*child, NStateGetMethod::PUSH)) child_node->_parent = nullptr;
    }
    if (!detached.empty()) BumpSceneChangeStamp();
    return detached;
}

void CNode::PopChild() {
    if (!_children.empty()) _children.pop_back();
}

void CNode::RunPhaseOnChildren(ObjPhase phase) {
    // By index and with a held reference: a phase may add children to this list (the vector may
    // grow) or take one out while it runs.
    for (std::size_t i = 0; i < _children.size(); ++i) {
        const std::shared_ptr<NObj> child = _children[i];
        switch (phase) {
        case ObjPhase::Update_First: child->UpdateTree_First(); break;
        case ObjPhase::Update: child->UpdateTree(); break;
        case ObjPhase::Update_Fixed: child->UpdateTree_Fixed(); break;
        case ObjPhase::Update_Last: child->UpdateTree_Last(); break;
        }
    }
}

bool CNode::DestroySubtree(NObj& owner) {
    _parent = nullptr;
    BumpSceneChangeStamp();
    const ChildList children = _children;
    bool all_destroyed = true;
    for (const auto& child : children) {
        if (!DestroyIfAlive(*child)) all_destroyed = false;
    }
    if (!_on_destroy.empty()) {
        if (const auto& send = GetSceneHooks().sendObjectLine) send(owner.GetName(), _on_destroy);
    }
    return all_destroyed;
}

} // namespace kmr
