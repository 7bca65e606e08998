#pragma once
// The editor's own option switches, kept as attributes of "EditorSettings" in
// "settings_dev.xml": each is stored the moment it changes and restored at start-up.

#include <array>
#include <string>

class QCheckBox;

namespace KmrEditor {

struct Ui_MainWindow;

struct EditorSwitch {
    QCheckBox* Ui_MainWindow::*box;
    // The attribute of "EditorSettings".
    const wchar_t* key;
    // What a missing attribute reads as.
    bool defaultValue;
};

// In the order start-up restores them.
extern const std::array<EditorSwitch, 9> kEditorSwitches;

// Stores one switch at once (load, set, save under the file's lock). A file that cannot be
// loaded is not written; both failures are reported and the caller goes on.
void update_config_dev_attribute(const std::wstring& key, bool value);
void update_config_dev_attribute(const std::wstring& key, const std::wstring& value);

} // namespace KmrEditor
