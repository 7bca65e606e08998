/*
 * Turns a relative path into the real one by swapping each component for the entry name found
 * under its case-folded key. Resolve asks Find for each component, and Find asks List for the
 * folder's listing, which comes from the cache or a directory scan. Resolve, NoteCreated,
 * NoteRemoved and Clear take the mutex themselves; Find and List expect it to be held already.
 */
#include "foundation/FolderIndex.h"

#include <cwctype>
#include <system_error>

#include "foundation/Helper.h"
#include "foundation/Log.h"

namespace fs = std::filesystem;

namespace kmr {

namespace {

// Names that are not UTF-8 cannot be named by a project path; they are skipped without the
// conversion error a text would deserve.
bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (c < 0x80) extra = 0;
        else if (c >= 0xC2 && c <= 0xDF) extra = 1;
        else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) low = 0xA0;   // overlong
            if (c == 0xED) high = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // Refuses a cut-off sequence before text[i + k] could read past the end: E2 82 alone gives
        // 0 + 2 >= 2.
        if (i + extra >= text.size() && extra > 0) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (k == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

} // namespace

// Folds one character at a time by the current C locale, so the length never changes. Stored names
// and lookup keys both pass through here and must fold alike to meet.
std::wstring FoldCase(std::wstring_view text) {
    std::wstring folded(text);
    for (wchar_t& c : folded) c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    return folded;
}

fs::path FolderIndex::Resolve(const fs::path& base, std::wstring_view relative) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        fs::path current = base;
        bool complete = true;
        std::size_t start = 0;
        while (start <= relative.size()) {
            std::size_t slash = relative.find(L'/', start);
            if (slash == std::wstring_view::npos) slash = relative.size();
            const std::wstring_view component = relative.substr(start, slash - start);
            // After the last component this is size() + 1, which ends the loop: "a/b" stops at 4
            // against a size of 3.
            start = slash + 1;
            // Leading, doubled and trailing slashes add nothing to the path.
            if (component.empty()) continue;
            const std::wstring key = FoldCase(component);
            std::string found;
            {
                // Find returns a pointer into the cache, so the name is copied before another
                // thread can change the listing.
                std::lock_guard lock(_mutex);
                if (const std::string* name = Find(current, key)) found = *name;
            }
            if (found.empty()) {
                complete = false;
                current /= NHelper::WStringToUtf8(component);
            } else {
                current /= found;
            }
        }
        // symlink_status does not follow links, so a dangling link counts as present.
        std::error_code error;
        // A listing can be stale when an entry was renamed or removed behind our back while the
        // folder's time stamp did not move (coarse time stamps); one fresh look settles it.
        if (!complete || fs::symlink_status(current, error).type() != fs::file_type::not_found || attempt == 1) {
            return current;
        }
        // Clear locks the non-recursive mutex itself, so it must stay outside the locked block
        // above.
        Clear();
    }
    return {};
}

// The first pass accepts a cached listing as it stands; only a miss makes the second pass compare
// time stamps. The result is valid only while the lock is held and the listing stays unchanged.
const std::string* FolderIndex::Find(const fs::path& folder, const std::wstring& key) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        Listing* listing = List(folder, attempt == 1);
        if (!listing) return nullptr;
        const auto entry = listing->names.find(key);
        if (entry == listing->names.end()) continue;
        const std::set<std::string>& names = entry->second;
        if (names.size() > 1) {
            const fs::path where = folder / *names.begin();
            // insert reports true only the first time, so the warning is not repeated at each
            // lookup; Clear leaves this set alone.
            if (_warnedAmbiguous.insert(where).second) {
                KMR_LOG_WARNING("folder '{}' holds {} names that differ only in letter case for '{}'; using '{}'",
                                folder.string(), names.size(), NHelper::WStringToUtf8(key),
                                names.count(NHelper::WStringToUtf8(key)) ? NHelper::WStringToUtf8(key) : *names.begin());
            }
            // The name spelled exactly as the project path wins; otherwise the first in byte order.
            const auto exact = names.find(NHelper::WStringToUtf8(key));
            if (exact != names.end()) return &*exact;
        }
        // With "BG.png" and "Bg.png" under the key "bg.png" there is no exact match, and "BG.png"
        // wins because 'G' sorts before 'g'.
        return &*names.begin();
    }
    return nullptr;
}

FolderIndex::Listing* FolderIndex::List(const fs::path& folder, bool refresh) {
    std::error_code error;
    // Read before the scan, so that a change during the scan leaves an older stamp here and a
    // later miss can notice it.
    const fs::file_time_type stamp = fs::last_write_time(folder, error);
    if (error) {
        _listings.erase(folder);
        return nullptr;
    }
    auto cached = _listings.find(folder);
    // A miss lists the folder again only when it changed since it was listed.
    if (cached != _listings.end() && (!refresh || cached->second.stamp == stamp)) return &cached->second;

    Listing listing;
    listing.stamp = stamp;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!IsUtf8(name)) continue;
        listing.names[FoldCase(NHelper::Utf8ToWString(name))].insert(name);
    }
    // The scan fills a local listing, so a failure halfway never stores a partial one.
    if (error) return nullptr;
    Listing& stored = _listings[folder];
    stored = std::move(listing);
    return &stored;
}

// A folder that is not cached needs no note, as its first lookup scans it. The parent path must
// equal the one the listing was stored under.
void FolderIndex::NoteCreated(const fs::path& file) {
    std::lock_guard lock(_mutex);
    const auto cached = _listings.find(file.parent_path());
    if (cached == _listings.end()) return;
    const std::string name = file.filename().string();
    if (!IsUtf8(name)) return;
    cached->second.names[FoldCase(NHelper::Utf8ToWString(name))].insert(name);
}

void FolderIndex::NoteRemoved(const fs::path& file) {
    std::lock_guard lock(_mutex);
    const auto cached = _listings.find(file.parent_path());
    if (cached == _listings.end()) return;
    const std::string name = file.filename().string();
    if (!IsUtf8(name)) return;
    const auto entry = cached->second.names.find(FoldCase(NHelper::Utf8ToWString(name)));
    if (entry == cached->second.names.end()) return;
    entry->second.erase(name);
    // Find takes the first name of any entry it meets, so an emptied set must not stay behind.
    if (entry->second.empty()) cached->second.names.erase(entry);
}

void FolderIndex::Clear() {
    std::lock_guard lock(_mutex);
    _listings.clear();
}

} // namespace kmr
