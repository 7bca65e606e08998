#include "scene/ObjMgr.h"

#include <atomic>
#include <vector>

#include "runtime/CoreHelper.h"
#include "runtime/EventFunctionQueues.h"
#include "foundation/Log.h"
#include "scene/Mask.h"
#include "scene/Node.h"
#include "scene/ObjHelper.h"
#include "scene/PhaseTrail.h"
#include "scene/SceneStateHooks.h"

namespace kmr {

namespace {

// A lock that can only be tried: a second try fails at once, also on the holding thread (a
// plain mutex leaves that undefined).
class TryOnlyMutex {
public:
    bool try_lock() {
        bool expected = false;
        return _held.compare_exchange_strong(expected, true, std::memory_order_acquire);
    }
    void unlock() { _held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> _held{false};
};

TryOnlyMutex _objMgrMutex;
// Written only under the lock; read to name the holder when a try fails.
std::wstring _objMgrLockLocation;

// Play mode: what died is buried, except the backlog's own objects.
bool ShouldBury(const std::shared_ptr<NObj>& child) {
    const NRunState state = child->GetRunState();
    if (state == ALIVE) return false;
    const std::wstring& name = child->GetName();
    if (isBacklogObjectName(name)) return false;
    if (state == TERMINATED_PLAY && child->GetType() != NType::particle) {
        KMR_LOG_INFO(L"burying: {} (type: {})", name, ntype2str(child->GetType()));
    }
    return true;
}

bool RemovalPass(NObj& obj) {
    CNode* node = obj.GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>();
    if (!node) return false;
    bool removed = false;
    for (std::size_t i = 0; i < node->GetChildren().size(); ++i) {
        const std::shared_ptr<NObj> child = node->GetChildren()[i];
        if (RemovalPass(*child)) removed = true;
    }
    // What never existed at this line goes in any mode; in play mode the dead are buried too.
    // One pass does both: taking out a child that is not alive destroys nothing, so the order
    // of the two removals cannot show.
    const bool play = LineContextPlayMode();
    if (node->RemoveChildrenIf([play](const std::shared_ptr<NObj>& child) {
            return child->GetRunState() == NOT_CREATED || (play && ShouldBury(child));
        })) {
        removed = true;
    }
    return removed;
}

// The top objects, held for the length of a phase: a slot may be replaced while it runs.
std::vector<std::shared_ptr<NObj>> TopObjects(bool all) {
    if (!all) return {SceneTopObject(SceneTopSlot::Root), SceneTopObject(SceneTopSlot::Camera)};
    return {SceneTopObject(SceneTopSlot::Root), SceneTopObject(SceneTopSlot::Camera),
            SceneTopObject(SceneTopSlot::Backlog), SceneTopObject(SceneTopSlot::MouseCursor),
            SceneTopObject(SceneTopSlot::ControlledObj)};
}

} // namespace

// ObjMgrLock

ObjMgrLock& ObjMgrLock::operator=(ObjMgrLock&& other) noexcept {
    if (this != &other) {
        Release();
        _owns = std::exchange(other._owns, false);
    }
    return *this;
}

ObjMgrLock::~ObjMgrLock() { Release(); }

void ObjMgrLock::Release() {
    if (!_owns) return;
    _owns = false;
    _objMgrMutex.unlock();
}

ObjMgrLock TryLockObjMgr(const std::wstring& location) {
    if (!_objMgrMutex.try_lock()) {
        KMR_LOG_ERROR(L"Could not acquire lock for location: '{}'. possbly already locked at : '{}'", location,
                      _objMgrLockLocation);
        return ObjMgrLock();
    }
    _objMgrLockLocation = location;
    return ObjMgrLock(true);
}

bool IsObjMgrLockFree() {
    if (!_objMgrMutex.try_lock()) return false;
    _objMgrMutex.unlock();
    return true;
}

std::wstring ObjMgrLockLocation() { return _objMgrLockLocation; }

// CObjMgr

CObjMgr::CObjMgr() = default;

CObjMgr::~CObjMgr() = default;

// The core's event-function queues keep an entry tied to an object only while an object of that
// name exists; without an object manager there is none.
void RegisterSceneSeams() {
    if (CEventFunctionQueues* queues = CoreHelper::EventFunctionsOrNull()) {
        queues->SetSceneObjectLookup(
            [](const std::wstring& name) { return CObjMgr::Exists() && getObjWithName(name) != nullptr; });
    }
}

void RemoveSceneSeams() {
    if (CEventFunctionQueues* queues = CoreHelper::EventFunctionsOrNull()) queues->SetSceneObjectLookup({});
}

bool CObjMgr::AddToEntities(const std::shared_ptr<NObj>& add_entity) { return AddToEntities_Actual(add_entity, true); }

bool CObjMgr::AddCheckedToEntities(const std::shared_ptr<NObj>& add_entity) {
    return AddToEntities_Actual(add_entity, true, true);
}

bool CObjMgr::AddToEntities_Actual(const std::shared_ptr<NObj>& add_entity, bool may_defer, bool name_checked) {
    KMR_CHECK(add_entity);
    if (!add_entity) return false;

    if (may_defer && !IsObjMgrLockFree() && CanDefer()) {
        // The caller learns about a bad name now, not after it moved on. The deferred addition
        // checks it again: other objects may be made meanwhile.
        if (!name_checked && !CheckNewObjectName(*add_entity)) return false;
        DeferAddition(add_entity);
        return true;
    }

    const ObjMgrLock lock = TryLockObjMgr(L"CObjMgr::AddToEntities. obj name: " + add_entity->GetName());
    if (!lock) return false;
    if (!name_checked && !CheckNewObjectName(*add_entity)) return false;

    if (!CMask::ApplyAutoMask(*add_entity)) return false;
    add_entity->UpdateTree();

    const std::shared_ptr<NObj> root = SceneTopObject(SceneTopSlot::Root);
    KMR_CHECK(root);
    if (!root) return false;
    CNode* root_node = root->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CNode>();
    if (!root_node || !root_node->AddChild(add_entity)) {
        ReportFailedCheck("root->GetAbstractState(NStateGetMethod::PUSH).GetComponent<CNode>(). AddChild(add_entity)",
                          __FILE__, __LINE__, __func__, std::string());
        detail::BreakIfDebugging();
        return false;
    }
    return true;
}

bool CObjMgr::CanAddToEntities(NObj& add_entity, const NObj* replacing) {
    if (!CheckNewObjectName(add_entity, replacing)) return false;
    if (IsObjMgrLockFree() || CanDefer()) return true;
    KMR_LOG_ERROR(L"(AddToEntities) name:{} cannot be added while the object tree is busy", add_entity.GetName());
    return false;
}

bool CObjMgr::CheckNewObjectName(NObj& obj, const NObj* replacing) {
    const std::wstring name = obj.GetName();
    KMR_CHECK(!name.empty());
    if (name.empty()) return false;
    if (!isValidObjNameFormat(name)) {
        KMR_LOG_ERROR(L"(AddToEntities) name:{} is not a valid object name", name);
        return false;
    }
    if (const std::shared_ptr<NObj> existing = getObjWithName(name); existing && existing.get() != replacing) {
        KMR_LOG_ERROR(L"(AddToEntities) name:{} already exists at line:{}", name, existing->getCreatedLineNo());
        return false;
    }
    return true;
}

bool CObjMgr::CanDefer() {
    // Without the core's queue there is nowhere to defer to: the addition fails with the lock
    // error.
    return CoreHelper::VNStateCount() > 0;
}

void CObjMgr::DeferAddition(const std::shared_ptr<NObj>& add_entity) {
    const std::wstring name = add_entity->GetName();
    KMR_LOG_INFO(L"(AddToEntities) name:{} is added once the object tree is free", name);
    // An addition queued for a novel state that is gone by then (test play stopped) is dropped.
    std::weak_ptr<VNState> target = CoreHelper::CurVNStateShared();
    EventFunction function = EventFunction::ForEngine([add_entity, target] {
        if (!CObjMgr::Exists() || !CoreHelper::Core_Exists()) return;
        const std::shared_ptr<VNState> state = target.lock();
        if (!state || CoreHelper::CurVNStateOrNull() != state.get()) {
            KMR_LOG_INFO(L"(AddToEntities) name:{} dropped: its novel state ended", add_entity->GetName());
            return;
        }
        CObjMgr::GetInstance().AddToEntities_Actual(add_entity, false);
    });
    function.name = L"AddToEntities:" + name;
    CoreHelper::PushEventFunction(std::move(function), EventFunctionPushMode::append);
}

void CObjMgr::Update() {
    if (!LineContextPlayMode()) _nameCounters.clear();
    const ObjMgrLock lock = TryLockObjMgr(L"CObjMgr::Update");
    if (!lock) return;
    const ScenePhaseWalk walk;
    for (const auto& obj : TopObjects(true)) {
        if (obj) obj->UpdateTree();
    }
}

void CObjMgr::Update_First() {
    const ObjMgrLock lock = TryLockObjMgr(L"CObjMgr::Update_First");
    if (!lock) return;
    const ScenePhaseWalk walk;
    for (const auto& obj : TopObjects(false)) {
        if (obj) obj->UpdateTree_First();
    }
}

void CObjMgr::Update_Fixed() {
    const ObjMgrLock lock = TryLockObjMgr(L"CObjMgr::Update_Fixed");
    if (!lock) return;
    const ScenePhaseWalk walk;
    for (const auto& obj : TopObjects(false)) {
        if (obj) obj->UpdateTree_Fixed();
    }
}

void CObjMgr::Update_Last() {
    const ObjMgrLock lock = TryLockObjMgr(L"CObjMgr::Update_Last");
    if (!lock) return;
    const ScenePhaseWalk walk;
    for (const auto& obj : TopObjects(false)) {
        if (obj) obj->UpdateTree_Last();
    }
}

bool CObjMgr::RemoveDead() {
    const ObjMgrLock lock = TryLockObjMgr(L"CObjMgr::RemoveDead");
    if (!lock) return false;
    const std::shared_ptr<NObj> root = SceneTopObject(SceneTopSlot::Root);
    return root ? RemovalPass(*root) : false;
}

std::vector<std::shared_ptr<NObj>> CObjMgr::RemoveEntities() {
    const ObjMgrLock lock = TryLockObjMgr(L"CObjMgr::RemoveEntities");
    if (!lock) return {};
    const std::shared_ptr<NObj> root = SceneTopObject(SceneTopSlot::Root);
    KMR_CHECK(root);
    if (!root) return {};
    // Destroying here ran the old scene's on-destroy lines after the load, against the loaded
    // scene: the children are only detached, and the load decides their fate.
    std::vector<std::shared_ptr<NObj>> detached;
    if (CNode* node = root->GetAbstractState(NStateGetMethod::PUSH).FindComponent<CNode>()) {
        detached = node->DetachAllChildren();
    }
    KMR_LOG_INFO(L"[RemoveEntities] COMPLETE");
    return detached;
}

void CObjMgr::RemoveEntitiesFromLine(std::int32_t line) {
    KMR_CHECK(CoreHelper::CoreVars().engineState == EngineState::normal);
    if (CoreHelper::CoreVars().engineState != EngineState::normal) return;
    const std::int32_t saved_line = LineContextCurLine();
    LineContextSetCurLine(line - 1);
    Update();
    LineContextSetCurLine(saved_line);
    KMR_LOG_INFO(L"(Core::RemoveEntitiesFromLine) complete. line: {}", line);
}

} // namespace kmr
