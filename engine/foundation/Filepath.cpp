#include "foundation/Filepath.h"

#include <cwctype>
#include <unordered_set>
#include <vector>

#include "foundation/FoundationHooks.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "foundation/SharedConstants.h"

namespace kmr {

namespace {

const wchar_t* const kResourceFolders[] = {L"BGM/",    L"Fonts/",   L"Images/", L"Maps/",
                                           L"Models/", L"Movies/",  L"Scripts/", L"SFX/",
                                           L"Shaders/", L"Voices/", L"Plugins/"};

const std::unordered_set<std::wstring>& ResourceFolderSet() {
    static const std::unordered_set<std::wstring> folders = [] {
        std::unordered_set<std::wstring> set;
        for (const wchar_t* folder : kResourceFolders) set.insert(NFilepath(folder).GetFilepath());
        return set;
    }();
    return folders;
}

// The top folders a script may name after a leading "/".
const std::unordered_set<std::wstring>& ScriptPathFolderSet() {
    static const std::unordered_set<std::wstring> folders = [] {
        std::unordered_set<std::wstring> set = ResourceFolderSet();
        set.insert(NFilepath(L"SaveData/").GetFilepath());
        set.insert(NFilepath(NConstants::kTestDataPath).GetFilepath());
        return set;
    }();
    return folders;
}

std::vector<std::wstring_view> SplitSegments(std::wstring_view path) {
    std::vector<std::wstring_view> segments;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find(L'/', start);
        if (slash == std::wstring_view::npos) {
            segments.push_back(path.substr(start));
            return segments;
        }
        segments.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
}

// Why a script path would leave the project or reach outside the folders scripts may use;
// nullptr when it is fine. `path` is the expanded path with "/" separators.
const char* RefusalReason(const std::wstring& path) {
    if (path.find(L'\0') != std::wstring::npos) return "it contains a NUL character";
    std::wstring_view body = path;
    if (!body.empty() && body.front() == L'/') body.remove_prefix(1);
    const std::vector<std::wstring_view> segments = SplitSegments(body);
    if (!segments.empty() && segments.front().find(L':') != std::wstring_view::npos) {
        return "drive or scheme forms are not project paths";
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::wstring_view segment = segments[i];
        // A trailing "/" names a folder and leaves an empty last segment; anywhere else an
        // empty segment comes from "//" (a network or absolute form).
        if (segment.empty() && i + 1 < segments.size()) return "it has an empty path segment";
        if (segment == L"." || segment == L"..") return "it has a '.' or '..' segment";
    }
    return nullptr;
}

NFilepath RefusePath(const std::wstring& path, const char* reason) {
    // Read back from a save: the save is refused with it, as the path it names, instead of an
    // object loaded without its file.
    if (SavedReadActive()) {
        RefuseSavedValue("", fmt::format("names a path outside the project: '{}' (refused: {})",
                                         NHelper::WStringToUtf8(path.substr(0, 260)), reason));
        return NFilepath();
    }
    KMR_LOG_ERROR("invalid path:'{}' (refused: {})", NHelper::WStringToUtf8(path), reason);
    return NFilepath();
}

} // namespace

NFilepath::NFilepath() : NFilepath(std::wstring(L"UNDEFINED")) {}

NFilepath::NFilepath(const std::wstring& path) {
    std::wstring normalised = NormalizeSlashes(path);
    if (normalised.empty() || normalised.front() != L'/') normalised.insert(normalised.begin(), L'/');
    for (wchar_t& c : normalised) c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    _filepath_from_kmr_top = std::move(normalised);
}

bool NFilepath::IsEmpty() const { return _filepath_from_kmr_top.empty() || _filepath_from_kmr_top == L"/"; }

bool NFilepath::IsInResourceFolder() const { return !GetResourceFolder(_filepath_from_kmr_top).empty(); }

std::wstring NormalizeSlashes(std::wstring path) {
    NHelper::ReplaceAll(path, L"\\", L"/");
    return path;
}

std::wstring GetResourceFolder(const std::wstring& path) {
    std::wstring normalised = NormalizeSlashes(path);
    if (!normalised.empty() && normalised.front() == L'/') normalised.erase(0, 1);
    const std::size_t slash = normalised.find(L'/');
    std::wstring top = slash == std::wstring::npos ? normalised : normalised.substr(0, slash);
    top += L'/';
    const auto& folders = ResourceFolderSet();
    const auto found = folders.find(NFilepath(top).GetFilepath());
    if (found == folders.end()) return {};
    return found->substr(1);
}

const char* ProjectPathRefusal(const std::wstring& path) { return RefusalReason(NormalizeSlashes(path)); }

const char* SavedScriptPathRefusal(const std::wstring& path) {
    const std::wstring normalised = NormalizeSlashes(path);
    if (const char* reason = RefusalReason(normalised)) return reason;
    std::wstring_view body = normalised;
    if (!body.empty() && body.front() == L'/') body.remove_prefix(1);
    const std::size_t slash = body.find(L'/');
    if (slash == std::wstring_view::npos || slash + 1 == body.size()) return "no top folder and file";
    if (ScriptPathFolderSet().count(NFilepath(std::wstring(body.substr(0, slash + 1))).GetFilepath()) == 0) {
        return "scripts may not reach this top folder";
    }
    return nullptr;
}

namespace {

// The argument as a script path, expanded (when `expandArgument`) together with the current
// script's path prefix; empty, with the error logged, for an empty argument.
std::optional<std::wstring> ScriptPathText(const std::wstring& argument, bool expandArgument) {
    const std::wstring stripped = NHelper::StripQuotes(argument);
    if (stripped.empty()) {
        KMR_LOG_ERROR("empty path");
        return std::nullopt;
    }
    const FoundationHooks& hooks = GetFoundationHooks();
    const auto expand = [&hooks](const std::wstring& text) {
        return hooks.expandScriptText ? hooks.expandScriptText(text) : text;
    };
    const std::wstring prefix = hooks.currentScriptPathPrefix ? hooks.currentScriptPathPrefix() : std::wstring();
    // Expansion runs after joining, so the prefix may hold expressions too.
    if (expandArgument) return NormalizeSlashes(expand(prefix + stripped));
    return NormalizeSlashes(expand(prefix) + stripped);
}

NFilepath ResolveScriptPath(const std::wstring& defaultFolder, const std::wstring& expanded) {
    std::wstring full;
    if (!expanded.empty() && expanded.front() == L'/') {
        full = expanded;
    } else if (expanded.compare(0, defaultFolder.size(), defaultFolder) == 0) {
        // The default-folder test counts letter case: "images/x" lands in /images/images/x.
        full = expanded;
    } else {
        full = NormalizeSlashes(defaultFolder) + expanded;
    }

    // The expanded text is checked too: a drive form is hidden once the default folder is put
    // in front of it.
    if (const char* reason = RefusalReason(expanded)) return RefusePath(expanded, reason);
    if (const char* reason = RefusalReason(full)) return RefusePath(expanded, reason);

    // The result must lie in a folder scripts may reach, with a file (or folder) below it.
    std::wstring_view body = full;
    if (!body.empty() && body.front() == L'/') body.remove_prefix(1);
    const std::size_t slash = body.find(L'/');
    if (slash == std::wstring_view::npos) return RefusePath(expanded, "no top folder");
    const std::wstring top(body.substr(0, slash + 1));
    if (ScriptPathFolderSet().count(NFilepath(top).GetFilepath()) == 0) {
        return RefusePath(expanded, "scripts may not reach this top folder");
    }
    return NFilepath(full);
}

} // namespace

NFilepath MakeScriptFilepath(const std::wstring& defaultFolder, const std::wstring& rawArgument) {
    const std::optional<std::wstring> text = ScriptPathText(rawArgument, true);
    return text ? ResolveScriptPath(defaultFolder, *text) : NFilepath();
}

NFilepath MakeExpandedScriptFilepath(const std::wstring& defaultFolder, const std::wstring& expandedArgument) {
    const std::optional<std::wstring> text = ScriptPathText(expandedArgument, false);
    return text ? ResolveScriptPath(defaultFolder, *text) : NFilepath();
}

bool IsResourceAvailable(const std::wstring& path) {
    if (IsToolModeRunning() && path.find(NConstants::kTestDataFolder) != std::wstring::npos) return false;
    return GetResourceFolder(path).empty();
}

} // namespace kmr
