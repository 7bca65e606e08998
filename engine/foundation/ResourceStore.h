#pragma once
// The published data store: how a novel's resources are shipped. Every resource file becomes a
// numbered store file, scrambled at both ends, and a scrambled JSON index maps each project
// path to its store file. The stream loader reads it back (StreamLoadMgr.h, load_stream).
//
//   game folder D/
//     Data/_/0.mcdat            the game's index, scrambled whole
//     Data/_/1.mcdat ...        one resource each, first 100 and last 99 bytes scrambled
//     Data/Images/ui/a.png      a file listed in "encrypt_exclusions.txt", copied plain
//     Patch/0.mcdat, Patch/1.mcdat ...   a patch's store; its entries override the game's
//     Patch/images/ui/a.png     a patch file kept plain
//
//   ExportDataStore(L"/home/me/Published/");    // from the project's Data/ folders
//   ExportPatchStore(L"/home/me/Published/");   // from the project's Data/Patch/ folder
//
// The project is the stream loader's read directory. Exports run on the caller's thread (the
// editor's publishing tools); two exports must not write into one destination at once.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kmr {

inline constexpr const wchar_t* kStoreIndexFile = L"0.mcdat";
inline constexpr const wchar_t* kStoreFileExtension = L".mcdat";
// How many bytes at each end of a store file are scrambled (the end gets one fewer).
inline constexpr std::int32_t kStoreFileScrambleCount = 100;
// A file of this name in the data directory turns the store off: plain files only.
inline constexpr const wchar_t* kDataStoreSwitchFile = L"data001.vndat";

// True for the names an index value may hold: "Data/_/<n>.mcdat" or "Patch/<n>.mcdat", where n
// is a decimal number from 1 without leading zeros. Anything else could point the reader at an
// arbitrary file.
bool IsStoreFileName(std::string_view name);

// D must end with "/". True when the whole store was written; on failure the reason is logged
// and what was written stays. Store files of an earlier export into D are removed first.
bool ExportDataStore(const std::wstring& destination);
bool ExportPatchStore(const std::wstring& destination);
// The export itself: the project folders (below the project's "Data/") into the store folder
// D + storePrefix.
bool ExportResourceStore(const std::wstring& destination, const std::wstring& storePrefix,
                         const std::vector<std::wstring>& folders);

// The project-path prefixes of "encrypt_exclusions.txt" (without leading "/"), in file order;
// empty when the file is missing. Lines starting with "//" are comments.
std::vector<std::wstring> LoadEncryptExclusions();
bool IsEncryptExcluded(const std::wstring& projectPath, const std::vector<std::wstring>& exclusions);

// Fonts and plug-ins ship only when the novel names them: the project's Data/Fonts/ may hold
// fonts the novel never uses (the editor's own font lies there), and Data/Plugins/ the editor's
// UI plug-in. A plug-in (a folder of Data/Plugins/) ships when "plugins/<its name>" occurs, in
// any letter case, in a text that can name one: a script below Data/Scripts/, a file of Config/,
// settings.xml, or a file of another plug-in that ships. A font ships when its file name occurs
// in one of those texts, the files of every plug-in that ships among them. A file of
// Data/Fonts/ that is no font (a licence, a read-me) always ships, and so does a file directly
// in Data/Plugins/. A name that merely occurs inside another text still ships the file:
// shipping too much is harmless.
//
//   const PublishNaming naming = LoadPublishNaming();
//   if (ShipsFontFile("ipag.ttf", naming)) ...
//   if (ShipsPluginFile("kmrui/_system/menu.txt", naming)) ...
struct PublishNaming {
    // The lower-cased texts that can name a font.
    std::string text;
    // The lower-cased folder names of the plug-ins that ship.
    std::vector<std::string> plugins;
};
PublishNaming LoadPublishNaming();
bool ShipsFontFile(std::string_view fileName, const PublishNaming& naming);
// The path is the file's below Data/Plugins/, with "/" between folders.
bool ShipsPluginFile(std::string_view pathInPlugins, const PublishNaming& naming);

// The pieces of the rules above. The texts are lower-cased, the names in any case.
std::string LoadFontNamingText();
bool IsFontNamed(std::string_view fileName, std::string_view namingText);
// By its extension: TrueType, OpenType and their collections, WOFF, Type 1.
bool IsFontFile(std::string_view fileName);
bool IsPluginNamed(std::string_view pluginFolder, std::string_view namingText);

// Copies a file kept plain, making missing folders and replacing an earlier copy.
bool CopyPlainFile(const std::wstring& target, const std::wstring& source);
// Writes the source scrambled as a store file, replacing any file at the target.
bool WriteScrambledCopy(const std::wstring& target, const std::wstring& source);

} // namespace kmr
