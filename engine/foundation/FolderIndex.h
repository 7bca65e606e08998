#pragma once
// Finds project files on a case-sensitive file system. Project paths are lower-cased, while the
// folders and files they name keep the author's capitals ("Images/BG.png"); each path component
// is matched case-insensitively against the real folder. Every folder's listing is cached and
// listed again when a lookup misses, so a file created behind our back is still found.
// Any thread may call these (one mutex guards the cache).

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kmr {

class FolderIndex {
public:
    // The real path of base/relative, where `base` is taken as it is and every component of
    // `relative` ("/"-separated) is looked up without regard to case. Components that do not
    // exist keep their own spelling, so the result of a missing file is where it would be
    // created. `relative` must not contain "." or ".." components (the caller refuses those).
    std::filesystem::path Resolve(const std::filesystem::path& base, std::wstring_view relative);

    // Keeps the cached listing of the folder right after we create or remove one of its entries.
    void NoteCreated(const std::filesystem::path& file);
    void NoteRemoved(const std::filesystem::path& file);
    void Clear();

private:
    struct Listing {
        // lower-cased name -> the real names that fold to it, in byte order
        std::unordered_map<std::wstring, std::set<std::string>> names;
        std::filesystem::file_time_type stamp;
    };

    // Both run under _mutex.
    const std::string* Find(const std::filesystem::path& folder, const std::wstring& key);
    Listing* List(const std::filesystem::path& folder, bool refresh);

    std::mutex _mutex;
    std::map<std::filesystem::path, Listing> _listings;
    std::set<std::filesystem::path> _warnedAmbiguous;
};

std::wstring FoldCase(std::wstring_view text);

} // namespace kmr
