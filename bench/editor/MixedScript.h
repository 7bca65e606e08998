// A mix of the lines a novel's script holds, shared by the editor's benchmarks.
#pragma once

#include <QString>
#include <QStringList>

namespace KmrEditor::bench {

// Commands, numbers, strings, comments, a dialogue block and a block comment every ten lines;
// the third line of each ten is `plainCommand`, a command without arguments to type into.
inline QString MixedScript(int lineCount, const QString& plainCommand) {
    const QStringList pattern = {
        QStringLiteral("bg back \"images/bg_%1.png\" 1.5 -20 on_camera"),
        QStringLiteral("cg, chara%1 \"images/c.png\" 100 200 // the speaker"),
        plainCommand,
        QStringLiteral("Anna \"A line of dialogue number %1,"),
        QStringLiteral("that runs on over a second line"),
        QStringLiteral("~"),
        QStringLiteral("/* a block comment %1"),
        QStringLiteral("   over lines */"),
        QStringLiteral("if (true) var x = %1"),
        QStringLiteral("move chara%1 100 -50 tweenEnd"),
    };
    QStringList lines;
    lines.reserve(lineCount);
    for (int i = 0; i < lineCount; ++i) {
        const QString& line = pattern[i % pattern.size()];
        lines << (line.contains(QLatin1String("%1")) ? line.arg(i) : line);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace KmrEditor::bench
