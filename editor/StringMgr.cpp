#include "editor/StringMgr.h"

#include <cwchar>
#include <string_view>
#include <vector>

#include <QFontDatabase>
#include <QLayout>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <pugixml.hpp>

#include "editor/CodeEditor.h"
#include "editor/CoreConnector.h"
#include "editor/EditorDialogs.h"
#include "editor/MainWindowForm.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/SharedConstants.h"

namespace KmrEditor {

namespace {

const wchar_t* const kDefaultEditorFont = L"/Plugins/kmrui/res/NotoSansCJKjp-Regular.otf";
const wchar_t* const kFontFolder = L"Fonts/";
// The script editor's face (fonts-dejavu-core, which the editor's packages bring).
const wchar_t* const kCodeFontFamily = L"DejaVu Sans Mono";

void ReportLookupFailure(const char* condition, int line, const std::wstring& info = {}) {
    kmr::ReportFailedCheck(condition, __FILE__, line, "getEditorString", info);
    kmr::detail::BreakIfDebugging();
}

// White space of the classic "C" classification, other than the line feed.
bool IsIndentChar(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\v' || c == L'\f' || c == L'\r'; }

// Texts in the string file are indented to fit the XML around them: leading line feeds and the
// indentation after every line feed are not part of the text.
std::wstring CleanEditorText(std::wstring_view text) {
    std::wstring result;
    result.reserve(text.size());
    bool afterLineFeed = false;
    for (const wchar_t c : text) {
        if (c == L'\n') {
            if (!result.empty()) result += c;
            afterLineFeed = true;
            continue;
        }
        if (afterLineFeed && IsIndentChar(c)) continue;
        afterLineFeed = false;
        result += c;
    }
    return NHelper::TrimLine(result);
}

pugi::xml_node FirstWithLang(pugi::xml_node entry, const std::string& lang) {
    return entry.find_child([&](pugi::xml_node child) {
        const pugi::xml_attribute attribute = child.attribute("lang");
        return attribute && lang == attribute.value();
    });
}

// Why a font setting cannot name a project file; nullptr when it can. The font is looked up on
// the Qt thread, so the script path builder (which reads engine-thread state) is not used here.
const char* FontPathRefusal(std::wstring_view path) {
    if (path.find(L'\0') != std::wstring_view::npos) return "NUL character";
    if (!path.empty() && path.front() == L'/') path.remove_prefix(1);
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const std::size_t slash = path.find(L'/', start);
        const std::wstring_view segment = path.substr(start, slash == std::wstring_view::npos ? slash : slash - start);
        if (segment == L"." || segment == L"..") return "'.' or '..' segment";
        if (first && segment.find(L':') != std::wstring_view::npos) return "drive or scheme form";
        if (slash == std::wstring_view::npos) return nullptr;
        if (segment.empty()) return "empty segment";
        start = slash + 1;
        first = false;
    }
}

// The project path of the editor font: a value beginning with "/" names a project file, any
// other lies in "Fonts/" (which is not put in front twice).
std::wstring FontProjectPath(const std::wstring& setting) {
    std::wstring path = kmr::NormalizeSlashes(setting);
    if (path.empty() || path.front() != L'/') {
        if (path.compare(0, std::wcslen(kFontFolder), kFontFolder) != 0) path = kFontFolder + path;
        path = L"/" + path;
    }
    return path;
}

} // namespace

CStringMgr::CStringMgr() = default;

std::wstring CStringMgr::EditorLanguage() { return Exists() ? GetInstance()._lang : std::wstring(); }
CStringMgr::~CStringMgr() = default;

void CStringMgr::LoadLanguageSetting() { _lang = NHelperXML::getOrAddAttribute_fromConfigSetting(L"lang"); }

pugi::xml_document* CStringMgr::LoadEditorStringFile() {
    LoadLanguageSetting();
    const std::wstring fileName = NHelperXML::getOrAddAttribute_fromConfigSetting(L"EditorStringFile");
    const kmr::NFilepath path(NConstants::configDir + fileName);

    auto fresh = std::make_unique<pugi::xml_document>();
    if (!NHelperXML::LoadFile(*fresh, path)) {
        _editor_strings_doc.reset();
        return nullptr;
    }
    _editor_strings_doc = std::move(fresh);
    std::array<std::wstring, 4> captions = {getEditorString(L"kmr_play_stop"), getEditorString(L"kmr_play_pause"),
                                            getEditorString(L"kmr_play_start"), getEditorString(L"kmr_play_continue")};
    _play_captions = std::move(captions);
    return _editor_strings_doc.get();
}

std::wstring CStringMgr::getEditorString(const std::wstring& key) {
    if (!_editor_strings_doc) {
        ReportLookupFailure("_editor_strings_doc", __LINE__);
        return {};
    }
    const pugi::xml_node strings = _editor_strings_doc->child("Strings");
    if (!strings) {
        ReportLookupFailure("Strings", __LINE__);
        return {};
    }
    const std::string keyUtf8 = NHelper::WStringToUtf8(key);
    const pugi::xml_node entry = strings.find_child([&](pugi::xml_node child) {
        const pugi::xml_attribute attribute = child.attribute("nkey");
        return attribute && keyUtf8 == attribute.value();
    });
    if (!entry) {
        ReportLookupFailure("String", __LINE__, kmr::detail::CheckInfo(L"could not find string: '" + key + L"'"));
        return {};
    }

    pugi::xml_node chosen = FirstWithLang(entry, NHelper::WStringToUtf8(_lang));
    if (!chosen || chosen.text().empty()) chosen = FirstWithLang(entry, "eng");
    // The "jap" text is the last resort, taken even when it is empty.
    if (!chosen || chosen.text().empty()) chosen = FirstWithLang(entry, "jap");
    if (!chosen) {
        ReportLookupFailure("node", __LINE__,
                            NHelper::SafeFormat(L"could not find lang: '{}' for string: '{}'. also failed backup searches",
                                                _lang, key));
        return {};
    }
    return CleanEditorText(NHelper::Utf8ToWString(chosen.text().get()));
}

QString CStringMgr::getEditorQString(const std::wstring& key) { return QString::fromStdWString(getEditorString(key)); }

void CStringMgr::ApplyEditorFont(QWidget& window, Ui_MainWindow& ui) {
    std::wstring fontSetting;
    int sizeSetting = 0;
    NHelperXML::UpdateConfigDevFile([&](pugi::xml_document& doc, bool) {
        const pugi::xml_node settings = doc.child("Quintaro").child("EditorSettings");
        fontSetting = NHelper::Utf8ToWString(settings.attribute("Font").value());
        sizeSetting = settings.attribute("FontSize").as_int(0);
        return false;
    });
    if (fontSetting.empty()) fontSetting = kDefaultEditorFont;

    // A refused path is treated as a missing font; it never reaches the file system.
    const std::wstring projectPath = FontProjectPath(fontSetting);
    std::wstring fileName = CoreConnector::Folders().data + projectPath.substr(1);
    int fontId = -1;
    if (const char* reason = FontPathRefusal(projectPath)) {
        KMR_LOG_ERROR("invalid path:'{}' (refused: {})", NHelper::WStringToUtf8(projectPath), reason);
    } else {
        // Project paths are matched without regard to case; the font database needs the real name.
        fileName = NHelper::Utf8ToWString(CoreConnector::RealProjectPath(projectPath, CoreConnector::Folder::data));
        fontId = QFontDatabase::addApplicationFont(QString::fromStdWString(fileName));
    }
    if (fontId >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
        _editor_font_family = families.isEmpty() ? std::wstring() : families.front().toStdWString();
    } else {
        Dialogs().information(&window, QStringLiteral("Info - Kesmar"),
                              QString::fromStdWString(
                                  NHelper::SafeFormat(L"editor font does not exist. \nfont: '{}'", fileName)),
                              QMessageBox::Ok);
        fontSetting.clear();
        _editor_font_family.clear();
    }

    // A size of 50 or more is not taken, and the setting is left as the author wrote it.
    const bool sizeTaken = sizeSetting < 50;
    if (sizeTaken) _editor_font_size = sizeSetting > 0 ? sizeSetting : 20;
    NHelperXML::UpdateConfigDevFile([&](pugi::xml_document& doc, bool) {
        const pugi::xml_node settings = doc.child("Quintaro").child("EditorSettings");
        if (!settings) return false;
        const std::string font = NHelper::WStringToUtf8(fontSetting);
        NHelperXML::getOrAddAttribute(settings, L"Font").first.set_value(font.c_str());
        if (sizeTaken) NHelperXML::getOrAddAttribute(settings, L"FontSize").first.set_value(_editor_font_size);
        return true;
    });

    const std::wstring sizedFont = NHelper::SafeFormat(
        L"\n\t\t\t/*font-family: \"Rounded M+ 1c regular\"; font-size: 10pt;*/"
        L"\n\t\t\t/*font-famiy: \"Noto Sans CJK JP Regular\"; font-size: 10pt;*/"
        L"\n\t\t\tfont: {}px '{}';\n\t\t",
        _editor_font_size, _editor_font_family);
    // The script editor keeps the window's font: a "QTextEdit" rule that once stood here lacked a
    // ";" and was always dropped by Qt.
    const std::wstring fixedRules =
        L"\n\t\t\tQPushButton { padding-top: 15px; padding-bottom: 5px; padding-left: 5px; padding-right: 15px; }\n\t\t";
    // The script editor shows code: a monospace face whose backslash is a backslash (a Japanese
    // interface font draws it as a yen sign, and scripts write "\." and "\n"). What it lacks, CJK
    // text among it, Qt draws from the fallback fonts.
    // Its own sheet: the window's is read as declarations for every widget, so a rule of its own
    // there would be dropped.
    window.setStyleSheet(QString::fromStdWString(sizedFont + fixedRules));
    ui.script_editor->setStyleSheet(
        QString::fromStdWString(NHelper::SafeFormat(L"font: {}px '{}';", _editor_font_size, kCodeFontFamily)));

    const int panelWidth = _editor_font_size * 15;
    ui.scroll_cmdbtns->setMinimumWidth(panelWidth);
    ui.scroll_cmdbtns->setMaximumWidth(panelWidth);
    const int panelHeight = ui.scroll_cmdbtns_vlayout->count() * (_editor_font_size + 30);
    ui.scroll_cmdbtns_content->setMinimumHeight(panelHeight);
    ui.scroll_cmdbtns_content->setMaximumHeight(panelHeight);
}

std::wstring TryFormat(const std::wstring& format, int value) { return NHelper::SafeFormat(format, value); }

std::wstring TryFormat(const std::wstring& format, bool value) { return NHelper::SafeFormat(format, value); }

} // namespace KmrEditor
