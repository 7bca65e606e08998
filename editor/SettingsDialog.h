#pragma once
// The project and editor settings dialog. It reads "settings.xml" (Settings, GameSettings) and
// "settings_dev.xml" (EditorSettings) when it opens, and on Save writes back only the attributes
// it shows: every other attribute, element and attribute order stays as it was, missing ones are
// appended. Save reloads the editor string table and font and ends with Accepted; the engine
// side (command table, resolution, settings) is the opener's job. Qt thread only.
//
//   SettingsDialog dialog(mainWindow);
//   if (dialog.exec() == QDialog::Accepted) { ... apply to the engine ... }

#include <QDialog>

class QCheckBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class QWidget;

namespace KmrEditor {

// The dialog's widgets; the widget tree owns them.
struct Ui_SettingsDialog {
    QVBoxLayout* verticalLayout = nullptr;
    QTabWidget* tabWidget = nullptr;
    QWidget* tab_works = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QFrame* frame = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* menuNovelConfigTitle = nullptr;
    QLineEdit* txtNovelTitle = nullptr;
    QLabel* menuNovelConfigFolderName = nullptr;
    QLineEdit* txtProjectFolderName = nullptr;
    QLabel* menuNovelConfigFolderNameExpl = nullptr;
    QLabel* menuNovelConfigInitScript = nullptr;
    QLineEdit* txtInitialScript = nullptr;
    QPushButton* btn_browse_initscript = nullptr;
    QLabel* menuNovelConfigGameRes = nullptr;
    QLineEdit* txtGameResW = nullptr;
    QLineEdit* txtGameResH = nullptr;
    QLabel* menuNovelConfigGameWinRes = nullptr;
    QLineEdit* txtGameWinResW = nullptr;
    QLineEdit* txtGameWinResH = nullptr;
    QLabel* menuNovelConfigIcon = nullptr;
    QLineEdit* txtIcon = nullptr;
    QPushButton* btn_browse_icon = nullptr;
    QLabel* menuNovelConfigIconExpl = nullptr;
    QLabel* menuNovelConfigIcon_2 = nullptr;
    QCheckBox* check_window_sizechange = nullptr;
    QLabel* menuNovelConfigIcon_3 = nullptr;
    QCheckBox* check_window_borderless = nullptr;
    QWidget* empty_space_2 = nullptr;
    QWidget* tab_editor = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QFrame* frame_2 = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QLabel* menuNovelConfigEditorStringFile = nullptr;
    QLineEdit* txtEditorStringFile = nullptr;
    QPushButton* btn_browse_editor_strings = nullptr;
    QLabel* menuNovelConfigCommandFile = nullptr;
    QLineEdit* txtCommandFile = nullptr;
    QPushButton* btn_browse_commands = nullptr;
    QLabel* menuNovelConfigSyntaxFile = nullptr;
    QLineEdit* txtSyntaxFile = nullptr;
    QPushButton* btn_browse_syntax_file = nullptr;
    QLabel* menuNovelConfigLanguage = nullptr;
    QLineEdit* txtLanguage = nullptr;
    QLabel* menuNovelConfigLanguage_2 = nullptr;
    QLineEdit* txtFont = nullptr;
    QPushButton* btn_browse_font_file = nullptr;
    QLabel* menuNovelConfigLanguage_3 = nullptr;
    QLineEdit* txtFontSize = nullptr;
    QWidget* empty_space = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_cancel = nullptr;

    void setupUi(QDialog* dialog);
    // The built-in texts, shown as they are only when "settings.xml" cannot be read.
    void retranslateUi(QDialog* dialog);
};

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent);
    ~SettingsDialog() override;

    SettingsDialog(const SettingsDialog&) = delete;
    SettingsDialog& operator=(const SettingsDialog&) = delete;

    // Writes both files, or neither when either cannot be loaded or a value is refused (with a
    // message naming the field or file); then the string table and font follow and the dialog
    // ends Accepted.
    void handle_save();

    // Each asks for a project file below its start folder and puts a chosen one in its field.
    void handle_browse_initscript();
    void handle_browse_icon();
    void handle_browse_editor_strings();
    void handle_browse_commands();
    void handle_browse_syntax_file();
    void handle_browse_font_file();

    Ui_SettingsDialog* ui;
};

// "sysProjectFolder" becomes a folder name on disk: empty, or one name of letters, digits, "_",
// "-" and inner single "." characters.
bool IsPlainFolderName(const QString& name);

} // namespace KmrEditor
