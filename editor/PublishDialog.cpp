/*
 * Builds the publish window and runs an export from it. The constructor fills the form, the list
 * of export types and a table from type name to handler; a publish button looks up the chosen
 * type, get_deploy_folder turns the destination into the game's folder, and StartDeploy hands the
 * work to a thread. That thread reaches the window through two queued signals, whose slots move
 * the bar and, at the end, join the thread. The joinable thread is also the busy flag, so closing
 * and further builds stay off until OnDeployFinished has run.
 */
#include "editor/PublishDialog.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include <QFileInfo>
#include <QComboBox>
#include <QDir>
#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include <fmt/format.h>
#include <fmt/xchar.h>
#include <pugixml.hpp>

#include "editor/CommandHelp.h"
#include "editor/EditorDialogs.h"
#include "editor/FolderCopy.h"
#include "editor/HelpAddresses.h"
#include "editor/MascotMessage.h"
#include "editor/PublishDialogForm.h"
#include "editor/StringMgr.h"
#include "foundation/Filepath.h"
#include "foundation/FsPath.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"

namespace KmrEditor {

namespace {

// The source text doubles as the lookup key: where no translation is installed for the context, Qt
// returns the text itself, so the captions below also work untranslated.
QString PublishTr(const char* text) { return QCoreApplication::translate("PublishDialog", text, nullptr); }

CStringMgr& Strings() { return CStringMgr::GetInstance(); }

const wchar_t* const kDestinationKey = L"DistributeDestDir";
const char* const kBoxTitle = "- Kesmar";

// The export types of this build. Left out on purpose:
// - "windows (c++)": this build makes no Windows program.
// - "osx (c++) (dev)", "android (alpha)" and "ios (alpha)": their handlers built nothing and
//   reported success.
// "browser" needs the template that the optional browser build stages in the editor folder; the
// entry stays visible but disabled without it.
struct ExportType {
    // Shown in the list and used as the key into _deployHandlers, so the combo box's current text
    // is enough to find the handler. Two entries with one name would leave the second without a
    // handler, as emplace keeps the first.
    const char* name;
    // Starts the build and returns at once; true means started, not finished.
    bool (PublishDialog::*handler)();
    // Read by handle_publish_patch, which refuses the types without it and lists the others in its
    // message.
    bool patchCapable;
};
// The Windows handlers renamed: handle_deploy_cpp_windows, deploy_windows_steps,
// deploy_windows_copy_runtime, deploy_windows_copy_config and handle_deploy_cpp_windows_patch.
constexpr ExportType kExportTypes[] = {
    {"linux (c++)", &PublishDialog::handle_deploy_cpp_linux, true},
    {"browser", &PublishDialog::handle_deploy_webgl, false},
};
// Must match the entry's name in kExportTypes: the constructor finds the entry to disable by this
// text, and the note is chosen by comparing with it.
constexpr char kBrowserType[] = "browser";

// The desktop folder when there is one (many Linux homes have none), else the home folder.
std::wstring DesktopFolder() {
    // Qt can name a desktop folder that was never created, so the path has to exist as a folder
    // before it counts.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir()) return desktop.toStdWString();
    return QDir::homePath().toStdWString();
}

// The stored destination (the last one browsed to or published to) when it still exists, else
// the desktop folder, which is then stored.
// Only a settings_dev.xml that loaded, with its "EditorSettings", is written back.
std::wstring LoadDestination() {
    // Stays empty when the settings file is missing or the callback refuses it, which sends the
    // last line to the desktop folder without storing it.
    std::wstring destination;
    if (NHelperXML::DevConfigFileExists()) {
        NHelperXML::UpdateConfigDevFile([&](pugi::xml_document& doc, bool loaded) {
            const pugi::xml_node settings = doc.child("Quintaro").child("EditorSettings");
            if (!loaded || !settings) return false;
            pugi::xml_attribute stored = NHelperXML::getOrAddAttribute(settings, kDestinationKey).first;
            destination = NHelper::Utf8ToWString(stored.value());
            // With an error code the check doesn't throw; a path that can't be examined counts as
            // not existing and is replaced by the desktop folder.
            std::error_code error;
            if (!destination.empty() && std::filesystem::exists(NHelper::ToFsPath(destination), error)) return false;
            destination = DesktopFolder();
            stored.set_value(NHelper::WStringToUtf8(destination).c_str());
            return true;
        });
    }
    return destination.empty() ? DesktopFolder() : destination;
}

// Keeps the destination itself, not the game folder below it, so that get_deploy_folder can append
// the project's name again next time. Settings that didn't load are left alone, since writing them
// back would replace the file with an almost empty one.
void StoreDestination(const std::wstring& destination) {
    NHelperXML::UpdateConfigDevFile([&](pugi::xml_document& doc, bool loaded) {
        const pugi::xml_node settings = doc.child("Quintaro").child("EditorSettings");
        if (!loaded || !settings) return false;
        NHelperXML::getOrAddAttribute(settings, kDestinationKey)
            .first.set_value(NHelper::WStringToUtf8(destination).c_str());
        return true;
    });
}

void ShowBox(QWidget* parent, const QString& text) {
    Dialogs().information(parent, QString::fromLatin1(kBoxTitle), text, QMessageBox::Ok);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setText(PublishTr(text));
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(PublishTr(text));
    return button;
}

} // namespace

// Builds the tree top down: the dialog holds one frame, whose grid has captions in column 0,
// controls in column 1 and Browse in column 2. Each widget gets the dialog or the frame as its
// parent, so Qt deletes it and the struct's pointers need no cleanup. Captions set here are
// placeholders that the dialog's constructor replaces, except for those of Browse and Cancel.
void Ui_PublishDialog::setupUi(QDialog* dialog) {
    dialog->setObjectName(QStringLiteral("PublishDialog"));
    dialog->resize(828, 653);
    QFont font(QStringLiteral("Noto Sans CJK JP Regular"));
    font.setPointSize(9);
    dialog->setFont(font);
    dialog->setStyleSheet(QStringLiteral("QDialog { background: white }; "));
    dialog->setModal(true);

    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    frame = new QFrame(dialog);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    gridLayout = new QGridLayout(frame);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));

    menuNovelDistrDir = MakeLabel(frame, "menuNovelDistrDir", "配布先フォルダ");
    gridLayout->addWidget(menuNovelDistrDir, 0, 0);
    txtDestDirectory = new QLineEdit(frame);
    txtDestDirectory->setObjectName(QStringLiteral("txtDestDirectory"));
    gridLayout->addWidget(txtDestDirectory, 0, 1);
    btn_browse = MakeButton(frame, "btn_browse", "Browse");
    gridLayout->addWidget(btn_browse, 0, 2);
    menuNovelDistrNote = MakeLabel(frame, "menuNovelDistrNote", "注意");
    menuNovelDistrNote->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    menuNovelDistrNote->setWordWrap(true);
    gridLayout->addWidget(menuNovelDistrNote, 1, 1);
    menuNovelDistrMethod = MakeLabel(frame, "menuNovelDistrMethod", "配布方法");
    gridLayout->addWidget(menuNovelDistrMethod, 2, 0);
    export_type = new QComboBox(frame);
    export_type->setObjectName(QStringLiteral("export_type"));
    gridLayout->addWidget(export_type, 2, 1);
    menuNovelDistrProg = MakeLabel(frame, "menuNovelDistrProg", "進捗");
    gridLayout->addWidget(menuNovelDistrProg, 3, 0);
    distrProgressBar = new QProgressBar(frame);
    distrProgressBar->setObjectName(QStringLiteral("distrProgressBar"));
    distrProgressBar->setRange(0, 100);
    distrProgressBar->setValue(0);
    distrProgressBar->setTextVisible(false);
    gridLayout->addWidget(distrProgressBar, 3, 1);
    menuNovelDistrLicenseTxt = MakeLabel(frame, "menuNovelDistrLicenseTxt", "ライセンス");
    menuNovelDistrLicenseTxt->setWordWrap(true);
    gridLayout->addWidget(menuNovelDistrLicenseTxt, 4, 1);
    // Made without a parent; addLayout below hands it to the grid, which then owns it.
    // horizontalLayout further down works the same way.
    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    menuNovelDistrReferenceTxt1 = MakeLabel(frame, "menuNovelDistrReferenceTxt1", "参考");
    // The fixed width keeps this label as narrow as its text, so the link follows it directly
    // instead of sharing the row's spare width with it.
    menuNovelDistrReferenceTxt1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    horizontalLayout_2->addWidget(menuNovelDistrReferenceTxt1);
    menuNovelDistrReferenceTxt2 = MakeLabel(frame, "menuNovelDistrReferenceTxt2", "配布ガイド");
    menuNovelDistrReferenceTxt2->setTextFormat(Qt::RichText);
    menuNovelDistrReferenceTxt2->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                                         Qt::LinksAccessibleByKeyboard);
    // The dialog checks the address before anything opens it.
    menuNovelDistrReferenceTxt2->setOpenExternalLinks(false);
    horizontalLayout_2->addWidget(menuNovelDistrReferenceTxt2);
    gridLayout->addLayout(horizontalLayout_2, 5, 1);
    message = new QLabel(frame);
    message->setObjectName(QStringLiteral("message"));
    message->setAlignment(Qt::AlignCenter);
    message->setStyleSheet(QStringLiteral("color : blue;"));
    gridLayout->addWidget(message, 6, 0, 1, 2);
    widget = new QWidget(frame);
    widget->setObjectName(QStringLiteral("widget"));
    gridLayout->addWidget(widget, 7, 1);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    btn_publish_work = MakeButton(frame, "btn_publish_work", "配布開始");
    btn_publish_work->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    horizontalLayout->addWidget(btn_publish_work);
    btn_publish_patch = MakeButton(frame, "btn_publish_patch", "パッチ作成");
    horizontalLayout->addWidget(btn_publish_patch);
    btn_close = MakeButton(frame, "btn_close", "Cancel");
    horizontalLayout->addWidget(btn_close);
    gridLayout->addLayout(horizontalLayout, 8, 1);
    verticalLayout->addWidget(frame);
    dialog->setWindowTitle(PublishTr("配布"));
}

