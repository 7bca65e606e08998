/*
 * Looks up, names and lists scene objects by walking the live tree each time instead of keeping an
 * index. The single and list searches share one recursive walk, whose visitor returns true to stop
 * early; the list searches also test a few top objects that are held in slots outside the walk.
 * Name, type and pattern lookups are thin predicates over those two searches. The root and the top
 * objects come from a hook table that is filled from outside; until its hook is set, every slot
 * reads as null and the searches find nothing. The name makers collect the names in use first and
 * then count upwards to a free one.
 */
#include "scene/ObjHelper.h"

#include <array>
#include <climits>
#include <unordered_set>

#include "foundation/FoundationHooks.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "scene/NamePattern.h"
#include "scene/Node.h"
#include "scene/ObjMgr.h"
#include "scene/SceneStateHooks.h"
#include "scene/TweenCtrl.h"

namespace kmr {

namespace {

// Indexed by the numeric value of NType, so the order must follow the enum: L"cg" sits at index 5
// because NType::cg is 5. A new type needs its name at the matching index and the array size
// raised with it.
constexpr std::array<const wchar_t*, 42> kTypeNames = {
    L"undefined",     L"all",           L"root",          L"axes",
    L"empty",         L"cg",            L"bg",            L"model",
    L"face",          L"text",          L"textbox",       L"button",
    L"sound_effect",  L"sound_voice",   L"sound_bgvoice", L"sound_sync",
    L"sound_checker", L"movie",         L"particle",      L"particle_maker",
    L"trackbar",      L"timer",         L"var_checker",   L"mask",
    L"nine_cg",       L"flow_cg",       L"sound_cg",      L"light",
    L"tilemap",       L"tilemap_layer", L"tilemap_cg",    L"tilemap_char",
    L"collider_rect", L"terrain",       L"state_loop",    L"sysCamera",
    L"sysBacklog",    L"sysBacklogTextbox", L"sysBackgroundMusic", L"sysMouseCursor",
    L"sysSkybox",     L"variable",
};


// Without an expansion hook the text comes back unchanged, so braces in it stay literal.
std::wstring Expanded(const std::wstring& text) {
    const auto& expand = GetFoundationHooks().expandScriptText;
    return expand ? expand(text) : text;
}

bool IsUserVarName(const std::wstring& name) {
    const auto& is_var = GetSceneHooks().isUserVarName;
    return is_var && is_var(name);
}

// Depth first from obj; true as soon as visit asks to stop.
template <typename Visit>
bool Walk(const NObjPtr& obj, Visit& visit) {
    // Tested before the visitor runs, so no tree visitor sees an object that is not alive. The
    // camera and the other top objects do not pass through here, and their run state is left to
    // the predicate.
    if (obj->GetRunState() != ALIVE) return false;
    if (visit(obj)) return true;
    const CNode* node = obj->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CNode>();
    if (!node) return false;
    // This is a reference to the node's own list, not a copy, which is why a visitor must leave
    // the tree unchanged while the walk runs.
    const CNode::ChildList& children = node->GetChildren();
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (Walk(children[i], visit)) return true;
    }
    return false;
}

template <typename Visit>
void WalkTree(Visit&& visit) {
    const NObjPtr root = SceneTopObject(SceneTopSlot::Root);
    if (!root) return;
    Walk(root, visit);
}

std::unordered_set<std::wstring> LiveNames() {
    std::unordered_set<std::wstring> names;
    WalkTree([&names](const NObjPtr& obj) {
        names.insert(obj->GetName());
        return false;
    });
    return names;
}

SceneStateHooks g_sceneStateHooks;

} // namespace

SceneStateHooks& GetSceneStateHooks() { return g_sceneStateHooks; }

// Returns a shared pointer of its own, so the object outlives a change of the slot for as long as
// the caller holds the result.
NObjPtr SceneTopObject(SceneTopSlot slot) {
    const NObjPtr* held = g_sceneStateHooks.topObject ? g_sceneStateHooks.topObject(slot) : nullptr;
    return held ? *held : nullptr;
}

