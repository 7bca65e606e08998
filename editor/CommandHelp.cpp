/*
 * Turns the project's XML command file into help entries and renders them as plain text, a link
 * line or an HTML reference page. ProjectCommandFile settles which file to read, Load parses it
 * into rows, and IsFor tells whether those rows still match the file, language and catalog in use.
 * The row number ties the parts together: Load keeps an entry for each command element, even one
 * without texts, so that later rows never shift. The page's index can be arranged by the groups
 * that CommandGroupsFromRows extracts from the text of the engine's table.
 */
#include "editor/CommandHelp.h"

#include <algorithm>
#include <regex>

#include <QStringList>
#include <QUrl>
#include <pugixml.hpp>

#include "editor/CommandCatalog.h"
#include "editorlink/CommandVocabulary.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/SharedConstants.h"
#include "foundation/StreamLoadMgr.h"

namespace KmrEditor {

namespace {

// A missing attribute reads as an empty string, and so does any attribute of a null node, so a
// command without a usable language element needs no special case in Load.
std::wstring Attribute(const pugi::xml_node& node, const char* name) {
    return NHelper::Utf8ToWString(node.attribute(name).value());
}

// The last element of the language, else the last English one, else none (every text empty).
pugi::xml_node ChooseLanguage(const pugi::xml_node& command, const std::string& language) {
    // Both start as null nodes and each match overwrites the one before: with elements eng, jap,
    // jap and the language "jap", the second jap element is chosen.
    pugi::xml_node local;
    pugi::xml_node english;
    for (pugi::xml_node element : command.children()) {
        if (element.type() != pugi::node_element) continue;
        const std::string_view lang = element.attribute("lang").value();
        if (lang == language) local = element;
        if (lang == "eng") english = element;
    }
    return local ? local : english;
}

constexpr wchar_t kShippedCommandFile[] = L"Commands.xml";

// Without a stream manager the answer is false, which sends ProjectCommandFile to the shipped file
// instead of touching a missing instance.
bool CommandFileExists(const std::wstring& commandFile) {
    return kmr::CStreamLoadMgr::Exists() &&
           kmr::CStreamLoadMgr::GetInstance().FileExists(kmr::NFilepath(NConstants::configDir + commandFile),
                                                         kmr::kLocationRead);
}

} // namespace

std::wstring ProjectCommandFile() {
    const std::wstring setting = NHelperXML::getOrAddAttribute_fromConfigSetting(L"CommandFile");
    if (!setting.empty() && CommandFileExists(setting)) return setting;
    // Asked on every refresh of the commands tab: a project's missing value is reported once.
    static std::wstring warnedFor;
    // The read location is part of the key, so another project with the same bad setting gets a
    // warning of its own.
    const std::wstring project = kmr::CStreamLoadMgr::Exists()
                                     ? kmr::CStreamLoadMgr::GetInstance().get_filepath_prefix(kmr::kLocationRead)
                                     : std::wstring();
    // The line break keeps the key from ever being empty: even with no project path and no setting
    // it differs from the initial warnedFor, so the first fallback is reported. Just the latest
    // key is remembered.
    if (const std::wstring key = project + L'\n' + setting; warnedFor != key) {
        // Stored before the engine's own report is consulted, so a warning left to the engine is
        // not raised here on a later refresh either.
        warnedFor = key;
        if (setting.empty()) {
            KMR_LOG_WARNING(L"settings.xml names no CommandFile: reading {}{}", NConstants::configDir,
                            kShippedCommandFile);
        } else if (KmrCoreConnector::LastCommandFileFallback() != key) {
            // Worded as the engine's own; said once when the hosted engine has said it already.
            KMR_LOG_WARNING(L"the CommandFile '{}{}' could not be read: reading {}{}", NConstants::configDir, setting,
                            NConstants::configDir, kShippedCommandFile);
        }
    }
    return kShippedCommandFile;
}

// Null comes from a failed LoadFile alone; a file that loads but has no "Commands" element gives a
// help with no rows. The texts are copied out of the XML document, which is gone when this
// returns.
std::shared_ptr<const CommandHelp> CommandHelp::Load(const std::wstring& commandFile, const std::wstring& language,
                                                     std::shared_ptr<const CommandCatalog> catalog) {
    pugi::xml_document doc;
    if (!NHelperXML::LoadFile(doc, kmr::NFilepath(NConstants::configDir + commandFile))) return nullptr;
    auto help = std::make_shared<CommandHelp>();
    help->_commandFile = commandFile;
    help->_language = language;
    help->_catalog = std::move(catalog);
    const std::string lang = NHelper::WStringToUtf8(language);
    for (pugi::xml_node command : doc.child("ScriptStrings").child("Commands").children()) {
        // Rows count elements only, as the command list does.
        if (command.type() != pugi::node_element) continue;
        const pugi::xml_node chosen = ChooseLanguage(command, lang);
        help->_entries.push_back({Attribute(command, "cmd"), Attribute(chosen, "syntax"), Attribute(chosen, "details"),
                                  Attribute(chosen, "reference")});
    }
    return help;
}

bool CommandHelp::IsFor(const std::wstring& commandFile, const std::wstring& language,
                        const std::shared_ptr<const CommandCatalog>& catalog) const {
    // The catalog is compared by pointer, not by content: a newly built catalog makes this help
    // outdated even if its words are the same.
    return _commandFile == commandFile && _language == language && _catalog == catalog;
}

// The pointer leads into the entry list, so it is valid only while the caller keeps the
// CommandHelp alive.
const CommandHelpEntry* CommandHelp::Entry(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= _entries.size()) return nullptr;
    return &_entries[static_cast<std::size_t>(row)];
}

