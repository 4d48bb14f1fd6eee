#include "App/SingleInstance.h"
#include "App/VorelApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorel"));
    QApplication::setApplicationVersion(QStringLiteral(VOREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vorel"));

    vorel::SingleInstance instance;
    if (!instance.claim()) {
        if (const auto status = instance.handOver()) return *status;
    }

    vorel::VorelApp vorelApp;
    vorelApp.launch();
    QObject::connect(&instance, &vorel::SingleInstance::activationRequested, &vorelApp,
                     &vorel::VorelApp::showMainWindow);
    instance.listen();
    return app.exec();
}
