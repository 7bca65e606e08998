/*
 * Packs a project's data folders into a store: numbered, scrambled files plus a scrambled JSON
 * index that maps each project path to the store file holding it. ExportDataStore and
 * ExportPatchStore pick the store prefix and folders; ExportResourceStore then clears the old
 * store, walks the folders in a fixed order, filters the files, and either copies a file plainly
 * or writes it under the next number. The index goes out last, once the files it names are
 * written. Fonts and plug-ins are filtered through a PublishNaming, the lowered text of scripts,
 * settings and accepted plug-ins in which their names are searched. All of this works on the
 * project of the existing CStreamLoadMgr; without one an export fails and the loaders return empty
 * results.
 */
#include "foundation/ResourceStore.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "foundation/Filepath.h"
#include "foundation/FsPath.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/Scrambler.h"
#include "foundation/SharedConstants.h"
#include "foundation/StreamLoadMgr.h"

namespace fs = std::filesystem;

namespace kmr {

namespace {

// The order here is part of the numbering: files of an earlier folder get the lower store numbers.
// ExportResourceStore compares entries with the literals "Fonts/" and "Plugins/" to switch its
// filters on, so the spelling and the final slash must match there.
const std::vector<std::wstring>& GameFolders() {
    static const std::vector<std::wstring> folders = {L"BGM/",    L"Fonts/",   L"Images/", L"Movies/",
                                                      L"Scripts/", L"SFX/",    L"Shaders/", L"Voices/",
                                                      L"Models/", L"Maps/",    L"Plugins/"};
    return folders;
}

const std::vector<std::wstring>& PatchFolders() {
    static const std::vector<std::wstring> folders = {NConstants::kPatchFolder};
    return folders;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// "<n>.mcdat" with n a decimal number from 1, no leading zeros. With `allowIndex`, "0.mcdat" too.
bool IsNumberedStoreFile(std::string_view name, bool allowIndex) {
    const std::string extension = NHelper::WStringToUtf8(kStoreFileExtension);
    // A name that is just the extension is refused too, so `number` holds at least one character
    // and front() below is valid.
    if (name.size() <= extension.size() || name.substr(name.size() - extension.size()) != extension) return false;
    const std::string_view number = name.substr(0, name.size() - extension.size());
    if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    if (number == "0") return allowIndex;
    return number.front() != '0';
}

// Whether `inner` lies inside `outer` (both canonical).
bool IsInside(const fs::path& inner, const fs::path& outer) {
    // The comparison goes by path component, not by text: "Data2/a" relative to "Data" is
    // "../../Data2/a" or "../Data2/a" according to where the two stand, and starts with ".."
    // either way. An empty result means that no relative path exists, for example between
    // different roots.
    const fs::path relative = inner.lexically_relative(outer);
    return !relative.empty() && *relative.begin() != "..";
}

// Removes the numbered files an earlier export left in the store folder, so that a smaller
// store published over a larger one leaves nothing stale behind. Other files stay.
bool RemoveStaleStoreFiles(const fs::path& storeFolder) {
    std::error_code error;
    // Names are gathered first and removed after the walk, because it is unspecified whether a
    // directory iterator notices entries deleted while it runs.
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(storeFolder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_directory(error)) continue;
        if (IsNumberedStoreFile(it->path().filename().string(), true)) stale.push_back(it->path());
    }
    if (error) {
        KMR_LOG_ERROR("export: cannot list the store folder '{}': {}", storeFolder.string(), error.message());
        return false;
    }
    for (const fs::path& file : stale) {
        // fs::remove returns false without an error when the file is already gone; that counts as
        // a failure here as well.
        if (!fs::remove(file, error) || error) {
            KMR_LOG_ERROR("export: cannot remove the old store file '{}'", file.string());
            return false;
        }
    }
    return true;
}

struct SourceFile {
    fs::path path;           // on disk
    std::string inData;      // below the project's Data/ folder, in the project's letter case
    std::string inFolder;    // below the exported folder
};

// The regular files below `folder` (a folder below `dataRoot`), sorted so that the numbering
// does not depend on the order the file system lists them in. Links are skipped and not
// followed, and so is anything whose real path leaves the project's Data/ folder (`realRoot`,
// canonical): a published store must hold the project's own files only.
std::vector<SourceFile> CollectSourceFiles(const fs::path& folder, const fs::path& dataRoot, const fs::path& realRoot) {
    std::vector<SourceFile> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, error), end; !error && it != end;
         it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (error) break;
        if (fs::is_symlink(status)) {
            KMR_LOG_WARNING("export: skipped the link '{}'", it->path().string());
            continue;
        }
        if (!fs::is_regular_file(status)) continue;
        const fs::path real = fs::canonical(it->path(), error);
        if (error || !IsInside(real, realRoot)) {
            KMR_LOG_WARNING("export: skipped '{}', which lies outside the project's Data folder", it->path().string());
            // A file that cannot be resolved costs just itself: the error is cleared so that it
            // does not end the walk or get reported as a failure of the whole folder.
            error.clear();
            continue;
        }
        files.push_back({it->path(), it->path().lexically_relative(dataRoot).generic_string(),
                         it->path().lexically_relative(folder).generic_string()});
    }
    if (error) KMR_LOG_ERROR("export: cannot read the folder '{}': {}", folder.string(), error.message());
    // Plain byte order, so "Images/10.png" comes before "Images/9.png" and upper-case letters
    // before lower-case ones. The same tree therefore gets the same numbers on each export.
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.inData < b.inData; });
    return files;
}

