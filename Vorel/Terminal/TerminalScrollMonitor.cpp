#include "Terminal/TerminalScrollMonitor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace vorel {

namespace {

// Sees every event of the application before its receiver; for now it passes
// each one on unchanged.
class ApplicationEventFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override { return QObject::eventFilter(watched, event); }
};

// Empty until the filter is installed; cleared with the application that owns it.
QPointer<QObject>& filterToken()
{
    static QPointer<QObject> token;
    return token;
}

} // namespace

void TerminalScrollMonitor::installEventMonitors()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || filterToken()) return;
    auto* filter = new ApplicationEventFilter(app); // owned by the application
    filter->setObjectName(QStringLiteral("TerminalScrollMonitor"));
    app->installEventFilter(filter);
    filterToken() = filter;
}

bool TerminalScrollMonitor::monitorsInstalled()
{
    return !filterToken().isNull();
}

} // namespace vorel
