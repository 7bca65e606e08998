/*
 * Carries a preview press from the Qt thread to the engine thread and back. The queued job makes
 * the object under a fresh sequence number, then posts a follow-up holding that number and its own
 * copy of the request. At each periodic update the follow-up compares its number with the slot
 * status and the placement record, and waits, writes the snippet or gives up. That comparison is a
 * function of its arguments alone, so the choice is kept apart from reading the state and acting
 * on it.
 */
#include "editor/InsertPreview.h"

#include <memory>
#include <string_view>
#include <utility>

#include "editor/CodeEditor.h"
#include "editor/CommandCatalog.h"
#include "editor/CoreConnector.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editorlink/EngineStatus.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"

namespace KmrEditor {

namespace {

// Qt thread, at every periodic update until it answers true.
bool RunPreviewFollowUp(MainWindowCtrl& ctrl, const PreviewRequest& request, std::uint64_t sequence) {
    // True drops the follow-up: without a connector there is no status to ask for.
    if (!CoreConnector::Exists()) return true;
    const InsertCommandRow& row = *request.row;
    Ui_MainWindow* form = ctrl._ui();
    // The status first: the engine publishes it after writing the record, so a slot seen empty
    // or replaced here cannot hide a confirmation the record read next would miss.
    const PreviewSlotStatus slot = CoreConnector::GetInstance().Status().PreviewSlot();
    const KmrCoreConnector::PlacedPreview placed = KmrCoreConnector::ReadPlacedPreview();
    switch (DecidePreviewFollowUp(sequence, slot, placed)) {
    case PreviewFollowUpStep::wait:
        if (row.showsInstructions) ShowPlacementInstructions(form, row.placementModes);
        return false;
    case PreviewFollowUpStep::insert:
        // Without a catalog nothing is written, yet the follow-up still ends, so the confirmation
        // is not tried again at the next update.
        if (const auto catalog = CurrentInsertCatalog()) {
            ctrl.InsertScriptSnippet(FormatInsertSnippet(row, *catalog, PlacedValues(placed, request.files)), form);
        }
        break;
    case PreviewFollowUpStep::end:
        KMR_LOG_INFO(L"insert command: the preview of {} went away without a confirmation; nothing inserted",
                     NHelper::Utf8ToWString(row.objectName));
        break;
    }
    // Reached after insert and end only, as wait has already returned.
    ctrl.UpdatePreviewStatusLabel();
    return true;
}

} // namespace

bool PreviewObjectAvailable(const InsertCommandRow& row) { return KmrCoreConnector::PreviewObjectAvailable(row.objectName); }

// The request moves into the job, but its row stays a pointer and the connector a reference: both
// must outlive the job and the follow-up it posts.
void QueuePreviewObject(CoreConnector& connector, PreviewRequest request) {
    QueueInsertEngineJob(connector, [&connector, request = std::move(request)] { RunPreviewJob(connector, request); });
}

void RunPreviewJob(CoreConnector& connector, const PreviewRequest& request) {
    if (!request.row) return;
    KmrCoreConnector::PreviewObjectRequest object;
    object.button = request.row->objectName;
    object.objectName = kControlledObjName;
    object.placementModes = request.row->placementModes;
    object.files = request.files;
    object.sampleText = request.sampleText;
    // Scene names are gathered when the namer is called, while the script's words are those of the
    // press.
    object.choiceNamer = [scriptIds = request.scriptIds] { return FreeObjectName(SceneObjectIds(), scriptIds); };
    std::uint64_t sequence = 0;
    if (!KmrCoreConnector::MakePreviewObject(
            object, [&connector] { return connector.TakePreviewSequence(); }, sequence)) {
        return;
    }
    // Captures by value, because the job's request may be gone when the Qt thread runs this.
    PostInsertFollowUp(connector, [request, sequence](MainWindowCtrl& ctrl) {
        return RunPreviewFollowUp(ctrl, request, sequence);
    });
}

InsertValues PlacedValues(const KmrCoreConnector::PlacedPreview& placed, const std::vector<std::wstring>& files) {
    InsertValues values;
    values.files = files;
    values.objectName = placed.objectName;
    // Truncated toward zero, as the author expects of a place: -12.7 is -12.
    values.x = static_cast<int>(placed.position.x());
    values.y = static_cast<int>(placed.position.y());
    values.z = static_cast<int>(placed.position.z());
    values.scale = placed.percent;
    return values;
}

// The confirmation is tested first, so it counts even when the slot has moved on. For sequence 5,
// a valid record numbered 5 inserts whatever the slot says. Without one, slot 4 waits, slot 5
// waits while alive, and slot 5 no longer alive or slot 6 ends.
PreviewFollowUpStep DecidePreviewFollowUp(std::uint64_t sequence, const PreviewSlotStatus& slot,
                                          const KmrCoreConnector::PlacedPreview& placed) {
    if (placed.valid && placed.sequence == sequence) return PreviewFollowUpStep::insert;
    // Numbers only grow: a smaller one means the status has not seen this preview's job yet.
    if (slot.sequence < sequence) return PreviewFollowUpStep::wait;
    if (slot.sequence == sequence && slot.alive) return PreviewFollowUpStep::wait;
    return PreviewFollowUpStep::end;
}

} // namespace KmrEditor