// The order below matters: setupUi must run before a widget pointer of the form is used, and the
// export list is filled before its change signal is connected. The window flags ask for a title
// and a close button and leave out minimise, maximise and help.
PublishDialog::PublishDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      _ui(std::make_unique<Ui_PublishDialog>()) {
    Ui_PublishDialog& f = *_ui;
    f.setupUi(this);
    f.frame->setStyleSheet(
        QString::fromStdWString(fmt::format(L"\n\t\t\tfont: 9pt '{}';\n\t\t", Strings()._editor_font_family) +
                                L"\n\t\t\tQPushButton { margin: 20px; padding: 20px; };\n\t\t"));
    f.message->setStyleSheet(QStringLiteral("color : blue;"));

    connect(f.btn_browse, &QPushButton::clicked, this, &PublishDialog::handle_browse);
    connect(f.btn_publish_work, &QPushButton::clicked, this, &PublishDialog::handle_publish_work);
    connect(f.btn_publish_patch, &QPushButton::clicked, this, &PublishDialog::handle_publish_patch);
    // Cancel goes through accept and so ends in done, which refuses while a build runs.
    connect(f.btn_close, &QPushButton::clicked, this, &QDialog::accept);
    connect(f.menuNovelDistrReferenceTxt2, &QLabel::linkActivated, this, &PublishDialog::OpenGuideLink);
    // Emitted on the worker; run here, on the dialog's thread.
    connect(this, &PublishDialog::deployProgress, this, &PublishDialog::OnDeployProgress, Qt::QueuedConnection);
    // Queued delivery also copies the folder string into the event, so the worker's own copy may
    // be gone by the time the slot runs.
    connect(this, &PublishDialog::deployFinished, this, &PublishDialog::OnDeployFinished, Qt::QueuedConnection);

    f.txtDestDirectory->setText(QString::fromStdWString(LoadDestination()));

    for (const ExportType& type : kExportTypes) {
        _exportTypeNames.emplace_back(type.name);
        // The member pointer is bound to this dialog here; the table is a member of the same
        // dialog, so the captured pointer doesn't outlast it.
        _deployHandlers.emplace(type.name, [this, handler = type.handler] { return (this->*handler)(); });
        f.export_type->addItem(QString::fromUtf8(type.name));
    }
    const std::wstring page = WebglTemplatePage();
    std::error_code missing;
    // The error isn't looked at: a page that can't be checked is treated like a missing one, and
    // the entry is turned off.
    if (!std::filesystem::exists(NHelper::ToFsPath(page), missing)) {
        const int index = f.export_type->findText(QString::fromLatin1(kBrowserType));
        // A combo box uses a QStandardItemModel unless another model is set, and a single entry is
        // disabled through its item in that model. The cast and the index test skip this step when
        // either is not as expected.
        if (auto* model = qobject_cast<QStandardItemModel*>(f.export_type->model()); model && index >= 0) {
            model->item(index)->setEnabled(false);
        }
        f.export_type->setItemData(
            index,
            QString::fromStdWString(L"The browser export needs its template, which is missing: " + page +
                                    L"\nBuild the browser player with scripts/web/build in Kesmar's source folder "
                                    L"(README.md, \"The browser player\"), then open this window again."),
            Qt::ToolTipRole);
    }
    // The note describes the folder the chosen type makes.
    connect(f.export_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        const bool browser = _ui->export_type->currentText() == QLatin1String(kBrowserType);
        _ui->menuNovelDistrNote->setText(
            Strings().getEditorQString(browser ? L"menuNovelDistrNoteBrowser" : L"menuNovelDistrNote"));
    });
    f.distrProgressBar->setRange(0, 100);
    f.distrProgressBar->setValue(0);

    setWindowTitle(Strings().getEditorQString(L"menuNovelDistrTitle"));
    f.menuNovelDistrDir->setText(Strings().getEditorQString(L"menuNovelDistrDir"));
    // Set by hand because the list was filled before the signal was connected: the first entry,
    // the Linux one, became current without the lambda running.
    f.menuNovelDistrNote->setText(Strings().getEditorQString(L"menuNovelDistrNote"));
    f.menuNovelDistrMethod->setText(Strings().getEditorQString(L"menuNovelDistrMethod"));
    f.menuNovelDistrProg->setText(Strings().getEditorQString(L"menuNovelDistrProg"));
    f.btn_publish_work->setText(Strings().getEditorQString(L"menuNovelDistrStart"));
    f.btn_publish_patch->setText(Strings().getEditorQString(L"menuNovelDistrPatchStart"));
    // The leading line feed puts a blank line above the licence text.
    f.menuNovelDistrLicenseTxt->setText(QStringLiteral("\n") + Strings().getEditorQString(L"menuNovelDistrLicenseTxt"));
    f.menuNovelDistrReferenceTxt1->setText(Strings().getEditorQString(L"menuNovelDistrReferenceTxt1"));
    // The link's target is the guide's file name, the same constant that OpenGuideLink compares
    // with. Both parts are escaped, since a "&" or "<" in a caption would otherwise be read as
    // markup.
    f.menuNovelDistrReferenceTxt2->setText(
        QStringLiteral("<a href=\"%1\">%2</a>")
            .arg(QString::fromLatin1(kPublishGuideFile).toHtmlEscaped(),
                 Strings().getEditorQString(L"menuNovelDistrReferenceTxt2").toHtmlEscaped()));
}