// The project path of a file name given in UTF-8, or none (after an error) when the name is not
// UTF-8 and so cannot be named by a project path.
std::optional<std::wstring> ProjectPathOf(const std::string& name) {
    const std::wstring wide = NHelper::Utf8ToWString(name, L"export");
    // The converter's result "invalid_string" is taken as its failure mark; the second test keeps
    // a name that really is that text.
    if (wide == L"invalid_string" && name != "invalid_string") return std::nullopt;
    return NFilepath(wide).RelativePath();
}

// Lowers ASCII letters only and leaves other bytes alone, so UTF-8 sequences stay intact and the
// locale plays no part. Both sides of a naming search must have gone through this: the searches
// below lower the name but expect the text to be lowered already.
std::string FontNameLowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Appends the text of `file` unless it is the editor's own settings, which never ship: the
// editor's font named there is not the novel's.
void AppendFontNamingText(const fs::path& file, std::string& text) {
    if (FontNameLowered(file.filename().string()) == "settings_dev.xml") return;
    // The line break keeps the end of one file and the start of the next from forming a name
    // together. A file that cannot be read adds nothing.
    if (std::optional<std::string> read = ReadWholeFile(file.string())) text += FontNameLowered(*read) + "\n";
}

// Appends the text of every regular file below `folder` (or of `folder` itself when it is a file).
void AppendFontNamingTexts(const fs::path& folder, std::string& text) {
    std::error_code error;
    if (fs::is_regular_file(folder, error)) {
        AppendFontNamingText(folder, text);
        return;
    }
    // A missing folder sets `error` in the iterator's constructor, so the loop does not run and
    // the text stays as it was.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file(error)) AppendFontNamingText(it->path(), text);
    }
}

// The folders directly below Data/Plugins/, each with the text of its files.
std::vector<std::pair<std::string, std::string>> LoadPluginTexts(CStreamLoadMgr& loader) {
    std::vector<std::pair<std::string, std::string>> plugins;
    const fs::path root(loader.GetRealPath(NFilepath(L"Plugins/"), kLocationData));
    std::error_code error;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_directory(error)) continue;
        std::string text;
        AppendFontNamingTexts(it->path(), text);
        // Names are stored lowered, the form in which ShipsPluginFile looks them up. Files lying
        // directly in Plugins/ belong to no plug-in and are passed over above.
        plugins.emplace_back(FontNameLowered(it->path().filename().string()), std::move(text));
    }
    std::sort(plugins.begin(), plugins.end());
    return plugins;
}

