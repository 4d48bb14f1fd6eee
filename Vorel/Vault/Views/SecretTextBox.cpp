/*
 * Shows a secret read-only and routes copying to the timed clipboard. The copy and cut keys and
 * the menu end in copySecret, while the base class gets an empty object from
 * createMimeDataFromSelection and so has no text to pass on.
 */
#include "Vault/Views/SecretTextBox.h"

#include "Vault/SecretClipboard.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

namespace vorel {

SecretTextBox::SecretTextBox(const QString& secret, SecretClipboard& clipboard, QWidget* parent)
    : QPlainTextEdit(parent)
    , m_clipboard(&clipboard)
{
    setPlainText(secret);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A long secret without spaces still wraps into view, which matters because the horizontal
    // scroll bar is off.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUndoRedoEnabled(false);
}

void SecretTextBox::copySecret()
{
    if (!m_clipboard) return;
    // selectedText marks line breaks with U+2029; without the replacement, a key of several lines
    // would be pasted without its line feeds.
    const QString selected = textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    m_clipboard->copySecretWithTimeout(selected.isEmpty() ? toPlainText() : selected);
}

void SecretTextBox::copyAll()
{
    if (m_clipboard) m_clipboard->copySecretWithTimeout(toPlainText());
}

QMimeData* SecretTextBox::createMimeDataFromSelection() const
{
    // Asked for by the primary selection on every selection and by drags;
    // the secret goes to neither. Copies go through copySecret.
    return new QMimeData;
}

void SecretTextBox::keyPressEvent(QKeyEvent* event)
{
    // Caught before the base class, whose own copy would offer only the empty mime data. Cut
    // removes nothing here.
    if (event == QKeySequence::Copy || event == QKeySequence::Cut) {
        copySecret();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void SecretTextBox::contextMenuEvent(QContextMenuEvent* event)
{
    // Replaces the standard menu, whose Copy would take the base class's path. exec returns once
    // the menu closes, so it can live on the stack.
    QMenu menu(this);
    menu.addAction(tr("Copy"), this, &SecretTextBox::copySecret);
    menu.addAction(tr("Select All"), this, &QPlainTextEdit::selectAll);
    menu.exec(event->globalPos());
}

} // namespace vorel