bool isBacklogObjectName(std::wstring_view name) { return name.starts_with(L"~vn_backlog_"); }

std::wstring ntype2str(NType type) {
    // The enum is backed by a signed 8-bit number that can be cast from loaded data, so both ends
    // are checked before indexing; 42 or -1 gives "undefined".
    const int value = static_cast<int>(type);
    if (value < 0 || value >= static_cast<int>(kTypeNames.size())) {
        KMR_CHECK_INFO(false, fmt::format(L"missing ntype: {}", value));
        return L"undefined";
    }
    return kTypeNames[static_cast<std::size_t>(value)];
}

bool isValidObjNameFormat(const std::wstring& name) {
    // Has to come first, because the digit test below reads name[0].
    if (name.empty()) return false;
    if (const auto& type_of = GetSceneHooks().objTypeFromName; type_of && type_of(name) != 0) {
        KMR_LOG_ERROR(L"(isValidObjNameFormat) name:{} overlaps with type name", name);
        return false;
    }
    if ((name[0] >= L'0' && name[0] <= L'9') || name == L"true" || name == L"false") return false;
    if (name.find_first_of(L"./") != std::wstring::npos) return false;
    if (IsUserVarName(name)) {
        KMR_LOG_WARNING(L"(isValidObjNameFormat) name: '{}', is an already existing user var name.", name);
        return false;
    }
    return true;
}

std::wstring create_random_obj_name() {
    // Stopping one short of INT_MAX lets the final ++n reach INT_MAX and end the loop without
    // signed overflow.
    constexpr std::int32_t kLast = INT_MAX - 1;
    const std::unordered_set<std::wstring> names = LiveNames();
    for (std::int32_t n = 0; n <= kLast; ++n) {
        std::wstring candidate = L"id" + std::to_wstring(n);
        // The names were gathered once before the loop, so each try is one set lookup. With id0,
        // id1 and id3 taken, the result is id2.
        if (!names.contains(candidate)) return candidate;
    }
    KMR_LOG_ERROR(L"create_random_obj_name. reached end of possible ids: {}", kLast);
    return L"invalid_name";
}

std::wstring create_random_obj_name(const std::wstring& prefix) {
    const std::wstring expanded = Expanded(prefix);
    // The prefix is plain text, not a pattern: "btn(" or "a.b" must neither break the search
    // nor let a taken name through.
    std::unordered_set<std::wstring> names;
    for (const NObjPtr& obj : getObjsIf([&expanded](const NObjPtr& obj) {
             return std::wstring_view(obj->GetName()).starts_with(expanded);
         })) {
        names.insert(obj->GetName());
    }

    // The counter is keyed by the prefix as written, while the candidates use its expanded text.
    // Without an object manager, counting starts from 0 on every call.
    std::unordered_map<std::wstring, std::int32_t>* counters =
        CObjMgr::Exists() ? &CObjMgr::GetInstance().NameCounters() : nullptr;
    std::int32_t n = 0;
    if (counters) {
        if (auto found = counters->find(prefix); found != counters->end()) n = found->second;
    }
    for (;;) {
        // Checked before the increment, so n cannot overflow; the number INT_MAX itself is never
        // handed out.
        if (n == INT_MAX) {
            KMR_LOG_ERROR(L"reached maximum possibilities. cannot create random name");
            return std::wstring();
        }
        std::wstring candidate = expanded + std::to_wstring(n);
        ++n;
        if (!names.contains(candidate)) {
            // Stores the number after the one used. With the counter at 3 and "btn3" taken, "btn4"
            // is returned and 5 is stored, so the next call starts at 5 even if lower numbers have
            // become free.
            if (counters) (*counters)[prefix] = n;
            return candidate;
        }
    }
}

