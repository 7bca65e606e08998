#pragma once
// Records what Qt's debug and warning output received while it lives, one message per line.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace KmrEditor::test {

class QtMessageCapture {
public:
    QtMessageCapture() {
        Messages().clear();
        _previous = qInstallMessageHandler(&Record);
    }
    ~QtMessageCapture() { qInstallMessageHandler(_previous); }
    QtMessageCapture(const QtMessageCapture&) = delete;
    QtMessageCapture& operator=(const QtMessageCapture&) = delete;

    QString Text() const { return Messages().join(QLatin1Char('\n')); }

private:
    static QStringList& Messages() {
        static QStringList messages;
        return messages;
    }
    static void Record(QtMsgType, const QMessageLogContext&, const QString& message) { Messages().append(message); }

    QtMessageHandler _previous = nullptr;
};

} // namespace KmrEditor::test
