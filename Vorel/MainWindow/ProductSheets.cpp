/*
 * Shows the settings, feedback and what's-new views and the update notice over one window,
 * following the central state. Field changes come in through stateChanged, which opens or closes
 * the matching view; closing a view writes back to the state, so both stay in step. Start-up work
 * only sets state fields and leaves the showing to that same path. It is put off while the window
 * is locked, until releaseLaunchSheets runs it.
 */
#include "MainWindow/ProductSheets.h"

#include "Core/SystemAuthenticator.h"
#include "MainWindow/AppLockOverlay.h"

#include "Core/Log.h"
#include "Services/Views/FeedbackSheet.h"
#include "Services/Views/UpdateNotice.h"
#include "Services/Views/WhatsNewView.h"
#include "Services/VorelUpdater.h"
#include "Services/WhatsNewStore.h"
#include "Settings/Views/SettingsView.h"
#include "State/AppState.h"

#include <QEvent>
#include <QWidget>

namespace vorel {

ProductSheets::ProductSheets(QWidget& window, const AppEnvironment& environment, QWidget* detailArea,
    QWidget* noticeHost)
    : QObject(&window)
    , m_window(window)
    , m_environment(environment)
    , m_detailArea(detailArea)
    , m_noticeHost(noticeHost)
{
    // Starts from the sessions that already exist, so the first notification is not mistaken for a
    // change in their number.
    if (m_environment.appState) m_sessionCount = m_environment.appState->sessions().size();
    if (m_detailArea) m_detailArea->installEventFilter(this);
    if (m_noticeHost) {
        m_noticeHost->installEventFilter(this);
        m_notice = new UpdateNotice(VorelUpdater::shared().controller(), m_noticeHost);
        connect(m_notice, &UpdateNotice::shownOrHidden, this, &ProductSheets::placeOverlays);
    }
}

SettingsView* ProductSheets::settingsSheet() const { return m_settings; }
FeedbackSheet* ProductSheets::feedbackSheet() const { return m_feedback; }
WhatsNewView* ProductSheets::whatsNewOverlay() const { return m_whatsNew; }
UpdateNotice* ProductSheets::updateNotice() const { return m_notice; }

void ProductSheets::runStartTask()
{
    // Nothing is consumed while locked: the crash prompt and the unseen content are still pending
    // when this runs again.
    if (m_locked && m_locked()) {
        m_launchSheetsWaiting = true;
        return;
    }
    AppState* state = m_environment.appState;
    if (state && state->pendingCrashPrompt()) {
        // Cleared before the sheet is asked for, so one pending prompt leads to one feedback
        // sheet.
        state->setPendingCrashPrompt(false);
        state->setFeedbackSheet(FeedbackKind::crash);
    }
    WhatsNewStore* whatsNew = m_environment.whatsNew;
    if (!whatsNew) return;
    whatsNew->load();
    // The decision rests on what was loaded; what the refresh brings is
    // offered at the next start (or shows at once in an open sheet).
    if (whatsNew->hasUnseenContent() && state) state->setShowWhatsNew(true);
    whatsNew->refresh();
}

void ProductSheets::releaseLaunchSheets()
{
    if (!m_launchSheetsWaiting) return;
    m_launchSheetsWaiting = false;
    // Dropping the check keeps runStartTask from putting itself off a second time, whatever the
    // lock would answer now.
    m_locked = nullptr;
    runStartTask();
}

void ProductSheets::stateChanged(int value)
{
    AppState* state = m_environment.appState;
    if (!state) return;
    switch (AppState::Field(value)) {
    case AppState::Field::showSettings: presentSettings(); break;
    case AppState::Field::feedbackSheet: presentFeedback(); break;
    case AppState::Field::showWhatsNew:
    case AppState::Field::sidebarTab: presentWhatsNew(); break;
    case AppState::Field::sessions: {
        const std::size_t count = state->sessions().size();
        const bool changed = count != m_sessionCount;
        // Stored before the state is written below, so a nested notification compares against the
        // new count. Going from 0 to 1 session closes the panel, going from 1 to 0 leaves it open,
        // and a change that keeps the count does nothing.
        m_sessionCount = count;
        if (changed && count > 0 && state->showWhatsNew()) {
            log::write(log::Tag::whatsNew, QStringLiteral("oturum açıldı, panel kapatıldı"));
            state->setShowWhatsNew(false);
        }
        break;
    }
    case AppState::Field::selectedSessionId:
        if (state->selectedSessionId() && state->showWhatsNew()) {
            log::write(log::Tag::whatsNew, QStringLiteral("oturum seçildi, panel kapatıldı"));
            state->setShowWhatsNew(false);
        }
        break;
    default: break;
    }
}

// Needs a non-null appState, which stateChanged has checked before calling.
void ProductSheets::presentSettings()
{
    AppState& state = *m_environment.appState;
    if (!state.showSettings()) {
        // Here the state was cleared first; the finished handler then finds it already false and
        // does not write it again.
        if (m_settings) m_settings->reject();
        return;
    }
    if (m_settings) return;
    SettingsView::Stores stores{m_environment.themes, &state, m_environment.vault, m_environment.connections,
        m_environment.history, m_environment.keyring, [authenticator = m_environment.authenticator]() -> std::optional<QString> {
            // The lock cannot be turned on when nothing could ever unlock it.
            if (authenticator && !authenticator->isSetUp()) return AppLockOverlay::unavailableText();
            return std::nullopt;
        }};
    m_settings = new SettingsView(stores, &m_window);
    m_settings->setAttribute(Qt::WA_DeleteOnClose);
    m_settings->setWindowModality(Qt::WindowModal);
    // When the user closes the dialog, the state still asks for it and has to be cleared here, or
    // it would go on claiming an open sheet.
    connect(m_settings, &QDialog::finished, this, [this] {
        if (m_environment.appState->showSettings()) m_environment.appState->setShowSettings(false);
    });
    m_settings->open();
}

void ProductSheets::presentFeedback()
{
    AppState& state = *m_environment.appState;
    if (!state.feedbackSheet()) {
        if (m_feedback) m_feedback->reject();
        return;
    }
    // Kind and prefill are read only when the sheet is built, so changing them while it is open
    // does not affect it.
    if (m_feedback) return;
    m_feedback = new FeedbackSheet(*state.feedbackSheet(), state.feedbackPrefill().value_or(QString()), &m_window);
    m_feedback->setAttribute(Qt::WA_DeleteOnClose);
    m_feedback->setWindowModality(Qt::WindowModal);
    connect(m_feedback, &QDialog::finished, this, [this] {
        AppState& state = *m_environment.appState;
        // Dropped on every close, so the text does not turn up in the next feedback sheet.
        state.setFeedbackPrefill(std::nullopt);
        if (state.feedbackSheet()) state.setFeedbackSheet(std::nullopt);
    });
    m_feedback->open();
}

void ProductSheets::presentWhatsNew()
{
    AppState& state = *m_environment.appState;
    // Leaving the connections tab removes the view but keeps showWhatsNew set, so coming back to
    // the tab builds it again.
    const bool wanted = state.showWhatsNew() && state.sidebarTab() == AppState::SidebarTab::connections
        && m_environment.whatsNew && m_detailArea;
    if (!wanted) {
        // Later: this may run inside the view's own "Done".
        if (m_whatsNew) {
            // Hidden at once because the deletion waits for the event loop; clearing the pointer
            // lets a new view be made before then.
            m_whatsNew->hide();
            m_whatsNew->deleteLater();
            m_whatsNew = nullptr;
        }
        return;
    }
    if (m_whatsNew) return;
    // New each time it shows, so its box starts unticked.
    m_whatsNew = new WhatsNewView(*m_environment.whatsNew, [this] {
        if (m_environment.appState) m_environment.appState->setShowWhatsNew(false);
    }, m_detailArea);
    placeOverlays();
    m_whatsNew->show();
    m_whatsNew->raise();
    m_whatsNew->setFocus();
}

void ProductSheets::placeOverlays()
{
    // The view is a child of the detail area, so that area's own rect, starting at 0,0, covers it
    // fully.
    if (m_whatsNew && m_detailArea) m_whatsNew->setGeometry(m_detailArea->rect());
    if (m_notice && m_noticeHost) {
        // A host 800 wide gives a notice of 560 at x 120; one of 400 gives 376 with 12 on each
        // side. Below 224 the minimum of 200 takes over.
        const int width = std::min(560, m_noticeHost->width() - 24);
        m_notice->setFixedWidth(std::max(width, 200));
        // The width is fixed beforehand, so this settles the height for that width.
        m_notice->adjustSize();
        m_notice->move((m_noticeHost->width() - m_notice->width()) / 2, 12);
        m_notice->raise();
    }
}

bool ProductSheets::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed: the base class result lets the resized widget handle it as
    // usual.
    if (event->type() == QEvent::Resize && (watched == m_detailArea || watched == m_noticeHost)) placeOverlays();
    return QObject::eventFilter(watched, event);
}

} // namespace vorel