// A character that can go on a folder name, so that "plugins/ui" is not taken for "plugins/ui2".
bool IsNameCharacter(char c) {
    // Expects lowered text, hence no upper-case range. Bytes from 0x80 are parts of UTF-8
    // characters; the cast is needed because plain char may be signed.
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The first folder of a "/"-separated path, or nothing for a file without one.
std::string_view FirstFolder(std::string_view path) {
    const std::size_t slash = path.find('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

} // namespace

PublishNaming LoadPublishNaming() {
    PublishNaming naming;
    if (!CStreamLoadMgr::Exists()) return naming;
    CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
    const fs::path project = NHelper::ToFsPath(loader.GetReadDirectory());
    AppendFontNamingTexts(fs::path(loader.GetRealPath(NFilepath(L"Scripts/"), kLocationData)), naming.text);
    AppendFontNamingTexts(project / NHelper::WStringToUtf8(NConstants::kConfigFolder), naming.text);
    AppendFontNamingTexts(project / "settings.xml", naming.text);
    // A plug-in named by a plug-in that ships ships as well, however deep the chain.
    std::vector<std::pair<std::string, std::string>> waiting = LoadPluginTexts(loader);
    // Repeats until a pass accepts nothing. If a script names "plugins/b" and b names "plugins/a",
    // the first pass skips a and accepts b, the second finds a in b's text, and the third ends the
    // loop. Each further pass needs an accepted plug-in, which leaves `waiting`, so the loop ends;
    // two plug-ins that name just each other stay out.
    for (bool added = true; added;) {
        added = false;
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (!IsPluginNamed(it->first, naming.text)) {
                ++it;
                continue;
            }
            naming.text += it->second;
            naming.plugins.push_back(it->first);
            it = waiting.erase(it);
            added = true;
        }
    }
    return naming;
}

// The filter applies to font files alone: a licence text beside the fonts ships whether or not
// anything names it.
bool ShipsFontFile(std::string_view fileName, const PublishNaming& naming) {
    return !IsFontFile(fileName) || IsFontNamed(fileName, naming.text);
}

// `pathInPlugins` is relative to Plugins/, as in "UI/main.lua", whose folder is looked up as "ui".
// A file directly in Plugins/ has no folder to be named by and ships.
bool ShipsPluginFile(std::string_view pathInPlugins, const PublishNaming& naming) {
    const std::string_view folder = FirstFolder(pathInPlugins);
    if (folder.empty()) return true;
    const std::string lowered = FontNameLowered(std::string(folder));
    return std::find(naming.plugins.begin(), naming.plugins.end(), lowered) != naming.plugins.end();
}

std::string LoadFontNamingText() { return LoadPublishNaming().text; }

// A plain substring search, without the boundary test of IsPluginNamed: "sans.ttf" also counts as
// named where the text holds "opensans.ttf". The empty name is refused first because find would
// report it at position 0.
bool IsFontNamed(std::string_view fileName, std::string_view namingText) {
    if (fileName.empty()) return false;
    return namingText.find(FontNameLowered(std::string(fileName))) != std::string_view::npos;
}

// Judges by the text after the last dot, in any letter case: "Title.Bold.TTF" gives "ttf" and is a
// font. A name without a dot is none.
bool IsFontFile(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string extension = FontNameLowered(std::string(fileName.substr(dot + 1)));
    static constexpr std::string_view kFontExtensions[] = {"ttf", "otf", "ttc", "otc", "woff", "woff2", "pfb", "pfa"};
    return std::find(std::begin(kFontExtensions), std::end(kFontExtensions), extension) != std::end(kFontExtensions);
}

bool IsPluginNamed(std::string_view pluginFolder, std::string_view namingText) {
    if (pluginFolder.empty()) return false;
    const std::string wanted = "plugins/" + FontNameLowered(std::string(pluginFolder));
    // A hit followed by a name character belongs to a longer folder name, so the search goes on.
    // For "ui" in "plugins/ui2 plugins/ui/x" the hit at 0 is followed by '2' and rejected; the one
    // at 12 is followed by '/' and accepted. The end of the text also ends a name.
    for (std::size_t at = namingText.find(wanted); at != std::string_view::npos;
         at = namingText.find(wanted, at + 1)) {
        const std::size_t after = at + wanted.size();
        if (after == namingText.size() || !IsNameCharacter(namingText[after])) return true;
    }
    return false;
}

// Accepts names as the index holds them: prefix, number, extension. "0.mcdat" is refused here, and
// so is a file in a subfolder, since a slash in the rest is no digit.
bool IsStoreFileName(std::string_view name) {
    const std::string gamePrefix = NHelper::WStringToUtf8(L"Data/" + NConstants::kResourceStoreFolder);
    const std::string patchPrefix = NHelper::WStringToUtf8(NConstants::kPatchFolder);
    std::string_view rest;
    if (StartsWith(name, gamePrefix)) {
        rest = name.substr(gamePrefix.size());
    } else if (StartsWith(name, patchPrefix)) {
        rest = name.substr(patchPrefix.size());
    } else {
        return false;
    }
    return IsNumberedStoreFile(rest, false);
}

bool ExportDataStore(const std::wstring& destination) {
    return ExportResourceStore(destination, L"Data/" + NConstants::kResourceStoreFolder, GameFolders());
}

// The patch folder serves twice: as the place of the store below the destination and as the single
// source folder below the project's Data/.
bool ExportPatchStore(const std::wstring& destination) {
    return ExportResourceStore(destination, NConstants::kPatchFolder, PatchFolders());
}

// `destination` and `storePrefix` are joined to names as plain text, so both must end with a
// separator. Old store files go before new ones are written, so a false return can leave the store
// folder partly filled and without a new index.
bool ExportResourceStore(const std::wstring& destination, const std::wstring& storePrefix,
                         const std::vector<std::wstring>& folders) {
    if (!CStreamLoadMgr::Exists()) {
        KMR_LOG_ERROR("export: no stream loader, so no project to export");
        return false;
    }
    CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
    std::error_code error;

    const fs::path storeFolder = NHelper::ToFsPath(destination + storePrefix);
    if (!fs::is_directory(storeFolder, error)) {
        fs::create_directories(storeFolder, error);
        if (error || !fs::is_directory(storeFolder, error)) {
            KMR_LOG_ERROR("export: cannot make the store folder '{}'", storeFolder.string());
            return false;
        }
    }
    if (!RemoveStaleStoreFiles(storeFolder)) return false;

    // Stays JSON null until the first key is set, hence the is_object test before the lookup
    // below. An export that packs no file writes "null" as its index text.
    nlohmann::json index;
    int number = 1;
    const std::vector<std::wstring> exclusions = LoadEncryptExclusions();
    std::optional<PublishNaming> naming;

    // Sources come from the project (the read directory), never from the working directory.
    const fs::path dataRoot = loader.GetRealPath(NFilepath(L"/"), kLocationData);
    const fs::path realRoot = fs::canonical(dataRoot, error);
    const bool haveData = !error;
    // Without a resolvable Data/ folder the list is empty: no file is packed, and the index is
    // still written.
    for (const std::wstring& folder : haveData ? folders : std::vector<std::wstring>{}) {
        const fs::path source = loader.GetRealPath(NFilepath(folder), kLocationData);
        const fs::file_status status = fs::symlink_status(source, error);
        if (fs::is_symlink(status)) {
            KMR_LOG_WARNING("export: skipped the link '{}'", source.string());
            continue;
        }
        // A folder the project does not have ends here as well, without a message, as its status
        // is "not found".
        if (!fs::is_directory(status)) continue;
        const bool patch = folder == NConstants::kPatchFolder;
        const bool fonts = folder == L"Fonts/";
        const bool plugins = folder == L"Plugins/";
        // Gathering the names reads many files, so it happens at most once per export and just
        // when a fonts or plug-ins folder is present. The `*naming` uses below rely on this line,
        // being guarded by the same two flags.
        if ((fonts || plugins) && !naming) naming = LoadPublishNaming();

        for (const SourceFile& file : CollectSourceFiles(source, dataRoot, realRoot)) {
            // A patch file is keyed by its path inside the patch folder, so a patch's
            // "Images/a.png" gets the same key as the file "Images/a.png" of the data store.
            const std::optional<std::wstring> projectPath = ProjectPathOf(patch ? file.inFolder : file.inData);
            if (!projectPath) {
                KMR_LOG_WARNING("export: skipped '{}', whose name is not UTF-8", file.path.string());
                continue;
            }
            const std::string key = NHelper::WStringToUtf8(*projectPath);
            if (fonts && !ShipsFontFile(file.path.filename().string(), *naming)) {
                KMR_LOG_INFO("export: left out the font '{}', which no script or setting names", key);
                continue;
            }
            if (plugins && !ShipsPluginFile(file.inFolder, *naming)) {
                KMR_LOG_INFO("export: left out '{}', whose plug-in no script or setting names", key);
                continue;
            }
            const std::wstring sourceName = NHelper::Utf8ToWString(file.path.string());

            // An excluded file gets neither an index entry nor a number. With three files of which
            // the second is excluded, the store holds numbers 1 and 2.
            if (IsEncryptExcluded(*projectPath, exclusions)) {
                const std::wstring target = patch ? destination + NConstants::kPatchFolder + *projectPath
                                                  : destination + L"Data/" + NHelper::Utf8ToWString(file.inData);
                if (!CopyPlainFile(target, sourceName)) {
                    KMR_LOG_ERROR("export: cannot copy '{}' to '{}'", file.path.string(), NHelper::WStringToUtf8(target));
                    return false;
                }
                continue;
            }
            // The index has one store name per key. If two files come down to the same project
            // path, or a folder is passed twice, the export stops instead of letting the later
            // file replace the earlier one.
            if (index.is_object() && index.contains(key)) {
                KMR_LOG_ERROR("attempting to re-add: '{}'", key);
                return false;
            }
            const std::wstring name = storePrefix + std::to_wstring(number) + kStoreFileExtension;
            index[key] = NHelper::WStringToUtf8(name);
            if (!WriteScrambledCopy(destination + name, sourceName)) {
                KMR_LOG_ERROR("export: cannot write '{}' from '{}'", NHelper::WStringToUtf8(destination + name),
                              file.path.string());
                return false;
            }
            ++number;
        }
    }

    const fs::path indexFile = storeFolder / NHelper::WStringToUtf8(kStoreIndexFile);
    std::string text = index.dump(4);
    // The index is scrambled with another second argument than the store files, so a change to
    // either must be matched where that kind of file is read.
    ScrambleData(text, -1);
    std::ofstream out(indexFile, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    // One test covers opening, writing and the final flush: a stream that failed to open stays
    // failed through write and close.
    if (!out) {
        KMR_LOG_ERROR("export: cannot write the index '{}'", indexFile.string());
        return false;
    }
    return true;
}

std::vector<std::wstring> LoadEncryptExclusions() {
    std::vector<std::wstring> exclusions;
    if (!CStreamLoadMgr::Exists()) return exclusions;
    // Read afresh: the author may have edited it since the last export.
    std::shared_ptr<NStream> stream = CStreamLoadMgr::GetInstance().get_stream_overwriteIfExists(
        NFilepath(NConstants::kEncryptExclusionsFile), kCacheDefault, kLocationData, true);
    if (!stream) return exclusions;

    const std::wstring& text = stream->GetWideText();
    std::size_t start = 0;
    // With `<=` the text after the last line break is handled too; `start` then becomes size + 1
    // and ends the loop. For "ab\ncd" it runs 0, 3, 6.
    while (start <= text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        start = end + 1;
        // In a file with CRLF line ends the '\r' would otherwise become part of the prefix, which
        // would then match no path.
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        line = NHelper::TrimLineStart(line);
        // Blank lines must not get through: IsEncryptExcluded would find an empty prefix at the
        // start of every path and leave the whole project unscrambled.
        if (line.size() < 2 || line.compare(0, 2, L"//") == 0) continue;
        // The same conversion as in ProjectPathOf, so that prefixes and project paths are compared
        // in one form.
        exclusions.push_back(NFilepath(line).RelativePath());
    }
    return exclusions;
}

// Compares text, not folders: the prefix "Images/ui" covers "Images/ui/a.png" and "Images/ui2.png"
// alike. A prefix longer than the path does not match.
bool IsEncryptExcluded(const std::wstring& projectPath, const std::vector<std::wstring>& exclusions) {
    for (const std::wstring& prefix : exclusions) {
        if (projectPath.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

bool CopyPlainFile(const std::wstring& target, const std::wstring& source) {
    const fs::path to = NHelper::ToFsPath(target);
    const fs::path from = NHelper::ToFsPath(source);
    std::error_code error;
    // When the destination is the project itself, source and target are one file; copy_file would
    // report an error for that, yet nothing is left to do.
    if (fs::exists(to, error) && fs::equivalent(to, from, error)) return true;
    error.clear();
    const fs::path folder = to.parent_path();
    if (!folder.empty() && !fs::is_directory(folder, error)) {
        fs::create_directories(folder, error);
        if (error) return false;
    }
    // Publishing again replaces the earlier copy.
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error) && !error;
}

// The source is read whole into memory before the target is opened and truncated. Success is
// judged after close, so a write that fails while buffered bytes are flushed is reported too; the
// partial target is then left in place.
bool WriteScrambledCopy(const std::wstring& target, const std::wstring& source) {
    std::optional<std::string> read = ReadWholeFile(NHelper::WStringToUtf8(source));
    if (!read) return false;
    std::string& bytes = *read;
    ScrambleData(bytes, kStoreFileScrambleCount);
    std::ofstream out(NHelper::ToFsPath(target), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

} // namespace kmr
