#pragma once

#include "support/XvfbDisplay.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace vorel::bench {

// What a benchmark with real windows and local shells runs in: a home of its
// own (Vorel's data and any SSH client key go there, never into the real
// home), /bin/sh with the plain prompt "$ ", and an Xvfb display of the
// given size for Qt to draw on. Made before the QApplication.
class PrivateDesktop {
public:
    PrivateDesktop(int width, int height) : display_(width, height)
    {
        qputenv("HOME", directory_.path().toLocal8Bit());
        qputenv("SHELL", "/bin/sh");
        qputenv("VOREL_DATA_DIR", directory_.filePath(QStringLiteral("vorel")).toLocal8Bit());
        QFile profile(directory_.filePath(QStringLiteral(".profile")));
        ready_ = profile.open(QIODevice::WriteOnly) && profile.write("PS1='$ '\n") >= 0;
        qputenv("DISPLAY", QByteArray::fromStdString(display_.name()));
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

    // The home and its profile were made.
    bool ready() const { return ready_ && directory_.isValid(); }
    QString filePath(const QString& name) const { return directory_.filePath(name); }

private:
    QTemporaryDir directory_;
    test::XvfbDisplay display_;
    bool ready_ = false;
};

} // namespace vorel::bench
