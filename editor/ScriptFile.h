#pragma once
// Script files on disk: read strictly as UTF-8, written back in the form they were found (a
// byte-order mark and CRLF line ends are kept), and the state of a file (size, modification
// time, a hash of its bytes) by which the tabs tell another program's change from their own.
// Qt thread only.

#include <QByteArray>
#include <QString>

namespace KmrEditor {

// How the file's bytes differ from the editor's text.
struct ScriptFileFormat {
    bool bom = false;
    // Every line break was CRLF; the editor holds line feeds only.
    bool crlf = false;
};

// A file as it was when read or written. Two states name the same content when both files
// exist with equal size and hash; the time is only kept for the log.
struct ScriptFileState {
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedMs = 0;
    QByteArray hash;

    bool SameContent(const ScriptFileState& other) const {
        return exists && other.exists && size == other.size && hash == other.hash;
    }
};

struct ScriptFileRead {
    // The file exists and could be read.
    bool found = false;
    // The bytes were valid UTF-8. When not, `text` shows them with replacement characters and
    // must never be written back.
    bool validUtf8 = true;
    QString text;
    ScriptFileFormat format;
    ScriptFileState state;
};

// True when every byte sequence is well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool IsStrictUtf8(const QByteArray& bytes);

ScriptFileRead ReadScriptFile(const QString& path);
// The state of the file now (exists false when it is missing or unreadable).
ScriptFileState ScriptFileStateOf(const QString& path);
// The bytes a text is stored as in that format.
QByteArray EncodeScriptText(const QString& text, const ScriptFileFormat& format);
// Replaces the file atomically; on success `written` holds the new state. The folder must exist.
bool WriteScriptFile(const QString& path, const QString& text, const ScriptFileFormat& format,
                     ScriptFileState* written);

} // namespace KmrEditor
