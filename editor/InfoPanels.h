#pragma once
// The information panels: the pages of preview_tab that show the running engine from the last
// snapshot in the connector's record. Each builder clears its tree and rebuilds it whole.
// Qt thread only, and only while the caller holds CoreConnector::_mutex (the record is read
// through the connector singleton).

#include <string>
#include <unordered_map>

#include "editorlink/EditorSnapshot.h"

class QStringListModel;

namespace KmrEditor {

struct Ui_MainWindow;
struct EditorInfo;

void update_info_scripts(Ui_MainWindow& form);
void update_info_macros(Ui_MainWindow& form);
void update_info_entities(Ui_MainWindow& form);
void update_info_screenspaces(Ui_MainWindow& form);
void update_info_variables(Ui_MainWindow& form);
void update_info_keytriggers(Ui_MainWindow& form);
void update_info_collisions(Ui_MainWindow& form);

// Brings the completer's word list in step with the command macros: names of new macros are
// appended, names of macros gone are removed, but only words a macro put there; a command's
// own word that a macro shares stays. Remembers the names in `info`.
void SyncCompleterMacroNames(QStringListModel& model, EditorInfo& info,
                             const kmr::ScriptVars::MacroRes& commandMacros);

} // namespace KmrEditor
