/*
 * Turns an XML colour scheme into a map from style name to text format and hands out copies of
 * those formats. Loading adds to the map and never clears it, so a later scheme overrides styles
 * of the same name and leaves the others. One process-wide scheme is loaded on first request from
 * the compiled-in resource, and a small built-in table fills the gaps when that load fails.
 */
#include "editor/QSyntaxStyle.h"

#include <QBrush>
#include <QColor>
#include <QDebug>
#include <QFile>
#include <QFont>
#include <QXmlStreamReader>

// The editor's resource bundle is a static library's; registering it again is harmless.
static void RegisterEditorResources() { Q_INIT_RESOURCE(resources); }

namespace KmrEditor {

namespace {

struct UnderlineName {
    const char* name;
    QTextCharFormat::UnderlineStyle style;
};

const UnderlineName kUnderlineNames[] = {
    {"SingleUnderline", QTextCharFormat::SingleUnderline},
    {"DashUnderline", QTextCharFormat::DashUnderline},
    {"DotLine", QTextCharFormat::DotLine},
    {"DashDotLine", QTextCharFormat::DashDotLine},
    {"DashDotDotLine", QTextCharFormat::DashDotDotLine},
    {"WaveUnderline", QTextCharFormat::WaveUnderline},
    {"SpellCheckUnderline", QTextCharFormat::SpellCheckUnderline},
};

// Matches the name exactly, including case. An unknown name is logged and gives no underline, so
// it does not fail the load.
QTextCharFormat::UnderlineStyle UnderlineFromName(const QString& name) {
    for (const auto& entry : kUnderlineNames) {
        if (name == QLatin1String(entry.name)) return entry.style;
    }
    qDebug().noquote().nospace() << "Unknown underline value " << name;
    return QTextCharFormat::NoUnderline;
}

QTextCharFormat FormatFromAttributes(const QXmlStreamAttributes& attributes) {
    QTextCharFormat format;
    // A missing attribute leaves its property unset instead of storing a default, so the format
    // carries only what the scheme states.
    if (attributes.hasAttribute(QStringLiteral("background"))) {
        format.setBackground(QBrush(QColor(attributes.value(QStringLiteral("background")).toString())));
    }
    if (attributes.hasAttribute(QStringLiteral("foreground"))) {
        format.setForeground(QBrush(QColor(attributes.value(QStringLiteral("foreground")).toString())));
    }
    // Only the exact text "true" switches this on; "True" or "1" leaves the weight unset.
    if (attributes.value(QStringLiteral("bold")) == QLatin1String("true")) format.setFontWeight(QFont::Bold);
    if (attributes.value(QStringLiteral("italic")) == QLatin1String("true")) format.setFontItalic(true);
    if (attributes.hasAttribute(QStringLiteral("underlineStyle"))) {
        format.setUnderlineStyle(UnderlineFromName(attributes.value(QStringLiteral("underlineStyle")).toString()));
    }
    return format;
}

// The six styles the editor reads, with the values of the compiled-in scheme.
struct BuiltInStyle {
    const char* name;
    const char* foreground;
    const char* background;
    bool bold;
};

// A null colour stays unset in the resulting format: "CurrentLine" has only a background,
// "LineNumber" only a foreground.
const BuiltInStyle kBuiltInStyles[] = {
    {"Text", "#000000", "#ffffff", false},
    {"Selection", "#000000", "#3daee9", false},
    {"CurrentLine", nullptr, "#cccccc", false},
    {"Parentheses", "#ff0000", "#b4eeb4", false},
    {"LineNumber", "#6272a4", nullptr, false},
    {"CurrentLineNumber", "#808080", nullptr, true},
};

} // namespace

QSyntaxStyle::QSyntaxStyle(QObject* parent) : QObject(parent) {}

bool QSyntaxStyle::loadScheme(const QString& scheme) {
    QXmlStreamReader reader(scheme);
    while (!reader.atEnd() && !reader.hasError()) {
        // Only opening tags carry data here; text, comments and closing tags are passed over.
        // Nesting is not checked, so a "style" element counts at any depth.
        if (reader.readNext() != QXmlStreamReader::StartElement) continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.name() == QLatin1String("style-scheme")) {
            if (attributes.hasAttribute(QStringLiteral("name"))) {
                _schemeName = attributes.value(QStringLiteral("name")).toString();
            }
        } else if (reader.name() == QLatin1String("style")) {
            // A repeated name replaces the earlier format as a whole; the attributes of the two
            // are not merged.
            _formats[attributes.value(QStringLiteral("name")).toString()] = FormatFromAttributes(attributes);
        }
    }
    // Describes the latest call only: a failed load clears the flag even if an earlier one
    // succeeded, while the formats stay.
    _loaded = !reader.hasError();
    return _loaded;
}

QTextCharFormat QSyntaxStyle::formatFor(const QString& name) const { return _formats.value(name); }

void QSyntaxStyle::loadDefaultFrom(const QString& path) {
    QFile file(path);
    // A file that cannot be opened never reaches loadScheme, so the loaded flag keeps its value.
    if (file.open(QIODevice::ReadOnly) && loadScheme(QString::fromUtf8(file.readAll()))) return;
    qDebug().noquote() << "Can't load default style.";
    for (const auto& style : kBuiltInStyles) {
        const QString name = QLatin1String(style.name);
        // Styles read before the XML error win over the built-in ones.
        if (_formats.contains(name)) continue;
        QTextCharFormat format;
        if (style.foreground) format.setForeground(QBrush(QColor(QLatin1String(style.foreground))));
        if (style.background) format.setBackground(QBrush(QColor(QLatin1String(style.background))));
        if (style.bold) format.setFontWeight(QFont::Bold);
        _formats.insert(name, format);
    }
}

QSyntaxStyle* QSyntaxStyle::defaultScheme() {
    static QSyntaxStyle style;
    if (!style._loaded) {
        // Must come before the load, because the ":/" path is found only among registered
        // resources. The helper sits outside the namespace because Q_INIT_RESOURCE cannot be used
        // inside one.
        RegisterEditorResources();
        style.loadDefaultFrom(QStringLiteral(":/default_style.xml"));
    }
    return &style;
}

} // namespace KmrEditor