// Joining blocks until the work has returned. Without it, destroying a joinable std::thread would
// end the program.
PublishDialog::~PublishDialog() {
    // Only when the window goes down under a running build: the worker still uses this dialog.
    if (_worker.joinable()) _worker.join();
}

// Accept and reject both end here, so one test covers every button and key that closes the dialog.
// The refusal lasts until OnDeployFinished has joined the worker, which is slightly longer than
// the work itself.
void PublishDialog::done(int result) {
    if (IsDeploying()) return;
    QDialog::done(result);
}

// The chosen folder is stored at once, even when nothing is published afterwards. A cancelled
// chooser returns an empty path and changes neither the field nor the settings.
void PublishDialog::handle_browse() {
    const QString chosen = Dialogs().getExistingDirectory(this, PublishTr("Open Directory"), _ui->txtDestDirectory->text());
    if (chosen.isEmpty()) return;
    _ui->txtDestDirectory->setText(chosen);
    StoreDestination(chosen.toStdWString());
}

// The handler just starts the build, so the "started" message is set first and stays until
// OnDeployFinished replaces it. A false return means that no worker was started; no finish signal
// will come, and the failure has to be shown here.
void PublishDialog::handle_publish_work() {
    if (IsDeploying()) return;
    _ui->message->setText(Strings().getEditorQString(L"menuNovelDistrAction_started"));
    const auto handler = _deployHandlers.find(_ui->export_type->currentText().toStdString());
    if (handler == _deployHandlers.end() || !handler->second()) {
        _ui->message->setText(Strings().getEditorQString(L"menuNovelDistrAction_failure"));
    }
}

