#pragma once
// The insert menu's live preview objects: an object button makes a real object under the mouse
// in the running preview (an engine job; the objects themselves are made on the engine side,
// editorlink/InsertPreviewObjects.h), the author moves it, zooms it with the wheel and clicks,
// and a follow-up on the Qt thread writes the lines that recreate it there.
//
// One placement is tied together by a sequence number: the engine job takes the next one, the
// object's manipulate component carries it into the confirmation it writes (ReadPlacedPreview,
// with the position, the zoom and a free object name found on the engine thread), and the
// follow-up accepts only a confirmation of its own number. The status record says which
// preview the slot holds and whether it lives, so a follow-up whose object went away without
// a confirmation ends instead of waiting for ever.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "editor/InsertCommand.h"
#include "editorlink/InsertPreviewObjects.h"

namespace KmrCoreConnector {
struct PreviewSlotStatus;
}

namespace KmrEditor {

using KmrCoreConnector::PreviewSlotStatus;

class CoreConnector;

// Whether this build can make the row's preview object (the model, light and movie objects
// are not part of it yet).
bool PreviewObjectAvailable(const InsertCommandRow& row);

// What a preview press hands to the engine thread: everything is a copy taken on the Qt thread.
struct PreviewRequest {
    const InsertCommandRow* row = nullptr;
    // The picked files, in picker order.
    std::vector<std::wstring> files;
    // The "id<n>" words the script held at the press: the free name skips them too.
    std::unordered_set<std::wstring> scriptIds;
    // The text kinds' sample text, in the editor's language.
    std::wstring sampleText;
};

// Queues the engine job of a preview press; the press never waits for it.
void QueuePreviewObject(CoreConnector& connector, PreviewRequest request);

// Engine thread: makes the row's preview object in the slot, with a manipulate component of the
// next sequence number, and posts its follow-up. An object that cannot be made (or a text whose
// font does not load) leaves the slot empty, and no follow-up is posted.
void RunPreviewJob(CoreConnector& connector, const PreviewRequest& request);

// The template values of a confirmed placement: x, y and z truncated toward zero, the zoom and
// the name as the engine recorded them.
InsertValues PlacedValues(const KmrCoreConnector::PlacedPreview& placed, const std::vector<std::wstring>& files);

enum class PreviewFollowUpStep {
    wait,    // the preview is still being placed (or the status has not caught up yet)
    insert,  // its own confirmation is in the record
    end,     // replaced by another preview, or gone without a confirmation
};
// What a waiting follow-up of preview `sequence` does, from the slot status read first and the
// placement record read after it (the engine publishes the status after writing the record).
PreviewFollowUpStep DecidePreviewFollowUp(std::uint64_t sequence, const PreviewSlotStatus& slot,
                                          const KmrCoreConnector::PlacedPreview& placed);

} // namespace KmrEditor
