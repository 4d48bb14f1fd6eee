#pragma once

#include <QKeySequence>
#include <QList>
#include <QScrollArea>
#include <QStringList>

namespace vorel {

// The "Keyboard Shortcuts" help window: the shortcuts people tend to miss,
// those of sessions and tabs, and two of the terminal, with a drawing of how
// a tab becomes a window of its own. Read-only; the keys come from the
// application's shortcut table.
class ShortcutsView : public QScrollArea {
    Q_OBJECT

public:
    struct Row {
        QString section;
        QStringList keys; // one cap each
        QString title;
        QString note;     // empty: none
    };

    explicit ShortcutsView(QWidget* parent = nullptr);

    // The rows, in their order.
    static QList<Row> rows();
    static QStringList sections();
};

} // namespace vorel
