/*
 * Loads, saves, checks, completes and fetches ahead one set of seven file names. A single table
 * pairs each attribute with its member, and loading, saving and the path check loop over it, so
 * they agree on keys and order. The two prefetch functions are process-wide: the setters replace
 * them and Preload calls them.
 */
#include "state/UIBasicRes.h"

#include <pugixml.hpp>

#include <array>
#include <utility>

#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/StreamLoadMgr.h"
#include "script/ParseInfo.h"

namespace kmr {

namespace {

using Member = std::wstring UIBasicRes::*;

// The members in the order of the saved attributes.
constexpr std::array<std::pair<const char*, Member>, 7> kAttributes = {{
    {"image_untouched", &UIBasicRes::image_untouched},
    {"image_touched", &UIBasicRes::image_touched},
    {"image_clicked", &UIBasicRes::image_clicked},
    {"sound_touched", &UIBasicRes::sound_touched},
    {"sound_clicked", &UIBasicRes::sound_clicked},
    {"image_highlighted", &UIBasicRes::image_highlighted},
    {"image_disabled", &UIBasicRes::image_disabled},
}};

// A function-local static is built on first use, so a setter may run before this file's other
// statics exist. It starts empty, which tests false.
UIBasicRes::ImagePrefetch& InstalledImagePrefetch() {
    static UIBasicRes::ImagePrefetch prefetch;
    return prefetch;
}

UIBasicRes::SoundPrefetch& InstalledSoundPrefetch() {
    static UIBasicRes::SoundPrefetch prefetch;
    return prefetch;
}

std::optional<CommandResult> PrefetchSound(const std::wstring& entry) {
    // Found as the sound-effect command finds its file, so the file fetched is the one played.
    // The set holds names as their command expanded them: braces in one name that file.
    const NFilepath path = MakeExpandedScriptFilepath(L"SFX/", entry);
    // A refused path comes back as the default path; the builder has logged why.
    if (path.IsEmpty() || path == NFilepath()) return CommandResult::failed;
    // The installed function's answer is final: when it returns nothing, the stream cache below is
    // not tried as well.
    if (const UIBasicRes::SoundPrefetch& installed = InstalledSoundPrefetch()) return installed(path);
    if (const std::optional<std::int32_t> result =
            TriggerFetchResource(path, kCacheDefault, kLocationData)) {
        return static_cast<CommandResult>(*result);
    }
    return std::nullopt;
}

} // namespace

// An element without attributes still gives a set, with seven empty names; only a missing element
// gives nothing.
std::optional<UIBasicRes> UIBasicRes::LoadFromXml(pugi::xml_node parent) {
    const pugi::xml_node element = parent.child("UIBasicRes");
    if (!element) return std::nullopt;
    UIBasicRes set;
    for (const auto& [name, member] : kAttributes) set.*member = NHelper::Utf8ToWString(element.attribute(name).as_string());
    return set;
}

// Appends without looking for an earlier element. A second call on the same parent would leave
// two, and LoadFromXml reads the first.
void UIBasicRes::SaveToXml(pugi::xml_node parent, const UIBasicRes& set) {
    pugi::xml_node element = parent.append_child("UIBasicRes");
    for (const auto& [name, member] : kAttributes)
        element.append_attribute(name) = NHelper::WStringToUtf8(set.*member).c_str();
}

std::wstring UIBasicRes::RefusedSavedName(const UIBasicRes& set) {
    for (const auto& [name, member] : kAttributes) {
        if (const char* why = ProjectPathRefusal(set.*member)) {
            return NHelper::Utf8ToWString(name) + L" '" + set.*member + L"' " + NHelper::Utf8ToWString(why);
        }
    }
    return {};
}

UIBasicRes UIBasicRes::FillMissing(const UIBasicRes& set) {
    UIBasicRes filled = set;
    if (set.image_untouched.empty()) return filled;
    // Each test looks at what was given, each value comes from the copy as filled so far.
    if (set.image_touched.empty()) filled.image_touched = filled.image_untouched;
    // Must follow the touched line and precede the highlighted one, since each reads what the line
    // before may have filled. Given untouched "a" and touched "b", clicked and highlighted become
    // "b" and disabled becomes "a".
    if (set.image_clicked.empty()) filled.image_clicked = filled.image_touched;
    if (set.image_highlighted.empty()) filled.image_highlighted = filled.image_clicked;
    if (set.image_disabled.empty()) filled.image_disabled = filled.image_untouched;
    return filled;
}

// No progress is kept between calls: after a result the later files have not been asked for, and
// the next call starts again at the untouched image.
std::optional<CommandResult> UIBasicRes::Preload(const UIBasicRes& set) {
    if (const UIBasicRes::ImagePrefetch& prefetchImage = InstalledImagePrefetch()) {
        for (const std::wstring* image : {&set.image_untouched, &set.image_touched, &set.image_clicked,
                                          &set.image_highlighted, &set.image_disabled}) {
            if (image->empty()) continue;
            if (auto result = prefetchImage(*image)) return result;
        }
    }
    for (const std::wstring* sound : {&set.sound_touched, &set.sound_clicked}) {
        if (sound->empty()) continue;
        if (auto result = PrefetchSound(*sound)) return result;
    }
    return std::nullopt;
}

void UIBasicRes::SetImagePrefetch(ImagePrefetch prefetch) { InstalledImagePrefetch() = std::move(prefetch); }

void UIBasicRes::SetSoundPrefetch(SoundPrefetch prefetch) { InstalledSoundPrefetch() = std::move(prefetch); }

} // namespace kmr
