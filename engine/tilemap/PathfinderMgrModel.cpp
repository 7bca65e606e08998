// The walk area on a 3D model: its surface points, and how an object carrying CTerrain is set on
// them once per drawn frame.

#include <cmath>
#include <limits>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <glm/matrix.hpp>

#include "foundation/Filepath.h"
#include "runtime/FrameRequest.h"
#include "foundation/Log.h"
#include "runtime/TimeMgr.h"
#include "scene/ObjHelper.h"
#include "scene/State_Abstract.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"
#include "tilemap/PathfinderMgr.h"
#include "world3d/Model.h"
#include "world3d/ModelBuffer.h"

namespace kmr {

namespace {

// How far (stored units) an object may stray from the surface points before it is pushed back.
constexpr float kTerrainStrayDistance = 500.0f;
// The exclusions this manager's requester name may hold on an object's tweens.
const wchar_t* const kPathfinderRequester = L"kmr::CPathfinderMgr";

glm::vec4 TransformedPoint(const glm::mat4& matrix, float x, float y, float z) {
    glm::vec4 point = matrix * glm::vec4(x, y, z, 1.0f);
    if (point.w != 0.0f) point /= point.w;
    return point;
}

// The entry at the first key not less than `key` (the last one when none is), then the one
// before it: at most two, in that order.
template <typename Map>
std::vector<typename Map::const_iterator> NeighbourEntries(const Map& map, float key) {
    std::vector<typename Map::const_iterator> visited;
    if (map.empty()) return visited;
    auto at = map.lower_bound(key);
    if (at == map.end()) at = std::prev(map.end());
    visited.push_back(at);
    if (at != map.begin()) visited.push_back(std::prev(at));
    return visited;
}

// The model's file as the model buffer keeps it, read again for its surface.
NTerrain::Result FetchModelSurface(NModel& model) {
    if (!model.Buffer()) {
        KMR_CHECK(model.Buffer());
        return {};
    }
    return NTerrain::Create(model.Buffer()->getFilepath());
}

} // namespace

bool CPathfinderMgr::setWalkArea_Model(const std::wstring& name) {
    // The name as its command line expanded it: not expanded again.
    const NObjPtr obj = getObjWithExpandedNameInTypes(name, NTypeSet{NType::model}, true).first;
    if (!obj) {
        KMR_LOG_ERROR(L"could not find obj: {} that can be a walkable area (model)", name);
        return false;
    }
    auto* model = dynamic_cast<NModel*>(obj.get());
    if (!model) {
        KMR_CHECK(model);
        return false;
    }
    NTerrain::Result result = _terrain_source ? _terrain_source(*model) : FetchModelSurface(*model);
    if (!result.success) {
        KMR_LOG_ERROR(L"could not fetch vertex data");
        return false;
    }
    _walk_positions = std::move(result.vertices);
    if (_walk_positions.empty()) {
        KMR_LOG_ERROR(L"no vertex data");
        return false;
    }
    for (const auto& [x, column] : _walk_positions) {
        for (const auto& [z, heights] : column) {
            for (const float y : heights) KMR_LOG_INFO(L"x:{}, z:{}, y:{}", x, z, y);
        }
    }
    const std::wstring& own_name = obj->GetName();
    if (_walk_tilelayer_name.getCurVal(true) != own_name) _walk_tilelayer_name.getCurValForWrite() = own_name;
    const ReferenceObject::UpdateResult update_result = _walk_area_ref.Update(own_name);
    _reported_no_positions.clear();
    if (update_result == ReferenceObject::UpdateResult::object_with_name_not_found) {
        KMR_CHECK(update_result != ReferenceObject::UpdateResult::object_with_name_not_found);
        return false;
    }
    return true;
}

void CPathfinderMgr::update_transform(NObj& obj) {
    if (!HasWalkAreaObj() || _walk_area_ref.get()->GetType() != NType::model) return;

    NState_Abstract& state = obj.GetAbstractState(NStateGetMethod::CURRENT);
    CTransform* transform = state.FindComponent<CTransform>();
    if (!transform) return;
    const CTerrain* terrain = state.PeekComponent<CTerrain>();
    Vec3 foot = transform->GetWorldCentreRaw();
    foot = Vec3(foot.x(), foot.y() - (terrain ? terrain->_heightOffset : 0.0f), foot.z());

    CTransform* ground = _walk_area_ref.get()->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CTransform>();
    const glm::mat4 model_matrix = ground ? ground->GetWorldMatrix() : glm::mat4(1.0f);
    const glm::vec4 local = TransformedPoint(glm::inverse(model_matrix), foot.x(), foot.y(), foot.z());

    const NTerrain::VertexData& positions = _walk_positions;
    if (positions.empty()) {
        // Once per object until the walk area changes, not on every drawn frame.
        if (_reported_no_positions.insert(&obj).second) {
            ReportFailedCheck("!positions.empty()", __FILE__, __LINE__, "update_transform", obj.GetName());
            detail::BreakIfDebugging();
        }
        return;
    }

    std::vector<glm::vec3> closest_xz_positions;
    float ground_height = std::numeric_limits<float>::max();
    for (const auto& iter_x : NeighbourEntries(positions, local.x)) {
        if (iter_x->second.empty()) {
            KMR_CHECK(!iter_x->second.empty());
            return;
        }
        for (const auto& iter_z : NeighbourEntries(iter_x->second, local.z)) {
            closest_xz_positions.emplace_back(iter_x->first, 0.0f, iter_z->first);
            const std::set<float>& heights = iter_z->second;
            if (heights.empty()) {
                KMR_CHECK(!iter_z->second.empty());
                return;
            }
            auto height = heights.lower_bound(local.y);
            if (height == heights.end()) height = std::prev(heights.end());
            ground_height = std::min(ground_height, *height);
        }
    }
    if (closest_xz_positions.empty()) {
        KMR_CHECK(!closest_xz_positions.empty());
        return;
    }

    // Height: the foot point onto the ground found below or above it.
    const glm::vec4 ground_point = TransformedPoint(model_matrix, local.x, ground_height, local.z);
    const float rise = ground_point.y - foot.y();
    {
        const Vec3 scale = transform->GetScale();
        const CoreMath::Vector2<float> xy = transform->GetPositionXY();
        transform->SetPositionXY({xy.x(), xy.y() + scale.y() / 100.0f * rise});
    }

    // The nearest candidate; the first of equals in visiting order.
    glm::vec3 target = closest_xz_positions.front();
    float nearest = std::numeric_limits<float>::max();
    for (const glm::vec3& candidate : closest_xz_positions) {
        const float distance = std::hypot(candidate.x - local.x, candidate.z - local.z);
        if (distance < nearest) {
            nearest = distance;
            target = candidate;
        }
    }
    const glm::vec4 offset = TransformedPoint(model_matrix, target.x - local.x, 0.0f, target.z - local.z);
    const float distance = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
    if (distance > kTerrainStrayDistance) {
        RequestFrame();
        const double t = CTimeMgr::Exists() ? CTimeMgr::GetInstance().GetDeltaDrawMs() : 0.0;
        // No time between draws gives no step: dividing by it would throw the object to infinity.
        if (!(t > 0.0)) return;
        const Vec3 scale = transform->GetScale();
        const Vec3 position = transform->GetPosition();
        const auto dx = static_cast<float>(static_cast<double>(scale.x() / 100.0f * offset.x) / t);
        const auto dz = static_cast<float>(static_cast<double>(CTransform::kZScaleInverse * (scale.z() / 100.0f) * offset.z) / t);
        transform->SetPosition(Vec3(position.x() + dx, position.y(), position.z() + dz));
        return;
    }
    if (CTweenCtrl* tweens = state.FindComponent<CTweenCtrl>()) {
        tweens->RemoveExclusionRequests(TweenTypeSet{TweenType::SpeedZ, TweenType::MoveZ, TweenType::LocalMoveZ},
                                        kPathfinderRequester);
    }
}

} // namespace kmr
