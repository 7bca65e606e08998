/*
 * Builds the find/replace window from fixed-position widgets and turns its fields and boxes into
 * search requests for a FindReplaceTarget, which does the searching and editing. The constructor
 * lays out the form, sets its captions, connects the signals and then fills in the search
 * remembered from earlier dialogs. While the dialog is open, the change handlers write each edit
 * back to that one shared record, and GetOptions reads it when a button is pressed. SetMessage
 * decides which buttons are enabled, from the validity of the term and the read-only flag.
 * Replace-all also pauses the engine and holds back script updates around its edits.
 */
#include "editor/FindReplaceDialog.h"

#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "editor/CoreConnector.h"
#include "editor/MainWindowCtrl.h"
#include "editor/StringMgr.h"
#include "foundation/ConcurrentFuncQueue.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"

namespace KmrEditor {

namespace {

const char* const kFormFamily = "Noto Sans CJK JP Regular";

// The widget becomes a child of the parent, so Qt deletes it together with the dialog. The form
// struct keeps plain pointers and frees nothing. The position is relative to the parent.
template <typename T>
T* Make(QWidget* parent, const char* name, int x, int y, int width, int height) {
    T* widget = new T(parent);
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(x, y, width, height);
    return widget;
}

// The engine's parsers and objects stand still while a replace-all changes the script under
// them. A job and not a direct write, so that only the engine thread writes its state, in order
// with the other jobs.
void QueueEngineRunSwitch(bool on) {
    // Without a connector there is no engine to pause, and the replace goes ahead without one.
    if (CoreConnector::Exists()) CoreConnector::GetInstance().QueueRunSwitch(on);
}

} // namespace

// The dialog's form: fixed positions inside one frame, with its default captions.
struct Ui_FindReplaceDialog {
    QVBoxLayout* verticalLayout;
    QFrame* frame;
    QLabel* label_find;
    QLabel* label_replace;
    QLineEdit* find_term;
    QLineEdit* replace_term;
    QPushButton* btn_find;
    QPushButton* btn_replace_next;
    QPushButton* btn_replace_all;
    QLabel* label_direction;
    QLabel* label_option;
    QCheckBox* direction_down;
    QCheckBox* direction_up;
    QCheckBox* option_case;
    QCheckBox* option_whole_words;
    QCheckBox* option_regex;
    // Shared by two kinds of text: what is wrong with the find term, and the result of the last
    // replace.
    QLabel* message;

    // Runs before any signal is connected, so the initial setChecked call reaches no handler. The
    // layout holds only the frame. The widgets inside it have fixed coordinates and do not move
    // when the dialog is resized.
    void setupUi(QDialog* dialog) {
        dialog->setObjectName(QStringLiteral("FindReplaceDialog"));
        dialog->resize(676, 392);
        dialog->setStyleSheet(QStringLiteral("QDialog { background: white }; "));
        verticalLayout = new QVBoxLayout(dialog);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        frame = new QFrame(dialog);
        frame->setObjectName(QStringLiteral("frame"));
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Raised);
        frame->setStyleSheet(QStringLiteral("font-family: \"Noto Sans CJK JP Regular\"; font-size: 10pt;"));
        verticalLayout->addWidget(frame);

