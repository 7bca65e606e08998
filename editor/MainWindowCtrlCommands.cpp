// The commands tab: one row of CmdComboBox per command of the command file, in the editor's
// language, and the index from every name a script may call a command by to its row.

#include <string>
#include <unordered_map>

#include <QComboBox>
#include <pugixml.hpp>

#include "editor/CommandCatalog.h"
#include "editor/CommandHelp.h"
#include "editor/CoreConnector.h"
#include "editor/HelpAddresses.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/StringMgr.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/SharedConstants.h"

namespace KmrEditor {

void MainWindowCtrl::BuildCommandIndexMap() {
    QComboBox* list = _ui()->CmdComboBox;
    // Not blocked: the help panel follows the current row as the list changes.
    list->clear();
    _commandIndexMap.clear();

    const std::wstring commandFile = ProjectCommandFile();
    pugi::xml_document doc;
    if (!NHelperXML::LoadFile(doc, kmr::NFilepath(NConstants::configDir + commandFile))) {
        kmr::ReportFailedCheck("kmr::NHelperXML::LoadFile(doc, kmr::NConstants::configDir + command_file_path)", __FILE__,
                               __LINE__, "BuildCommandIndexMap", std::string());
        kmr::detail::BreakIfDebugging();
        return;
    }

    const std::wstring& language = CStringMgr::GetInstance()._lang;
    const std::string freeCameraReference = NHelper::WStringToUtf8(kFreeCameraHelpReference);
    // Any language's name of an entry to the entry's row; a later entry takes the name over.
    std::unordered_map<std::wstring, int> rowByName;
    int row = 0;
    for (pugi::xml_node entry : doc.child("ScriptStrings").child("Commands").children()) {
        if (entry.type() != pugi::node_element) continue;
        std::wstring localName;
        std::wstring englishName;
        for (pugi::xml_node translation : entry.children()) {
            if (translation.type() != pugi::node_element) continue;
            const std::wstring lang = NHelper::Utf8ToWString(translation.attribute("lang").value());
            std::wstring name = NHelper::Utf8ToWString(translation.attribute("name").value());
            if (_freeCameraHelpIndex == 0 && freeCameraReference == translation.attribute("reference").value()) {
                _freeCameraHelpIndex = row;
            }
            rowByName[name] = row;
            if (lang == language) {
                localName = std::move(name);
            } else if (lang == L"eng") {
                englishName = std::move(name);
            }
        }
        std::wstring item;
        if (localName.empty()) {
            item = englishName;
        } else if (language == L"eng" || englishName.starts_with(L'-')) {
            // A name beginning with "-" marks a help entry that is no command.
            item = localName;
        } else {
            item = NHelper::SafeFormat(L"{} ({})", localName, englishName);
        }
        list->addItem(QString::fromStdWString(item));
        ++row;
    }

    // The Qt thread's copy of the engine's table: every registered command that an entry names
    // maps all its names to that entry.
    const auto catalog = CoreConnector::Exists() ? CoreConnector::GetInstance().Catalog() : nullptr;
    if (!catalog) return;
    for (std::size_t command = 0; command < catalog->registeredNames.size(); ++command) {
        const auto found = rowByName.find(catalog->registeredNames[command]);
        if (catalog->registeredNames[command].empty() || found == rowByName.end()) continue;
        for (const std::wstring& name : catalog->acceptedByCommand[command]) _commandIndexMap[name] = found->second;
    }
}

} // namespace KmrEditor
