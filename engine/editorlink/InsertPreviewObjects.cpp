#include "editorlink/InsertPreviewObjects.h"

#include <memory>
#include <utility>

#include "foundation/Colour.h"
#include "foundation/Filepath.h"
#include "input/ManipulateObj.h"
#include "media/Movie.h"
#include "objects/Button.h"
#include "objects/Image.h"
#include "objects/ParticleMaker.h"
#include "runtime/CoreHelper.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"
#include "scene/Playable.h"
#include "state/Entities.h"
#include "state/UIBasicRes.h"
#include "text/Textbox.h"
#include "world3d/Light.h"
#include "world3d/Model.h"

namespace KmrCoreConnector {

namespace {

using kmr::NObj;
using kmr::NStateGetMethod;
using ObjPtr = std::shared_ptr<NObj>;

// Engine thread. Null when the object cannot be made (the creator has logged why).
using Creator = ObjPtr (*)(const PreviewObjectRequest&);
// Engine thread, on the object's current state version. False when the preview cannot be shown.
using Preparation = bool (*)(NObj&, const PreviewObjectRequest&);

const std::wstring& File(const PreviewObjectRequest& request, std::size_t index) {
    static const std::wstring none;
    return index < request.files.size() ? request.files[index] : none;
}

ObjPtr MakeImage(const PreviewObjectRequest& request) {
    return kmr::NSprite::Create(kmr::NType::cg, request.objectName, File(request, 0));
}

ObjPtr MakeChoiceButton(const PreviewObjectRequest& request) {
    kmr::UIBasicRes set;
    set.image_untouched = set.image_touched = set.image_clicked = File(request, 0);
    return kmr::NButton::Create(request.objectName, kmr::UIBasicRes::FillMissing(set));
}

// The numbers the particle snippet writes: 1 to 3000 ms lifetimes, at most 30 particles.
ObjPtr MakeEmitter(const PreviewObjectRequest& request) {
    return kmr::NParticleMaker::Create(request.objectName, File(request, 0), 0, 0, 100, 1, 3000, 30);
}

ObjPtr MakeModel(const PreviewObjectRequest& request) { return kmr::NModel::Create(request.objectName, File(request, 0)); }

ObjPtr MakeLight(const PreviewObjectRequest& request) { return kmr::NLight::Create(request.objectName); }

// The picked name is the one the movie line will write: it is resolved as that line's file is.
ObjPtr MakeMovie(const PreviewObjectRequest& request) {
    const kmr::NFilepath path = kmr::MakeExpandedScriptFilepath(L"Movies/", File(request, 0));
    if (path == kmr::NFilepath() || path.IsEmpty()) return nullptr;
    auto movie = std::make_shared<kmr::NMovie>(request.objectName);
    if (!movie->loadMovieFromFile(path, false)) return nullptr;
    return movie;
}

ObjPtr MakeText(const PreviewObjectRequest& request) {
    return std::make_shared<kmr::NTextbox>(kmr::NType::text, request.objectName, -1, -1);
}

ObjPtr MakeTextbox(const PreviewObjectRequest& request) {
    return std::make_shared<kmr::NTextbox>(kmr::NType::textbox, request.objectName, 824, 500);
}

// Reacts to the mouse with its touched and clicked images, as the finished button will.
bool BindButton(NObj& obj, const PreviewObjectRequest&) {
    kmr::NButton::BindClickableCallbacks(static_cast<kmr::NButton&>(obj));
    return true;
}

// Held still: the preview shows where the movie will stand, and a movie that ran to its end
// would leave nothing to place.
bool PauseMovie(NObj& obj, const PreviewObjectRequest&) {
    auto* playable = obj.GetAbstractState(NStateGetMethod::CURRENT).FindComponent<kmr::CPlayable>();
    if (!playable) return false;
    playable->SetPlayState(kmr::PlayState::paused);
    return true;
}

// The ranges the particle snippet writes, so the preview shows what the lines will make.
bool SetEmitterRanges(NObj& obj, const PreviewObjectRequest&) {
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
bool PrepareSample(NObj& obj, const PreviewObjectRequest& request, std::int32_t fontSize, bool freeText) {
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

bool PrepareText(NObj& obj, const PreviewObjectRequest& request) { return PrepareSample(obj, request, 28, true); }
bool PrepareTextbox(NObj& obj, const PreviewObjectRequest& request) { return PrepareSample(obj, request, 24, false); }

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

const PreviewKind* FindPreviewKind(std::string_view button) {
    for (const PreviewKind& kind : kPreviewKinds) {
        if (std::string_view(kind.button) == button) return &kind;
    }
    return nullptr;
}

} // namespace

bool PreviewObjectAvailable(std::string_view button) {
    const PreviewKind* kind = FindPreviewKind(button);
    return kind && kind->create;
}

bool MakePreviewObject(const PreviewObjectRequest& request, const std::function<std::uint64_t()>& takeSequence,
                       std::uint64_t& sequence) {
    const PreviewKind* kind = FindPreviewKind(request.button);
    if (!kind || !kind->create || kmr::CoreHelper::VNStateCount() == 0) return false;
    sequence = takeSequence();
    ObjPtr obj = kind->create(request);
    // The previous preview goes now, whether or not this one could be made.
    ObjPtr& slot = kmr::CoreHelper::Entities().pControlledObj;
    slot = obj;
    if (!obj) return false;

    auto& manipulate = obj->GetAbstractState(NStateGetMethod::CURRENT)
                           .AddComponent<kmr::CManipulateObj>(request.placementModes, sequence);
    manipulate.SetChoiceNamer(request.choiceNamer);
    if (kind->prepare && !kind->prepare(*obj, request)) {
        // Left in the slot, its click would confirm a placement no follow-up reads.
        slot.reset();
        return false;
    }
    return true;
}

PlacedPreview ReadPlacedPreview() { return kmr::CoreHelper::CoreVars().insertPreview.get(); }

std::unordered_set<std::wstring> SceneObjectNames(const std::function<bool(const std::wstring&)>& keep) {
    std::unordered_set<std::wstring> names;
    kmr::getObjsIf([&names, &keep](const kmr::NObjPtr& obj) {
        const std::wstring& name = obj->GetName();
        if (keep(name)) names.insert(name);
        return false;
    });
    return names;
}

} // namespace KmrCoreConnector
