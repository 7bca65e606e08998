#include "editor/FolderCopy.h"

#include <filesystem>
#include <system_error>

#include "foundation/FsPath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "editor/CoreConnector.h"

namespace KmrEditor {

namespace {

namespace fs = std::filesystem;

// Only calls that report through an error_code: an exception must never leave a Qt slot.

std::wstring ToText(const fs::path& path) { return NHelper::Utf8ToWString(path.string()); }

// Both resolved as far as they exist, so "a/../b" and links cannot hide that one holds the other.
bool IsSameOrInside(const fs::path& inner, const fs::path& outer) {
    std::error_code error;
    const fs::path realInner = fs::weakly_canonical(inner, error);
    if (error) return false;
    const fs::path realOuter = fs::weakly_canonical(outer, error);
    if (error) return false;
    const fs::path relative = realInner.lexically_relative(realOuter);
    return !relative.empty() && *relative.begin() != "..";
}

// The text after the last "/" that is not the final character, with a "/" at the end.
std::wstring LastFolderName(const std::wstring& folder) {
    std::wstring name = folder;
    if (folder.size() > 1) {
        const std::size_t slash = folder.find_last_of(L'/', folder.size() - 2);
        if (slash != std::wstring::npos) name = folder.substr(slash + 1);
    }
    if (name.empty() || name.back() != L'/') name += L'/';
    return name;
}

std::wstring FileName(const std::wstring& file) {
    const std::size_t slash = file.find_last_of(L"/\\");
    return slash == std::wstring::npos ? file : file.substr(slash + 1);
}

} // namespace

bool CopyFolderRecursive(const std::wstring& destination, const std::wstring& source) {
    const fs::path from = NHelper::ToFsPath(source);
    const fs::path to = NHelper::ToFsPath(destination);
    std::error_code error;
    if (!fs::exists(from, error)) {
        KMR_LOG_ERROR(L"source path does not exist: {}", source);
        return false;
    }
    // Copying into itself would find its own copies again and never end.
    if (IsSameOrInside(to, from)) {
        KMR_LOG_ERROR(L"cannot copy '{}' into '{}', which lies inside it", source, destination);
        return false;
    }
    if (!fs::exists(to, error)) {
        fs::create_directories(to, error);
        if (error) {
            KMR_LOG_ERROR(L"could not create '{}'", destination);
            return false;
        }
    }

    fs::recursive_directory_iterator entry(from, fs::directory_options::none, error);
    // The folder whose listing failed: the one just entered, or the one being read.
    fs::path listing = from;
    for (const fs::recursive_directory_iterator end; !error && entry != end; entry.increment(error)) {
        const fs::path& path = entry->path();
        const fs::path target = to / path.lexically_relative(from);
        // A link could lead anywhere on the disk; a project takes only what lies in its tree.
        if (entry->is_symlink(error)) {
            KMR_LOG_WARNING(L"skipped the link '{}'", ToText(path));
            listing = path.parent_path();
            continue;
        }
        if (entry->is_directory(error)) {
            // A folder that cannot be made shows up as the failed copy of its first file.
            std::error_code ignored;
            fs::create_directory(target, ignored);
            listing = path;
        } else if (entry->is_regular_file(error)) {
            fs::copy_file(path, target, fs::copy_options::overwrite_existing, error);
            if (error) {
                KMR_LOG_ERROR(L"could not copy from: '{}' to '{}'", ToText(path), ToText(target));
                return false;
            }
            listing = path.parent_path();
        }
    }
    if (error) {
        KMR_LOG_ERROR(L"could not list '{}': {}", ToText(listing), NHelper::Utf8ToWString(error.message()));
        return false;
    }
    return true;
}

std::wstring EditorFolder() { return CoreConnector::Folders().read; }

bool IsFolderSameOrInside(const std::wstring& inner, const std::wstring& outer) {
    return IsSameOrInside(NHelper::ToFsPath(inner), NHelper::ToFsPath(outer));
}

bool CopyFilesFromEditorDir(const std::wstring& destination, std::vector<std::wstring> files, bool keepPath) {
    for (const std::wstring& file : files) {
        const std::wstring from = EditorFolder() + file;
        const std::wstring to = destination + (keepPath ? file : FileName(file));
        std::error_code error;
        // Permissions come along, so the programs stay executable.
        fs::copy_file(NHelper::ToFsPath(from), NHelper::ToFsPath(to), fs::copy_options::overwrite_existing, error);
        if (error) {
            KMR_LOG_ERROR(L"failed to copy: {} to: {}", from, to);
            return false;
        }
    }
    return true;
}

bool CopyFoldersFromEditorDir(const std::wstring& destination, std::vector<std::wstring> folders) {
    for (const std::wstring& folder : folders) {
        std::wstring from = EditorFolder() + folder;
        if (from.back() != L'/') from += L'/';
        if (!CopyFolderRecursive(destination + LastFolderName(folder), from)) return false;
    }
    return true;
}

} // namespace KmrEditor