        label_find = Make<QLabel>(frame, "label_find", 20, 10, 131, 21);
        label_replace = Make<QLabel>(frame, "label_replace", 20, 70, 131, 21);
        find_term = Make<QLineEdit>(frame, "find_term", 160, 0, 291, 41);
        replace_term = Make<QLineEdit>(frame, "replace_term", 158, 60, 291, 41);
        btn_find = Make<QPushButton>(frame, "btn_find", 480, 0, 151, 41);
        btn_replace_next = Make<QPushButton>(frame, "btn_replace_next", 480, 60, 151, 41);
        // Both replace buttons start disabled, and SetMessage enables them once the term is valid
        // and the dialog may write.
        btn_replace_next->setEnabled(false);
        btn_replace_all = Make<QPushButton>(frame, "btn_replace_all", 480, 120, 151, 41);
        btn_replace_all->setEnabled(false);
        QFont heading;
        heading.setFamily(QString::fromUtf8(kFormFamily));
        heading.setPointSize(10);
        heading.setBold(true);
        label_direction = Make<QLabel>(frame, "label_direction", 20, 160, 91, 41);
        label_direction->setFont(heading);
        label_option = Make<QLabel>(frame, "label_option", 160, 160, 231, 41);
        label_option->setFont(heading);
        direction_down = Make<QCheckBox>(frame, "direction_down", 30, 210, 91, 31);
        direction_down->setChecked(true);
        direction_up = Make<QCheckBox>(frame, "direction_up", 30, 250, 91, 31);
        option_case = Make<QCheckBox>(frame, "option_case", 170, 210, 251, 31);
        option_whole_words = Make<QCheckBox>(frame, "option_whole_words", 170, 250, 261, 31);
        option_regex = Make<QCheckBox>(frame, "option_regex", 170, 290, 261, 31);
        message = Make<QLabel>(frame, "message", 160, 120, 291, 31);
        message->setStyleSheet(QStringLiteral("color : blue;"));
        retranslateUi(dialog);
    }

    // The constructor later overwrites the title and these captions with texts from CStringMgr.
    // Only the message label is not in its table, and it starts empty.
    void retranslateUi(QDialog* dialog) {
        dialog->setWindowTitle(QStringLiteral("Find / Replace"));
        label_find->setText(QString::fromUtf8("検索式:"));
        label_replace->setText(QString::fromUtf8("置換式:"));
        btn_find->setText(QString::fromUtf8("検索"));
        btn_replace_next->setText(QString::fromUtf8("置換（次）"));
        btn_replace_all->setText(QString::fromUtf8("置換（全部）"));
        label_direction->setText(QString::fromUtf8("方向"));
        label_option->setText(QString::fromUtf8("オプション"));
        direction_down->setText(QString::fromUtf8("下"));
        direction_up->setText(QString::fromUtf8("上"));
        option_case->setText(QString::fromUtf8("大小文字区分"));
        option_whole_words->setText(QString::fromUtf8("独立単語のみ"));
        option_regex->setText(QString::fromUtf8("検索式を正規表現として"));
        message->setText(QString());
    }
};

// The record is created on the first call and returned by reference, so an assignment through the
// result changes what the next dialog starts from.
FindReplaceOptions& FindReplaceDialog::RememberedSearch() {
    static FindReplaceOptions remembered;
    return remembered;
}

