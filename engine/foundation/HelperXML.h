#pragma once
// Every XML document of the engine is loaded and saved here, through the stream loader:
// settings, the command file, save slots and the global variables. Saves under "SaveData/"
// are stored scrambled as ".mcdat" unless the project has a "settings_dev.xml".
//
//   std::wstring title = NHelperXML::getOrAddAttribute_fromConfigSetting(L"NovelTitle");
//   if (title.empty()) title = L"...";       // each caller applies its own default
//
// Settings files have the root "Quintaro" with one section element per kind below it
// ("Settings", "GameSettings" in "settings.xml"; "EditorSettings" in "settings_dev.xml"); every
// setting is an attribute of its section. Both files are saved to the write directory and read
// back from there first, so the user's changes survive a restart.
//
// pugixml stays out of this header; callers that touch nodes include <pugixml.hpp> themselves.
// Threads: the engine thread and the editor's thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Filepath.h"

namespace pugi {
class xml_document;
class xml_node;
class xml_attribute;
} // namespace pugi

namespace NHelperXML {

using kmr::NFilepath;

// A section node together with the document that owns it, so the node stays valid.
using Section = std::pair<pugi::xml_node, std::shared_ptr<pugi::xml_document>>;

bool LoadFile(pugi::xml_document& doc, const NFilepath& path);
bool LoadFileFromWriteDirectory(pugi::xml_document& doc, const NFilepath& path);
bool LoadFile_Actual(pugi::xml_document& doc, const NFilepath& path, int location);
bool SaveFile(const pugi::xml_document& doc, const NFilepath& path);
bool SaveFile_Actual(const pugi::xml_document& doc, const NFilepath& path, int location);

bool ShouldEncrypt(const NFilepath& path);
NFilepath ToEncryptedFilepath(const NFilepath& path);
// The name the file has on disk (the ".mcdat" name for a scrambled save).
NFilepath GetStoredFilepath(const NFilepath& path);
NFilepath GetGlobalVariablesFilepath();

// The attribute of that name, appended empty when missing (second = true then).
std::pair<pugi::xml_attribute, bool> getOrAddAttribute(pugi::xml_node node, const std::wstring& name);
pugi::xml_node getOrAddChild(pugi::xml_node node, const std::wstring& name);

bool DevConfigFileExists();
bool ConfigFileExists();
NFilepath getConfigFile_filepath_actual(const NFilepath& name);
NFilepath getConfigFile_filepath();
NFilepath getConfigDevFile_filepath();

bool LoadConfigFile(pugi::xml_document& doc);
bool LoadConfigFile_FromReadDirectory(pugi::xml_document& doc);
bool SaveConfigFile(const pugi::xml_document& doc);
bool LoadConfigDevFile(pugi::xml_document& doc);
bool SaveConfigDevFile(const pugi::xml_document& doc);

Section getConfigSettings();
Section getConfigGameSettings();
// Never consults the write directory: the write directory is decided from it.
Section getConfigSettings_FromReadDirectory();
Section getConfigDevEditorSettings();

// Load, change and save of one settings file as one step. The editor's thread and the engine
// thread both write the settings files; without one lock per file held across all three, each
// could save a document loaded before the other's save and lose that change. `change` receives
// the loaded document (empty when the file could not be loaded, so reads give their defaults)
// and whether it loaded, and returns whether it changed anything. Only a document that loaded is saved, so an
// unreadable file is never overwritten with an empty one. True when the file loaded and any
// wanted save succeeded. `change` may call the helpers of this header (the lock is recursive).
using DocumentChange = std::function<bool(pugi::xml_document& doc, bool loaded)>;
bool UpdateConfigFile(const DocumentChange& change);
bool UpdateConfigDevFile(const DocumentChange& change);

// Sets one "GameSettings" attribute of "settings.xml" and saves the file (written atomically),
// under the file's lock. False, after a logged error, when the file could not be loaded or
// saved. The several-value form saves once for all of them.
bool SaveConfigGameSetting(const std::wstring& name, const std::wstring& value);
bool SaveConfigGameSettings(const std::vector<std::pair<std::wstring, std::wstring>>& values);

// The text of a setting, added empty (and the file saved) when missing.
std::wstring getOrAddAttribute_fromConfigSetting(const std::wstring& name);
std::wstring getOrAddAttribute_fromConfigGameSetting(const std::wstring& name);

// The resolved settings paths and the "settings_dev.xml" flag are fixed at first use for the
// process; a new project (or a test) starts over with this.
void ResetCachedState();

} // namespace NHelperXML
