/*
 * Registers the user interface's state object for lookup by current() and decides, while it is
 * built, whether a crash report should be offered.
 */
#include "Core/AppState.h"

#include "Core/Log.h"
#include "Services/FeedbackReporter.h"
#include "Settings/AppSettings.h"

#include <QPointer>

namespace vorel {

namespace {
// Built on first use, so it does not depend on the initialization order of other files. The
// QPointer turns null by itself when the state object is destroyed.
QPointer<AppState>& currentState()
{
    static QPointer<AppState> state;
    return state;
}
} // namespace

AppState::AppState(ConnectionStore* connections, HistoryStore* history, ThemeStore* themes, QObject* parent)
    : QObject(parent)
    , m_connections(connections)
    , m_history(history)
    , m_themes(themes)
{
    currentState() = this;

    // The check runs first so the flag is reset even with crash prompts off.
    if (FeedbackReporter::lastRunEndedUncleanly()) {
        m_pendingCrashPrompt = AppSettings::crashPrompt();
        log::write(log::Tag::vorel, m_pendingCrashPrompt
                                        ? QStringLiteral("Önceki çalışma temiz kapanmadı; çökme raporu önerilecek")
                                        : QStringLiteral("Önceki çalışma temiz kapanmadı; çökme istemi kapalı"));
    }
}

AppState* AppState::current()
{
    return currentState().data();
}

void AppState::setShowWhatsNew(bool show)
{
    // An unchanged value emits nothing, so a slot that sets the same value again cannot loop.
    if (m_showWhatsNew == show) return;
    m_showWhatsNew = show;
    Q_EMIT showWhatsNewChanged();
}

} // namespace vorel
