/*
 * Turns the reveal's position in time into one alpha per letter and draws a textbox's glyphs with
 * it. CalcAlphaLetter is the single source of those alphas: the end test, the search for the next
 * change, the damage note and the draw all call it with inputs read afresh from the textbox's
 * current state, so they agree on what a moment looks like. Glyphs and bounding box must be
 * readied before Draw, which fetches neither. Between frames the buffer keeps just the measured
 * box and the last prepared reveal, and NoteFrameChange compares each new frame with that record.
 */
#include "text/TextboxBuffer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "foundation/Log.h"
#include "render/CameraView.h"
#include "render/FaceBufferImpl.h"
#include "render/RenderMgr.h"
#include "scene/Colour.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"
#include "state/DisplayVars.h"
#include "text/Face.h"
#include "text/Textbox.h"
#include "foundation/RunMode.h"

namespace kmr {

namespace {

// The camera relationship of the textbox's current state.
std::int32_t CameraRelationship(const sTextbox& state) {
    const CRenderable* renderable = state.FindComponent<CRenderable>();
    // Without a renderable the relationship falls back to 0.
    return renderable ? renderable->_camera_relationship : 0;
}

// Counts laid-out faces, not characters of the text. Tag syntax gets no face, so this can be
// smaller than the text's length; loops over letters must use this count.
std::int32_t CountLetters(const sTextbox& state) {
    std::int32_t n = 0;
    for (const sTextbox::FaceLine& line : state.lines) n += static_cast<std::int32_t>(line.size());
    return n;
}

// How long one letter takes to fade in. Both factors come from scripts, so the product is
// taken wide.
std::int64_t LetterFadeMs(std::int32_t delay, std::int32_t strength) {
    // Strength 0 still yields one delay here. CalcAlphaLetter shows such a letter at once
    // regardless, but the timing of an invisible reveal counts that delay for the last letter.
    return strength == 0 ? delay : static_cast<std::int64_t>(delay) * strength;
}

} // namespace

// With delay 50, strength 4, full alpha 255 and flow_start 0, letter 2 starts at 100 ms and fades
// for 200 ms: at 150 ms it has 50 / 200 * 255 = 63.75, cut to 63, and from 300 ms on it has 255.
std::uint8_t CalcAlphaLetter(std::int32_t letter_idx, std::int32_t text_length, std::int32_t full_alpha,
                             std::int32_t flow_start, std::int32_t letters_due, std::int32_t elapsed_ms,
                             std::int32_t flow_text_strength, std::int32_t delay) {
    const auto full = static_cast<std::uint8_t>(full_alpha);
    // letters_due serves here only as a switch, -1 meaning no reveal; the timing below comes from
    // elapsed_ms and delay alone.
    if (letter_idx < flow_start || letters_due == -1) return full;
    const std::int32_t flow_letter_idx = letter_idx - flow_start;
    const std::int32_t flow_text_length = text_length - flow_start;
    if (flow_letter_idx < 0 || flow_text_length < 0) {
        ReportFailedCheck("flow_letter_idx >= 0 && flow_text_length >= 0", __FILE__, __LINE__, "CalcAlphaLetter",
                          std::string());
    }
    if (flow_text_strength < 0) {
        ReportFailedCheck("flow_text_strength >= 0", __FILE__, __LINE__, "CalcAlphaLetter", std::string());
    }
    // Widened before multiplying, as a long text with a slow delay can exceed 32 bits.
    const std::int64_t start = static_cast<std::int64_t>(flow_letter_idx) * delay;
    const std::int64_t fade = LetterFadeMs(delay, flow_text_strength);
    // At exactly its start time a letter is still invisible, so at 0 ms even the first letter gets
    // 0. Callers rely on 0 meaning "not yet started" when they stop at such a letter.
    if (elapsed_ms <= start) return 0;
    if (elapsed_ms - start >= fade || flow_text_strength == 0) return full;
    return static_cast<std::uint8_t>(
        std::trunc(static_cast<float>(elapsed_ms - start) / static_cast<float>(fade) * static_cast<float>(full_alpha)));
}

CTextboxBuffer::BoundingBoxBufferImpl::BoundingBoxBufferImpl(float w, float h)
    : width(std::trunc(w)), height(std::trunc(h)) {}

std::unique_ptr<CTextboxBuffer> CTextboxBuffer::Clone() const {
    auto copy = std::make_unique<CTextboxBuffer>();
    // The prepared reveal is left out, so the copy has no earlier frame to go on from, and its
    // first reveal frame counts as a new one in NoteFrameChange.
    copy->_bounding_box = _bounding_box;
    return copy;
}

namespace {

// What the reveal needs of the textbox's current state this frame.
struct RevealInputs {
    std::int32_t world_alpha = 255;
    std::int32_t delay = 0;
    std::int32_t strength = 0;
    // Length in characters, used for checking flow_start; letter_count is the number of faces and
    // bounds the loops.
    std::int32_t text_length = 0;
    std::int32_t letter_count = 0;
};

RevealInputs ReadRevealInputs(const sTextbox& state) {
    RevealInputs in;
    const CColour* colour = state.FindComponent<CColour>();
    // A textbox without a colour component counts as fully opaque.
    in.world_alpha = colour ? static_cast<std::int32_t>(colour->GetColourWorld().a) : 255;
    in.delay = state.GetTextSpeed();
    in.strength = state.textFlowStrength;
    in.text_length = static_cast<std::int32_t>(state.text.size());
    in.letter_count = CountLetters(state);
    return in;
}

} // namespace

namespace {

// Whether the frame at elapsed_ms ends the reveal: its last letter shows whole, or (nothing
// visible) the time the last letter would have taken is over. Letters only gain alpha as time
// goes on, so once over it stays over.
bool RevealEnds(const RevealInputs& in, std::int32_t flow_start, std::int32_t letters_due, std::int32_t elapsed_ms) {
    if (in.letter_count == 0 || in.world_alpha == 0) {
        // Nothing to see, but a script waiting for the reveal must not wait forever: it ends
        // when the last letter would have been fully shown.
        if (letters_due < 0) return false;
        const std::int64_t letters = std::max(0, in.letter_count - flow_start);
        // Ten letters at delay 50 and strength 4 end at 9 * 50 + 200 = 650 ms. With no letters
        // left after flow_start the reveal ends at once.
        const std::int64_t end_ms = letters == 0 ? 0 : (letters - 1) * in.delay + LetterFadeMs(in.delay, in.strength);
        return elapsed_ms >= end_ms;
    }
    // The letters in order up to the first one not yet visible: the last one's alpha.
    std::int32_t alpha = -1;
    for (std::int32_t index = 0; index < in.letter_count; ++index) {
        alpha = CalcAlphaLetter(index, in.text_length, in.world_alpha, flow_start, letters_due, elapsed_ms,
                                in.strength, in.delay);
        // Later letters start later, so one invisible letter means the last one is not whole
        // either.
        if (alpha == 0) return false;
    }
    // Requiring letters_due above 0 keeps text shown whole (-1) from being reported as a reveal
    // that ends, although its last letter has full alpha.
    return letters_due > 0 && alpha == in.world_alpha;
}

// What the reveal shows at elapsed_ms, as far as it can change: every part only grows with time.
struct RevealMoment {
    // One sum is enough to compare two moments: since no letter loses alpha over time, equal sums
    // mean that each letter has the same alpha in both.
    std::int64_t alpha_sum = 0;
    bool ends = false;
    bool operator==(const RevealMoment&) const = default;
};

RevealMoment RevealAt(const RevealInputs& in, std::int32_t flow_start, std::int32_t elapsed_ms) {
    const std::int32_t letters_due = RevealLettersDue(elapsed_ms, in.delay);
    RevealMoment moment;
    moment.ends = RevealEnds(in, flow_start, letters_due, elapsed_ms);
    // Invisible text changes in one way only, by ending, so its sum stays 0.
    if (in.world_alpha == 0) return moment;
    for (std::int32_t index = 0; index < in.letter_count; ++index) {
        moment.alpha_sum += CalcAlphaLetter(index, in.text_length, in.world_alpha, flow_start, letters_due,
                                            elapsed_ms, in.strength, in.delay);
    }
    return moment;
}

} // namespace

// At delay 50, 100 ms gives 2 letters and 101 ms gives 3; 0 ms gives 0. The delay must be positive
// because it is the divisor; NextRevealChangeMs turns other delays away before getting here.
std::int32_t RevealLettersDue(std::int32_t elapsed_ms, std::int32_t delay) {
    return static_cast<std::int32_t>(std::ceil(static_cast<float>(elapsed_ms) / static_cast<float>(delay)));
}

// Compares the picture now with the picture once everything has settled, then halves the span
// between them until the first differing millisecond is left. Each probe walks all letters, but
// the halving keeps the number of probes small.
std::int32_t NextRevealChangeMs(NTextbox& textbox, std::int32_t flow_start, std::int32_t elapsed_ms) {
    const RevealInputs in = ReadRevealInputs(textbox.GetState(NStateGetMethod::CURRENT));
    if (in.delay <= 0 || in.strength < 0 || flow_start < 0 || in.text_length < flow_start) return elapsed_ms + 1;
    // From the last letter's start on, once its fade is over, nothing moves any more.
    const std::int64_t letters = std::max(0, in.letter_count - flow_start);
    // Lies past the end of any reveal with these inputs: ten letters at delay 50 and strength 4
    // give 10 * 50 + 200 + 1 = 701, while the last letter is whole at 650.
    const std::int64_t settled = std::max<std::int64_t>(letters, 1) * in.delay + LetterFadeMs(in.delay, in.strength) + 1;
    // Spans too long for 32-bit milliseconds are not searched; the answer is then simply the next
    // millisecond. This also keeps the narrowing below in range.
    if (settled > std::numeric_limits<std::int32_t>::max() / 2) return elapsed_ms + 1;
    const auto last = static_cast<std::int32_t>(settled);
    if (elapsed_ms >= last) return -1;
    const RevealMoment now = RevealAt(in, flow_start, elapsed_ms);
    // No difference up to the settled moment means the reveal already shows its final picture, so
    // no further frame is needed.
    if (RevealAt(in, flow_start, last) == now) return -1;
    // The first moment that differs from now: everything only grows, so a search finds it.
    std::int32_t same = elapsed_ms;
    std::int32_t differs = last;
    // Throughout, `same` shows the picture of now and `differs` does not. With three letters,
    // delay 50, strength 0 and 60 ms elapsed, the search runs between 60 and 201 and closes in on
    // 101, the first millisecond at which letter 2 is visible.
    while (differs - same > 1) {
        const std::int32_t middle = same + (differs - same) / 2;
        if (RevealAt(in, flow_start, middle) == now) {
            same = middle;
        } else {
            differs = middle;
        }
    }
    return differs;
}

bool PrepareTextboxGlyphs(NTextbox& textbox, std::int32_t flow_start, std::int32_t letters_due,
                          std::int32_t elapsed_ms) {
    sTextbox& state = textbox.GetState(NStateGetMethod::CURRENT);
    const RevealInputs in = ReadRevealInputs(state);
    // Invisible text skips the glyph work but still gets its end computed below, so its reveal can
    // finish.
    if (in.letter_count != 0 && in.world_alpha != 0) {
        for (const sTextbox::FaceLine& line : state.lines) {
            for (const std::shared_ptr<NFace>& face : line) {
                // Runs for letters the reveal has not reached too, so they are ready when their
                // turn comes.
                face->Update();
                CFaceBuffer& buffer = face->GetFaceBuffer();
                // The bitmaps are fetched here, so that the draw only reads them.
                if (buffer.isDrawableChar() && buffer.getFont()) buffer.ensureGeometryUpdate();
            }
        }
    }
    return RevealEnds(in, flow_start, letters_due, elapsed_ms);
}

namespace {

// The world-view-projection the textbox's glyphs are drawn through, before each face's own.
glm::mat4 TextboxMatrix(sTextbox& state) {
    CTransform* transform = state.FindComponent<CTransform>();
    if (const CameraView* camera = CurrentCameraView(); transform && camera) {
        return camera->WVPMatrix(*transform, CameraRelationship(state));
    }
    // Without a transform or a camera, only each face's own placement applies.
    return glm::mat4(1.0f);
}

} // namespace

void CTextboxBuffer::NoteFrameChange(NTextbox& textbox, std::int32_t flow_start, std::int32_t letters_due,
                                     std::int32_t elapsed_ms, bool extras) {
    // Taking the old record also clears it, so a frame with text shown whole leaves none behind
    // and the next reveal cannot be taken for a continuation.
    const std::optional<PreparedReveal> before = std::exchange(_prepared_reveal, std::nullopt);
    if (elapsed_ms < 0 || letters_due < 0) return;
    sTextbox& state = textbox.GetState(NStateGetMethod::CURRENT);
    const RevealInputs in = ReadRevealInputs(state);
    // Recorded before the check for partial frames below, so that the next frame always compares
    // with this one, even when this one is drawn whole anyway.
    const PreparedReveal& now = _prepared_reveal.emplace(PreparedReveal{
        {flow_start, in.world_alpha, in.delay, in.strength, in.text_length, in.letter_count, state.textShadow,
         TextboxMatrix(state)},
        letters_due,
        elapsed_ms});
    if (!CRenderMgr::Exists() || !CRenderMgr::GetInstance().FrameMayBePart()) return;
    CRenderMgr& render = CRenderMgr::GetInstance();
    // The kept part includes the matrix, compared exactly, so the slightest move of box or camera
    // breaks the continuation. So does time running backwards, as when the same text is revealed
    // again.
    const bool goes_on = before && before->kept == now.kept && before->elapsed_ms <= now.elapsed_ms;
    if (!goes_on || extras) {
        render.MarkFrameWhole();
        return;
    }
    // An invisible reveal that goes on changes no pixels, so it adds no damage.
    if (in.world_alpha == 0) return;
    // The alphas the draw gives at each moment: it stops at the first letter not yet visible.
    bool shown_before = true;
    // Two separate flags, because the earlier frame may have stopped at an earlier letter than
    // this one does.
    bool shown_now = true;
    std::int32_t index = 0;
    std::vector<glm::mat4> quads;
    for (const sTextbox::FaceLine& line : state.lines) {
        for (const std::shared_ptr<NFace>& face : line) {
            const std::int32_t alpha_before =
                shown_before ? CalcAlphaLetter(index, in.text_length, in.world_alpha, flow_start, before->letters_due,
                                               before->elapsed_ms, in.strength, in.delay)
                             : 0;
            const std::int32_t alpha_now =
                shown_now ? CalcAlphaLetter(index, in.text_length, in.world_alpha, flow_start, letters_due, elapsed_ms,
                                            in.strength, in.delay)
                          : 0;
            // Runs on across lines, matching the letter index the draw uses.
            ++index;
            shown_before = shown_before && alpha_before != 0;
            shown_now = shown_now && alpha_now != 0;
            if (alpha_before == alpha_now) continue;
            quads.clear();
            // The outline flag uses the same test as the outline pass in RenderTextbox; keep the
            // two in step, or the damage no longer fits what is drawn. When a face cannot give its
            // quads, the whole frame is redrawn instead.
            if (!face->DrawnQuads(now.kept.matrix, state.textShadow == 1, quads)) {
                render.MarkFrameWhole();
                return;
            }
            for (const glm::mat4& quad : quads) render.AddFrameDamage(quad);
        }
    }
}

void RenderTextbox(CTextboxBuffer& /*buffer*/, NTextbox& textbox, std::int32_t flow_start, std::int32_t letters_due,
                   std::int32_t elapsed_ms) {
    sTextbox& state = textbox.GetState(NStateGetMethod::CURRENT);
    const LogClock clock(L"RenderTextbox. name: '" + textbox.GetName() + L"'", 1000.0f);

    const glm::mat4 matrix = TextboxMatrix(state);
    const RevealInputs in = ReadRevealInputs(state);
    if (in.letter_count == 0 || in.world_alpha == 0) return;

    // Walks the letters in order up to the first one not yet visible.
    auto pass = [&](bool outline) {
        std::int32_t index = 0;
        for (const sTextbox::FaceLine& line : state.lines) {
            for (const std::shared_ptr<NFace>& face : line) {
                const std::int32_t alpha = CalcAlphaLetter(index++, in.text_length, in.world_alpha, flow_start,
                                                           letters_due, elapsed_ms, in.strength, in.delay);
                // Leaves this pass only; the fill pass then starts again from letter 0.
                if (alpha == 0) return;
                if (outline) {
                    face->DrawFaceOutline(state, matrix, alpha);
                } else {
                    face->DrawFace(state, matrix, alpha);
                }
            }
        }
    };
    // The glyphs share their program and mask, looked up once for the whole box; colours equal
    // to the last glyph's are not sent again.
    const CFaceBufferImpl::Run run;
    // All outlines go first, so that a letter's outline is not painted over the fill of its
    // neighbour.
    if (state.textShadow == 1) pass(true);
    pass(false);
}

void CTextboxBuffer::Draw(NTextbox& textbox, std::int32_t flow_start, std::int32_t letters_due,
                          std::int32_t elapsed_ms) {
    const bool on_camera =
        CameraRelationship(textbox.GetState(NStateGetMethod::CURRENT)) == CRenderable::camera_on_camera;
    const bool render = CRenderMgr::Exists();
    if (on_camera && render) CRenderMgr::GetInstance().SetDepthTest(false);
    RenderTextbox(*this, textbox, flow_start, letters_due, elapsed_ms);
    // Drawn before depth testing is restored, so the box of on-camera text ignores depth as its
    // glyphs do.
    if (BoundingBoxShown()) DrawBoundingBox(textbox);
    if (on_camera && render) {
        // Restored from the display setting, not from the state found on entry; on when the system
        // variables do not exist.
        const bool depth = CoreHelper::SysVars_Exists() ? CoreHelper::DisplayVars().use_depth_test.getCurVal(true) : true;
        CRenderMgr::GetInstance().SetDepthTest(depth);
    }
}

bool CTextboxBuffer::BoundingBoxShown() {
    return CoreHelper::CoreVars().runMode.load() != kStandaloneGame && CoreHelper::CoreVars().editorBoundingBoxDisplay;
}

void CTextboxBuffer::PrepareBoundingBox(NTextbox& textbox) {
    // A box already measured is kept even if the textbox changes size later; a new size is picked
    // up only by a buffer that has none yet.
    if (_bounding_box || !BoundingBoxShown()) return;
    const sTextbox& state = textbox.GetState(NStateGetMethod::CURRENT);
    // A free text is measured by its laid-out text, other types by the box size set in the state.
    _bounding_box = textbox.GetType() == NType::text
                        ? std::make_shared<BoundingBoxBufferImpl>(state.text_bounds.w, state.text_bounds.h)
                        : std::make_shared<BoundingBoxBufferImpl>(static_cast<float>(state.width),
                                                                  static_cast<float>(state.height));
}

void CTextboxBuffer::DrawBoundingBox(NTextbox& textbox) {
    // Measured by PrepareBoundingBox before the frame.
    if (!_bounding_box) return;
    sTextbox& state = textbox.GetState(NStateGetMethod::CURRENT);
    CTransform* transform = state.FindComponent<CTransform>();
    const CameraView* camera = CurrentCameraView();
    if (!transform || !camera || !CRenderMgr::Exists()) return;
    glm::mat4 matrix = camera->ViewProjectionMatrix(CameraRelationship(state)) *
                       transform->GetTransformWorld();
    matrix = glm::scale(matrix, glm::vec3(_bounding_box->width, _bounding_box->height, 0.0f));
    // Multiplied on the right, so the shift applies before the scale: x becomes (x + 0.5) * width.
    // At width 300, -0.5 lands on 0 and 0.5 on 300, which puts the box's corner, not its centre,
    // at the textbox's origin.
    matrix = glm::translate(matrix, glm::vec3(0.5f, 0.5f, 0.0f));
    CRenderMgr::GetInstance().DrawWireBox(matrix, CoreMath::Colour(153, 50, 204, 255), false);
}

} // namespace kmr