// Tests the current type against the table and collects the names that do allow patches for the
// refusal message. With "browser" chosen, that list is a line feed followed by "linux (c++)", no
// worker starts and the destination isn't stored.
void PublishDialog::handle_publish_patch() {
    if (IsDeploying()) return;
    const std::string key = _ui->export_type->currentText().toStdString();
    std::wstring capable;
    bool isCapable = false;
    for (const ExportType& type : kExportTypes) {
        if (!type.patchCapable) continue;
        capable += L"\n" + NHelper::Utf8ToWString(type.name);
        isCapable = isCapable || key == type.name;
    }
    if (!isCapable) {
        ShowBox(this, QString::fromStdWString(NHelper::SafeFormat(
                          Strings().getEditorString(L"menuNovelDistrPatchAction_limited"), capable)));
        return;
    }
    const std::wstring destination = _ui->txtDestDirectory->text().toStdWString();
    const std::wstring folder = get_deploy_folder(this, destination);
    if (folder.empty()) return;
    StoreDestination(destination);
    _ui->distrProgressBar->setValue(_ui->distrProgressBar->minimum());
    _ui->message->setText(Strings().getEditorQString(L"menuNovelDistrAction_started"));
    // The folder is captured by value because the lambda runs after this method has returned. The
    // progress callback goes unused for a patch, so the bar stays at its minimum until the result
    // arrives.
    StartDeploy([folder](const std::function<void(int, int)>&) { return handle_deploy_cpp_linux_patch(folder); },
                folder);
}

