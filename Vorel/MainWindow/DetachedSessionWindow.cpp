/*
 * Shows one session in a top-level window of its own and looks that session up by id whenever it
 * is needed. The constructor builds the header and body, then the side panels, and last puts the
 * session's view into the body. After that, signals drive the window: the session's changes update
 * the title, the dot and the buttons, and the central state's changes decide whether the window
 * may stay. Docking, closing and destruction all pass through giveViewBack(), because a terminal
 * still parented here would be deleted with the window.
 */
#include "MainWindow/DetachedSessionWindow.h"

#include "MainWindow/DetachedPanels.h"
#include "MainWindow/SessionDragChip.h"
#include "RemoteDesktop/Views/RDPSessionView.h"
#include "SessionArea/SessionLook.h"
#include "SessionArea/TerminalContextMenu.h"
#include "Sessions/TerminalSession.h"
#include "State/AppState.h"
#include "Terminal/TerminalTheme.h"
#include "Terminal/ThemeStore.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/Views/TerminalViewRegistry.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorel {

DetachedSessionWindow::DetachedSessionWindow(AppState& state, ThemeStore* themes, const QUuid& sessionId,
    HistoryStore* history, AssistantConversations* conversations)
    : QWidget(nullptr, Qt::Window)
    , m_state(state)
    , m_themes(themes)
    , m_sessionId(sessionId)
{
    setObjectName(QStringLiteral("DetachedSessionWindow"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(900, 600);
    // The main column (header, divider, session) takes the width the side
    // panels leave.
    auto* content = new QHBoxLayout(this);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    auto* mainColumn = new QWidget(this);
    content->addWidget(mainColumn, 1);
    auto* column = new QVBoxLayout(mainColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(mainColumn);
    header->setObjectName(QStringLiteral("DetachedHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);
    m_chip = new SessionDragChip(sessionId, header);
    row->addWidget(m_chip);
    row->addStretch(1);
    // Checked (drawn in the accent colour) while the session's panel shows.
    m_assistant = new QToolButton(header);
    m_assistant->setObjectName(QStringLiteral("DetachedAssistantButton"));
    m_assistant->setText(QStringLiteral("✦"));
    m_assistant->setAutoRaise(true);
    m_assistant->setCheckable(true);
    m_assistant->setToolTip(tr("AI assistant"));
    m_assistant->setEnabled(false);
    row->addWidget(m_assistant);
    m_history = new QToolButton(header);
    m_history->setObjectName(QStringLiteral("DetachedHistoryButton"));
    m_history->setText(QStringLiteral("⟲"));
    m_history->setAutoRaise(true);
    m_history->setCheckable(true);
    m_history->setToolTip(tr("History panel"));
    m_history->setEnabled(false);
    row->addWidget(m_history);
    auto* divider = new QFrame(header);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(14);
    row->addWidget(divider);
    m_dock = new QPushButton(QStringLiteral("↩ ") + tr("Back to Tabs"), header);
    m_dock->setToolTip(tr("Return this session to the main window — the connection stays open"));
    row->addWidget(m_dock);
    column->addWidget(header);
    auto* line = new QFrame(mainColumn);
    line->setFrameShape(QFrame::HLine);
    line->setForegroundRole(QPalette::Mid);
    column->addWidget(line);

    m_body = new QWidget(mainColumn);
    m_body->setAutoFillBackground(true);
    m_bodyLayout = new QVBoxLayout(m_body);
    // The left and top margins show the body's own background, which paintBackground() sets to the
    // terminal's colour.
    m_bodyLayout->setContentsMargins(12, 8, 0, 0);
    column->addWidget(m_body, 1);

    connect(m_dock, &QPushButton::clicked, this, &DetachedSessionWindow::dock);
    // Two fields matter: docking takes the id out of the torn-off set, and closing the session
    // takes it out of the session list. Either one ends this window.
    connect(&m_state, &AppState::changed, this, [this](AppState::Field field) {
        if (field == AppState::Field::detachedSessionIds || field == AppState::Field::sessions) follow();
    });
    if (m_themes) connect(m_themes, &ThemeStore::selectedThemeIdChanged, this, &DetachedSessionWindow::paintBackground);
    paintBackground();

    // The session can be gone before the window is built. The close is then put off to the event
    // loop, so the caller can first finish its setup, such as the delete-on-close attribute. Until
    // then the panels and the view are null and both panel buttons are disabled.
    const auto shown = session();
    if (!shown) {
        // Nothing to show: the window goes at once and changes nothing.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    connect(shown.get(), &TerminalSession::changed, this, [this](TerminalSession::Field field) {
        if (field == TerminalSession::Field::state || field == TerminalSession::Field::title
            || field == TerminalSession::Field::customTitle)
            refresh();
        if (field == TerminalSession::Field::showAIPanel || field == TerminalSession::Field::showHistoryPanel)
            showPanelFlags();
    });
    m_panels = new DetachedPanels(shown, history, conversations, this);
    content->addWidget(m_panels);
    m_assistant->setEnabled(m_panels->hasAssistant());
    m_history->setEnabled(m_panels->hasHistory());
    // A remote desktop keeps no command history: no button for it.
    m_history->setVisible(shown->kind() != TerminalSession::Kind::rdp);
    // The buttons toggle the session's flags; the check mark follows them.
    connect(m_assistant, &QToolButton::clicked, this, [this] {
        // A checkable button flips its own check mark before it reports the click.
        // showPanelFlags() then sets both marks from the session, so switching the assistant on
        // also clears the history button, and a toggle that did nothing leaves no wrong mark.
        m_panels->toggleAssistant();
        showPanelFlags();
    });
    connect(m_history, &QToolButton::clicked, this, [this] {
        m_panels->toggleHistory();
        showPanelFlags();
    });
    showPanelFlags();
    if (shown->kind() == TerminalSession::Kind::rdp) {
        // The desktop's view is the window's own; the frames stay with the session.
        m_view = new RDPSessionView(m_state, shown, {}, m_body);
    } else {
        // Every other session is made with its terminal view.
        m_view = TerminalViewRegistry::view(sessionId);
        Q_ASSERT_X(m_view, "DetachedSessionWindow", "a terminal session without its view");
    }
    // The assertion above exists only in debug builds. Elsewhere a missing view leaves an empty
    // body, and the checks on m_view keep the rest working.
    if (m_view) {
        // Adding the view to the layout makes it a child of the body, which is what borrowedView()
        // later tests.
        m_bodyLayout->addWidget(m_view);
        m_view->installEventFilter(this);
        // A widget that was hidden or given a new parent stays hidden until it is shown
        // explicitly.
        m_view->show();
    }
    refresh();
}

DetachedSessionWindow::~DetachedSessionWindow()
{
    // The window can be deleted without a close event, as its owner does on shutdown. The terminal
    // has to leave here, before the base class deletes the child widgets.
    giveViewBack();
}

std::shared_ptr<TerminalSession> DetachedSessionWindow::session() const
{
    // Null once the state no longer knows the id, so callers check the result each time.
    return m_state.sessionWithId(m_sessionId);
}

QWidget* DetachedSessionWindow::borrowedView() const
{
    // The pointer alone is not enough: another widget may have taken the view as its own child in
    // the meantime, and then this window must not touch it.
    return m_view && isAncestorOf(m_view) ? m_view.data() : nullptr;
}

void DetachedSessionWindow::giveViewBack()
{
    QWidget* view = borrowedView();
    if (!view) return;
    view->removeEventFilter(this);
    // A desktop view is ours; the terminal belongs to its session.
    if (qobject_cast<TerminalView*>(view)) {
        // A widget without a parent is a top-level window in Qt, so the terminal is hidden before
        // it is detached; otherwise it could appear as a loose window.
        m_bodyLayout->removeWidget(view);
        view->hide();
        view->setParent(nullptr);
    }
    // Clearing the pointer makes further calls harmless, and several may run during one closing. A
    // desktop view stays a child of the body and is deleted with it.
    m_view = nullptr;
}

void DetachedSessionWindow::paintBackground()
{
    // Without a theme store the body keeps its default palette.
    if (!m_themes) return;
    QPalette palette = m_body->palette();
    palette.setColor(QPalette::Window, TerminalTheme::lookup(m_themes->selectedThemeId()).background.toQColor());
    m_body->setPalette(palette);
}

void DetachedSessionWindow::refresh()
{
    const auto shown = session();
    if (!shown) return;
    setWindowTitle(shown->displayTitle());
    m_chip->setTitle(shown->displayTitle());
    m_chip->setDotColor(SessionLook::stateColor(shown->state()));
}

void DetachedSessionWindow::showPanelFlags()
{
    const auto shown = session();
    // Setting the check mark does not emit clicked(), so updating the buttons here cannot toggle
    // the flags again.
    m_assistant->setChecked(shown && m_panels && m_panels->hasAssistant() && shown->showAIPanel());
    m_history->setChecked(shown && m_panels && m_panels->hasHistory() && shown->showHistoryPanel());
}

void DetachedSessionWindow::follow()
{
    // This can also run in the middle of dock() or closeEvent(), since both change the set it
    // reads.
    if (!m_state.detachedSessionIds().contains(m_sessionId) || !session()) {
        giveViewBack();
        close();
    }
}

void DetachedSessionWindow::setMenuBar(QMenuBar* menuBar)
{
    m_menuBar = menuBar;
    // The outer layout holds the bar, so it spans the main column and the side panels alike.
    layout()->setMenuBar(menuBar);
}

void DetachedSessionWindow::dock()
{
    // The terminal is freed before the state changes, so whoever reacts to the docking finds it
    // without a parent and can take it.
    giveViewBack();
    m_state.dockSession(m_sessionId);
    close();
}

void DetachedSessionWindow::closeEvent(QCloseEvent* event)
{
    // Closing the window brings the session back as a tab; the session stays
    // open. After a dock this finds nothing left to do.
    giveViewBack();
    m_state.dockSession(m_sessionId);
    QWidget::closeEvent(event);
}

void DetachedSessionWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The focus moves only while the view is in this window; after giveViewBack() m_view is null
    // and must not be used.
    if (auto shown = session(); shown && borrowedView()) {
        shown->focusTerminal();
        m_view->setFocus(Qt::OtherFocusReason);
    }
}

bool DetachedSessionWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::ContextMenu) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        if (auto shown = session(); shown && TerminalContextMenu::opensFor(*shown, menuEvent->modifiers()))
            TerminalContextMenu::popup(m_state, shown, menuEvent->globalPos(), this);
        // The event is consumed even when opensFor() refuses the menu, so the view itself never
        // handles it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vorel
