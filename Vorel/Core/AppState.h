#pragma once

#include <QObject>

namespace vorel {

class ConnectionStore;
class HistoryStore;
class ThemeStore;

// The central state of the user interface. One exists per process, built
// when the main window first needs it.
class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showWhatsNew READ showWhatsNew WRITE setShowWhatsNew NOTIFY showWhatsNewChanged)

public:
    // Publishes the new object as current() and performs the clean-exit check.
    AppState(ConnectionStore* connections, HistoryStore* history, ThemeStore* themes, QObject* parent = nullptr);

    // The live state object, or null when there is none.
    static AppState* current();

    ConnectionStore* connections() const { return m_connections; }
    HistoryStore* history() const { return m_history; }
    ThemeStore* themes() const { return m_themes; }

    bool showWhatsNew() const { return m_showWhatsNew; }
    void setShowWhatsNew(bool show);

    // True when the previous run ended uncleanly and crash prompts are on;
    // the main window sets it back to false when it offers the report.
    bool pendingCrashPrompt() const { return m_pendingCrashPrompt; }
    void setPendingCrashPrompt(bool pending) { m_pendingCrashPrompt = pending; }

Q_SIGNALS:
    void showWhatsNewChanged();

private:
    ConnectionStore* m_connections;
    HistoryStore* m_history;
    ThemeStore* m_themes;
    bool m_showWhatsNew = false;
    bool m_pendingCrashPrompt = false;
};

} // namespace vorel