// Reads buildLinuxSteps when the build is started, so a function put in its place after
// construction takes effect. The name passed along goes to the log.
bool PublishDialog::handle_deploy_cpp_linux() { return StartSteps(L"handle_deploy_cpp_linux", buildLinuxSteps); }

bool PublishDialog::handle_deploy_webgl() { return StartSteps(L"handle_deploy_webgl", buildWebglSteps); }

// Common start of both full builds. The folder is settled first, on the Qt thread, as
// get_deploy_folder may show a box; on an empty result nothing is stored and no thread starts.
bool PublishDialog::StartSteps(const wchar_t* handlerName,
                               const std::function<std::vector<DeployStep>(const std::wstring&)>& buildSteps) {
    KMR_LOG_INFO(L"\n{}", handlerName);
    _ui->distrProgressBar->setValue(_ui->distrProgressBar->minimum());
    const std::wstring destination = _ui->txtDestDirectory->text().toStdWString();
    const std::wstring folder = get_deploy_folder(this, destination);
    if (folder.empty()) return false;
    // Offered again next time.
    StoreDestination(destination);
    // The list of steps is made here, before the thread starts, and the lambda owns it; the worker
    // runs the list and reports through the progress callback.
    StartDeploy([steps = buildSteps(folder)](
                    const std::function<void(int, int)>& progress) { return RunDeploySteps(steps, progress); },
                folder);
    return true;
}

// Must be called with no worker running: assigning a new thread to a joinable one ends the
// program. handle_publish_work and handle_publish_patch test IsDeploying first, and
// OnDeployFinished frees the thread object again by joining it.
void PublishDialog::StartDeploy(std::function<bool(const std::function<void(int, int)>&)> work,
                                const std::wstring& folder) {
    SetControlsEnabled(false);
    // The bar's range is read on the Qt thread and passed by value, which keeps the worker away
    // from the widget.
    const int minimum = _ui->distrProgressBar->minimum();
    const float width = static_cast<float>(_ui->distrProgressBar->maximum() - minimum);
    _worker = std::thread([this, work = std::move(work), folder, minimum, width] {
        const auto progress = [this, minimum, width](int k, int n) {
            // Maps step k of n onto the bar's range and cuts off the fraction: with 0 to 100, step
            // 3 of 8 gives 3 * 12.5 = 37.5, shown as 37. The signal is queued, so the worker
            // doesn't wait for the window to repaint.
            emit deployProgress(minimum + static_cast<int>(static_cast<float>(k) * (width / static_cast<float>(n))));
        };
        bool success = false;
        // An exception that leaves a thread function ends the program, so a standard one is logged
        // here and success stays false.
        try {
            success = work(progress);
        } catch (const std::exception& error) {
            KMR_LOG_ERROR("publish stopped: {}", error.what());
        }
        // Sent after a failure as well, because its slot is what joins the thread and turns the
        // controls back on.
        emit deployFinished(success, QString::fromStdWString(folder));
    });
}