// Empty parts leave out their heading too, so an entry with only the name "cg" gives the single
// line English command: [ "cg" ]. Nothing is escaped here; a caller that builds HTML must do that
// itself.
std::wstring HelpText(const CommandHelpEntry& entry) {
    std::wstring text;
    if (!entry.syntax.empty()) text += NHelper::SafeFormat(L"usage: \n{}\n\n", entry.syntax);
    if (!entry.details.empty()) text += NHelper::SafeFormat(L"details:\n{}\n\n", entry.details);
    if (!entry.cmd.empty()) text += NHelper::SafeFormat(L"English command: [ \"{}\" ]", entry.cmd);
    return text;
}

bool IsWebAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QString ReferenceLinkText(const std::wstring& reference) {
    const QString address = QString::fromStdWString(reference);
    // A reference into the project's own files ("/Config/Commands.xml") is no page to visit,
    // and any other text is no address: nothing is shown for either.
    if (!IsWebAddress(address)) return QString();
    // Escaped once for both uses: inside the quoted href a bare quote would end the attribute, and
    // in the link text "<" or "&" would be read as markup.
    const QString escaped = address.toHtmlEscaped();
    // Both places are filled in one arg call. With two chained calls, a "%2F" inside the address
    // would be taken for the place marker %2 in the second one.
    return QStringLiteral("wiki link: <a href=\"%1\">%2</a>").arg(escaped, escaped);
}

namespace {

QString Escaped(const std::wstring& text) { return QString::fromStdWString(text).toHtmlEscaped(); }

// The fragment must match the id that CommandReferencePage gives the command's heading; both go
// through Escaped, so a name holding a quote still finds its section.
QString CommandLink(const std::wstring& name) {
    return QStringLiteral("<a href=\"#") + Escaped(name) + QStringLiteral("\">") + Escaped(name) + QStringLiteral("</a>");
}

// What every entry takes for granted. Shown before the index.
const char* const kReferenceIntroduction =
    "<p>Every command of the script language, as the engine reads it. New to the language? Start\n"
    "with <a href=\"FirstNovel.md\">Writing your first novel</a>: the kinds of line, text mode and\n"
    "<code>~</code>, style tags and ruby, and a complete novel to copy.</p>\n"
    "<p>How to read an entry: the usage line names each argument; <code>[x]</code> is optional,\n"
    "<code>a|b</code> is one of the words, <code>...</code> repeats. A second form after\n"
    "<code> | </code> (such as <code>cg0</code>) starts the object fully transparent. A leading\n"
    "<code>.</code> before a command makes the script wait until the command has finished.</p>\n"
    "<p>Positions are pixels of the novel's screen counted from its top-left corner, and they place\n"
    "an object's top-left corner; z is the layer, larger in front. Zooms and rotations turn an object\n"
    "about its centre. Durations are milliseconds. Object names must not be an object type word\n"
    "(the <code>Types</code> of <code>Config/Commands.xml</code>, such as <code>cg</code>, <code>bg</code>,\n"
    "<code>text</code> or <code>sky</code>), start with a digit, be <code>true</code> or\n"
    "<code>false</code>, or hold <code>.</code> or <code>/</code>.</p>\n";

} // namespace

