#include "text/Face.h"

#include <algorithm>

#include "runtime/TimeMgr.h"
#include "scene/LineContext.h"
#include "scene/Transform.h"
#include "tween/Easing.h"

namespace kmr {

float ReadTransition::GetAlphaFactor() const {
    // 0 / 0 has no meaning here: a fade of no length has reached its end.
    const double t = transition_ms > 0.0f ? EaseLinear(time_passed_ms / transition_ms) : 1.0;
    return static_cast<float>((t * (dest_alpha - 255) + 255) / 255.0);
}

NFace::NFace() : NObj(NType::face, L"") {
    AddComponent<CTransform>();
    SetOwner(this);
}

NFace::NFace(const NFace& other)
    : NObj(other),
      NState_Abstract(other),
      _face(other._face),
      _read_transition(other._read_transition),
      _started_read_transition(other._started_read_transition) {
    SetOwner(this);
}

NFace::~NFace() = default;

NFace& FaceForWrite(std::shared_ptr<NFace>& slot) {
    if (!LineContextPlayMode() && slot.use_count() > 1) slot = std::make_shared<NFace>(*slot);
    return *slot;
}

CTransform& NFace::GetTransform() { return *GetComponent<CTransform>(); }

void NFace::SetReadTransition(const ReadTransition& transition) {
    if (!_read_transition) _read_transition = transition;
}

void NFace::StartReadTransition() {
    if (_read_transition) _started_read_transition = true;
}

void NFace::Update() {
    CComponentContainer::Update();
    NObj::Update();
    if (!LineContextPlayMode()) {
        _started_read_transition = false;
        _read_transition.reset();
        return;
    }
    if (_read_transition && _started_read_transition) {
        const double delta = CTimeMgr::Exists() ? CTimeMgr::GetInstance().GetDeltaUpdateMs() : 0.0;
        ReadTransition& fade = *_read_transition;
        fade.time_passed_ms = static_cast<float>(fade.time_passed_ms + delta);
        fade.time_passed_ms = std::min(fade.time_passed_ms, fade.transition_ms);
    }
}

NState_Abstract& NFace::GetAbstractState(NStateGetMethod /*method*/) { return *this; }

float NFace::DrawAlpha(std::int32_t alpha) const {
    float a = static_cast<float>(alpha) / 255.0f;
    if (_read_transition && _started_read_transition) a *= _read_transition->GetAlphaFactor();
    return a;
}

void NFace::DrawFace(NState_Abstract& parent, const glm::mat4& textbox_matrix, std::int32_t alpha) {
    _face.draw(parent, *this, textbox_matrix * GetTransform().GetWorldMatrix(), DrawAlpha(alpha));
}

void NFace::DrawFaceOutline(NState_Abstract& parent, const glm::mat4& textbox_matrix, std::int32_t alpha) {
    _face.drawOutline(parent, *this, textbox_matrix * GetTransform().GetWorldMatrix(), DrawAlpha(alpha));
}

} // namespace kmr
