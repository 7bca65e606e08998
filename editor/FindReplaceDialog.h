#pragma once
// The non-modal find/replace dialog over one FindReplaceTarget (the script editor, or the log
// view read-only). The last search (terms, direction and options) is remembered for the whole
// editor process and offered again by every new dialog, on either target. Qt thread only.

#include <memory>
#include <string>

#include <QDialog>

#include "editor/FindReplaceTarget.h"

namespace KmrEditor {

struct Ui_FindReplaceDialog;

class FindReplaceDialog : public QDialog {
    Q_OBJECT
public:
    // Takes the target. The title follows the dialog's own caption after " : ". Read-only
    // dialogs never offer to replace. Without a target the dialog reports it and has no form.
    FindReplaceDialog(const std::wstring& title, std::unique_ptr<FindReplaceTarget> target, bool readOnly,
                      QWidget* parent);
    ~FindReplaceDialog() override;

    // The search the form asks for; also stored as the remembered search.
    FindReplaceOptions GetOptions();
    // Checks the find term and enables the buttons that can act on it.
    void UpdateMessage();
    void SetMessage(bool termValid, const std::wstring& text);

    void handle_btnFind();
    void handle_btnReplaceNext();
    // Replaces every match with the engine's updates held, then sends the script to the
    // preview once.
    void handle_btnReplaceAll();

    // The search a new dialog starts from.
    static FindReplaceOptions& RememberedSearch();

    bool readOnly() const { return _readOnly; }
    bool termValid() const { return _termValid; }

private:
    void handle_findTermEdited(const QString& text);
    void handle_replaceTermEdited(const QString& text);
    void handle_regexChanged(int state);
    void handle_caseChanged(int state);
    void handle_wholeWordsChanged(int state);
    // The direction boxes act as a pair: one is checked, the other not.
    void handle_directionChanged(bool downChanged, int state);

    bool _readOnly;
    bool _termValid = false;
    std::unique_ptr<FindReplaceTarget> _target;
    std::unique_ptr<Ui_FindReplaceDialog> _form;
};

} // namespace KmrEditor