// Works in two passes over the rows: the first builds the index of links, the second writes the
// sections those links lead to. Without groups the index is one list under the heading "all".
QString CommandReferencePage(const CommandHelp& help, const std::vector<CommandGroup>& groups) {
    QString page = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                                  "<title>Kesmar command reference</title>\n</head>\n<body>\n"
                                  "<h1>Kesmar command reference</h1>\n");
    page += QString::fromUtf8(kReferenceIntroduction);

    // The index: each group's commands that the file has, in the file's order.
    std::vector<std::wstring> names;
    for (std::size_t row = 0; row < help.Size(); ++row) names.push_back(help.Entry(static_cast<int>(row))->cmd);
    // Marks the rows that a group has already claimed, so a command listed in two groups appears
    // under the first one only, and the unmarked rows are left for the last list.
    std::vector<bool> grouped(names.size(), false);
    page += QStringLiteral("<h2 id=\"-index\">Index</h2>\n");
    for (const CommandGroup& group : groups) {
        QStringList links;
        // The rows form the outer search and the group's names the inner one; this gives the links
        // the file's order, whatever order the group lists its commands in.
        for (std::size_t row = 0; row < names.size(); ++row) {
            if (grouped[row] || std::find(group.commands.begin(), group.commands.end(), names[row]) == group.commands.end()) {
                continue;
            }
            grouped[row] = true;
            links << CommandLink(names[row]);
        }
        // A group none of whose commands are left to list gets no heading.
        if (links.isEmpty()) continue;
        page += QStringLiteral("<h3>") + Escaped(group.name) + QStringLiteral("</h3>\n<p>") +
                links.join(QStringLiteral(" &middot; ")) + QStringLiteral("</p>\n");
    }
    QStringList rest;
    for (std::size_t row = 0; row < names.size(); ++row) {
        // A row without a name has nothing to show as a link, so it is skipped in the index.
        if (!grouped[row] && !names[row].empty()) rest << CommandLink(names[row]);
    }
    if (!rest.isEmpty()) {
        page += QStringLiteral("<h3>") + (groups.empty() ? QStringLiteral("all") : QStringLiteral("other help")) +
                QStringLiteral("</h3>\n<p>") + rest.join(QStringLiteral(" &middot; ")) + QStringLiteral("</p>\n");
    }

    for (std::size_t row = 0; row < help.Size(); ++row) {
        const CommandHelpEntry& entry = *help.Entry(static_cast<int>(row));
        const QString name = Escaped(entry.cmd);
        // HelpText is escaped as a whole after it is put together, so angle brackets in a usage
        // line show as written, and the pre element keeps its line breaks.
        page += QStringLiteral("<h2 id=\"") + name + QStringLiteral("\">") + name + QStringLiteral("</h2>\n<pre>") +
                QString::fromStdWString(HelpText(entry)).toHtmlEscaped() + QStringLiteral("</pre>\n");
    }
    page += QStringLiteral("</body>\n</html>\n");
    return page;
}

std::vector<CommandGroup> CommandGroupsFromRows(const std::string& rows) {
    // The name may hold escaped quotes (the text-line commands are named \" and -\").
    static const std::regex row(R"re(X\(\s*\w+\s*,\s*L"((?:[^"\\]|\\.)*)"[^\n]*/\*\s*\d+\s+([A-Za-z ]*?)\s*\*/)re");
    std::vector<CommandGroup> groups;
    for (std::sregex_iterator it(rows.begin(), rows.end(), row), end; it != end; ++it) {
        std::string written = (*it)[1].str();
        // Drops each escaping backslash and resumes after the character it protected, so -\"
        // becomes -" and a doubled backslash becomes a single one rather than vanishing.
        for (std::size_t at = written.find('\\'); at != std::string::npos; at = written.find('\\', at + 1)) {
            written.erase(at, 1);
        }
        const std::wstring name = NHelper::Utf8ToWString(written);
        const std::wstring group = NHelper::Utf8ToWString((*it)[2].str());
        auto found = std::find_if(groups.begin(), groups.end(), [&](const CommandGroup& g) { return g.name == group; });
        // The iterator is taken from insert because growing the vector can invalidate the old one.
        // New groups go to the end, which keeps the order of first appearance.
        if (found == groups.end()) found = groups.insert(groups.end(), CommandGroup{group, {}});
        found->commands.push_back(name);
    }
    return groups;
}

} // namespace KmrEditor
