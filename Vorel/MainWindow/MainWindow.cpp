#include "MainWindow/MainWindow.h"

#include "Core/AppState.h"
#include "Core/UserDefaults.h"
#include "Services/WhatsNewStore.h"

#include <QTimer>

namespace vorel {

MainWindow::MainWindow(const AppEnvironment& environment, QWidget* parent)
    : QMainWindow(parent)
    , m_environment(environment)
{
    setWindowTitle(QStringLiteral("Vorel"));
    setMinimumSize(900, 560);
    setCentralWidget(new QWidget(this));
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_startTaskQueued) return;
    m_startTaskQueued = true;
    QTimer::singleShot(0, this, &MainWindow::runStartTask);
}

void MainWindow::runStartTask()
{
    WhatsNewStore* whatsNew = m_environment.whatsNew;
    if (!whatsNew) return;
    whatsNew->load();
    if (const auto& content = whatsNew->content()) {
        const qint64 seen = UserDefaults::storedInteger(QStringLiteral("vorel.whatsnew.seenVersion")).value_or(0);
        if (seen < content->version && m_environment.appState) m_environment.appState->setShowWhatsNew(true);
    }
    whatsNew->refresh();
}

} // namespace vorel
