#pragma once
// The publish dialog's form: one non-owning pointer per widget and layout, named by object name
// (the string file's caption keys use the same names). setupUi builds the tree on the dialog.

class QComboBox;
class QDialog;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace KmrEditor {

struct Ui_PublishDialog {
    QVBoxLayout* verticalLayout = nullptr;
    QFrame* frame = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* menuNovelDistrDir = nullptr;
    QLineEdit* txtDestDirectory = nullptr;
    QPushButton* btn_browse = nullptr;
    QLabel* menuNovelDistrNote = nullptr;
    QLabel* menuNovelDistrMethod = nullptr;
    QComboBox* export_type = nullptr;
    QLabel* menuNovelDistrProg = nullptr;
    QProgressBar* distrProgressBar = nullptr;
    QLabel* menuNovelDistrLicenseTxt = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QLabel* menuNovelDistrReferenceTxt1 = nullptr;
    QLabel* menuNovelDistrReferenceTxt2 = nullptr;
    QLabel* message = nullptr;
    QWidget* widget = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPushButton* btn_publish_work = nullptr;
    QPushButton* btn_publish_patch = nullptr;
    QPushButton* btn_close = nullptr;

    void setupUi(QDialog* dialog);
};

} // namespace KmrEditor
