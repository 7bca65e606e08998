#include "editor/CommandHelp.h"

#include <QUrl>
#include <pugixml.hpp>

#include "editor/CommandCatalog.h"
#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/SharedConstants.h"

namespace KmrEditor {

namespace {

std::wstring Attribute(const pugi::xml_node& node, const char* name) {
    return NHelper::Utf8ToWString(node.attribute(name).value());
}

// The last element of the language, else the last English one, else none (every text empty).
pugi::xml_node ChooseLanguage(const pugi::xml_node& command, const std::string& language) {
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

} // namespace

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
    return _commandFile == commandFile && _language == language && _catalog == catalog;
}

const CommandHelpEntry* CommandHelp::Entry(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= _entries.size()) return nullptr;
    return &_entries[static_cast<std::size_t>(row)];
}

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
    if (!IsWebAddress(address)) return QStringLiteral("wiki link: ") + address;
    const QString escaped = address.toHtmlEscaped();
    return QStringLiteral("wiki link: <a href=\"%1\">%2</a>").arg(escaped, escaped);
}

QString CommandReferencePage(const CommandHelp& help) {
    QString page = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                                  "<title>Kesmar command reference</title>\n</head>\n<body>\n"
                                  "<h1>Kesmar command reference</h1>\n");
    for (std::size_t row = 0; row < help.Size(); ++row) {
        const CommandHelpEntry& entry = *help.Entry(static_cast<int>(row));
        const QString name = QString::fromStdWString(entry.cmd).toHtmlEscaped();
        page += QStringLiteral("<h2 id=\"") + name + QStringLiteral("\">") + name + QStringLiteral("</h2>\n<pre>") +
                QString::fromStdWString(HelpText(entry)).toHtmlEscaped() + QStringLiteral("</pre>\n");
    }
    page += QStringLiteral("</body>\n</html>\n");
    return page;
}

} // namespace KmrEditor
