#include "editor/InsertPreview.h"

#include <memory>
#include <string_view>
#include <utility>

#include "runtime/CoreHelper.h"
#include "editor/CodeEditor.h"
#include "editor/CommandCatalog.h"
#include "editor/CoreConnector.h"
#include "editor/EngineStatus.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "foundation/Colour.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "input/ManipulateObj.h"
#include "media/Movie.h"
#include "objects/Button.h"
#include "objects/Image.h"
#include "objects/ParticleMaker.h"
#include "scene/Obj.h"
#include "scene/Playable.h"
#include "state/Entities.h"
#include "state/UIBasicRes.h"
#include "text/Textbox.h"
#include "world3d/Light.h"
#include "world3d/Model.h"

namespace KmrEditor {

namespace {

using kmr::NObj;
using kmr::NStateGetMethod;
using ObjPtr = std::shared_ptr<NObj>;

// Engine thread. Null when the object cannot be made (the creator has logged why).
using Creator = ObjPtr (*)(const PreviewRequest&);
// Engine thread, on the object's current state version. False when the preview cannot be shown.
using Preparation = bool (*)(NObj&, const PreviewRequest&);

const std::wstring& File(const PreviewRequest& request, std::size_t index) {
    static const std::wstring none;
    return index < request.files.size() ? request.files[index] : none;
}

ObjPtr MakeImage(const PreviewRequest& request) {
    return kmr::NSprite::Create(kmr::NType::cg, kControlledObjName, File(request, 0));
}

ObjPtr MakeChoiceButton(const PreviewRequest& request) {
    kmr::UIBasicRes set;
    set.image_untouched = set.image_touched = set.image_clicked = File(request, 0);
    return kmr::NButton::Create(kControlledObjName, kmr::UIBasicRes::FillMissing(set));
}

// The numbers the particle snippet writes: 1 to 3000 ms lifetimes, at most 30 particles.
ObjPtr MakeEmitter(const PreviewRequest& request) {
    return kmr::NParticleMaker::Create(kControlledObjName, File(request, 0), 0, 0, 100, 1, 3000, 30);
}

ObjPtr MakeModel(const PreviewRequest& request) { return kmr::NModel::Create(kControlledObjName, File(request, 0)); }

ObjPtr MakeLight(const PreviewRequest&) { return kmr::NLight::Create(kControlledObjName); }

// The picked name is the one the movie line will write: it is resolved as that line's file is.
ObjPtr MakeMovie(const PreviewRequest& request) {
    const kmr::NFilepath path = kmr::MakeExpandedScriptFilepath(L"Movies/", File(request, 0));
    if (path == kmr::NFilepath() || path.IsEmpty()) return nullptr;
    auto movie = std::make_shared<kmr::NMovie>(kControlledObjName);
    if (!movie->loadMovieFromFile(path, false)) return nullptr;
    return movie;
}

ObjPtr MakeText(const PreviewRequest&) {
    return std::make_shared<kmr::NTextbox>(kmr::NType::text, kControlledObjName, -1, -1);
}

ObjPtr MakeTextbox(const PreviewRequest&) {
    return std::make_shared<kmr::NTextbox>(kmr::NType::textbox, kControlledObjName, 824, 500);
}

// Reacts to the mouse with its touched and clicked images, as the finished button will.
bool BindButton(NObj& obj, const PreviewRequest&) {
    kmr::NButton::BindClickableCallbacks(static_cast<kmr::NButton&>(obj));
    return true;
}

// Held still: the preview shows where the movie will stand, and a movie that ran to its end
// would leave nothing to place.
bool PauseMovie(NObj& obj, const PreviewRequest&) {
    auto* playable = obj.GetAbstractState(NStateGetMethod::CURRENT).FindComponent<kmr::CPlayable>();
    if (!playable) return false;
    playable->SetPlayState(kmr::PlayState::paused);
    return true;
}

// The ranges the particle snippet writes, so the preview shows what the lines will make.
bool SetEmitterRanges(NObj& obj, const PreviewRequest&) {
    using Vec3f = kmr::sParticleMaker::Vec3f;
    kmr::sParticleMaker& state = static_cast<kmr::NParticleMaker&>(obj).GetState(NStateGetMethod::CURRENT);
    state.spawn_delay_min_ms = 20.0f;
    state.spawn_delay_max_ms = 30.0f;
    state.pos_range_min = Vec3f(-100.0f, 0.0f, 0.0f);
    state.pos_range_max = Vec3f(100.0f, 0.0f, 0.0f);
    state.velocity_range_min = Vec3f(-80.0f, 300.0f, 0.0f);
    state.velocity_range_max = Vec3f(80.0f, 300.0f, 0.0f);
    state.acceleration = Vec3f(0.0f, 54.0f, 0.0f);
    state.colour_range_start_min = CoreMath::Colour{255.0f, 255.0f, 255.0f, 20.0f};
    state.colour_range_start_max = CoreMath::Colour{255.0f, 255.0f, 255.0f, 255.0f};
    state.colour_range_end_min = CoreMath::Colour{255.0f, 255.0f, 255.0f, 20.0f};
    state.colour_range_end_max = CoreMath::Colour{255.0f, 255.0f, 255.0f, 255.0f};
    return true;
}

// The sample text in the picked font, at the size the snippet writes.
bool PrepareSample(NObj& obj, const PreviewRequest& request, std::int32_t fontSize, bool freeText) {
    auto& textbox = static_cast<kmr::NTextbox&>(obj);
    kmr::sTextbox& state = textbox.GetState(NStateGetMethod::CURRENT);
    if (!state.loadFontFromFile(File(request, 0))) return false;
    state.default_face.setFontSize(fontSize);
    if (freeText) {
        state.textLineSize = state.default_face.getFontSize();
        state.textSpeed = 0;
        state.default_face.setTextStyle(0);
    }
    // Only for readability in the preview; the snippet writes no shadow.
    state.SetTextShadow(1, 2, {0, 0}, kColourBlack);
    textbox.SetText(request.sampleText, false, true, false);
    if (freeText) textbox.UpdateFaceTransforms();
    return true;
}

bool PrepareText(NObj& obj, const PreviewRequest& request) { return PrepareSample(obj, request, 28, true); }
bool PrepareTextbox(NObj& obj, const PreviewRequest& request) { return PrepareSample(obj, request, 24, false); }

struct PreviewKind {
    const char* button;
    // Null: the object is not part of this build.
    Creator create;
    Preparation prepare;
};

const PreviewKind kPreviewKinds[] = {
    {"btn_cmd_cg", MakeImage, nullptr},
    {"btn_cmd_scroll_cg", MakeImage, nullptr},
    {"btn_cmd_mask", MakeImage, nullptr},
    {"btn_cmd_button", MakeImage, nullptr},
    {"btn_cmd_choice", MakeChoiceButton, BindButton},
    {"btn_cmd_model", MakeModel, nullptr},
    {"btn_cmd_light", MakeLight, nullptr},
    {"btn_cmd_movie", MakeMovie, PauseMovie},
    {"btn_cmd_particleMaker", MakeEmitter, SetEmitterRanges},
    {"btn_cmd_text", MakeText, PrepareText},
    {"btn_cmd_text_window", MakeTextbox, PrepareTextbox},
};

const PreviewKind* FindPreviewKind(const InsertCommandRow& row) {
    for (const PreviewKind& kind : kPreviewKinds) {
        if (std::string_view(kind.button) == row.objectName) return &kind;
    }
    return nullptr;
}

// Qt thread, at every periodic update until it answers true.
bool RunPreviewFollowUp(MainWindowCtrl& ctrl, const PreviewRequest& request, std::uint64_t sequence) {
    if (!CoreConnector::Exists()) return true;
    const InsertCommandRow& row = *request.row;
    Ui_MainWindow* form = ctrl._ui();
    // The status first: the engine publishes it after writing the record, so a slot seen empty
    // or replaced here cannot hide a confirmation the record read next would miss.
    const PreviewSlotStatus slot = CoreConnector::GetInstance().Status().PreviewSlot();
    const kmr::CoreVars::InsertPreview placed = kmr::CoreHelper::CoreVars().insertPreview.get();
    switch (DecidePreviewFollowUp(sequence, slot, placed)) {
    case PreviewFollowUpStep::wait:
        if (row.showsInstructions) ShowPlacementInstructions(form, row.placementModes);
        return false;
    case PreviewFollowUpStep::insert:
        if (const auto catalog = CurrentInsertCatalog()) {
            ctrl.InsertScriptSnippet(FormatInsertSnippet(row, *catalog, PlacedValues(placed, request.files)), form);
        }
        break;
    case PreviewFollowUpStep::end:
        KMR_LOG_INFO(L"insert command: the preview of {} went away without a confirmation; nothing inserted",
                     NHelper::Utf8ToWString(row.objectName));
        break;
    }
    ctrl.UpdatePreviewStatusLabel();
    return true;
}

} // namespace

bool PreviewObjectAvailable(const InsertCommandRow& row) {
    const PreviewKind* kind = FindPreviewKind(row);
    return kind && kind->create;
}

void QueuePreviewObject(CoreConnector& connector, PreviewRequest request) {
    QueueInsertEngineJob(connector, [&connector, request = std::move(request)] { RunPreviewJob(connector, request); });
}

void RunPreviewJob(CoreConnector& connector, const PreviewRequest& request) {
    const PreviewKind* kind = request.row ? FindPreviewKind(*request.row) : nullptr;
    if (!kind || !kind->create || kmr::CoreHelper::VNStateCount() == 0) return;
    const std::uint64_t sequence = connector.TakePreviewSequence();
    ObjPtr obj = kind->create(request);
    // The previous preview goes now, whether or not this one could be made.
    ObjPtr& slot = kmr::CoreHelper::Entities().pControlledObj;
    slot = obj;
    if (!obj) return;

    auto& manipulate = obj->GetAbstractState(NStateGetMethod::CURRENT)
                           .AddComponent<kmr::CManipulateObj>(request.row->placementModes, sequence);
    manipulate.SetChoiceNamer(
        [scriptIds = request.scriptIds] { return FreeObjectName(SceneObjectIds(), scriptIds); });
    if (kind->prepare && !kind->prepare(*obj, request)) {
        // Left in the slot, its click would confirm a placement no follow-up reads.
        slot.reset();
        return;
    }
    PostInsertFollowUp(connector, [request, sequence](MainWindowCtrl& ctrl) {
        return RunPreviewFollowUp(ctrl, request, sequence);
    });
}

InsertValues PlacedValues(const kmr::CoreVars::InsertPreview& placed, const std::vector<std::wstring>& files) {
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

PreviewFollowUpStep DecidePreviewFollowUp(std::uint64_t sequence, const PreviewSlotStatus& slot,
                                          const kmr::CoreVars::InsertPreview& placed) {
    if (placed.valid && placed.sequence == sequence) return PreviewFollowUpStep::insert;
    // Numbers only grow: a smaller one means the status has not seen this preview's job yet.
    if (slot.sequence < sequence) return PreviewFollowUpStep::wait;
    if (slot.sequence == sequence && slot.alive) return PreviewFollowUpStep::wait;
    return PreviewFollowUpStep::end;
}

} // namespace KmrEditor
