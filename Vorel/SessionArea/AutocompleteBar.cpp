/*
 * Shows a row of buttons with suggestions from the history for the line being typed in the current
 * session. Changes of the session's current line, of the history and of the session itself all
 * lead to refresh(), which computes the list, rebuilds the row if needed and hides the bar when
 * there is nothing to offer. A click hands the suggestion back to the session. The session is held
 * weakly, so the bar does not keep it alive.
 */
#include "SessionArea/AutocompleteBar.h"

#include "Assistant/AutocompleteSuggestions.h"
#include "Assistant/HistoryStore.h"
#include "Core/MenuText.h"
#include "SessionArea/SymbolImages.h"
#include "Sessions/TerminalSession.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vorel {

AutocompleteBar::AutocompleteBar(HistoryStore* history, QWidget* parent)
    : QFrame(parent)
    , m_history(history)
{
    setObjectName(QStringLiteral("AutocompleteBar"));
    setFrameShape(QFrame::NoFrame);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    m_row = new QWidget;
    // The layout is in place before setWidget(), as QScrollArea requires; that call also makes the
    // scroll area the owner of m_row.
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(10, 5, 10, 5);
    m_rowLayout->setSpacing(6);
    scroll->setWidget(m_row);
    scroll->setFixedHeight(34);
    column->addWidget(scroll);
    // Without a history the bar still works but stays empty, as refresh() tests for it too.
    if (m_history) connect(m_history, &HistoryStore::entriesChanged, this, &AutocompleteBar::refresh);
    hide();
}

QList<QPushButton*> AutocompleteBar::buttons() const
{
    // Buttons replaced by refresh() have left m_row, so those still awaiting deletion are not
    // listed.
    return m_row->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
}

void AutocompleteBar::setSession(const std::shared_ptr<TerminalSession>& given)
{
    // An RDP session is treated as no session, which empties and hides the bar.
    const auto session = given && given->kind() != TerminalSession::Kind::rdp ? given : nullptr;
    // Avoids a second connection to the same session. An expired session locks to null and so
    // equals "none".
    if (m_session.lock() == session) {
        refresh();
        return;
    }
    // Without this, typing in the previous session would go on refreshing the bar.
    disconnect(m_sessionConnection);
    m_session = session;
    if (session) {
        m_sessionConnection = connect(session.get(), &TerminalSession::changed, this, [this](TerminalSession::Field f) {
            if (f == TerminalSession::Field::currentLine) refresh();
        });
    }
    refresh();
}

void AutocompleteBar::refresh()
{
    const auto session = m_session.lock();
    const QStringList suggestions = session && m_history
        ? AutocompleteSuggestions::suggestions(session->currentLine(), session->connection().id, m_history->entries())
        : QStringList();
    // Leaves the buttons alone when nothing differs. Visibility is compared too, so an unchanged
    // list still brings back a bar that is not visible.
    if (suggestions == m_shown && isVisible() == !suggestions.isEmpty()) return;
    m_shown = suggestions;
    // A button may be the one being clicked: it goes once its click is over.
    while (QLayoutItem* item = m_rowLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt() passes ownership of the item to the caller. Deleting it does not delete its
        // widget, and the final stretch is an item without one.
        delete item;
    }
    if (suggestions.isEmpty()) {
        hide();
        return;
    }
    auto* sparkle = new QLabel(m_row);
    sparkle->setObjectName(QStringLiteral("AutocompleteSparkles"));
    sparkle->setForegroundRole(QPalette::PlaceholderText);
    SymbolImages::show(*sparkle, SymbolImages::sparkles(), QStringLiteral("sparkles"));
    m_rowLayout->addWidget(sparkle);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(mono.pointSizeF() * 0.9);
    // A strong pointer captured by the buttons would keep a closed session alive; with this one, a
    // late click does nothing.
    std::weak_ptr<TerminalSession> weak = session;
    for (const QString& text : suggestions) {
        // plainMenuText() affects only the label; the click passes on the original text.
        auto* button = new QPushButton(plainMenuText(text), m_row);
        button->setFont(mono);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(tr("Insert from history"));
        // Keeps a click from taking the keyboard focus away from where the user is typing.
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(QStringLiteral("QPushButton { background: rgba(0,122,255,38); border-radius: 10px; "
                                             "padding: 3px 8px; }"));
        connect(button, &QPushButton::clicked, this, [weak, text] {
            if (auto s = weak.lock()) s->acceptSuggestion(text);
        });
        m_rowLayout->addWidget(button);
    }
    // Takes up the spare width, so a few buttons stay together at the start of the row.
    m_rowLayout->addStretch(1);
    show();
}

} // namespace vorel
