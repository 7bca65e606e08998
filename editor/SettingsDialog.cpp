/*
 * Builds the project settings dialog, fills it from the two settings files and writes it back. The
 * constructor lays out the widgets, connects the buttons and only then loads the files, so a
 * failed load still leaves a dialog that can be closed. Browse buttons change just their field;
 * nothing reaches the disk until handle_save. That method checks the values, writes both files as
 * one step with a way back, and then refreshes the editor's strings and font. The fields
 * themselves are the only store between loading and saving.
 */
#include "editor/SettingsDialog.h"

#include <functional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSizePolicy>
#include <QTabWidget>
#include <QVBoxLayout>
#include <pugixml.hpp>

#include "editor/MainWindow.h"
#include "editor/MainWindowCtrl.h"
#include "editor/MascotMessage.h"
#include "editor/StringMgr.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/SharedConstants.h"
#include "editor/CoreConnector.h"

namespace KmrEditor {

namespace {

// The root element of both settings files; reading and writing look their elements up below it.
constexpr const char* kRoot = "Quintaro";
// The message box's single OK button.
constexpr int kOkButton = 1024;
constexpr int kWarningMascot = 1;
// The size a font size that is not a number is stored as.
constexpr int kDefaultFontSize = 10;

// The context must stay "SettingsDialog" for translations to be found; without a translation Qt
// returns the source text.
QString SettingsTr(const char* text) { return QCoreApplication::translate("SettingsDialog", text); }

// File and line are those of this helper, so the condition and function passed in are what tell
// the callers apart in a report.
void ReportCheck(const char* condition, const char* function) {
    kmr::ReportFailedCheck(condition, __FILE__, __LINE__, function, std::string());
    kmr::detail::BreakIfDebugging();
}

// Creates the field as a child of parent, which then owns it. The object name is what style sheets
// and findChild look for, so it is kept equal to the member's name.
QLineEdit* NewField(QWidget* parent, const char* name) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    return field;
}

QLabel* NewLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton* NewButton(QWidget* parent, const char* name) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// Whole numbers only: a size typed as "1280px" or "12.5" cannot get into the field.
void AcceptWholeNumbers(QLineEdit* field) { field->setValidator(new QIntValidator(field)); }

// The toolkit's base-10 conversion: 0 when the text is not an integer.
int ToInt(const QString& text) { return text.toInt(nullptr, 10); }

// The default replaces only text that IsNumberString rejects. Accepted text goes through ToInt,
// and its result is stored without a range check.
int FontSizeOf(const QString& text) {
    return NHelper::IsNumberString(text.toStdWString()) ? ToInt(text) : kDefaultFontSize;
}

// A missing attribute, or a null node from a missing element, gives an empty string, so callers
// need no check of their own.
QString AttributeText(const pugi::xml_node& node, const char* name) {
    return QString::fromUtf8(node.attribute(name).as_string());
}

// One attribute the dialog writes: its element and how its field's value is written.
struct SettingWrite {
    // The two names are kept as bare pointers, so they must outlive the list; string literals do.
    const char* element;
    const char* attribute;
    std::function<void(pugi::xml_attribute&)> write;
};

// Sets every attribute of `writes` whose element exists, appending missing attributes in order;
// an element that is missing gets nothing.
void Write(pugi::xml_document& doc, const std::vector<SettingWrite>& writes) {
    for (const SettingWrite& w : writes) {
        // pugixml returns null nodes for missing children, so a missing root ends in the same skip
        // as a missing element.
        pugi::xml_node element = doc.child(kRoot).child(w.element);
        if (!element) continue;
        // An existing attribute keeps its place and only its value changes, which leaves the order
        // of a hand-edited file as it was.
        pugi::xml_attribute attribute = NHelperXML::getOrAddAttribute(element, NHelper::Utf8ToWString(w.attribute)).first;
        w.write(attribute);
    }
}

// The returned function reads the field when it is run, not when the list is built, and holds a
// bare pointer: the dialog must still exist at that time.
std::function<void(pugi::xml_attribute&)> AsText(const QLineEdit* field) {
    return [field](pugi::xml_attribute& a) { a.set_value(field->text().toUtf8().constData()); };
}

// Text that is no integer is stored as 0. An empty window width therefore becomes "0" in the file,
// and the field shows 0 when the dialog is next opened.
std::function<void(pugi::xml_attribute&)> AsInt(const QLineEdit* field) {
    return [field](pugi::xml_attribute& a) { a.set_value(ToInt(field->text())); };
}

// Writes the words "true" and "false", both of which the constructor reads back with as_bool.
std::function<void(pugi::xml_attribute&)> AsBool(const QCheckBox* box) {
    return [box](pugi::xml_attribute& a) { a.set_value(box->isChecked() ? "true" : "false"); };
}

} // namespace

