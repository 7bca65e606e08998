/*
 * Turns script files into editor text and back. Reading takes the bytes once, derives the file's
 * state from them, then strips the byte-order mark, checks the UTF-8 and folds line ends, noting
 * in the format what it removed. Writing puts those parts back and replaces the file through
 * QSaveFile. States from reading and writing both hash the full stored bytes, so they can be
 * compared with a later ScriptFileStateOf.
 */
#include "editor/ScriptFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace KmrEditor {

namespace {

const QByteArray kBom("\xEF\xBB\xBF", 3);

ScriptFileState StateOfBytes(const QString& path, const QByteArray& bytes) {
    ScriptFileState state;
    state.exists = true;
    state.size = bytes.size();
    state.modifiedMs = QFileInfo(path).lastModified().toMSecsSinceEpoch();
    state.hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    return state;
}

bool ReadAll(const QString& path, QByteArray* bytes) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return false;
    *bytes = file.readAll();
    // readAll returns whatever it got before an error, so only the error state tells a short read
    // from a complete one.
    return file.error() == QFileDevice::NoError;
}

} // namespace

bool IsStrictUtf8(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80;
        // low and high bound the second byte only; later bytes always range over 80 to BF. E0 80
        // 80 fails because 80 is below A0.
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        // A sequence cut off by the end of the data is refused here, before p[1] and the later
        // bytes are read.
        if (end - p < length) return false;
        if (p[1] < low || p[1] > high) return false;
        for (int i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        }
        p += length;
    }
    return true;
}

ScriptFileRead ReadScriptFile(const QString& path) {
    ScriptFileRead read;
    QByteArray bytes;
    if (!ReadAll(path, &bytes)) return read;
    read.found = true;
    read.state = StateOfBytes(path, bytes);

    QByteArray body = bytes;
    if (body.startsWith(kBom)) {
        read.format.bom = true;
        body.remove(0, kBom.size());
    }
    read.validUtf8 = IsStrictUtf8(body);
    read.text = QString::fromUtf8(body);
    // Only a file whose every break is CRLF is turned into line feeds; a mixed one keeps its
    // carriage returns in the text, so a save gives back the same bytes.
    const int breaks = read.text.count(QLatin1Char('\n'));
    // With "a\r\nb\n" there are two breaks but one CRLF, so the text stays as it is. A file
    // without breaks counts as line-feed text.
    if (breaks > 0 && read.text.count(QStringLiteral("\r\n")) == breaks) {
        read.format.crlf = true;
        read.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    return read;
}

ScriptFileState ScriptFileStateOf(const QString& path) {
    QByteArray bytes;
    if (!ReadAll(path, &bytes)) return {};
    return StateOfBytes(path, bytes);
}

QByteArray EncodeScriptText(const QString& text, const ScriptFileFormat& format) {
    QString body = text;
    // Expects text without carriage returns when crlf is set: an existing "\r\n" would become
    // "\r\r\n".
    if (format.crlf) body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QByteArray bytes = format.bom ? kBom : QByteArray();
    bytes += body.toUtf8();
    return bytes;
}

bool WriteScriptFile(const QString& path, const QString& text, const ScriptFileFormat& format,
                     ScriptFileState* written) {
    const QByteArray bytes = EncodeScriptText(text, format);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    if (file.write(bytes) != bytes.size()) {
        // After cancelWriting, commit discards the temporary file and leaves the old script in
        // place.
        file.cancelWriting();
        file.commit();
        return false;
    }
    if (!file.commit()) return false;
    // The state comes from the bytes just written, not from a second read, so another program's
    // later change still shows as a difference.
    if (written) *written = StateOfBytes(path, bytes);
    return true;
}

} // namespace KmrEditor
