#pragma once
// Project paths: a file of the novel named relative to the project's top folder.
//
//   NFilepath(L"Images\\BG.png").GetFilepath()   -> L"/images/bg.png"
//   NFilepath(L"Images\\BG.png").RelativePath()  -> L"images/bg.png"   (appended to a base folder)
//   MakeScriptFilepath(L"Images/", L"\"bg.png\"") -> /images/bg.png
//
// Normalisation happens once, in the constructor, so paths compare and hash as plain strings.
// Letter case is folded here; on disk the stream loader finds the real names (FolderIndex.h).

#include <cstddef>
#include <functional>
#include <string>

namespace kmr {

class NFilepath {
public:
    // The path "UNDEFINED", which reads /undefined and is not empty.
    NFilepath();
    explicit NFilepath(const std::wstring& path);
    explicit NFilepath(const wchar_t* path) : NFilepath(std::wstring(path)) {}

    const std::wstring& GetFilepath() const { return _filepath_from_kmr_top; }
    // Without the leading "/": the form appended to a base directory.
    std::wstring RelativePath() const { return _filepath_from_kmr_top.substr(1); }
    // True for "" and "/" (both store "/").
    bool IsEmpty() const;
    bool IsInResourceFolder() const;

    bool operator==(const NFilepath& other) const { return _filepath_from_kmr_top == other._filepath_from_kmr_top; }
    bool operator!=(const NFilepath& other) const { return !(*this == other); }

private:
    std::wstring _filepath_from_kmr_top;
};

std::wstring NormalizeSlashes(std::wstring path);

// The top folder of a path when it is one of the resource folders ("images/" for
// "/Images/a/b.png"), otherwise empty.
std::wstring GetResourceFolder(const std::wstring& path);

// Why a project path read back from a file would leave the project (a '.' or '..' segment, a
// drive or scheme form, an empty segment, a NUL); nullptr when it stays inside.
const char* ProjectPathRefusal(const std::wstring& path);
// As ProjectPathRefusal, and also refuses a path outside the top folders a script may name: a
// file a script could not have opened cannot come back from a save either.
const char* SavedScriptPathRefusal(const std::wstring& path);

// Turns a script command's file argument into a project path below `defaultFolder` (a resource
// folder such as "Images/") or below one of the top folders a script may name ("/SaveData/x").
// A path that could leave the project or names a folder scripts may not reach is refused with
// an error naming it, and gives the default path /undefined. Engine thread only.
NFilepath MakeScriptFilepath(const std::wstring& defaultFolder, const std::wstring& rawArgument);
// As above for an argument a command has expanded already: its braces are kept as they are, so
// a value that holds "{{...}}" names that file.
NFilepath MakeExpandedScriptFilepath(const std::wstring& defaultFolder, const std::wstring& expandedArgument);

// True for a plain file that is read afresh on every request, false for a managed resource
// (served from the stream cache). Accepts the path with or without its leading "/".
bool IsResourceAvailable(const std::wstring& path);

} // namespace kmr

template <>
struct std::hash<kmr::NFilepath> {
    std::size_t operator()(const kmr::NFilepath& path) const noexcept {
        return std::hash<std::wstring>{}(path.GetFilepath());
    }
};