// Decides whether a name can stand as a single folder in a path. An empty name passes and is
// stored as empty; "my-game_1.0" passes, while "a/b", "a b" and ".hidden" are refused.
bool IsPlainFolderName(const QString& name) {
    if (name.isEmpty()) return true;
    // The dot is allowed inside a name but not at either end, and ".." is refused anywhere, so no
    // name can mean the current or parent folder. This also refuses "a..b".
    if (name.startsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char('.')) || name.contains(QLatin1String(".."))) {
        return false;
    }
    for (const QChar c : name) {
        // isLetterOrNumber goes by Unicode, so Japanese names pass. Path separators, colons and
        // spaces do not, nor do characters outside the basic plane, whose two surrogate halves are
        // not letters.
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-') && c != QLatin1Char('.')) return false;
    }
    return true;
}

// Creates every widget and places it, then has retranslateUi fill in the captions. No settings are
// read here; the constructor does that afterwards and needs all these members set.
void Ui_SettingsDialog::setupUi(QDialog* dialog) {
    dialog->setObjectName(QStringLiteral("SettingsDialog"));
    dialog->resize(786, 739);
    QFont font(QStringLiteral("Noto Sans CJK JP Regular"));
    font.setPointSize(9);
    dialog->setFont(font);
    // The QDialog selector keeps the white background off the fields and buttons, which would take
    // it over from a rule without a selector.
    dialog->setStyleSheet(QStringLiteral("QDialog { background: white }"));
    dialog->setModal(true);

    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    tabWidget = new QTabWidget(dialog);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->setStyleSheet(QString());

    // The project tab.
    tab_works = new QWidget();
    // The page has no parent yet; addTab below hands it to the tab widget, which then owns it.
    tab_works->setObjectName(QStringLiteral("tab_works"));
    verticalLayout_2 = new QVBoxLayout(tab_works);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    frame = new QFrame(tab_works);
    frame->setObjectName(QStringLiteral("frame"));
    // QLabel is itself a QFrame, so without "#frame" every label inside would get the border too.
    // The name must match the object name set above.
    frame->setStyleSheet(QStringLiteral("QFrame#frame { border: 2px solid #A9A9A9 }"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    gridLayout = new QGridLayout(frame);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));

    menuNovelConfigTitle = NewLabel(frame, "menuNovelConfigTitle");
    txtNovelTitle = NewField(frame, "txtNovelTitle");
    // In this grid captions stand in column 0, values in column 2, a second value such as the
    // height in column 3 and browse buttons in column 4. Column 1 stays empty.
    gridLayout->addWidget(menuNovelConfigTitle, 0, 0);
    gridLayout->addWidget(txtNovelTitle, 0, 2);
    menuNovelConfigFolderName = NewLabel(frame, "menuNovelConfigFolderName");
    txtProjectFolderName = NewField(frame, "txtProjectFolderName");
    gridLayout->addWidget(menuNovelConfigFolderName, 1, 0);
    gridLayout->addWidget(txtProjectFolderName, 1, 2);
    menuNovelConfigFolderNameExpl = NewLabel(frame, "menuNovelConfigFolderNameExpl");
    // Maximum stops the explanation from growing taller than its text needs, so it stays close
    // under the field it explains.
    menuNovelConfigFolderNameExpl->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    menuNovelConfigFolderNameExpl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    gridLayout->addWidget(menuNovelConfigFolderNameExpl, 2, 2);
    menuNovelConfigInitScript = NewLabel(frame, "menuNovelConfigInitScript");
    txtInitialScript = NewField(frame, "txtInitialScript");
    btn_browse_initscript = NewButton(frame, "btn_browse_initscript");
    gridLayout->addWidget(menuNovelConfigInitScript, 3, 0);
    gridLayout->addWidget(txtInitialScript, 3, 2);
    gridLayout->addWidget(btn_browse_initscript, 3, 4);
    menuNovelConfigGameRes = NewLabel(frame, "menuNovelConfigGameRes");
    txtGameResW = NewField(frame, "txtGameResW");
    txtGameResH = NewField(frame, "txtGameResH");
    gridLayout->addWidget(menuNovelConfigGameRes, 4, 0);
    gridLayout->addWidget(txtGameResW, 4, 2);
    gridLayout->addWidget(txtGameResH, 4, 3);
    menuNovelConfigGameWinRes = NewLabel(frame, "menuNovelConfigGameWinRes");
    txtGameWinResW = NewField(frame, "txtGameWinResW");
    txtGameWinResH = NewField(frame, "txtGameWinResH");
    gridLayout->addWidget(menuNovelConfigGameWinRes, 5, 0);
    gridLayout->addWidget(txtGameWinResW, 5, 2);
    gridLayout->addWidget(txtGameWinResH, 5, 3);
    // The font size on the other tab gets no such validator; FontSizeOf deals with its text when
    // saving.
    for (QLineEdit* size : {txtGameResW, txtGameResH, txtGameWinResW, txtGameWinResH}) AcceptWholeNumbers(size);
    menuNovelConfigIcon = NewLabel(frame, "menuNovelConfigIcon");
    txtIcon = NewField(frame, "txtIcon");
    btn_browse_icon = NewButton(frame, "btn_browse_icon");
    gridLayout->addWidget(menuNovelConfigIcon, 6, 0);
    gridLayout->addWidget(txtIcon, 6, 2);
    gridLayout->addWidget(btn_browse_icon, 6, 4);
    menuNovelConfigIconExpl = NewLabel(frame, "menuNovelConfigIconExpl");
    menuNovelConfigIconExpl->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    gridLayout->addWidget(menuNovelConfigIconExpl, 7, 2);
    menuNovelConfigIcon_2 = NewLabel(frame, "menuNovelConfigIcon_2");
    check_window_sizechange = new QCheckBox(frame);
    check_window_sizechange->setObjectName(QStringLiteral("check_window_sizechange"));
    gridLayout->addWidget(menuNovelConfigIcon_2, 8, 0);
    gridLayout->addWidget(check_window_sizechange, 8, 2);
    menuNovelConfigIcon_3 = NewLabel(frame, "menuNovelConfigIcon_3");
    check_window_borderless = new QCheckBox(frame);
    check_window_borderless->setObjectName(QStringLiteral("check_window_borderless"));
    gridLayout->addWidget(menuNovelConfigIcon_3, 9, 0);
    gridLayout->addWidget(check_window_borderless, 9, 2);
    // An empty widget in the last row can take up spare height below the settings.
    empty_space_2 = new QWidget(frame);
    empty_space_2->setObjectName(QStringLiteral("empty_space_2"));
    gridLayout->addWidget(empty_space_2, 10, 0);
    verticalLayout_2->addWidget(frame);
    // The title is empty here because retranslateUi sets it, finding the tab by its page.
    tabWidget->addTab(tab_works, QString());

    // The editor tab.
    tab_editor = new QWidget();
    tab_editor->setObjectName(QStringLiteral("tab_editor"));
    verticalLayout_3 = new QVBoxLayout(tab_editor);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    frame_2 = new QFrame(tab_editor);
    frame_2->setObjectName(QStringLiteral("frame_2"));
    frame_2->setStyleSheet(QStringLiteral("QFrame#frame_2 { border: 2px solid #A9A9A9 }"));
    frame_2->setFrameShape(QFrame::StyledPanel);
    frame_2->setFrameShadow(QFrame::Raised);
    gridLayout_2 = new QGridLayout(frame_2);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    // Places one line of the editor tab: caption, field and, unless browse is null, a browse
    // button. Unlike the project tab this grid uses columns 0 to 2 without a gap.
    const auto row = [this](int r, QLabel* label, QLineEdit* field, QPushButton* browse) {
        gridLayout_2->addWidget(label, r, 0);
        gridLayout_2->addWidget(field, r, 1);
        if (browse) gridLayout_2->addWidget(browse, r, 2);
    };
    menuNovelConfigEditorStringFile = NewLabel(frame_2, "menuNovelConfigEditorStringFile");
    txtEditorStringFile = NewField(frame_2, "txtEditorStringFile");
    btn_browse_editor_strings = NewButton(frame_2, "btn_browse_editor_strings");
    row(0, menuNovelConfigEditorStringFile, txtEditorStringFile, btn_browse_editor_strings);
    menuNovelConfigCommandFile = NewLabel(frame_2, "menuNovelConfigCommandFile");
    txtCommandFile = NewField(frame_2, "txtCommandFile");
    btn_browse_commands = NewButton(frame_2, "btn_browse_commands");
    row(1, menuNovelConfigCommandFile, txtCommandFile, btn_browse_commands);
    menuNovelConfigSyntaxFile = NewLabel(frame_2, "menuNovelConfigSyntaxFile");
    txtSyntaxFile = NewField(frame_2, "txtSyntaxFile");
    btn_browse_syntax_file = NewButton(frame_2, "btn_browse_syntax_file");
    row(2, menuNovelConfigSyntaxFile, txtSyntaxFile, btn_browse_syntax_file);
    menuNovelConfigLanguage = NewLabel(frame_2, "menuNovelConfigLanguage");
    txtLanguage = NewField(frame_2, "txtLanguage");
    // The language is typed in as text and has no file to pick, hence no button.
    row(3, menuNovelConfigLanguage, txtLanguage, nullptr);
    menuNovelConfigLanguage_2 = NewLabel(frame_2, "menuNovelConfigLanguage_2");
    txtFont = NewField(frame_2, "txtFont");
    btn_browse_font_file = NewButton(frame_2, "btn_browse_font_file");
    row(4, menuNovelConfigLanguage_2, txtFont, btn_browse_font_file);
    menuNovelConfigLanguage_3 = NewLabel(frame_2, "menuNovelConfigLanguage_3");
    txtFontSize = NewField(frame_2, "txtFontSize");
    row(5, menuNovelConfigLanguage_3, txtFontSize, nullptr);
    empty_space = new QWidget(frame_2);
    empty_space->setObjectName(QStringLiteral("empty_space"));
    gridLayout_2->addWidget(empty_space, 6, 0);
    verticalLayout_3->addWidget(frame_2);
    tabWidget->addTab(tab_editor, QString());

    verticalLayout->addWidget(tabWidget);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    const QMargins margins = horizontalLayout->contentsMargins();
    // Side margins of 200 push the two buttons towards the middle: at the starting width of 786 at
    // most 386 remain for them. Top and bottom keep the layout's own values.
    horizontalLayout->setContentsMargins(200, margins.top(), 200, margins.bottom());
    btn_save = NewButton(dialog, "btn_save");
    btn_cancel = NewButton(dialog, "btn_cancel");
    horizontalLayout->addWidget(btn_save);
    horizontalLayout->addWidget(btn_cancel);
    verticalLayout->addLayout(horizontalLayout);

    // Must follow the creation of all widgets and both addTab calls: it sets text on each widget
    // and looks the tabs up by page, which gives -1 for a page not yet added.
    retranslateUi(dialog);
    tabWidget->setCurrentIndex(0);
}

