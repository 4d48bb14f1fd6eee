#pragma once

// What other programs see of our selections on the test's X server: xclip
// reads them as any program would, without asking us first.
#include "support/SpinUntil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QProcess>
#include <QString>
#include <QWidget>

namespace vorel::test {

inline QString pasted(const QString& selection)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), selection});
    spinUntil([&] { return xclip.state() == QProcess::NotRunning; }, 20000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// A mouse drag across `surface` at height `y`, as a user selects text.
inline void dragAcross(QWidget* surface, int y)
{
    const QPoint from(4, y);
    const QPoint to(surface->width() - 4, y);
    QMouseEvent press(QEvent::MouseButtonPress, from, surface->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent move(QEvent::MouseMove, to, surface->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, to, surface->mapToGlobal(to), Qt::LeftButton, {}, {});
    QApplication::sendEvent(surface, &press);
    QApplication::sendEvent(surface, &move);
    QApplication::sendEvent(surface, &release);
    QApplication::processEvents();
}

// Lets the X server and xclip's requests run for a moment.
inline void settle()
{
    QElapsedTimer elapsed;
    elapsed.start();
    spinUntil([&] { return elapsed.elapsed() > 200; });
}

} // namespace vorel::test
