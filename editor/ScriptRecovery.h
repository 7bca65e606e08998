#pragma once
// The recovery journal: the unsaved text of modified script tabs, kept in the user's data folder
// so that a crash loses at most the last two seconds of typing. One folder per project (named
// by a hash of the project's canonical read folder), one file per script, each replaced
// atomically. Qt thread only.
//
//   ScriptRecovery journal(readDirectory);
//   journal.Write(L"main.txt", text);     // after an idle pause, at a tab switch, before a question
//   journal.Remove(L"main.txt");          // saved, or the author threw the edits away
//   for (const auto& entry : journal.Entries()) ...   // at the next start

#include <string>
#include <vector>

#include <QString>

namespace KmrEditor {

class ScriptRecovery {
public:
    struct Entry {
        std::wstring name;
        QString text;
    };

    // `projectReadDirectory` is the stream loader's read folder.
    explicit ScriptRecovery(const QString& projectReadDirectory);

    // Where this project's entries live (created on the first write).
    const QString& Folder() const { return _folder; }

    // False (after a log line) when the entry could not be written.
    bool Write(const std::wstring& name, const QString& text);
    void Remove(const std::wstring& name);
    void Clear();
    // Every readable entry, in no particular order.
    std::vector<Entry> Entries() const;

private:
    QString EntryPath(const std::wstring& name) const;

    QString _folder;
};

} // namespace KmrEditor
