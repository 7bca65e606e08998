#pragma once
// The pictures and sounds of a touchable thing (buttons, track bars, the backlog's voice
// buttons), and the novel's default set that the "touchableRes" command keeps in the system
// state. An empty member is "not set"; nothing else marks absence.
//
//   UIBasicRes set = UIBasicRes::FillMissing(given);           // a button's missing looks
//   if (auto wait = UIBasicRes::Preload(set)) return *wait;    // the command returns at once
//
// Saved as one "UIBasicRes" element whose seven attributes follow the members' order. Engine
// thread only, except the audio pool's prefetch completion (see SetSoundPrefetch).
//
// A plain value of the system state: the pools that fetch its files live above the state and
// install their prefetches here (SetImagePrefetch, SetSoundPrefetch).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pugi {
class xml_node;
}

namespace kmr {

class NFilepath;
enum class CommandResult : std::int32_t;

struct UIBasicRes {
    std::wstring image_untouched;
    std::wstring image_touched;
    std::wstring image_clicked;
    std::wstring sound_touched;
    std::wstring sound_clicked;
    std::wstring image_highlighted;
    // Kept, filled and saved; no button state shows it.
    std::wstring image_disabled;

    bool operator==(const UIBasicRes&) const = default;

    // The "UIBasicRes" child of the parent; nothing when there is none. Missing attributes read
    // as empty.
    static std::optional<UIBasicRes> LoadFromXml(pugi::xml_node parent);
    // Appends the "UIBasicRes" child with all seven attributes, empty ones too.
    static void SaveToXml(pugi::xml_node parent, const UIBasicRes& set);
    // For a set read back from a file: the first name that would leave the project, with its
    // key and why ("image_touched '../a.png' it has a '.' or '..' segment"); empty when none.
    static std::wstring RefusedSavedName(const UIBasicRes& set);

    // A copy whose missing looks come from the ones given: touched from untouched, clicked from
    // touched, highlighted from clicked, disabled from untouched. Nothing is filled without an
    // untouched image, and sounds are never filled.
    static UIBasicRes FillMissing(const UIBasicRes& set);

    // Fetches the set's files ahead of use: the images in the order untouched, touched, clicked,
    // highlighted, disabled, then the two sounds under "SFX/" as the sound-effect command finds
    // them. Stops at the first file that gives a result and returns it (19: wait for the
    // background load; 12: failed and reported); nothing when no one has to wait.
    static std::optional<CommandResult> Preload(const UIBasicRes& set);

    // How an image (a name as the set holds it) is fetched ahead. The texture manager installs
    // its pool's prefetch while it exists; without one the images are skipped.
    using ImagePrefetch = std::function<std::optional<CommandResult>(const std::wstring& image)>;
    static void SetImagePrefetch(ImagePrefetch prefetch);

    // How a sound file is fetched ahead. The audio manager installs its pool's prefetch; until
    // one is installed (or after an empty function) the file is read ahead into the stream cache.
    using SoundPrefetch = std::function<std::optional<CommandResult>(const NFilepath& path)>;
    static void SetSoundPrefetch(SoundPrefetch prefetch);
};

} // namespace kmr