// Sets the captions the dialog has before the editor's own strings are known. The constructor
// replaces the title, tabs, labels and check boxes once the settings are loaded; the browse, Save
// and Cancel buttons keep the text given here.
void Ui_SettingsDialog::retranslateUi(QDialog* dialog) {
    dialog->setWindowTitle(SettingsTr("作品設定"));
    tabWidget->setTabText(tabWidget->indexOf(tab_works), SettingsTr("作品設定"));
    tabWidget->setTabText(tabWidget->indexOf(tab_editor), SettingsTr("エディター"));
    menuNovelConfigTitle->setText(SettingsTr("作品タイトル"));
    menuNovelConfigFolderName->setText(SettingsTr("作品フォルダ名"));
    menuNovelConfigFolderNameExpl->setText(SettingsTr("Alphanumeric folder name for project"));
    menuNovelConfigInitScript->setText(SettingsTr("スタートスクリプト"));
    menuNovelConfigGameRes->setText(SettingsTr("作品解像度"));
    menuNovelConfigGameWinRes->setText(SettingsTr("ウインドウサイズ"));
    menuNovelConfigIcon->setText(SettingsTr("アイコン"));
    menuNovelConfigIconExpl->setText(SettingsTr("32x32 png image recommended"));
    menuNovelConfigIcon_2->setText(SettingsTr("ウインドウサイズ調整"));
    check_window_sizechange->setText(SettingsTr("可能"));
    menuNovelConfigIcon_3->setText(SettingsTr("ウインドウボーダー無し"));
    check_window_borderless->setText(SettingsTr("使用"));
    menuNovelConfigEditorStringFile->setText(SettingsTr("エディター文字列"));
    menuNovelConfigCommandFile->setText(SettingsTr("コマンド文法ファイル"));
    menuNovelConfigSyntaxFile->setText(SettingsTr("Syntax File"));
    menuNovelConfigLanguage->setText(SettingsTr("使用言語"));
    menuNovelConfigLanguage_2->setText(SettingsTr("エディターフォント"));
    menuNovelConfigLanguage_3->setText(SettingsTr("フォントサイズ"));
    for (QPushButton* browse : {btn_browse_initscript, btn_browse_icon, btn_browse_editor_strings, btn_browse_commands,
                                btn_browse_syntax_file, btn_browse_font_file}) {
        browse->setText(SettingsTr("..."));
    }
    btn_save->setText(SettingsTr("Save"));
    btn_cancel->setText(SettingsTr("Cancel"));
}

