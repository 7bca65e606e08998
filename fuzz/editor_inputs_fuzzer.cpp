// Feeds arbitrary bytes to the three files the editor reads besides scripts, headless (no
// widget is made): "settings_dev.xml" (the editor's switches, read as start-up reads them and
// one written back), the editor string file (looked up by key in the "lang" language with its
// fallbacks) and one entry of the recovery journal (read back as at the next start).
//
// Input: the three files' bytes, separated by NUL bytes (a missing part is an empty file).
// Every input starts from a fresh project folder and an emptied journal.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <QFile>
#include <QString>
#include <pugixml.hpp>

#include "ProjectFolder.h"
#include "editor/EditorSettings.h"
#include "editor/ScriptRecovery.h"
#include "editor/StringMgr.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"

namespace {

constexpr std::string_view kSettings =
    "<?xml version=\"1.0\"?>\n<Quintaro>\n\t<Settings NovelTitle=\"t\" lang=\"eng\" EditorStringFile=\"strings.xml\" "
    "disableDebugLog=\"true\"/>\n\t<GameSettings/>\n</Quintaro>\n";

// Cuts the next NUL-ended part off the input.
std::string_view NextPart(std::string_view& rest) {
    const std::size_t end = rest.find('\0');
    const std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return part;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kmr::fuzz::ProjectFolder project;
    // The journal lives in the user's data folder: inside the throw-away project instead.
    static const bool placed = ::setenv("XDG_DATA_HOME", (project.Root() / "userdata").c_str(), 1) == 0;
    if (!placed) __builtin_trap();

    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view devSettings = NextPart(rest);
    const std::string_view strings = NextPart(rest);
    const std::string_view journalEntry = NextPart(rest);

    project.ClearWriteFolder();
    project.Put("settings.xml", kSettings);
    project.Put("settings_dev.xml", devSettings);
    project.Put("Config/strings.xml", strings);
    project.StartLoader();
    NHelperXML::ResetCachedState();

    // settings_dev.xml, as start-up reads the switches and as a changed one is stored.
    const NHelperXML::Section editor = NHelperXML::getConfigDevEditorSettings();
    for (const KmrEditor::EditorSwitch& setting : KmrEditor::kEditorSwitches) {
        (void)editor.first.attribute(NHelper::WStringToUtf8(setting.key).c_str()).as_bool(setting.defaultValue);
    }
    KmrEditor::update_config_dev_attribute(L"ShowLineNumbers", true);

    // The string file.
    KmrEditor::CStringMgr::CreateInstance();
    KmrEditor::CStringMgr& texts = KmrEditor::CStringMgr::GetInstance();
    if (texts.LoadEditorStringFile()) {
        for (const wchar_t* key : {L"btn_openscript", L"kmr_play_start", L"", L"missing_key"}) {
            (void)texts.getEditorString(key);
            (void)texts.getEditorQString(key);
        }
        (void)KmrEditor::TryFormat(texts.getEditorString(L"btn_openscript"), 3);
    }
    KmrEditor::CStringMgr::DestroyInstance();

    // One journal entry, read back.
    KmrEditor::ScriptRecovery journal(QString::fromStdWString((project.Root() / "read").wstring()));
    journal.Clear();
    if (journal.Write(L"main.txt", QStringLiteral("x"))) {
        QFile entry(journal.Folder() + QStringLiteral("/fuzz.recovery"));
        if (entry.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            entry.write(journalEntry.data(), static_cast<qint64>(journalEntry.size()));
            entry.close();
        }
        for (const KmrEditor::ScriptRecovery::Entry& found : journal.Entries()) (void)found.text.size();
    }
    journal.Clear();
    return 0;
}
