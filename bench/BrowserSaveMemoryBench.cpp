// What a browser that offers logins and never decides costs the application:
// the bridge's own dispatcher over the real vault store (gnome-keyring on a
// private bus) is sent `save` requests of about 1 MiB each for as many
// different hosts, as connections of the bridge send them, and the process's
// resident size is printed before, after and at its peak.
//
//   browser_save_memory_bench [saves, default 200] [password bytes, default 1000000]
//
// Not a Google Benchmark program: the figure is one process's memory.
#include "DispatcherTestSupport.h"
#include "support/KeyringFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>

#include <cstdio>

#include <sys/resource.h>

using namespace vorel;

namespace {

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

long peakKiB()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int saves = argc > 1 ? std::atoi(argv[1]) : 200;
    const int passwordBytes = argc > 2 ? std::atoi(argv[2]) : 1000 * 1000;

    test::KeyringFixture keyring;
    VaultStore store;
    VaultStoreBrowserVault vault(&store);
    RequestDispatcher dispatcher{RequestDispatcher::Limits{std::chrono::seconds(60), std::chrono::seconds(120)}};
    dispatcher.setVault(&vault);
    request(dispatcher, QByteArray(R"({"cmd":"save","domain":"warm.example","password":"p"})"));

    const long before = residentKiB();
    const QString password(passwordBytes, QLatin1Char('p'));
    int parkedReplies = 0;
    for (int i = 0; i < saves; ++i) {
        const QJsonObject body{{"cmd", "save"},
                               {"domain", QStringLiteral("site%1.example").arg(i)},
                               {"username", "user"},
                               {"password", password}};
        const QJsonObject reply = request(dispatcher, body);
        if (reply.value("error").toString() == QLatin1String("needs-consent")) ++parkedReplies;
    }
    const long after = residentKiB();
    std::printf("%d saves of %d bytes for different hosts (%d answered needs-consent)\n", saves, passwordBytes,
                parkedReplies);
    std::printf("resident before: %ld KiB, after: %ld KiB (grew %ld KiB), peak: %ld KiB\n", before, after,
                after - before, peakKiB());
    std::printf("parked: %lld logins, %lld bytes\n", static_cast<long long>(dispatcher.parkedSaves().count()),
                static_cast<long long>(dispatcher.parkedSaves().bytes()));
    return 0;
}