FindReplaceDialog::FindReplaceDialog(const std::wstring& title, std::unique_ptr<FindReplaceTarget> target,
                                     bool readOnly, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      _readOnly(readOnly),
      _target(std::move(target)) {
    KMR_CHECK(_target);
    // From here on a missing form means a missing target. The methods that can be called from
    // outside therefore test one or the other before using it.
    if (!_target) return;
    _form = std::make_unique<Ui_FindReplaceDialog>();
    Ui_FindReplaceDialog& f = *_form;
    f.setupUi(this);
    CStringMgr& strings = CStringMgr::GetInstance();
    // Replaces the style sheet set in setupUi rather than adding to it, so the configured editor
    // font takes over from the built-in family.
    f.frame->setStyleSheet(QString::fromStdWString(
        NHelper::SafeFormat(L"\n\t\t\tfont: 10pt '{}';\n\t\t", strings._editor_font_family)));

    setWindowTitle(strings.getEditorQString(L"findreplace_title") + QStringLiteral(" : ") +
                   QString::fromStdWString(title));
    // Pairs each string key with its widget. Labels and buttons have no common base with setText,
    // so the table stores QWidget pointers and the loop picks the right cast.
    const struct {
        const wchar_t* key;
        QWidget* widget;
    } captions[] = {
        {L"findreplace_find", f.label_find},
        {L"findreplace_replace", f.label_replace},
        {L"findreplace_direction", f.label_direction},
        {L"findreplace_down", f.direction_down},
        {L"findreplace_up", f.direction_up},
        {L"findreplace_option", f.label_option},
        {L"findreplace_option_case", f.option_case},
        {L"findreplace_option_whole_words", f.option_whole_words},
        {L"findreplace_option_regex", f.option_regex},
        {L"findreplace_btn_search", f.btn_find},
        {L"findreplace_btn_replace_next", f.btn_replace_next},
        {L"findreplace_btn_replace_all", f.btn_replace_all},
    };
    for (const auto& entry : captions) {
        const QString text = strings.getEditorQString(entry.key);
        if (auto* label = qobject_cast<QLabel*>(entry.widget)) {
            label->setText(text);
        } else {
            // Valid only because every entry that is not a label is a check box or a push button,
            // both QAbstractButtons. An entry of another kind, such as a line edit, would need its
            // own branch.
            static_cast<QAbstractButton*>(entry.widget)->setText(text);
        }
    }

    // textEdited fires for typing but not for setText, so filling in the remembered terms below
    // does not run these two handlers.
    connect(f.find_term, &QLineEdit::textEdited, this, &FindReplaceDialog::handle_findTermEdited);
    connect(f.replace_term, &QLineEdit::textEdited, this, &FindReplaceDialog::handle_replaceTermEdited);
    connect(f.direction_down, &QCheckBox::stateChanged, this, [this](int state) { handle_directionChanged(true, state); });
    connect(f.direction_up, &QCheckBox::stateChanged, this, [this](int state) { handle_directionChanged(false, state); });
    connect(f.option_case, &QCheckBox::stateChanged, this, &FindReplaceDialog::handle_caseChanged);
    connect(f.option_whole_words, &QCheckBox::stateChanged, this, &FindReplaceDialog::handle_wholeWordsChanged);
    connect(f.option_regex, &QCheckBox::stateChanged, this, &FindReplaceDialog::handle_regexChanged);
    connect(f.btn_find, &QPushButton::clicked, this, &FindReplaceDialog::handle_btnFind);
    connect(f.btn_replace_next, &QPushButton::clicked, this, &FindReplaceDialog::handle_btnReplaceNext);
    connect(f.btn_replace_all, &QPushButton::clicked, this, &FindReplaceDialog::handle_btnReplaceAll);

    // Copied first: setting the boxes runs their change handlers, which write the remembered
    // search.
    const FindReplaceOptions remembered = RememberedSearch();
    f.find_term->setText(QString::fromStdWString(remembered.term));
    f.replace_term->setText(QString::fromStdWString(remembered.replacement));
    // With a remembered backward search, checking "up" makes the direction handler uncheck "down",
    // and the next line changes nothing. With a forward search both boxes already have the right
    // state from setupUi, and no handler runs.
    f.direction_up->setChecked(remembered.backward);
    f.direction_down->setChecked(!remembered.backward);
    f.option_case->setChecked(remembered.caseSensitive);
    f.option_whole_words->setChecked(remembered.wholeWords);
    f.option_regex->setChecked(remembered.regex);
    RememberedSearch() = remembered;

    // Needed even though the regex handler may already have run: a remembered plain term triggers
    // no check of its own, and the find button would not match the term.
    UpdateMessage();
    if (_readOnly) f.replace_term->setEnabled(false);
}

// Defined here, where Ui_FindReplaceDialog is a complete type. The header only declares it, and
// unique_ptr cannot delete an incomplete type.
FindReplaceDialog::~FindReplaceDialog() = default;

// Only the boxes are read from the form. The two terms are already in the record, kept current by
// the edit handlers. Wrapping has no box and is always switched on.
FindReplaceOptions FindReplaceDialog::GetOptions() {
    FindReplaceOptions& remembered = RememberedSearch();
    if (_form) {
        remembered.backward = !_form->direction_down->isChecked();
        remembered.regex = _form->option_regex->isChecked();
        remembered.caseSensitive = _form->option_case->isChecked();
        remembered.wholeWords = _form->option_whole_words->isChecked();
    }
    remembered.wrap = true;
    return remembered;
}

// An empty term or an invalid regular expression disables the buttons and shows the reason. For
// example, "(" is rejected while the regex box is checked, but is an ordinary search term when it
// is not. A valid term clears the message, including the result of an earlier replace.
void FindReplaceDialog::UpdateMessage() {
    if (!_form) return;
    CStringMgr& strings = CStringMgr::GetInstance();
    const QString term = _form->find_term->text();
    if (term.isEmpty()) {
        SetMessage(false, strings.getEditorString(L"findreplace_message_term_request"));
    } else if (_form->option_regex->isChecked() && !QRegularExpression(term).isValid()) {
        SetMessage(false, strings.getEditorString(L"findreplace_message_term_regex_error"));
    } else {
        SetMessage(true, std::wstring());
    }
}

// The flag controls the buttons and the text is only displayed, so a replace result can be shown
// with the buttons still enabled. Finding needs a valid term; replacing also needs a dialog that
// is not read-only.
void FindReplaceDialog::SetMessage(bool termValid, const std::wstring& text) {
    _termValid = termValid;
    if (!_form) return;
    _form->message->setText(QString::fromStdWString(text));
    _form->btn_find->setEnabled(termValid);
    _form->btn_replace_next->setEnabled(termValid && !_readOnly);
    _form->btn_replace_all->setEnabled(termValid && !_readOnly);
}

void FindReplaceDialog::handle_findTermEdited(const QString& text) {
    RememberedSearch().term = text.toStdWString();
    UpdateMessage();
}

void FindReplaceDialog::handle_replaceTermEdited(const QString& text) {
    RememberedSearch().replacement = text.toStdWString();
    // The replacement has no effect on validity. This call removes the result of the previous
    // replace from the message label.
    UpdateMessage();
}

// The same term can be valid as plain text and invalid as an expression, so this option needs a
// new check. Case and whole words cannot change validity, and their handlers only store the value.
void FindReplaceDialog::handle_regexChanged(int state) {
    RememberedSearch().regex = state == Qt::Checked;
    UpdateMessage();
}

void FindReplaceDialog::handle_caseChanged(int state) { RememberedSearch().caseSensitive = state == Qt::Checked; }

void FindReplaceDialog::handle_wholeWordsChanged(int state) { RememberedSearch().wholeWords = state == Qt::Checked; }

// Unchecking a box selects the opposite direction. If "down" is unchecked, "up" gets checked, and
// the nested call finds "down" already unchecked. Qt sends stateChanged only for a real change, so
// the recursion ends there.
void FindReplaceDialog::handle_directionChanged(bool downChanged, int state) {
    QCheckBox* other = downChanged ? _form->direction_up : _form->direction_down;
    // Setting the other box runs this again for it, which then finds this one already right.
    other->setChecked(state != Qt::Checked);
    // Read after both boxes have settled, so the nested and the outer call store the same value.
    RememberedSearch().backward = _form->direction_up->isChecked();
}

void FindReplaceDialog::handle_btnFind() {
    if (!_target || RememberedSearch().term.empty()) return;
    _target->find(GetOptions());
}

void FindReplaceDialog::handle_btnReplaceNext() {
    if (!_target || _readOnly) return;
    const bool replaced = _target->replaceNext(GetOptions());
    // Passes true because finding no match does not make the term invalid, and the buttons stay
    // usable for another try.
    SetMessage(true, CStringMgr::GetInstance().getEditorString(replaced ? L"findreplace_message_replace_done"
                                                                        : L"findreplace_message_replace_none"));
}

void FindReplaceDialog::handle_btnReplaceAll() {
    if (!_target || _readOnly) return;
    // The controller is optional: without it the text is still replaced, but no updates are held
    // or sent.
    MainWindowCtrl* controller = MainWindowCtrl::Exists() ? &MainWindowCtrl::GetInstance() : nullptr;
    QueueEngineRunSwitch(false);
    // The edits reach the preview once, after the engine runs again, not on the way.
    if (controller) controller->HoldScriptUpdates(true);
    const int count = _target->replaceAll(GetOptions());
    if (controller) controller->HoldScriptUpdates(false);
    SetMessage(true, NHelper::SafeFormat(
                         CStringMgr::GetInstance().getEditorString(L"findreplace_message_replace_count") + L" : {}",
                         count));
    // Queued before handle_textChanged, so the request to run again comes ahead of the script
    // update. If nothing was replaced the engine is still switched back on, but no update is sent.
    QueueEngineRunSwitch(true);
    if (count > 0 && controller) controller->handle_textChanged();
}

} // namespace KmrEditor