namespace {

// The camera first, then the live tree depth first; the test is called directly, so a caller
// with its own lambda pays no function-object call per node.
template <typename Test>
NObjPtr FindObj(const Test& test) {
    if (const NObjPtr camera = SceneTopObject(SceneTopSlot::Camera); camera && test(camera)) return camera;
    NObjPtr found;
    WalkTree([&](const NObjPtr& obj) {
        if (!test(obj)) return false;
        found = obj;
        return true;
    });
    return found;
}

} // namespace

NObjPtr getObjIf(const NObjPredicate& predicate) { return FindObj(predicate); }

std::vector<NObjPtr> getObjsIf(const NObjPredicate& predicate) {
    std::vector<NObjPtr> result;
    // These three are tested whatever their run state, and they precede the tree's objects in the
    // result.
    for (const NObjPtr& top : {SceneTopObject(SceneTopSlot::Camera), SceneTopObject(SceneTopSlot::MouseCursor),
                               SceneTopObject(SceneTopSlot::ControlledObj)}) {
        if (top && predicate(top)) result.push_back(top);
    }
    WalkTree([&](const NObjPtr& obj) {
        if (predicate(obj)) result.push_back(obj);
        return false;
    });
    return result;
}

NObjPtr getObjWithType(NType type) {
    return getObjIf([type](const NObjPtr& obj) { return obj->GetType() == type; });
}

NObjPtr getObjWithName(const std::wstring& name) {
    const std::wstring stripped = NHelper::StripQuotes(name);
    // Besides rejecting an empty name, this guarantees that the back() calls in the comparison
    // below have a character to read.
    if (stripped.empty()) return nullptr;
    // Decided before the search, so a user variable's name yields the shared object even if a
    // scene object bears the same name.
    if (IsUserVarName(stripped)) {
        // One object stands for every user variable; made on first use, kept for the process.
        static const NObjPtr variable_object = std::make_shared<NObj>(NType::variable, std::wstring());
        return variable_object;
    }
    // Asked several times for every object a line makes: the walk compares names directly, and
    // names made in a loop ("s1", "s2", ...) mostly differ in their last character.
    const auto named = [&stripped](const NObjPtr& obj) {
        const std::wstring& other = obj->GetName();
        return other.size() == stripped.size() && other.back() == stripped.back() && other == stripped;
    };
    return FindObj(named);
}

std::pair<NObjPtr, bool> getObjWithNameInTypes(const std::wstring& name, const NTypeSet& types, bool report) {
    return getObjWithExpandedNameInTypes(Expanded(name), types, report);
}

std::pair<NObjPtr, bool> getObjWithExpandedNameInTypes(const std::wstring& expanded, const NTypeSet& types,
                                                       bool report) {
    // Both empty inputs answer false, so a caller cannot mistake them for a free name.
    if (types.empty() || expanded.empty()) return {nullptr, false};
    NObjPtr obj = getObjWithName(expanded);
    if (!obj) return {nullptr, true};
    // NType::all has no special meaning here, unlike in getObjsWithTypes: the object's own type
    // must be in the set. A user variable's name therefore passes only when the set holds
    // NType::variable.
    if (types.contains(obj->GetType())) return {obj, true};
    if (report) {
        std::wstring range;
        for (NType type : types) {
            if (!range.empty()) range += L", ";
            range += ntype2str(type);
        }
        KMR_LOG_ERROR(L"name:'{}' is being used by different ntype! (actual: {}) (search_range: {})", expanded,
                      ntype2str(obj->GetType()), range);
    }
    return {nullptr, false};
}

std::vector<NObjPtr> getObjsWithType(NType type) { return getObjsWithTypes(NTypeSet{type}); }

