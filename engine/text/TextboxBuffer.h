#pragma once
// CTextboxBuffer: draws the glyphs of one textbox with the alpha the letter-by-letter reveal
// gives each of them, and the editor's bounding box. PrepareTextboxGlyphs, run before the frame,
// readies the glyphs and tells when the reveal is over; the draw only reads. The textbox owns
// the buffer directly (not versioned, not saved) and replaces it whenever its glyphs are moved.
// Engine thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include <glm/mat4x4.hpp>

namespace kmr {

class NTextbox;

// The alpha of a letter at `elapsed_ms` into a reveal that started after `flow_start` letters:
// letter k (counted after the start) begins at k * delay and fades in over strength delays
// (at once with strength 0). `letters_due` -1 means no reveal runs: full alpha.
std::uint8_t CalcAlphaLetter(std::int32_t letter_idx, std::int32_t text_length, std::int32_t full_alpha,
                             std::int32_t flow_start, std::int32_t letters_due, std::int32_t elapsed_ms,
                             std::int32_t flow_text_strength, std::int32_t delay);

class CTextboxBuffer {
public:
    // The debug box's size in whole pixels, measured once per buffer.
    struct BoundingBoxBufferImpl {
        BoundingBoxBufferImpl(float w, float h);
        float width;
        float height;
    };

    CTextboxBuffer() = default;
    // Shares the measured bounding box.
    std::unique_ptr<CTextboxBuffer> Clone() const;

    // Draws the glyphs of the reveal at flow_start / letters_due / elapsed_ms (all -1: every
    // letter whole), switching depth testing off for on-camera text.
    void Draw(NTextbox& textbox, std::int32_t flow_start, std::int32_t letters_due, std::int32_t elapsed_ms);
    // Measures the editor's bounding box once, while the editor shows bounding boxes; the draw
    // shows it only once measured.
    void PrepareBoundingBox(NTextbox& textbox);
    void DrawBoundingBox(NTextbox& textbox);
    const std::shared_ptr<BoundingBoxBufferImpl>& GetBoundingBox() const { return _bounding_box; }

    // After the textbox prepared a frame of the reveal at flow_start / letters_due / elapsed_ms
    // (all -1: text shown whole): adds to the planned frame's damage what changed since the frame
    // prepared before (CRenderMgr::AddFrameDamage). A reveal adds the squares of the letters whose
    // alpha moved; text shown whole adds nothing, as whatever changes it asks for a whole frame.
    // A reveal that does not go on from the last frame (another text, start or style, a moved
    // box or camera), or one with `extras` drawn beside it (ruby readings, a wait icon), makes the
    // frame whole.
    void NoteFrameChange(NTextbox& textbox, std::int32_t flow_start, std::int32_t letters_due, std::int32_t elapsed_ms,
                         bool extras);

private:
    static bool BoundingBoxShown();

    // The reveal as the last frame prepared it: what a reveal that goes on keeps, and its moment.
    struct PreparedReveal {
        struct Kept {
            std::int32_t flow_start = -1;
            std::int32_t world_alpha = 0;
            std::int32_t delay = 0;
            std::int32_t strength = 0;
            std::int32_t text_length = 0;
            std::int32_t letter_count = 0;
            std::int32_t text_shadow = 0;
            glm::mat4 matrix{1.0f};
            bool operator==(const Kept&) const = default;
        } kept;
        std::int32_t letters_due = -1;
        std::int32_t elapsed_ms = -1;
    };

    std::shared_ptr<BoundingBoxBufferImpl> _bounding_box;
    // Empty when the last frame showed no reveal.
    std::optional<PreparedReveal> _prepared_reveal;
};

// Before a frame of the reveal at flow_start / letters_due / elapsed_ms: moves the glyphs' read
// transitions on and fetches their bitmaps. True when that frame ends the reveal: its last
// letter shows whole, or (nothing visible) the time the last letter would have taken is over.
bool PrepareTextboxGlyphs(NTextbox& textbox, std::int32_t flow_start, std::int32_t letters_due,
                          std::int32_t elapsed_ms);

// The letters due at elapsed_ms into a reveal of `delay` ms a letter, rounded up, as the reveal
// counts them.
std::int32_t RevealLettersDue(std::int32_t elapsed_ms, std::int32_t delay);

// The first whole millisecond after elapsed_ms at which the reveal that started after flow_start
// letters shows something else (a letter's alpha moves) or ends; -1 when neither will happen.
// A reveal it cannot foresee (no positive delay, a negative strength, a text shorter than the
// start) changes, to be safe, at the next millisecond.
std::int32_t NextRevealChangeMs(NTextbox& textbox, std::int32_t flow_start, std::int32_t elapsed_ms);

// The glyph drawing of CTextboxBuffer::Draw: outline passes of all glyphs, then fill passes.
void RenderTextbox(CTextboxBuffer& buffer, NTextbox& textbox, std::int32_t flow_start, std::int32_t letters_due,
                   std::int32_t elapsed_ms);

} // namespace kmr
