#pragma once
// A style scheme: named text formats (colours, weight, italics, underline) read from a small XML
// document. The code editor takes its text, selection, current-line, bracket and line-number
// colours from one. Qt thread only.

#include <QMap>
#include <QObject>
#include <QString>
#include <QTextCharFormat>

namespace KmrEditor {

class QSyntaxStyle : public QObject {
    Q_OBJECT
public:
    explicit QSyntaxStyle(QObject* parent = nullptr);

    // Reads a "style-scheme" document. Styles read before an XML error stay stored; the result is
    // whether the whole document was read without an error.
    bool loadScheme(const QString& scheme);

    QString schemeName() const { return _schemeName; }
    // A copy of the stored format, or an empty format for a name that is not stored.
    QTextCharFormat formatFor(const QString& name) const;
    bool isLoaded() const { return _loaded; }

    // Loads the scheme file at `path`. When the file cannot be read or is malformed, writes
    // "Can't load default style." to the debug output and fills in whichever of the six styles
    // the editor reads are still missing, so the editor never ends up black on black.
    void loadDefaultFrom(const QString& path);

    // The compiled-in scheme ":/default_style.xml", shared by the whole process. A failed load is
    // tried again on the next call.
    static QSyntaxStyle* defaultScheme();

private:
    QString _schemeName;
    QMap<QString, QTextCharFormat> _formats;
    bool _loaded = false;
};

} // namespace KmrEditor
