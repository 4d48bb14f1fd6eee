#pragma once

#include <QKeySequence>
#include <QString>

namespace vorel {

// The application's keyboard shortcuts in one place. The shell owns the
// Control keys, so application commands use Ctrl+Shift with the key.
namespace AppShortcuts {

inline const QKeySequence newConnection{Qt::CTRL | Qt::SHIFT | Qt::Key_N};
inline const QKeySequence newLocalTerminal{Qt::CTRL | Qt::SHIFT | Qt::Key_T};
inline const QKeySequence broadcastInput{Qt::CTRL | Qt::SHIFT | Qt::Key_B};
inline const QKeySequence historyPanel{Qt::CTRL | Qt::SHIFT | Qt::Key_Y};

// How a shortcut is named in help texts.
inline QString text(const QKeySequence& keys) { return keys.toString(QKeySequence::NativeText); }

} // namespace AppShortcuts
} // namespace vorel