std::vector<NObjPtr> getObjsWithTypes(const NTypeSet& types) {
    const bool every_type = types.contains(NType::all);
    return getObjsIf([&](const NObjPtr& obj) {
        // The tree walk has filtered this already; the test is for the top objects, which
        // getObjsIf hands over unfiltered.
        if (obj->GetRunState() != ALIVE) return false;
        if (isBacklogObjectName(obj->GetName())) return false;
        return every_type || types.contains(obj->GetType());
    });
}

std::vector<NObjPtr> getObjsWithNameRegex(const std::wstring& pattern, bool report) {
    if (pattern.empty()) return {};
    return getObjsWithNamePattern(Expanded(pattern), nullptr, report);
}

std::vector<NObjPtr> getObjsWithNamePattern(const std::wstring& pattern, const NObjPredicate& predicate, bool report) {
    if (pattern.size() > kMaxNamePatternLength) {
        if (report) {
            KMR_LOG_ERROR(L"[getObjsWithNameRegex] regex error: pattern longer than {} characters: {}",
                          kMaxNamePatternLength, pattern.substr(0, kMaxNamePatternLength) + L"...");
        }
        return {};
    }
    // Scripts tend to ask with the same pattern frame after frame: keep the last one compiled.
    static NamePattern last_pattern;
    // The compiled pattern is shared by all calls, so a predicate must not start another pattern
    // search: that would recompile it in the middle of this one.
    if (!last_pattern.Compile(pattern)) {
        if (report) KMR_LOG_ERROR(L"[getObjsWithNameRegex] regex error: {}", pattern);
        return {};
    }
    // A name on which matching gives up (a pattern that backtracks without end) ends the search:
    // the next names would most likely cost the same again.
    std::wstring gaveUpOn;
    std::vector<NObjPtr> found = getObjsIf([&](const NObjPtr& obj) {
        // The predicate runs before the match, so objects it rejects cost no matching and cannot
        // make the pattern give up.
        if (!gaveUpOn.empty() || (predicate && !predicate(obj))) return false;
        const NamePattern::Match match = last_pattern.Matches(obj->GetName());
        // A non-empty gaveUpOn doubles as the stop flag, so an empty object name is recorded as a
        // space to keep the flag set.
        if (match == NamePattern::Match::gave_up) gaveUpOn = obj->GetName().empty() ? L" " : obj->GetName();
        return match == NamePattern::Match::yes;
    });
    if (gaveUpOn.empty()) return found;
    if (report) {
        KMR_LOG_ERROR(L"[getObjsWithNameRegex] regex error: pattern gave up after too many steps on the name '{}': {}",
                      gaveUpOn.substr(0, 100), pattern);
    }
    // Matches found before the pattern gave up are dropped, so callers get the complete list or
    // nothing.
    return {};
}

std::vector<NObjPtr> getObjsWithNameRegexInTypes(const std::wstring& pattern, const NTypeSet& types) {
    std::vector<NObjPtr> result;
    // Reporting is off, so an invalid pattern looks the same to the caller as one that matches
    // nothing.
    for (NObjPtr& obj : getObjsWithNameRegex(pattern, false)) {
        if (types.contains(obj->GetType())) result.push_back(std::move(obj));
    }
    return result;
}

bool isTweenWaitOver(const std::unordered_set<std::wstring>& names) {
    if (names.empty()) return true;
    const NObjPtr root = SceneTopObject(SceneTopSlot::Root);
    // Stays true when no live object bears any of the names, so waiting for objects that are gone
    // ends at once.
    bool over = true;
    WalkTree([&](const NObjPtr& obj) {
        if (obj == root || !names.count(obj->GetName())) return false;
        const CTweenCtrl* tweens = obj->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CTweenCtrl>();
        // Overwritten at each named object, which is sound because the walk stops at the first
        // false. With "a" running only endless tweens and "b" a finite one, "a" sets true and the
        // walk goes on, then "b" sets false and ends it.
        over = !tweens || tweens->HasOnlyEndlessTweens();
        return !over;
    });
    return over;
}

} // namespace kmr