// Queued signals from one thread arrive in the order they were sent, so no late progress value
// overwrites the final one from OnDeployFinished.
void PublishDialog::OnDeployProgress(int value) { _ui->distrProgressBar->setValue(value); }

void PublishDialog::OnDeployFinished(bool success, const QString& folder) {
    // The worker's last act was the signal; it ends at once.
    if (_worker.joinable()) _worker.join();
    // Comes after the join, so that a click these controls allow again finds IsDeploying false.
    SetControlsEnabled(true);
    QProgressBar& bar = *_ui->distrProgressBar;
    if (!success) {
        bar.setValue(bar.minimum());
        _ui->message->setText(Strings().getEditorQString(L"menuNovelDistrAction_failure"));
        return;
    }
    bar.setValue(bar.maximum());
    _ui->message->setText(Strings().getEditorQString(L"menuNovelDistrAction_success"));
    open_deploy_links(folder.toStdWString());
}

// Covers the controls that could change or restart a running build. The guide link isn't among
// them and stays usable meanwhile. The greyed Cancel button is the visible side of the refusal in
// done.
void PublishDialog::SetControlsEnabled(bool enabled) {
    for (QWidget* control :
         std::initializer_list<QWidget*>{_ui->txtDestDirectory, _ui->btn_browse, _ui->export_type,
                                         _ui->btn_publish_work, _ui->btn_publish_patch, _ui->btn_close}) {
        control->setEnabled(enabled);
    }
}

void PublishDialog::OpenGuideLink(const QString& link) {
    // Only the guide beside the editor: the label's text comes from the string table.
    if (link == QLatin1String(kPublishGuideFile)) OpenHelpPage(this, kPublishGuideFile);
}

// The two sources of the name are treated differently: "sysProjectFolder" is used as written or
// refused, while "NovelTitle" is reduced to a usable folder name. Destination "C:\out" and name
// "Tale" give "C:/out/Tale/". Callers take an empty result as a sign not to start.
std::wstring get_deploy_folder(QWidget* parent, const std::wstring& destination) {
    if (destination.empty()) return {};
    std::wstring name = NHelperXML::getOrAddAttribute_fromConfigSetting(L"sysProjectFolder");
    if (!name.empty() && !IsPlainFolderName(name)) {
        ShowBox(parent, QString::fromStdWString(NHelper::SafeFormat(
                            Strings().getEditorString(L"menuNovelDistr_folder_name_refused"), name)));
        return {};
    }
    if (name.empty()) name = ReduceToFolderName(NHelperXML::getOrAddAttribute_fromConfigSetting(L"NovelTitle"));
    if (name.empty()) {
        ShowBox(parent, QStringLiteral("sysProjectFolder, NovelTitle all empty - failure"));
        return {};
    }
    const std::wstring folder = kmr::NormalizeSlashes(destination + L"/" + name + L"/");
    // The export reads the project while it writes the game: one inside the other never ends well.
    if (IsFolderSameOrInside(folder, EditorFolder())) {
        ShowBox(parent, QString::fromStdWString(NHelper::SafeFormat(
                            Strings().getEditorString(L"menuNovelDistr_folder_inside_project"), folder)));
        return {};
    }
    return folder;
}

void open_deploy_links(const std::wstring& folder) {
    // From the local path, not parsed as a URL: "#" or "?" in a folder name is part of the name.
    std::vector<QUrl> addresses = {QUrl::fromLocalFile(QString::fromStdWString(folder))};
    // The guide only when it is staged: a finished publish is not interrupted for a help page.
    const QFileInfo guide(QString::fromStdWString(EditorFolder()) + QString::fromLatin1(kPublishGuideFile));
    if (guide.isFile()) {
        // The section is set as a fragment on the finished file address; appended to the path, its
        // "#" would be encoded as part of the file name.
        QUrl address = QUrl::fromLocalFile(guide.absoluteFilePath());
        address.setFragment(QString::fromLatin1(kPublishGuideSection));
        addresses.push_back(address);
    }
    OpenAddresses(nullptr, addresses);
}

} // namespace KmrEditor