// Builds the widgets, connects them, then fills captions and fields. The connections come before
// the first return, so the buttons work even when the settings could not be loaded.
SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ui(new Ui_SettingsDialog) {
    ui->setupUi(this);
    connect(ui->btn_browse_initscript, &QPushButton::clicked, this, &SettingsDialog::handle_browse_initscript);
    connect(ui->btn_browse_icon, &QPushButton::clicked, this, &SettingsDialog::handle_browse_icon);
    connect(ui->btn_browse_editor_strings, &QPushButton::clicked, this, &SettingsDialog::handle_browse_editor_strings);
    connect(ui->btn_browse_commands, &QPushButton::clicked, this, &SettingsDialog::handle_browse_commands);
    connect(ui->btn_browse_syntax_file, &QPushButton::clicked, this, &SettingsDialog::handle_browse_syntax_file);
    connect(ui->btn_browse_font_file, &QPushButton::clicked, this, &SettingsDialog::handle_browse_font_file);
    connect(ui->btn_save, &QPushButton::clicked, this, &SettingsDialog::handle_save);
    connect(ui->btn_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Read-only copies: opening never writes a file.
    pugi::xml_document config;
    // On failure the fields stay empty and the captions remain those of retranslateUi. A save from
    // that state is refused, since an empty resolution is not a positive number.
    if (!NHelperXML::LoadConfigFile(config)) {
        ReportCheck("kmr::NHelperXML::LoadConfigFile(config)", "SettingsDialog");
        return;
    }
    // These nodes point into config, which must stay alive while the fields are filled. Either may
    // be null; its fields then come out empty.
    const pugi::xml_node settings = config.child(kRoot).child("Settings");
    const pugi::xml_node gameSettings = config.child(kRoot).child("GameSettings");

    CStringMgr& strings = CStringMgr::GetInstance();
    ui->tabWidget->setTabText(ui->tabWidget->indexOf(ui->tab_works), strings.getEditorQString(L"menuNovelConfigTab"));
    ui->tabWidget->setTabText(ui->tabWidget->indexOf(ui->tab_editor), strings.getEditorQString(L"menuNovelEditorTab"));
    // Pairs each caption widget with the key of its text. Key and object name differ for some,
    // such as menuNovelConfigIcon_2, so the key cannot be derived from the name.
    const std::pair<QWidget*, const wchar_t*> captions[] = {
        {ui->menuNovelConfigTitle, L"menuNovelConfigTitle"},
        {ui->menuNovelConfigFolderName, L"menuNovelConfigFolderName"},
        {ui->menuNovelConfigFolderNameExpl, L"menuNovelConfigFolderNameExpl"},
        {ui->menuNovelConfigInitScript, L"menuNovelConfigInitScript"},
        {ui->menuNovelConfigGameRes, L"menuNovelConfigGameRes"},
        {ui->menuNovelConfigGameWinRes, L"menuNovelConfigGameWinRes"},
        {ui->menuNovelConfigIcon, L"menuNovelConfigIcon"},
        {ui->menuNovelConfigIconExpl, L"menuNovelConfigIconExpl"},
        {ui->menuNovelConfigIcon_2, L"menuNovelConfigWindowSizeAdjustable"},
        {ui->check_window_sizechange, L"menuNovelConfigWindowSizeAdjustable_yes"},
        {ui->menuNovelConfigIcon_3, L"menuNovelConfigNoWindowBorder"},
        {ui->check_window_borderless, L"menuNovelConfigNoWindowBorder_yes"},
        {ui->menuNovelConfigEditorStringFile, L"menuNovelConfigEditorStringFile"},
        {ui->menuNovelConfigCommandFile, L"menuNovelConfigCommandFile"},
        {ui->menuNovelConfigSyntaxFile, L"menuNovelConfigSyntaxFile"},
        {ui->menuNovelConfigLanguage, L"menuNovelConfigLanguage"},
        {ui->menuNovelConfigLanguage_2, L"menuNovelEditorFont"},
        {ui->menuNovelConfigLanguage_3, L"menuNovelEditorFontSize"},
    };
    for (const auto& [widget, key] : captions) {
        const QString text = strings.getEditorQString(key);
        // QWidget has no setText, so the type is asked for. A widget that is neither label nor
        // check box would pass through the loop without a caption.
        if (auto* label = qobject_cast<QLabel*>(widget)) label->setText(text);
        if (auto* box = qobject_cast<QCheckBox*>(widget)) box->setText(text);
    }

    // Pairs each field with its attribute in the Settings element. The save list in handle_save
    // repeats these names, so a new or renamed setting has to change in both places.
    const std::pair<QLineEdit*, const char*> settingsFields[] = {
        {ui->txtGameResW, "Width"},
        {ui->txtGameResH, "Height"},
        {ui->txtNovelTitle, "NovelTitle"},
        {ui->txtProjectFolderName, "sysProjectFolder"},
        {ui->txtInitialScript, "InitialScript"},
        {ui->txtIcon, "Icon"},
        {ui->txtEditorStringFile, "EditorStringFile"},
        {ui->txtCommandFile, "CommandFile"},
        {ui->txtSyntaxFile, "SyntaxFile"},
        {ui->txtLanguage, "lang"},
    };
    // setText does not apply the field's validator, so whatever the file holds is shown;
    // handle_save therefore checks the numbers again.
    for (const auto& [field, name] : settingsFields) field->setText(AttributeText(settings, name));
    // A missing attribute leaves the box unchecked.
    ui->check_window_sizechange->setChecked(settings.attribute("WindowSizeAdjustable").as_bool(false));
    ui->check_window_borderless->setChecked(settings.attribute("WindowBorderless").as_bool(false));
    // The window size lives in the GameSettings element, unlike the resolution, which is in
    // Settings.
    ui->txtGameWinResW->setText(AttributeText(gameSettings, "vn_win_width"));
    ui->txtGameWinResH->setText(AttributeText(gameSettings, "vn_win_height"));

    // Without "settings_dev.xml" the font fields stay empty.
    pugi::xml_document dev;
    NHelperXML::LoadConfigDevFile(dev);
    const pugi::xml_node editorSettings = dev.child(kRoot).child("EditorSettings");
    ui->txtFont->setText(AttributeText(editorSettings, "Font"));
    ui->txtFontSize->setText(AttributeText(editorSettings, "FontSize"));

    setWindowTitle(strings.getEditorQString(L"menuNovelConfig"));
}

// Only the Ui object is deleted by hand; the widgets are children of the dialog and go with it.
SettingsDialog::~SettingsDialog() { delete ui; }

namespace {

// A refused value: the message of `key`, then what was refused.
void Refuse(QWidget* parent, const wchar_t* key, const std::wstring& detail) {
    // For a resolution of 0 by 720 the second line reads "(0 x 720)", so the author sees which
    // input was turned down.
    ShowMascotMessage(parent, kWarningMascot, CStringMgr::GetInstance().getEditorString(key) + L"\n(" + detail + L")",
                      kOkButton);
}

// The ok flag is needed because toInt also gives 0 for text it cannot convert. Empty text and
// numbers too large for an int fail here as well.
bool IsPositiveWholeNumber(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok && value > 0;
}

// The window size may stay empty (the game then keeps its own), but a given one is a whole
// number of at least 0.
bool IsWindowSize(const QString& text) {
    // 0 has to be accepted below: an empty field is stored as 0 and comes back as "0", which must
    // pass the next save.
    if (text.isEmpty()) return true;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok && value >= 0;
}

} // namespace

// Runs in three stages: check the values, write both files, refresh the running editor. Each
// refusal returns early with the dialog still open and the typed values in place, and nothing is
// written before every check has passed.
void SettingsDialog::handle_save() {
    // A resolution of 0 or a width the engine cannot take would leave the game without a picture.
    if (!IsPositiveWholeNumber(ui->txtGameResW->text()) || !IsPositiveWholeNumber(ui->txtGameResH->text())) {
        Refuse(this, L"kmr_alarm_settings_resolution",
               ui->txtGameResW->text().toStdWString() + L" x " + ui->txtGameResH->text().toStdWString());
        return;
    }
    // Either side may be empty without the other, since each is checked by itself.
    if (!IsWindowSize(ui->txtGameWinResW->text()) || !IsWindowSize(ui->txtGameWinResH->text())) {
        Refuse(this, L"kmr_alarm_settings_window_size",
               ui->txtGameWinResW->text().toStdWString() + L" x " + ui->txtGameWinResH->text().toStdWString());
        return;
    }
    // The folder name becomes part of the publish path and of the user's preference folder.
    if (!IsPlainFolderName(ui->txtProjectFolderName->text())) {
        Refuse(this, L"kmr_alarm_settings_folder_name", ui->txtProjectFolderName->text().toStdWString());
        return;
    }

    // The order matters only for attributes that do not exist yet, as they are appended in this
    // order. Each entry reads its field later, when Write runs inside the update below.
    const std::vector<SettingWrite> settingsWrites = {
        {"Settings", "Width", AsInt(ui->txtGameResW)},
        {"Settings", "Height", AsInt(ui->txtGameResH)},
        {"Settings", "NovelTitle", AsText(ui->txtNovelTitle)},
        {"Settings", "sysProjectFolder", AsText(ui->txtProjectFolderName)},
        {"Settings", "InitialScript", AsText(ui->txtInitialScript)},
        {"Settings", "Icon", AsText(ui->txtIcon)},
        {"Settings", "EditorStringFile", AsText(ui->txtEditorStringFile)},
        {"Settings", "CommandFile", AsText(ui->txtCommandFile)},
        {"Settings", "SyntaxFile", AsText(ui->txtSyntaxFile)},
        {"Settings", "lang", AsText(ui->txtLanguage)},
        {"Settings", "WindowSizeAdjustable", AsBool(ui->check_window_sizechange)},
        {"Settings", "WindowBorderless", AsBool(ui->check_window_borderless)},
        {"GameSettings", "vn_win_width", AsInt(ui->txtGameWinResW)},
        {"GameSettings", "vn_win_height", AsInt(ui->txtGameWinResH)},
    };
    // Worked out once, before the files are opened, and copied into the lambda, so that entry does
    // not depend on the field any more.
    const int fontSize = FontSizeOf(ui->txtFontSize->text());
    const std::vector<SettingWrite> devWrites = {
        {"EditorSettings", "Font", AsText(ui->txtFont)},
        {"EditorSettings", "FontSize", [fontSize](pugi::xml_attribute& a) { a.set_value(fontSize); }},
    };

    // Both files are loaded (and locked, since the engine thread may add a setting meanwhile)
    // before either is written, so a file that cannot be read leaves both as they were.
    // "settings.xml" is saved first; should "settings_dev.xml" then fail to save, the earlier
    // "settings.xml" is put back.
    std::wstring failedFile;
    // The inner update runs inside this callback so that both files are held together. failedFile
    // is filled by reference and read right after the call; an empty value means success.
    NHelperXML::UpdateConfigFile([&](pugi::xml_document& config, bool configLoaded) {
        if (!configLoaded) {
            ReportCheck("kmr::NHelperXML::LoadConfigFile(config)", "handle_save");
            failedFile = L"settings.xml";
            return false;
        }
        NHelperXML::UpdateConfigDevFile([&](pugi::xml_document& dev, bool devLoaded) {
            if (!devLoaded) {
                ReportCheck("kmr::NHelperXML::LoadConfigDevFile(doc)", "handle_save");
                failedFile = L"settings_dev.xml";
                return false;
            }
            pugi::xml_document original;
            // A full copy of the tree, taken before Write changes it. Moving this below Write
            // would put the new values back instead of the old ones.
            original.reset(config);
            Write(config, settingsWrites);
            // At this point the second document has not been changed, so a failed save here needs
            // no undoing of it.
            if (!NHelperXML::SaveConfigFile(config)) {
                ReportCheck("kmr::NHelperXML::SaveConfigFile(config)", "handle_save");
                failedFile = L"settings.xml";
                return false;
            }
            Write(dev, devWrites);
            if (!NHelperXML::SaveConfigDevFile(dev)) {
                ReportCheck("kmr::NHelperXML::SaveConfigDevFile(doc)", "handle_save");
                failedFile = L"settings_dev.xml";
                // Puts the old settings back so the two files do not end up from different saves.
                // failedFile is already set, so the author still gets the message.
                NHelperXML::SaveConfigFile(original);
            }
            // Saved here already: nothing left for the helper to save.
            return false;
        });
        // The inner callback has done the saving of this file too, so the outer helper must not
        // save config again: after a rollback it still holds the new values.
        return false;
    });
    // The dialog stays open after the message, so the author can try again without retyping.
    if (!failedFile.empty()) {
        Refuse(this, L"kmr_alarm_settings_not_saved", failedFile);
        return;
    }

    CStringMgr& strings = CStringMgr::GetInstance();
    // Comes after the save because the string file and the language may be among the settings just
    // changed.
    strings.LoadEditorStringFile();
    // The controller is asked for only if it already exists, so saving settings does not depend on
    // a main window.
    if (MainWindowCtrl::Exists()) {
        MainWindowCtrl& ctrl = MainWindowCtrl::GetInstance();
        // Both pointers are dereferenced in the call, so the font is applied only when the window
        // and its widgets are there.
        if (ctrl._mainWindow && ctrl.ui) strings.ApplyEditorFont(*ctrl._mainWindow, *ctrl.ui);
    }
    // Reached only when both files were saved, so an Accepted result tells the caller that the
    // settings were stored.
    accept();
}

namespace {

// Lets the author pick a file, starting from folder, and puts the result into the field. An empty
// result leaves the field's old value; a chosen one is stored only when the dialog is saved.
void Browse(SettingsDialog& dialog, QLineEdit* field, const std::wstring& folder) {
    const std::wstring chosen = OpenProjectFileDialog(&dialog, folder, L"Open File");
    if (!chosen.empty()) field->setText(QString::fromStdWString(chosen));
}

// Callers append "Scripts/" and the like directly, so the folder is expected to end with a
// separator.
std::wstring DataDirectory() { return CoreConnector::Folders().data; }
std::wstring ReadDirectory() { return CoreConnector::Folders().read; }

} // namespace

// Scripts, images and fonts are picked below the data folder, while the three editor files are
// picked in the configuration folder below the read folder.
void SettingsDialog::handle_browse_initscript() { Browse(*this, ui->txtInitialScript, DataDirectory() + L"Scripts/"); }
void SettingsDialog::handle_browse_icon() { Browse(*this, ui->txtIcon, DataDirectory() + L"Images/"); }
void SettingsDialog::handle_browse_editor_strings() {
    Browse(*this, ui->txtEditorStringFile, ReadDirectory() + NConstants::kConfigFolder);
}
void SettingsDialog::handle_browse_commands() {
    Browse(*this, ui->txtCommandFile, ReadDirectory() + NConstants::kConfigFolder);
}
void SettingsDialog::handle_browse_syntax_file() {
    Browse(*this, ui->txtSyntaxFile, ReadDirectory() + NConstants::kConfigFolder);
}
void SettingsDialog::handle_browse_font_file() { Browse(*this, ui->txtFont, DataDirectory() + L"Fonts/"); }

} // namespace KmrEditor
