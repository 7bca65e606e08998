#pragma once
// NFace: one laid-out glyph of a textbox's text (object type 8). It owns the glyph's style and
// drawing state, a transform that places it inside the textbox, and an optional read transition
// that fades text the player has read. The face is its own single state (not line-tracked); it
// lives in textbox state lines, shared by the versions that hold it, and never in the scene tree:
// only its textbox updates and draws it. Engine thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <glm/mat4x4.hpp>

#include "scene/Obj.h"
#include "scene/State_Abstract.h"
#include "text/FaceBuffer.h"

namespace kmr {

class CTransform;

// The fade of a read face towards dest_alpha (0..255) over transition_ms.
struct ReadTransition {
    std::int32_t dest_alpha = 255;
    float transition_ms = 0.0f;
    float time_passed_ms = 0.0f;

    // 1 at the start, dest_alpha / 255 at the end. A transition of no duration is finished.
    float GetAlphaFactor() const;
};

class NFace : public NObj, public NState_Abstract {
public:
    NFace();
    // The copy owns its own components, shared with the original until first changed.
    NFace(const NFace& other);
    NFace& operator=(const NFace&) = delete;
    ~NFace() override;

    CFaceBuffer& GetFaceBuffer() { return _face; }
    const CFaceBuffer& GetFaceBuffer() const { return _face; }
    CTransform& GetTransform();

    // A face keeps its first transition.
    void SetReadTransition(const ReadTransition& transition);
    // Starts the stored transition; nothing without one.
    void StartReadTransition();
    const std::optional<ReadTransition>& GetReadTransition() const { return _read_transition; }
    bool IsReadTransitionStarted() const { return _started_read_transition; }

    // Both bases name these phases; the face runs them as an object.
    using NObj::OnRevive;
    using NObj::OnTerminate;
    using NObj::Update_First;
    using NObj::Update_Fixed;
    using NObj::Update_Last;

    // Outside play mode the transition is dropped (the editor never fades); in play mode a
    // started transition advances by the frame's update delta up to its end.
    void Update() override;
    // Faces are drawn by their textbox only.
    void Draw() override {}

    // "obj_properties" and the face's "properties": character, font, place, style, colours and
    // the read transition with the time already passed in it.
    void SaveToData(pugi::xml_node obj) override;
    // A face as saved, or null: a font path that would leave the project or a character that is
    // no Unicode scalar value is refused with an error naming it; a font that cannot be had is
    // the failed check "pFont".
    static std::shared_ptr<NFace> CreateFromData(pugi::xml_node obj_node);
    NState_Abstract& GetAbstractState(NStateGetMethod method) override;

    // The fill and the outline/shadow pass, with the textbox state holding the mask, the
    // textbox's world-view-projection and an alpha 0..255.
    void DrawFace(NState_Abstract& parent, const glm::mat4& textbox_matrix, std::int32_t alpha);
    void DrawFaceOutline(NState_Abstract& parent, const glm::mat4& textbox_matrix, std::int32_t alpha);
    // The squares the two calls above draw (CFaceBuffer::drawnQuads), the outline's with `outline`.
    bool DrawnQuads(const glm::mat4& textbox_matrix, bool outline, std::vector<glm::mat4>& out);

private:
    float DrawAlpha(std::int32_t alpha) const;

    CFaceBuffer _face;
    std::optional<ReadTransition> _read_transition;
    bool _started_read_transition = false;
};

// The face in the slot, made the slot's own first when it may be shared. Outside play mode the
// line versions of a textbox share their faces and a rollback shows an earlier version again,
// so a face that anything else holds is replaced by a copy before it is changed in place.
NFace& FaceForWrite(std::shared_ptr<NFace>& slot);

} // namespace kmr
