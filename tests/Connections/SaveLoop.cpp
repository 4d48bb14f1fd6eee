// A second process over the same data directory, with its own store.
//   append NAME   adds one record and exits;
//   loop          keeps rewriting the file with a small and a large list
//                 until it is killed.
// Secrets are marked unreadable so the keyring is never touched.
#include "Core/ConnectionStore.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <cstdio>

using namespace vorel;

namespace {

SSHConnection record(const QString& name, const QString& host)
{
    SSHConnection c;
    c.id = QUuid::createUuid();
    c.name = name;
    c.host = host;
    c.username = QStringLiteral("u");
    c.group = QStringLiteral("Loop");
    c.createdAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30), QTimeZone::utc());
    return c;
}

ConnectionSecrets untouched()
{
    ConnectionSecrets secrets;
    secrets.unreadable = SecretField::password | SecretField::passphrase | SecretField::privateKey
                       | SecretField::gatewayPassword;
    return secrets;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    ConnectionStore store;
    if (args.size() == 3 && args.at(1) == QStringLiteral("append")) {
        store.upsert(record(args.at(2), QStringLiteral("appended.example")), untouched());
        return 0;
    }
    if (args.size() == 2 && args.at(1) == QStringLiteral("loop")) {
        SSHConnection c = record(QStringLiteral("looping"), QStringLiteral("h"));
        c.id = QUuid(QStringLiteral("0f0f0f0f-1111-4222-8333-444455556666")); // the same record every run
        store.upsert(c, untouched());
        std::printf("ready\n");
        std::fflush(stdout);
        for (qint64 round = 0;; ++round) {
            c.host = round % 2 ? QString(200000, QLatin1Char('x')) : QStringLiteral("h");
            c.sortIndex = round;
            store.upsert(c, untouched());
        }
    }
    return 1;
}
