#include "App/SingleInstance.h"
#include "App/VorelApp.h"

#include "Core/HeapTuning.h"
#include "Core/PooledWork.h"
#include "Core/UserDefaults.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char** argv)
{
    vorel::tuneHeapForBulkTransfers();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorel"));
    QApplication::setApplicationVersion(QStringLiteral(VOREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vorel"));

    // The interface language chosen in the settings takes effect at start.
    const QString language = vorel::UserDefaults::storedString(QStringLiteral("vorel.language")).value_or(QString());
    if (!language.isEmpty()) QLocale::setDefault(QLocale(language));

    int status = 0;
    {
        vorel::SingleInstance instance;
        if (!instance.claim()) {
            if (const auto handedOver = instance.handOver()) return *handedOver;
        }

        vorel::VorelApp vorelApp;
        vorelApp.launch();
        QObject::connect(&instance, &vorel::SingleInstance::activationRequested, &vorelApp,
                         &vorel::VorelApp::showMainWindow);
        instance.listen();
        status = app.exec();
    }
    // The sessions are gone and have closed their connections; the jobs they
    // started end before the program does, never under its static destructors.
    vorel::waitForPooledWork();
    return status;
}
