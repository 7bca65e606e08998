#pragma once
// The engine side of the insert menu's live preview: the objects a preview press makes under
// the mouse in the running preview, and the placement the author confirms by clicking. The
// editor's follow-up (editor/InsertPreview) reads the placement and writes the lines.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "runtime/CoreVars.h"

namespace KmrCoreConnector {

// A confirmed placement: position, zoom, sequence number and a free object name.
using PlacedPreview = kmr::CoreVars::InsertPreview;

// What the engine needs to make a preview object; every field is a copy.
struct PreviewObjectRequest {
    // The insert button the object belongs to ("btn_cmd_cg", ...).
    std::string button;
    // The name the object carries in the scene.
    std::wstring objectName;
    // The manipulate component's placement modes.
    std::int32_t placementModes = 0;
    // The picked files, in picker order.
    std::vector<std::wstring> files;
    // The text kinds' sample text.
    std::wstring sampleText;
    // Engine thread, at the confirming click: a name no object has.
    std::function<std::wstring()> choiceNamer;
};

// This build can make the button's preview object (the model, light and movie objects are not
// part of it yet).
bool PreviewObjectAvailable(std::string_view button);

// Engine thread: makes the button's preview object in the preview slot, with a manipulate
// component of the number `takeSequence` gives (into `sequence`; asked only when the button
// has an object and a novel state exists). The previous preview goes, whether or not this one
// could be made. False when the object could not be made or prepared (the slot is then empty).
bool MakePreviewObject(const PreviewObjectRequest& request, const std::function<std::uint64_t()>& takeSequence,
                       std::uint64_t& sequence);

// Any thread: the last confirmed placement.
PlacedPreview ReadPlacedPreview();

// Engine thread: the names of the scene's objects that `keep` accepts.
std::unordered_set<std::wstring> SceneObjectNames(const std::function<bool(const std::wstring&)>& keep);

} // namespace KmrCoreConnector
