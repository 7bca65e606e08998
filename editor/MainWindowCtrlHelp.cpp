// The commands tab's help: the help of the chosen command, the link of its reference page, the
// whole reference, and the jumps from a name selected in the script to the commands or macros tab.

#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QTextEdit>
#include <QUrl>

#include "editor/CommandHelp.h"
#include "editor/CoreConnector.h"
#include "editor/EditorDialogs.h"
#include "editor/HelpAddresses.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MainWindowForm.h"
#include "editor/MascotMessage.h"
#include "editor/StringMgr.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/SharedConstants.h"

namespace KmrEditor {

namespace {

constexpr int kCommandsTab = 1;
constexpr int kMacrosTab = 4;
// Selectable by mouse, links reachable by mouse and keyboard.
constexpr Qt::TextInteractionFlags kLinkInteraction =
    Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard;

} // namespace

const CommandHelp* MainWindowCtrl::CurrentCommandHelp() {
    const std::wstring commandFile = ProjectCommandFile();
    const auto catalog = CoreConnector::Exists() ? CoreConnector::GetInstance().Catalog() : nullptr;
    if (_commandHelp && _commandHelp->IsFor(commandFile, CStringMgr::EditorLanguage(), catalog)) return _commandHelp.get();
    _commandHelp = CommandHelp::Load(commandFile, CStringMgr::EditorLanguage(), catalog);
    if (!_commandHelp) {
        kmr::ReportFailedCheck("kmr::NHelperXML::LoadFile(doc, kmr::NConstants::configDir + command_file_path)", __FILE__,
                               __LINE__, "handle_commands_index_update", std::string());
        kmr::detail::BreakIfDebugging();
    }
    return _commandHelp.get();
}

void MainWindowCtrl::handle_commands_index_update(int index) {
    // An emptied list asks for row -1: nothing to show, and no reason to read the file.
    if (index < 0) return;
    const CommandHelp* help = CurrentCommandHelp();
    const CommandHelpEntry* entry = help ? help->Entry(index) : nullptr;
    if (!entry) return;

    Ui_MainWindow& form = *_ui();
    QLabel* link = form.CmdTextblock;
    if (!IsWebAddress(QString::fromStdWString(entry->reference))) {
        // No reference, or one that names no page (the shipped file points at itself).
        link->setText(QString());
    } else {
        // The texts come from the project's file: only a web address becomes a link, and the
        // label never opens it itself (openCommandHelpLink checks it again).
        link->setTextFormat(Qt::RichText);
        link->setTextInteractionFlags(kLinkInteraction);
        link->setOpenExternalLinks(false);
        link->setText(ReferenceLinkText(entry->reference));
    }
    // Plain text: markup in the file shows as written.
    form.CmdTextbox->setPlainText(QString::fromStdWString(HelpText(*entry)));
}

void MainWindowCtrl::openCommandHelpLink(const QString& link) {
    if (IsWebAddress(link)) OpenAddresses(_mainWindow, {QUrl(link, QUrl::StrictMode)});
}

void MainWindowCtrl::openCommandReference() {
    if (CStringMgr::EditorLanguage() == L"jap") {
        openHelpPage(kUserWikiFile);
        return;
    }
    // The command file the project uses, as a local file whatever characters its name holds; the
    // loader refuses a name that leaves the project (and logs it).
    const std::wstring relative = NConstants::configDir + ProjectCommandFile();
    const std::string path = CoreConnector::RealProjectPath(relative, CoreConnector::Folder::read);
    if (path.empty()) return;
    OpenAddresses(_mainWindow, {QUrl::fromLocalFile(QString::fromStdString(path))});
}

void MainWindowCtrl::ShowCommandHelp(int row) {
    Ui_MainWindow& form = *_ui();
    form.CmdComboBox->setCurrentIndex(row);
    form.preview_tab->setCurrentIndex(kCommandsTab);
}

void MainWindowCtrl::ShowMacrosTab() { _ui()->preview_tab->setCurrentIndex(kMacrosTab); }

} // namespace KmrEditor
