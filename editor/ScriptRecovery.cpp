/*
 * Keeps one small file per script with its unsaved text, in a folder chosen by a hash of the
 * project's path. Write, Remove and Entries share only that folder and the header format: file
 * names are hashes and cannot be turned back into script names, so Entries takes each name from
 * the entry's second line.
 */
#include "editor/ScriptRecovery.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "foundation/Log.h"

namespace KmrEditor {

namespace {

// First line: this marker; second: the script name, percent-encoded (a name may hold a line
// feed); then the text as UTF-8.
const QByteArray kMarker("kesmar-recovery 1");
const QString kSuffix = QStringLiteral(".recovery");

QString HexHash(const QByteArray& bytes) {
    // The first 32 of the 64 hex digits, which keeps paths short. Changing this or the hash would
    // orphan the entries already stored.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(32));
}

} // namespace

ScriptRecovery::ScriptRecovery(const QString& projectReadDirectory) {
    const QFileInfo project(projectReadDirectory);
    // canonicalFilePath is empty for a path that does not exist; the absolute path then stands in.
    // Otherwise a project reached through a link shares the folder of its real path.
    const QString canonical = project.canonicalFilePath().isEmpty() ? project.absoluteFilePath()
                                                                     : project.canonicalFilePath();
    _folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/recovery/") +
              HexHash(canonical.toUtf8());
}

QString ScriptRecovery::EntryPath(const std::wstring& name) const {
    return _folder + QLatin1Char('/') + HexHash(QString::fromStdWString(name).toUtf8()) + kSuffix;
}

bool ScriptRecovery::Write(const std::wstring& name, const QString& text) {
    if (!QDir().mkpath(_folder)) {
        KMR_LOG_WARNING(L"[ScriptRecovery] cannot create the recovery folder '{}'", _folder.toStdWString());
        return false;
    }
    QByteArray bytes = kMarker + '\n' + QString::fromStdWString(name).toUtf8().toPercentEncoding() + '\n';
    bytes += text.toUtf8();
    QSaveFile file(EntryPath(name));
    // If the open, write or commit fails, the previous entry stays, because QSaveFile replaces it
    // only on commit.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        KMR_LOG_WARNING(L"[ScriptRecovery] cannot write the recovery entry of '{}' to '{}'", name,
                        file.fileName().toStdWString());
        return false;
    }
    return true;
}

void ScriptRecovery::Remove(const std::wstring& name) { QFile::remove(EntryPath(name)); }

void ScriptRecovery::Clear() {
    QDir folder(_folder);
    // Only files with the suffix go; the folder itself stays.
    for (const QString& file : folder.entryList({QStringLiteral("*") + kSuffix}, QDir::Files)) folder.remove(file);
}

std::vector<ScriptRecovery::Entry> ScriptRecovery::Entries() const {
    std::vector<Entry> entries;
    const QDir folder(_folder);
    for (const QString& fileName : folder.entryList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(fileName));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        const int first = bytes.indexOf('\n');
        // For "main.txt" the marker's 17 characters put the first line feed at 17 and the second
        // at 26, so the name is bytes 18 to 25 and the text starts at 27. Later line feeds belong
        // to the text.
        const int second = first < 0 ? -1 : bytes.indexOf('\n', first + 1);
        if (second < 0 || bytes.left(first) != kMarker) {
            KMR_LOG_WARNING(L"[ScriptRecovery] unreadable recovery entry '{}' ignored", file.fileName().toStdWString());
            continue;
        }
        const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(bytes.mid(first + 1, second - first - 1)));
        entries.push_back({name.toStdWString(), QString::fromUtf8(bytes.mid(second + 1))});
    }
    return entries;
}

} // namespace KmrEditor
