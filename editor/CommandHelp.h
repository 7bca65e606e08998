#pragma once
// The help texts of the command file, one entry per command element of "Commands" in file order
// (the rows of the commands tab), read once for a language and a command vocabulary.
//
//   auto help = CommandHelp::Load(L"Commands.xml", L"jap", catalog);   // null: unreadable file
//   if (const CommandHelpEntry* entry = help->Entry(row)) box->setPlainText(HelpText(*entry));
//
// Qt thread (the file is read through the stream loader).

#include <memory>
#include <string>
#include <vector>

#include <QString>

namespace KmrEditor {

struct CommandCatalog;

struct CommandHelpEntry {
    // The command element's English name.
    std::wstring cmd;
    // Of the language element chosen for the editor language (English when it has none).
    std::wstring syntax;
    std::wstring details;
    std::wstring reference;
};

class CommandHelp {
public:
    // `commandFile` is the "CommandFile" setting, below "Config/". Null when the file cannot be
    // read or parsed.
    static std::shared_ptr<const CommandHelp> Load(const std::wstring& commandFile, const std::wstring& language,
                                                   std::shared_ptr<const CommandCatalog> catalog);

    // True when this was read from that file in that language for that vocabulary.
    bool IsFor(const std::wstring& commandFile, const std::wstring& language,
               const std::shared_ptr<const CommandCatalog>& catalog) const;
    // Null for a row the file does not have (a negative one included).
    const CommandHelpEntry* Entry(int row) const;
    std::size_t Size() const { return _entries.size(); }

private:
    std::wstring _commandFile;
    std::wstring _language;
    // Held so that the identity stays unique while this help lives.
    std::shared_ptr<const CommandCatalog> _catalog;
    std::vector<CommandHelpEntry> _entries;
};

// The command file the editor reads, below "Config/": the "CommandFile" setting, or the shipped
// "Commands.xml" when the setting is empty or names a file the project does not have. A fallback
// is logged as one warning per setting value, so a fresh project starts without an error box.
std::wstring ProjectCommandFile();

// "usage", "details" and the English name, each when present; plain text.
std::wstring HelpText(const CommandHelpEntry& entry);
// True for an absolute http or https address with a host.
bool IsWebAddress(const QString& address);
// The link line for a web address (the address escaped); empty for any other reference.
QString ReferenceLinkText(const std::wstring& reference);
// A group of the command reference's index: its name and the English names of its commands.
struct CommandGroup {
    std::wstring name;
    std::vector<std::wstring> commands;
};

// The whole help as one HTML page (the help menu's command reference): an introduction, an index
// of the commands by group (entries of no group last), then one section per command, its help
// text shown as written.
QString CommandReferencePage(const CommandHelp& help, const std::vector<CommandGroup>& groups = {});

// The groups of the engine's command table, from the text of its rows ("X(id, L"name", ...)
// /* number group */", one row a line), in the order each group first appears.
std::vector<CommandGroup> CommandGroupsFromRows(const std::string& rows);

} // namespace KmrEditor
