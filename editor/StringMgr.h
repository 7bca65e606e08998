#pragma once
// The editor string table: every text the editor shows comes by key from the editor string file
// ("Config/" + the "EditorStringFile" setting of settings.xml) in the language of the "lang"
// setting, falling back to "eng", then to "jap".
//
//   <Strings>
//     <S nkey="btn_openscript"><T lang="eng">Open</T><T lang="jap">開く</T></S>
//   </Strings>
//
// Entries and translations may have any element name; the first match in the file wins. A key
// that cannot be answered is a failed check and gives an empty text, never an exception.
// Qt thread only: nothing here is locked.

#include <array>
#include <memory>
#include <string>

#include "foundation/Singleton.h"

class QString;
class QWidget;
namespace pugi {
class xml_document;
}

namespace KmrEditor {

struct Ui_MainWindow;

class CStringMgr : public CoreUtility::Singleton<CStringMgr> {
public:
    // The Qt thread's, not the engine's: outside the engine-thread guard.
    static constexpr bool kAnyThreadSingleton = true;

    CStringMgr();
    ~CStringMgr();

    // (Re)loads the string file. The loaded document, or nullptr when it could not be read: the
    // table is then empty and the play captions keep their previous texts.
    pugi::xml_document* LoadEditorStringFile();

    // The editor's language ("Language" of "settings_dev.xml"), empty without a string manager.
    static std::wstring EditorLanguage();

    std::wstring getEditorString(const std::wstring& key);
    QString getEditorQString(const std::wstring& key);

    // Registers the editor font of "settings_dev.xml" ("Font", "FontSize"), sets the window's
    // style sheet with it and sizes the insert-command column of the form.
    void ApplyEditorFont(QWidget& window, Ui_MainWindow& ui);

    std::unique_ptr<pugi::xml_document> _editor_strings_doc;
    // stop, pause, start, continue
    std::array<std::wstring, 4> _play_captions;
    std::wstring _editor_font_family;
    // In pixels, 1 to 49. Starts at the size a missing setting gets, so that a first "FontSize"
    // of 50 or more (which is not taken) still leaves a usable size.
    int _editor_font_size = 20;
    std::wstring _lang;

private:
    void LoadLanguageSetting();
};

// The one-argument formatting of editor texts ("{}" placeholders): a text that cannot be
// formatted is logged as "could not format: '<text>'" and comes back unformatted. A bool is
// written "true" or "false".
std::wstring TryFormat(const std::wstring& format, int value);
std::wstring TryFormat(const std::wstring& format, bool value);
// Any other argument type is a mistake (a text would otherwise turn into a bool).
template <typename T>
std::wstring TryFormat(const std::wstring& format, T value) = delete;

} // namespace KmrEditor
