// SysVars: the saved form ("SysVars" in save slots and rollback points) and the load of the
// global variables.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "scene/Shader.h"
#include "script/LineText.h"
#include "state/GlobalVarsStore.h"
#include "state/SysVars.h"
#include "state/VarsSave.h"
#include "vars/VNVar.h"

namespace kmr {

namespace {

// The records' own types, by the names the saved form's code has always used.
using AutoApplyMask = DisplayVars::AutoApplyMask;
using AutoShader = DisplayVars::AutoShader;
using ButtonWaitGroupStates = InputVars::ButtonWaitGroupStates;
using KeyTriggerMap = InputVars::KeyTriggerMap;
using TouchFilterRangeStates = InputVars::TouchFilterRangeStates;
using ScreenSpaceInfo = ScreenVars::ScreenSpaceInfo;
using VoicePlayConfig = SoundVars::VoicePlayConfig;
using VoiceAutoRes = SoundVars::VoiceAutoRes;
using AnimResCache = AssetVars::AnimResCache;
using AnimResInfo = AssetVars::AnimResInfo;
using KeyTriggerInfo = InputVars::KeyTriggerInfo;
using VoiceAutoInfo = SoundVars::VoiceAutoInfo;
using UserVars = ScriptVars::UserVars;

// The document is UTF-8 and the state holds wide strings, so text crosses between them through U8
// on the way out and Wide on the way in.
std::string U8(const std::wstring& text) { return NHelper::WStringToUtf8(text); }
// Takes what pugixml's value() returns. That is an empty string rather than null for a missing
// attribute, so callers that must tell missing from empty test the attribute itself first.
std::wstring Wide(const char* text) { return NHelper::Utf8ToWString(text); }

// ---- writing ----

void PutText(pugi::xml_node node, const char* name, const std::wstring& value) {
    // The temporary string from U8 lives until the end of this statement, and pugixml copies the
    // text while assigning, so no pointer into it is kept. append_attribute adds without looking
    // for an existing attribute of that name, while the readers find the first one, so a name may
    // be put on a node once.
    node.append_attribute(name) = U8(value).c_str();
}
// Takes the widest signed type, so 32-bit members, one-byte enumerations and the squared distances
// of the filters share one writer without narrowing.
void PutInt(pugi::xml_node node, const char* name, long long value) { node.append_attribute(name) = value; }
// pugixml writes the words true and false, which ReadBool reads back by their first letter.
void PutBool(pugi::xml_node node, const char* name, bool value) { node.append_attribute(name) = value; }
// pugixml writes floats with nine significant digits, enough to read the same float back.
void PutFloat(pugi::xml_node node, const char* name, float value) { node.append_attribute(name) = value; }

// A colour becomes four attributes of the same node: the prefix "clear" gives clear.r, clear.g,
// clear.b and clear.a. ReadColour builds the same names, so a change to the suffixes has to be
// made in both.
void PutColour(pugi::xml_node node, const std::string& prefix, const CoreMath::Colour& colour) {
    PutFloat(node, (prefix + ".r").c_str(), colour.r);
    PutFloat(node, (prefix + ".g").c_str(), colour.g);
    PutFloat(node, (prefix + ".b").c_str(), colour.b);
    PutFloat(node, (prefix + ".a").c_str(), colour.a);
}

// Flattened like a colour: the prefix "render_filter_from_obj" gives render_filter_from_obj.name,
// .distance_squared and .includes_z. ReadDistanceFilter is the counterpart and must use the same
// suffixes.
void PutDistanceFilter(pugi::xml_node node, const std::string& prefix, const DistanceFilterObj& filter) {
    PutText(node, (prefix + ".name").c_str(), filter.name);
    PutInt(node, (prefix + ".distance_squared").c_str(), filter.distance_squared);
    PutBool(node, (prefix + ".includes_z").c_str(), filter.includes_z);
}

// Entries of a hash map in key order: the saved form of equal states is the same document.
template <typename Map>
std::vector<const typename Map::value_type*> SortedEntries(const Map& map) {
    // The vector holds pointers into the map instead of copies of its entries, so the result may
    // be used only while the map lives and is not changed. The saving loops meet this by iterating
    // over it at once without writing to the table.
    std::vector<const typename Map::value_type*> entries;
    entries.reserve(map.size());
    for (const auto& entry : map) entries.push_back(&entry);
    // Keys of a map are unique, so no two entries compare equal and the unstable sort still gives
    // one fixed order. The comparison needs nothing but operator< on the key, which lets the same
    // helper sort wide-string keys and the numeric key states and event kinds.
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
    return entries;
}

// Unlike SortedEntries this returns copies, so the result does not depend on the set it came from.
std::vector<std::wstring> SortedNames(const InputVars::NameSet& names) {
    std::vector<std::wstring> sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// The list element is written even for an empty set. ReadNameList gives an empty set both for an
// empty list and for a missing one.
void PutNameList(pugi::xml_node parent, const char* element, const InputVars::NameSet& names) {
    pugi::xml_node list = parent.append_child(element);
    for (const std::wstring& name : SortedNames(names)) PutText(list.append_child("name"), "name", name);
}

// keyName is the attribute that holds the table's key: "regex" for the pattern tables,
// "registered_command" for the command macros. ReadMacros must be given the same name for the same
// table. The compiled pattern is not written; it is rebuilt from the key and the result on
// loading.
void PutMacros(pugi::xml_node parent, const char* element, const char* keyName, const ScriptVars::MacroRes& macros) {
    pugi::xml_node list = parent.append_child(element);
    for (const auto* entry : SortedEntries(macros)) {
        pugi::xml_node info = list.append_child("info");
        PutText(info, keyName, entry->first);
        PutText(info, "result", entry->second.result);
        PutText(info, "created_at", entry->second.created_at);
    }
}

// A frame-list animation keeps its frames as bare paths, which may hold blanks: such a token is
// written quoted so the list cuts back into the same tokens, and read without the quotes. Tokens
// kept as written (quotes included) are written as they are.
bool IsQuotedAnimationToken(const std::wstring& token) {
    // The length test comes first for two reasons: front() and back() need a non-empty string, and
    // a lone quote character would otherwise count as both the opening and the closing one.
    // SplitAnimationTokens relies on it as well, since it takes size() - 2 characters from such a
    // token.
    return token.size() >= 2 && token.front() == L'"' && token.back() == L'"';
}
// Joins with single blanks and adds quotes where a blank inside a token would otherwise cut it in
// two. The tokens a.png and my pic.png become a.png "my pic.png", while a token that already
// carries its quotes is not quoted a second time.
std::wstring JoinAnimationTokens(const std::vector<std::wstring>& tokens) {
    std::wstring joined;
    for (const std::wstring& token : tokens) {
        if (!joined.empty()) joined += L' ';
        if (token.find(L' ') != std::wstring::npos && !IsQuotedAnimationToken(token)) {
            joined += L'"' + token + L'"';
        } else {
            joined += token;
        }
    }
    return joined;
}
// The record type of a frame list (the render layer's first animation kind).
constexpr std::int32_t kFrameListAnimation = 0;
// The reverse of JoinAnimationTokens. The text alone does not tell whether quotes were added by
// the join or belong to the token, so the animation's type decides: a frame list loses them, other
// types keep their tokens as SplitTokens cut them.
std::vector<std::wstring> SplitAnimationTokens(const std::wstring& text, std::int32_t type) {
    std::vector<std::wstring> tokens = SplitTokens(text);
    if (type != kFrameListAnimation) return tokens;
    for (std::wstring& token : tokens) {
        // Drops the first and the last character: "my pic.png" with its quotes has 12 characters,
        // and substr(1, 10) leaves the bare path of 10. substr builds a new string before the
        // assignment, so overwriting the token it reads from is fine.
        if (IsQuotedAnimationToken(token)) token = token.substr(1, token.size() - 2);
    }
    return tokens;
}

// ---- reading: a missing attribute gives the member's own default ----

std::wstring ReadText(pugi::xml_node node, const char* name, const std::wstring& fallback) {
    // The test is whether the attribute exists, not whether it has text. An attribute saved as
    // empty therefore loads as empty, which matters for members where empty is a real setting,
    // such as the current textbox name; the fallback is for an attribute that is not there.
    const pugi::xml_attribute attribute = node.attribute(name);
    return attribute ? Wide(attribute.value()) : fallback;
}
// While a save is restored each value must be one its member can hold (the restore is refused
// otherwise, naming it); other documents read as pugixml reads them.
std::int32_t ReadInt(pugi::xml_node node, const char* name, std::int32_t fallback) {
    // Outside a restore as_int does the whole job, including the fallback for a missing attribute.
    if (!SavedReadActive()) return node.attribute(name).as_int(fallback);
    // Starts at the fallback because ReadSavedInt reports through this variable. The bounds passed
    // to it are the full range of the return type, so a number such as 3000000000 is out of range
    // instead of being squeezed into 32 bits.
    std::int32_t value = fallback;
    ReadSavedInt(node, name, INT32_MIN, INT32_MAX, value);
    return value;
}
// Outside a restore, booleans read as pugixml reads them: true when the text begins with 1, t, T,
// y or Y.
bool ReadBool(pugi::xml_node node, const char* name, bool fallback) {
    // The same two paths as ReadInt: pugixml's own reading for ordinary documents, the checked
    // reader while a save is restored.
    if (!SavedReadActive()) return node.attribute(name).as_bool(fallback);
    bool value = fallback;
    ReadSavedBool(node, name, value);
    return value;
}
float ReadFloat(pugi::xml_node node, const char* name, float fallback) {
    if (!SavedReadActive()) return node.attribute(name).as_float(fallback);
    float value = fallback;
    ReadSavedFloat(node, name, value);
    return value;
}
// The enumerations are stored in one byte.
template <typename Enum>
Enum ReadEnum(pugi::xml_node node, const char* name, Enum fallback) {
    // Outside a restore the number goes through ReadInt and is then reduced to the one byte that
    // the enumeration occupies, so 259 would be taken as 3.
    if (!SavedReadActive()) {
        return static_cast<Enum>(static_cast<std::uint8_t>(ReadInt(node, name, static_cast<std::int32_t>(fallback))));
    }
    // During a restore the limits 0 and 255 are given to the checked reader, so the cast below has
    // nothing left to cut off. The fallback is narrowed the same way, which keeps it inside those
    // limits.
    std::int32_t value = static_cast<std::uint8_t>(fallback);
    ReadSavedInt(node, name, 0, 255, value);
    return static_cast<Enum>(static_cast<std::uint8_t>(value));
}

CoreMath::Colour ReadColour(pugi::xml_node node, const std::string& prefix, const CoreMath::Colour& fallback) {
    // The channels fall back one by one: a node that lacks just clear.a takes r, g and b from the
    // document and a from the fallback colour.
    return CoreMath::Colour(ReadFloat(node, (prefix + ".r").c_str(), fallback.r),
                            ReadFloat(node, (prefix + ".g").c_str(), fallback.g),
                            ReadFloat(node, (prefix + ".b").c_str(), fallback.b),
                            ReadFloat(node, (prefix + ".a").c_str(), fallback.a));
}

DistanceFilterObj ReadDistanceFilter(pugi::xml_node node, const std::string& prefix,
                                              const DistanceFilterObj& fallback) {
    // Read field by field, each with its own fallback, so a partly written filter is completed
    // from the member's default.
    DistanceFilterObj filter;
    filter.name = ReadText(node, (prefix + ".name").c_str(), fallback.name);
    // Read as 64 bits, because squares leave the 32-bit range early: a distance of 50000 squares
    // to 2500000000, above the 2147483647 that ReadInt can return.
    filter.distance_squared = node.attribute((prefix + ".distance_squared").c_str()).as_llong(fallback.distance_squared);
    filter.includes_z = ReadBool(node, (prefix + ".includes_z").c_str(), fallback.includes_z);
    return filter;
}

// Accepts a null node: pugixml gives it an empty range of children, so a missing list loads as an
// empty set. A name listed twice ends up in the set once.
InputVars::NameSet ReadNameList(pugi::xml_node list) {
    InputVars::NameSet names;
    for (pugi::xml_node child : list.children()) names.insert(ReadText(child, "name", {}));
    return names;
}

// Stores the value as the member's one version at the current line, over its default base.
template <typename T, typename V>
void Load(LineTrackVar<T>& member, V&& value) {
    // The explicit T(...) lets one helper serve plain members and those wrapped in CopyOnWrite,
    // where it builds the holder around the loaded table. The member's base is left at its
    // default, which is why CreateFromData can take its fallbacks from GetBase().
    member.getCurValForWrite() = T(std::forward<V>(value));
}

// The macros of one table. Regular-expression patterns are compiled here, so a save cannot
// bring back a pattern the macro command would have refused; such an entry is dropped after
// the compile's error, which names it.
ScriptVars::MacroRes ReadMacros(pugi::xml_node list, const char* keyName, bool compile) {
    // Collected in a local table that the caller hands to Load in one piece. A key that occurs
    // twice keeps the later entry.
    ScriptVars::MacroRes macros;
    for (pugi::xml_node child : list.children()) {
        const std::wstring key = ReadText(child, keyName, {});
        ScriptVars::MacroInfo info(ReadText(child, "result", {}), ReadText(child, "created_at", {}));
        // Set for the tables whose key is a regular expression. The command macros are keyed by a
        // command's name, which is not a pattern, so their entries are taken without compiling.
        if (compile) {
            // Compile gets both the pattern and the result text, so it has to run while info still
            // owns the result, before the move into the table.
            info.compiled = ScriptMacro::Compile(key, info.result);
            if (!info.compiled.IsValid()) continue;
        }
        macros[key] = std::move(info);
    }
    return macros;
}

// The dialog script's path, refused when it would leave the project: a hand-edited save must
// not point the dialog runner at a file outside it.
NFilepath ReadDialogScript(pugi::xml_node settings, const NFilepath& fallback) {
    const pugi::xml_attribute attribute = settings.attribute("sysMsgboxScript");
    // A missing attribute and a refused path end differently: the first gives the default, the
    // second an empty path, so a bad value is not silently replaced by some other script.
    if (!attribute) return fallback;
    const std::wstring text = Wide(attribute.value());
    // The helper returns the reason for a refusal, or null when the path is accepted. A refusal is
    // logged and the rest of the load goes on.
    if (const char* reason = ProjectPathRefusal(text)) {
        KMR_LOG_ERROR("invalid path:'{}' in the saved sysMsgboxScript (refused: {}); no dialog script is set",
                      U8(text), reason);
        return NFilepath();
    }
    return NFilepath(text);
}

ScreenVars::ScreenSpaceStack ReadScreenSpaces(pugi::xml_node list, const ScreenVars::ScreenSpaceStack& fallback) {
    // Document order is stack order: the first element is the bottom and the last one the top.
    // SaveToData writes the stack unsorted for that reason.
    ScreenVars::ScreenSpaceStack stack;
    // A default-constructed entry supplies the fallbacks for the attributes, so the defaults stay
    // defined in the struct alone.
    const ScreenVars::ScreenSpaceInfo defaults;
    for (pugi::xml_node child : list.children()) {
        ScreenVars::ScreenSpaceInfo info;
        info.name = ReadText(child, "name", defaults.name);
        info.source_parser_unique_id = ReadInt(child, "source_parser_unique_id", defaults.source_parser_unique_id);
        info.can_ignore_on_return_to_main =
            ReadBool(child, "can_ignore_on_return_to_main", defaults.can_ignore_on_return_to_main);
        info.created_at = ReadText(child, "created_at", defaults.created_at);
        stack.push_back(std::move(info));
    }
    // Every reader takes the top entry; the main screen space is always at the bottom.
    if (stack.empty()) {
        KMR_LOG_WARNING(L"the saved screen-space stack is empty; loading it with '{}'", ScreenVars::kMainScreenSpace);
        // The caller passes the member's base here, which the ScreenVars constructor fills with
        // the main screen space, so the stack that comes back has an entry on top.
        return fallback;
    }
    return stack;
}

// Null after a failed check when a group element is malformed: the whole load fails then.
std::optional<InputVars::ButtonWaitGroupStates> ReadButtonGroups(pugi::xml_node list) {
    InputVars::ButtonWaitGroupStates groups;
    for (pugi::xml_node child : list.children()) {
        // child.name() is a plain character pointer; wrapping it in a string_view makes this a
        // comparison of the text instead of the addresses.
        if (std::string_view(child.name()) != "btn_wait_group_prefix") {
            ReportFailedCheck("tstring(child.name()) == L\"btn_wait_group_prefix\"", __FILE__, __LINE__,
                              "CreateFromData", "element: " + std::string(child.name()));
            detail::BreakIfDebugging();
            return std::nullopt;
        }
        InputVars::ButtonWaitGroup group;
        group.prefix = ReadText(child, "prefix", {});
        group.one_clicked = ReadBool(child, "one_clicked", false);
        const pugi::xml_node names_node = child.child("names");
        // SaveToData writes the names element even for a group without members, so a group that
        // lacks it counts as malformed, while an empty one is a normal empty group.
        if (!names_node) {
            ReportFailedCheck("names_node", __FILE__, __LINE__, "CreateFromData", std::string());
            detail::BreakIfDebugging();
            return std::nullopt;
        }
        for (pugi::xml_node name : names_node.children()) {
            std::wstring member = ReadText(name, "name", {});
            // Mirrors the saving side, which skips empty names as well. Moving the string is fine
            // because it is not used again in this round.
            if (!member.empty()) group.names.insert(std::move(member));
        }
        // The key is looked up before the assignment moves the group's contents, and the map makes
        // its own copy of it, so the prefix is still intact when it serves as the key. Groups with
        // the same prefix replace one another; the last one stays.
        groups[group.prefix] = std::move(group);
    }
    return groups;
}

} // namespace

// condition and function are passed straight into the failure report, so that it speaks of the
// caller's check and the caller's name instead of this shared helper.
bool SaveVarsOfRange(const std::unordered_map<std::wstring, VNVar>& vars, VNVarRange range, pugi::xml_node parent,
                     const char* condition, const char* function) {
    bool allWritten = true;
    for (const auto* varPair : SortedEntries(vars)) {
        // Variables of other ranges are passed over without touching the result, so a table with
        // none of the wanted range writes nothing and still counts as success.
        if (varPair->second.range != range) continue;
        if (!varPair->second.SaveObjToData(parent, varPair->first)) {
            ReportFailedCheck(condition, __FILE__, __LINE__, function, U8(varPair->first));
            detail::BreakIfDebugging();
            allWritten = false;
            // A half-written element would load as a variable without its value; the variables
            // after it are still written, so one bad value does not lose the rest.
            const pugi::xml_node partial = parent.last_child();
            // The name decides whether the last element is the failed one. Had the failure come
            // before anything was appended, the last child would be the previous variable's
            // finished element, and removing it blindly would lose a good value. Names are unique
            // in the table, so a match cannot be an earlier variable.
            if (U8(varPair->first) == partial.attribute("name").value()) parent.remove_child(partial);
        }
    }
    return allWritten;
}

// Writes the state as of the current script line: getCurVal(true) erases a member's later versions
// before giving its value. The history itself is not saved, just one value for a member, which
// CreateFromData turns back into one version.
bool SysVars::SaveToData(pugi::xml_node node) {
    pugi::xml_node root = node.append_child("SysVars");

    // Attribute names are the contract with CreateFromData, which looks them up with the same
    // literals. A name changed on one side alone raises no error; the member then quietly loads
    // with its default.
    pugi::xml_node settings = root.append_child("Settings");
    const VoicePlayConfig& voice = sound.sysVoicePlayConfig.getCurVal(true);
    PutInt(settings, "sysVoicePlayConfig.method", voice.method);
    PutInt(settings, "sysVoicePlayConfig.fadeout_ms", voice.fadeout_ms);
    PutText(settings, "title_suffix", display.title_suffix.getCurVal(true));
    PutText(settings, "sysMsgboxScript", script.sysMsgboxScript.getCurVal(true).GetFilepath());
    PutBool(settings, "errorOnNoCommandMatch", script.errorOnNoCommandMatch.getCurVal(true));
    PutBool(settings, "errorOnSameLayerObjects", script.errorOnSameLayerObjects.getCurVal(true));
    PutInt(settings, "mouseCursorAutoHide_ms", display.mouseCursorAutoHide_ms.getCurVal(true));
    PutBool(settings, "allow_render", display.allow_render.getCurVal(true));
    PutBool(settings, "use_depth_test", display.use_depth_test.getCurVal(true));
    PutBool(settings, "object_sort_by_camera_z", display.object_sort_by_camera_z.getCurVal(true));
    PutBool(settings, "object_sort_on_camera_to_front", display.object_sort_on_camera_to_front.getCurVal(true));
    PutInt(settings, "light_mode", display.light_mode.getCurVal(true));
    PutDistanceFilter(settings, "render_filter_from_obj", display.render_filter_from_obj.getCurVal(true));
    PutDistanceFilter(settings, "collision_filter_from_obj", physics.collision_filter_from_obj.getCurVal(true));
    PutBool(settings, "run_physics", physics.run_physics.getCurVal(true));
    PutInt(settings, "physics_entry_allowance", physics.physics_entry_allowance.getCurVal(true));
    PutInt(settings, "prevent_scripts_under_unique_id", screens.prevent_scripts_under_unique_id.getCurVal(true));
    // Enumerations are stored by number, here and for the other modes below, so reordering their
    // values or inserting one in the middle would change what existing saves mean.
    PutInt(settings, "save_text_method", static_cast<int>(saves.save_text_method.getCurVal(true)));
    PutColour(settings, "windowClearColour", display.windowClearColour.getCurVal(true));
    PutColour(settings, "clear", display.clear.getCurVal(true));
    PutInt(settings, "imageDefaultQuality", static_cast<int>(assets.imageDefaultQuality.getCurVal(true)));
    PutBool(settings, "bgmAutoContinue", sound.bgmAutoContinue.getCurVal(true));
    PutBool(settings, "logAmplitude", sound.logAmplitude.getCurVal(true));
    PutFloat(settings, "default_walk_speed_ms_per_unit", physics.default_walk_speed_ms_per_unit.getCurVal(true));
    PutText(settings, "noSaveRange", saves.noSaveRange.getCurVal(true));
    PutText(settings, "noSaveScreenshotRange", saves.noSaveScreenshotRange.getCurVal(true));
    PutInt(settings, "rollbackPointAutoAddMethod", static_cast<int>(saves.rollbackPointAutoAddMethod.getCurVal(true)));
    PutInt(settings, "rollbackPointsMax", saves.rollbackPointsMax.getCurVal(true));
    const UIBasicRes& res = assets.resources.getCurVal(true);
    PutText(settings, "resources.image_untouched", res.image_untouched);
    PutText(settings, "resources.image_touched", res.image_touched);
    PutText(settings, "resources.image_clicked", res.image_clicked);
    PutText(settings, "resources.sound_touched", res.sound_touched);
    PutText(settings, "resources.sound_clicked", res.sound_clicked);
    PutText(settings, "resources.image_highlighted", res.image_highlighted);
    PutText(settings, "resources.image_disabled", res.image_disabled);
    PutText(settings, "backlog_current_speaker", reading.backlog_current_speaker.getCurVal(true));
    PutText(settings, "backlog_new_page_prefix", reading.backlog_new_page_prefix.getCurVal(true));
    const CoreMath::Vector2<int>& offset = reading.backlog_voice_button_offset.getCurVal(true);
    PutInt(settings, "backlog_voice_button_offset.x", offset.x());
    PutInt(settings, "backlog_voice_button_offset.y", offset.y());
    PutBool(settings, "backlog_overwrite_playing_voices", reading.backlog_overwrite_playing_voices.getCurVal(true));
    const AutoApplyMask& mask = display.autoApplyMask.getCurVal(true);
    PutBool(settings, "autoApplyMask.use", mask.use);
    PutText(settings, "autoApplyMask.mask_name", mask.mask_name);
    PutBool(settings, "autoApplyMask.mask_inverse", mask.mask_inverse);
    // Written as unsigned instead of through PutInt, whose signed parameter would turn values
    // above 9223372036854775807 negative. The loader reads it with as_ullong to match.
    settings.append_attribute("releaseUnusedMemoryAutoBound") =
        static_cast<unsigned long long>(assets.releaseUnusedMemoryAutoBound.getCurVal(true));

    pugi::xml_node spaces = settings.append_child("screenSpaceStack");
    // Written in stack order, without sorting, because the position of an entry is part of the
    // state here, unlike in the keyed tables that follow.
    for (const ScreenSpaceInfo& info : screens.screenSpaceStack.getCurVal(true).Get()) {
        pugi::xml_node space = spaces.append_child("screenSpace");
        PutText(space, "name", info.name);
        PutInt(space, "source_parser_unique_id", info.source_parser_unique_id);
        PutBool(space, "can_ignore_on_return_to_main", info.can_ignore_on_return_to_main);
        PutText(space, "created_at", info.created_at);
    }

    pugi::xml_node filters = settings.append_child("touchFilterRange");
    for (const auto* entry : SortedEntries(input.touchFilterRange.getCurVal(true).Get())) {
        pugi::xml_node info = filters.append_child("info");
        PutText(info, "screenspace", entry->first);
        PutInt(info, "range", entry->second);
    }

    pugi::xml_node groups = settings.append_child("btn_wait_group_prefixes");
    for (const auto* entry : SortedEntries(input.btn_wait_group_prefixes.getCurVal(true).Get())) {
        pugi::xml_node group = groups.append_child("btn_wait_group_prefix");
        // The map key is not written separately: the loader files the group under this prefix
        // again.
        PutText(group, "prefix", entry->second.prefix);
        PutBool(group, "one_clicked", entry->second.one_clicked);
        // Appended even when no member follows, since ReadButtonGroups rejects a group that has no
        // names element and the whole load would fail with it.
        pugi::xml_node names = group.append_child("names");
        for (const std::wstring& name : SortedNames(entry->second.names)) {
            if (!name.empty()) PutText(names.append_child("name"), "name", name);
        }
    }

    PutNameList(settings, "scripts_to_prevent_load", screens.scripts_to_prevent_load.getCurVal(true).Get());

    const AutoShader& autoShader = display.shader_auto_applied.getCurVal(true);
    // Without a shader no element is written, and the loader then leaves the member at its
    // default. The layer bounds are saved together with the shader and not on their own.
    if (autoShader.shader) {
        pugi::xml_node shaderNode = settings.append_child("shader_auto_applied");
        PutInt(shaderNode, "shader_auto_applied.layer_min", autoShader.layer_min);
        PutInt(shaderNode, "shader_auto_applied.layer_max", autoShader.layer_max);
        // The shader's own element becomes the child of this node, and the loader takes the first
        // child as the effect. The layer bounds are attributes and do not count as children;
        // another element added to this node would have to come after the shader's.
        autoShader.shader->SaveToData(shaderNode);
    }

    pugi::xml_node entity = root.append_child("EntityRelated");
    PutText(entity, "curBacklogUseTextboxName", reading.curBacklogUseTextboxName.getCurVal(true));
    PutText(entity, "curUseTextareaName", reading.curUseTextareaName.getCurVal(true));
    PutBool(entity, "textOverflowAutoWait", reading.textOverflowAutoWait.getCurVal(true));
    PutInt(entity, "textAutoWait", static_cast<int>(reading.textAutoWait.getCurVal(true)));
    PutBool(entity, "textAutoNewline", reading.textAutoNewline.getCurVal(true));
    PutBool(entity, "restoreReadOnContinue", reading.restoreReadOnContinue.getCurVal(true));

    pugi::xml_node animations = root.append_child("Animations");
    for (const auto* entry : SortedEntries(assets.Animations.getCurVal(true).Get())) {
        pugi::xml_node anim = animations.append_child("animRes");
        PutText(anim, "name", entry->first);
        // The type is needed to read the tokens back: SplitAnimationTokens removes the quotes for
        // a frame list alone.
        PutInt(anim, "type", entry->second.type);
        PutText(anim, "tokens", JoinAnimationTokens(entry->second.tokens));
        PutBool(anim, "cacheLight", entry->second.cacheLight);
    }

    pugi::xml_node textures = root.append_child("CustomTextures");
    for (const auto* entry : SortedEntries(assets.CustomTextures.getCurVal(true).Get())) {
        pugi::xml_node texture = textures.append_child("texture");
        PutText(texture, "name", entry->first);
        // Uses the plain JoinTokens and SplitTokens pair, without the quoting that frame lists
        // get.
        PutText(texture, "tokens", JoinTokens(entry->second));
    }

    pugi::xml_node voices = root.append_child("voiceAutoRes");
    for (const auto* entry : SortedEntries(sound.voiceAutoRes.getCurVal(true).Get())) {
        pugi::xml_node info = voices.append_child("info");
        PutText(info, "name", entry->first);
        PutText(info, "format", entry->second.format);
        PutInt(info, "next_number", entry->second.next_number);
        PutText(info, "volume_var", entry->second.volume_var);
        PutText(info, "volume_on_var", entry->second.volume_on_var);
    }

    PutMacros(root, "Macros", "regex", script.Macros.getCurVal(true).Get());
    PutMacros(root, "CommandMacros", "registered_command", script.CommandMacros.getCurVal(true).Get());
    PutMacros(root, "StringMacros", "regex", script.StringMacros.getCurVal(true).Get());

    pugi::xml_node inputNode = root.append_child("InputTriggers");
    PutBool(inputNode, "keyTriggersActive", input.keyTriggersActive.getCurVal(true));
    pugi::xml_node triggers = inputNode.append_child("KeyTriggers");
    // Three nested tables, screen space, key and key state, are flattened into one element per
    // trigger that repeats the outer keys. A key with triggers for two states gives two elements.
    // An inner table that is empty leaves no trace and is not recreated on loading.
    for (const auto* space : SortedEntries(input.KeyTriggers.getCurVal(true).Get())) {
        for (const auto* key : SortedEntries(space->second)) {
            for (const auto* state : SortedEntries(key->second)) {
                pugi::xml_node trigger = triggers.append_child("KeyTrigger");
                PutText(trigger, "screenspace", space->first);
                PutText(trigger, "key", key->first);
                PutInt(trigger, "keystate", state->first);
                PutText(trigger, "trigger_function", state->second.trigger_function);
                PutText(trigger, "created_at", state->second.created_at);
            }
        }
    }
    PutNameList(inputNode, "input_locked_screenspaces", input.input_locked_screenspaces.getCurVal(true).Get());

    pugi::xml_node events = root.append_child("Events");
    // Flattened like the key triggers: one element for a pair of event and trigger kind, with the
    // command as its text.
    for (const auto* event : SortedEntries(script.Events.getCurVal(true).Get())) {
        for (const auto* kind : SortedEntries(event->second)) {
            pugi::xml_node trigger = events.append_child("Trigger");
            PutText(trigger, "event", event->first);
            PutInt(trigger, "trigger_on", kind->first);
            PutText(trigger, "cmd", kind->second);
        }
    }

    // Only DATA variables belong to a slot: the others are per run, global or settings.
    bool allWritten = true;
    pugi::xml_node varsNode = root.append_child("Variables");
    for (const auto* varPair : SortedEntries(script.Variables.getCurVal(true).Get())) {
        // This also leaves out the mirrored vn_sys variables, which have the range
        // SYSTEM_NON_MODIFIABLE; EraseFutureVersions sets them again from the settings.
        if (varPair->second.range != VNVarRange::DATA) continue;
        if (!varPair->second.SaveObjToData(varsNode, varPair->first)) {
            ReportFailedCheck("varPair.second.SaveObjToData(varsNode, varPair.first.c_str())", __FILE__, __LINE__,
                              "SaveToData", U8(varPair->first));
            detail::BreakIfDebugging();
            allWritten = false;
            // A half-written element would load as a variable without its value.
            const pugi::xml_node partial = varsNode.last_child();
            // As in SaveVarsOfRange, the name check protects the previous variable's element when
            // the failed one appended nothing.
            if (U8(varPair->first) == partial.attribute("name").value()) varsNode.remove_child(partial);
        }
    }
    return allWritten;
}

std::shared_ptr<SysVars> SysVars::CreateFromData(pugi::xml_node node) {
    // Everything is loaded into a fresh record, whose bases are the defaults. When the load fails
    // halfway the record is dropped with this pointer, so a caller gets either a complete record
    // or null, and its current state is not touched.
    auto sys = std::make_shared<SysVars>();
    SysVars& s = *sys;
    const pugi::xml_node sysVarsNode = node.child("SysVars");
    if (!sysVarsNode) {
        KMR_CHECK(sysVarsNode);
        return nullptr;
    }

    // A missing Settings element is no failure: pugixml answers with null nodes and attributes,
    // and the Read helpers turn those into the defaults.
    const pugi::xml_node settings = sysVarsNode.child("Settings");
    const VoicePlayConfig voiceBase = s.sound.sysVoicePlayConfig.GetBase();
    // Members made of several fields are filled in a local first and stored by a single Load, so
    // they get one complete version.
    VoicePlayConfig voice;
    voice.method = static_cast<std::uint8_t>(ReadInt(settings, "sysVoicePlayConfig.method", voiceBase.method));
    voice.fadeout_ms = ReadInt(settings, "sysVoicePlayConfig.fadeout_ms", voiceBase.fadeout_ms);
    Load(s.sound.sysVoicePlayConfig, voice);
    Load(s.display.title_suffix, ReadText(settings, "title_suffix", s.display.title_suffix.GetBase()));
    Load(s.script.sysMsgboxScript, ReadDialogScript(settings, s.script.sysMsgboxScript.GetBase()));
    Load(s.script.errorOnNoCommandMatch, ReadBool(settings, "errorOnNoCommandMatch", s.script.errorOnNoCommandMatch.GetBase()));
    Load(s.script.errorOnSameLayerObjects,
         ReadBool(settings, "errorOnSameLayerObjects", s.script.errorOnSameLayerObjects.GetBase()));
    Load(s.display.mouseCursorAutoHide_ms, ReadInt(settings, "mouseCursorAutoHide_ms", s.display.mouseCursorAutoHide_ms.GetBase()));
    Load(s.display.allow_render, ReadBool(settings, "allow_render", s.display.allow_render.GetBase()));
    Load(s.display.use_depth_test, ReadBool(settings, "use_depth_test", s.display.use_depth_test.GetBase()));
    Load(s.display.object_sort_by_camera_z,
         ReadBool(settings, "object_sort_by_camera_z", s.display.object_sort_by_camera_z.GetBase()));
    Load(s.display.object_sort_on_camera_to_front,
         ReadBool(settings, "object_sort_on_camera_to_front", s.display.object_sort_on_camera_to_front.GetBase()));
    Load(s.display.light_mode, ReadInt(settings, "light_mode", s.display.light_mode.GetBase()));
    Load(s.display.render_filter_from_obj,
         ReadDistanceFilter(settings, "render_filter_from_obj", s.display.render_filter_from_obj.GetBase()));
    Load(s.physics.collision_filter_from_obj,
         ReadDistanceFilter(settings, "collision_filter_from_obj", s.physics.collision_filter_from_obj.GetBase()));
    Load(s.physics.run_physics, ReadBool(settings, "run_physics", s.physics.run_physics.GetBase()));
    Load(s.physics.physics_entry_allowance,
         ReadInt(settings, "physics_entry_allowance", s.physics.physics_entry_allowance.GetBase()));

    Load(s.screens.screenSpaceStack,
         ReadScreenSpaces(settings.child("screenSpaceStack"), s.screens.screenSpaceStack.GetBase().Get()));

    Load(s.screens.prevent_scripts_under_unique_id,
         ReadInt(settings, "prevent_scripts_under_unique_id", s.screens.prevent_scripts_under_unique_id.GetBase()));
    Load(s.saves.save_text_method, ReadEnum(settings, "save_text_method", s.saves.save_text_method.GetBase()));
    Load(s.display.windowClearColour, ReadColour(settings, "windowClearColour", s.display.windowClearColour.GetBase()));
    Load(s.display.clear, ReadColour(settings, "clear", s.display.clear.GetBase()));
    // A plain member without line versions, so it is assigned directly instead of through Load.
    // SaveToData does not write it; a loaded state starts at 0, and EraseFutureVersions then
    // mirrors that value into vn_sysTextReadMethod.
    s.reading.textReadMethod = 0;

    const AutoApplyMask maskBase = s.display.autoApplyMask.GetBase();
    AutoApplyMask mask;
    mask.use = ReadBool(settings, "autoApplyMask.use", maskBase.use);
    mask.mask_name = ReadText(settings, "autoApplyMask.mask_name", maskBase.mask_name);
    mask.mask_inverse = ReadBool(settings, "autoApplyMask.mask_inverse", maskBase.mask_inverse);
    Load(s.display.autoApplyMask, mask);
    Load(s.assets.imageDefaultQuality, ReadEnum(settings, "imageDefaultQuality", s.assets.imageDefaultQuality.GetBase()));
    Load(s.sound.bgmAutoContinue, ReadBool(settings, "bgmAutoContinue", s.sound.bgmAutoContinue.GetBase()));
    Load(s.sound.logAmplitude, ReadBool(settings, "logAmplitude", s.sound.logAmplitude.GetBase()));
    Load(s.physics.default_walk_speed_ms_per_unit,
         ReadFloat(settings, "default_walk_speed_ms_per_unit", s.physics.default_walk_speed_ms_per_unit.GetBase()));

    // Replaces the table as a whole, so a document without filters gives an empty one. A screen
    // space listed twice keeps the later range.
    TouchFilterRangeStates filters;
    for (pugi::xml_node child : settings.child("touchFilterRange").children()) {
        filters[ReadText(child, "screenspace", {})] = ReadInt(child, "range", 0);
    }
    Load(s.input.touchFilterRange, std::move(filters));

    // A missing element is accepted and leaves the member at its default. A malformed one makes
    // the whole load fail, because ReadButtonGroups then returns no value.
    if (const pugi::xml_node groupsNode = settings.child("btn_wait_group_prefixes")) {
        std::optional<ButtonWaitGroupStates> groups = ReadButtonGroups(groupsNode);
        if (!groups) return nullptr;
        Load(s.input.btn_wait_group_prefixes, std::move(*groups));
    }

    Load(s.saves.noSaveRange, ReadText(settings, "noSaveRange", s.saves.noSaveRange.GetBase()));
    Load(s.saves.noSaveScreenshotRange, ReadText(settings, "noSaveScreenshotRange", s.saves.noSaveScreenshotRange.GetBase()));
    Load(s.saves.rollbackPointAutoAddMethod,
         ReadEnum(settings, "rollbackPointAutoAddMethod", s.saves.rollbackPointAutoAddMethod.GetBase()));
    Load(s.saves.rollbackPointsMax, ReadInt(settings, "rollbackPointsMax", s.saves.rollbackPointsMax.GetBase()));
    const UIBasicRes resBase = s.assets.resources.GetBase();
    UIBasicRes res;
    res.image_untouched = ReadText(settings, "resources.image_untouched", resBase.image_untouched);
    res.image_touched = ReadText(settings, "resources.image_touched", resBase.image_touched);
    res.image_clicked = ReadText(settings, "resources.image_clicked", resBase.image_clicked);
    res.sound_touched = ReadText(settings, "resources.sound_touched", resBase.sound_touched);
    res.sound_clicked = ReadText(settings, "resources.sound_clicked", resBase.sound_clicked);
    res.image_highlighted = ReadText(settings, "resources.image_highlighted", resBase.image_highlighted);
    res.image_disabled = ReadText(settings, "resources.image_disabled", resBase.image_disabled);
    Load(s.assets.resources, res);

    Load(s.screens.scripts_to_prevent_load, ReadNameList(settings.child("scripts_to_prevent_load")));

    if (const pugi::xml_node shaderNode = settings.child("shader_auto_applied")) {
        const AutoShader shaderBase = s.display.shader_auto_applied.GetBase();
        AutoShader autoShader;
        autoShader.layer_min = ReadInt(shaderNode, "shader_auto_applied.layer_min", shaderBase.layer_min);
        autoShader.layer_max = ReadInt(shaderNode, "shader_auto_applied.layer_max", shaderBase.layer_max);
        // Loaders are registered under the name of the saved element, so RegisterShaderLoaders has
        // to have run before a state with a shader is loaded. An element without a child leaves
        // the shader pointer null while the layer bounds are still taken.
        if (const pugi::xml_node effect = shaderNode.first_child()) autoShader.shader = NShader::CreateFromData(effect);
        Load(s.display.shader_auto_applied, std::move(autoShader));
    }

    Load(s.reading.backlog_current_speaker, ReadText(settings, "backlog_current_speaker", s.reading.backlog_current_speaker.GetBase()));
    Load(s.reading.backlog_new_page_prefix, ReadText(settings, "backlog_new_page_prefix", s.reading.backlog_new_page_prefix.GetBase()));
    const CoreMath::Vector2<int> offsetBase = s.reading.backlog_voice_button_offset.GetBase();
    Load(s.reading.backlog_voice_button_offset,
         CoreMath::Vector2<int>(ReadInt(settings, "backlog_voice_button_offset.x", offsetBase.x()),
                                ReadInt(settings, "backlog_voice_button_offset.y", offsetBase.y())));
    Load(s.reading.backlog_overwrite_playing_voices,
         ReadBool(settings, "backlog_overwrite_playing_voices", s.reading.backlog_overwrite_playing_voices.GetBase()));
    Load(s.assets.releaseUnusedMemoryAutoBound,
         static_cast<std::uint64_t>(settings.attribute("releaseUnusedMemoryAutoBound")
                                        .as_ullong(s.assets.releaseUnusedMemoryAutoBound.GetBase())));

    const pugi::xml_node entity = sysVarsNode.child("EntityRelated");
    Load(s.reading.curBacklogUseTextboxName,
         ReadText(entity, "curBacklogUseTextboxName", s.reading.curBacklogUseTextboxName.GetBase()));
    Load(s.reading.curUseTextareaName, ReadText(entity, "curUseTextareaName", s.reading.curUseTextareaName.GetBase()));
    Load(s.reading.textOverflowAutoWait, ReadBool(entity, "textOverflowAutoWait", s.reading.textOverflowAutoWait.GetBase()));
    Load(s.reading.textAutoWait, ReadEnum(entity, "textAutoWait", s.reading.textAutoWait.GetBase()));
    Load(s.reading.textAutoNewline, ReadBool(entity, "textAutoNewline", s.reading.textAutoNewline.GetBase()));
    Load(s.reading.restoreReadOnContinue, ReadBool(entity, "restoreReadOnContinue", s.reading.restoreReadOnContinue.GetBase()));

    AnimResCache animations;
    for (pugi::xml_node child : sysVarsNode.child("Animations").children()) {
        // The reference stays valid while this entry is filled, since nothing is inserted
        // meanwhile. A repeated name reaches the same entry again, and the later element
        // overwrites its fields.
        AnimResInfo& info = animations[ReadText(child, "name", {})];
        info.type = ReadInt(child, "type", 0);
        // Must follow the line that reads the type, because the type decides whether quotes are
        // removed from the tokens.
        info.tokens = SplitAnimationTokens(ReadText(child, "tokens", {}), info.type);
        info.cacheLight = ReadBool(child, "cacheLight", false);
    }
    Load(s.assets.Animations, std::move(animations));

    // AssetVars has a member with the same name as this type, and the member hides it in an
    // ordinary lookup; the struct keyword makes the name mean the type.
    struct AssetVars::CustomTextures textures;
    for (pugi::xml_node child : sysVarsNode.child("CustomTextures").children()) {
        textures[ReadText(child, "name", {})] = SplitTokens(ReadText(child, "tokens", {}));
    }
    Load(s.assets.CustomTextures, std::move(textures));

    VoiceAutoRes voices;
    for (pugi::xml_node child : sysVarsNode.child("voiceAutoRes").children()) {
        VoiceAutoInfo& info = voices[ReadText(child, "name", {})];
        info.format = ReadText(child, "format", {});
        info.next_number = ReadInt(child, "next_number", 0);
        info.volume_var = ReadText(child, "volume_var", {});
        info.volume_on_var = ReadText(child, "volume_on_var", {});
    }
    Load(s.sound.voiceAutoRes, std::move(voices));

    Load(s.script.Macros, ReadMacros(sysVarsNode.child("Macros"), "regex", true));
    // Not compiled: the key is a command's name. The other two tables are keyed by patterns and
    // pass true.
    Load(s.script.CommandMacros, ReadMacros(sysVarsNode.child("CommandMacros"), "registered_command", false));
    Load(s.script.StringMacros, ReadMacros(sysVarsNode.child("StringMacros"), "regex", true));

    // This local is the saved node; the record being filled is reached as s.input.
    const pugi::xml_node input = sysVarsNode.child("InputTriggers");
    KeyTriggerMap triggers;
    for (pugi::xml_node child : input.child("KeyTriggers").children()) {
        const auto state = static_cast<std::uint8_t>(ReadInt(child, "keystate", 0));
        // Rebuilds the nested tables from the flat list: each operator[] creates its level when it
        // is not there yet. Two elements with the same screen space, key and state share one
        // entry, and the later one overwrites it.
        KeyTriggerInfo& info = triggers[ReadText(child, "screenspace", {})][ReadText(child, "key", {})][state];
        info.trigger_function = ReadText(child, "trigger_function", {});
        info.created_at = ReadText(child, "created_at", {});
    }
    Load(s.input.KeyTriggers, std::move(triggers));
    Load(s.input.keyTriggersActive, ReadBool(input, "keyTriggersActive", s.input.keyTriggersActive.GetBase()));
    Load(s.input.input_locked_screenspaces, ReadNameList(input.child("input_locked_screenspaces")));

    // The struct keyword is needed as for CustomTextures: ScriptVars has a member called Events
    // too.
    struct ScriptVars::Events events;
    for (pugi::xml_node child : sysVarsNode.child("Events").children()) {
        events[ReadText(child, "event", {})][ReadInt(child, "trigger_on", 0)] = ReadText(child, "cmd", {});
    }
    Load(s.script.Events, std::move(events));

    UserVars vars;
    for (pugi::xml_node child : sysVarsNode.child("Variables").children()) {
        std::wstring name = ReadText(child, "name", {});
        // Only a name the variable commands take: a script could reach no other.
        if (SavedReadActive() && (!IsValidVarName(name) || name.find_first_of(L"[=") != std::wstring::npos)) {
            // The place object is a named local so that it is still alive when the value is
            // refused, which lets the message name the variable. The name comes from the document
            // and may be very long, so it is cut to its first 80 bytes.
            const SavedReadPlace place(CurrentSavedReadPlace() + ": variable '" +
                                       std::string(child.attribute("name").value()).substr(0, 80) + "'");
            // Reached for names such as hp[0] or a=b as well, since either of the two characters
            // anywhere in the name is enough.
            RefuseSavedValue("name", "is no name a variable can have");
            // Ends the reading of variables but not the function, which still returns a record.
            // The refusal is reported through RefuseSavedValue, so a caller restoring a save
            // cannot go by a non-null result alone.
            break;
        }
        // Scripts reach a variable by its name: a second one of a name would be lost unseen.
        if (SavedReadActive() && vars.contains(name)) {
            const SavedReadPlace place(CurrentSavedReadPlace() + ": variable '" + child.attribute("name").value() + "'");
            RefuseSavedValue("name", "is held by two variables");
            break;
        }
        // Outside a restore the two checks above are skipped, and a repeated name simply keeps the
        // later variable.
        vars[std::move(name)] = VNVar::CreateFromData(child);
    }
    // The new table holds what the document had and nothing else. The global variables are added
    // by calling LoadGlobalVars on the returned record, and the mirrored system variables come
    // with its next EraseFutureVersions.
    Load(s.script.Variables, std::move(vars));
    return sys;
}

bool SysVars::LoadGlobalVars() {
    // The document belongs to the store and is only read here. Without a GlobalVars element the
    // loop has nothing to do and the load succeeds.
    pugi::xml_document& doc = GetGlobalVarsStore().GetGlobalDoc();
    for (pugi::xml_node child : doc.child("GlobalVars").children()) {
        const std::wstring name = ReadText(child, "name", {});
        // The latest table itself: the global variables are no script line's change.
        CopyOnWrite<UserVars>& table = script.Variables.getCurValInPlace(true);
        // The variable already in the table wins. Calling this twice on one record therefore
        // changes nothing the second time, but logs an error for each name it finds again.
        if (table->contains(name)) {
            KMR_LOG_ERROR(L"attempting to load global var: '{}' that is already loaded", name);
            continue;
        }
        // A variable without a value is not added at all: every reader expects one.
        const bool hasValue = static_cast<bool>(child.child("value"));
        // CreateFromData is called only when there is a value element to read; otherwise an empty
        // variable stands in and fails the next test.
        VNVar var = hasValue ? VNVar::CreateFromData(child) : VNVar();
        // Three cases fail: no value element, a value that could not be built, and one that was
        // built but is undefined. The pointer is tested before its type is read, so the order of
        // the conditions matters.
        if (!hasValue || !var.value || var.value->type == Calc::TokenType::UNDEFINED) {
            ReportFailedCheck("var.value", __FILE__, __LINE__, "LoadGlobalVars", U8(name));
            detail::BreakIfDebugging();
            // Stops at the first bad variable without undoing anything: if the third of five
            // fails, the first two stay in the table and the last two are not looked at.
            return false;
        }
        // Write() is reached only when a variable is really added, so a table that gains nothing
        // stays shared with its copies.
        table.Write()[name] = std::move(var);
    }
    return true;
}

} // namespace kmr
