// What reading a file a user picks costs in memory: a backup to import, an
// export of another password manager. Each run reads one file in a fresh
// process and prints its outcome and the process's peak resident size, so a
// hostile file's cost can be compared with the file's own size:
//
//   import_memory_bench backup PATH     open PATH as a backup (wrong password)
//   import_memory_bench vault PATH      parse PATH as a vault export
//   import_memory_bench backup-size     the size of a sealed backup of 10,000
//                                       connections and 10,000 vault entries,
//                                       every field filled
//
// Not a Google Benchmark program: the figure is one peak per process.
#include "Backup/BackupRunner.h"
#include "Backup/BackupSealing.h"
#include "Core/ConnectionStore.h"
#include "Core/JsonCoders.h"
#include "Vault/VaultImport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdio>

#include <sys/resource.h>

using namespace vorel;

namespace {

long peakKiB()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Text of the given length, broken into lines as a PEM or OpenSSH key is.
QString keyLikeText(int length)
{
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i) text.append(i % 71 == 70 ? QChar(u'\n') : QChar(u'A' + i % 26));
    return text;
}

BackupPayload heavyPayload()
{
    constexpr int count = 10000;
    const QDateTime when(QDate(2024, 5, 1), QTime(9, 30), QTimeZone::utc());
    const QString privateKey = keyLikeText(3400); // an RSA-4096 private key in OpenSSH form
    const QString publicKey = QStringLiteral("ssh-rsa ") + QString(716, u'A') + QStringLiteral(" user@workstation");
    BackupPayload payload;
    payload.vaultItems.emplace();
    payload.vaultSecrets.emplace();
    payload.vaultTOTPSecrets.emplace();
    for (int i = 0; i < count; ++i) {
        VaultItem item;
        item.id = QUuid::createUuid();
        item.name = QStringLiteral("Deploy key for the build farm %1").arg(i);
        item.username = QStringLiteral("release-engineering-%1@example.com").arg(i);
        item.url = QStringLiteral("https://git.internal.example.com/organisation/project-%1").arg(i);
        item.kind = VaultKind::sshKey;
        item.group = QStringLiteral("Infrastructure/Build farm/Keys");
        item.updatedAt = when;
        item.lastUsedAt = when;
        item.publicKey = publicKey;
        item.rotationDays = 90;
        item.hasTOTP = true;
        payload.vaultItems->append(item);
        payload.vaultSecrets->insert(json::uuidString(item.id), privateKey);
        payload.vaultTOTPSecrets->insert(json::uuidString(item.id),
                                         QStringLiteral("otpauth://totp/Example:alice@example.com?secret=")
                                             + QString(32, u'A') + QStringLiteral("&issuer=Example"));

        SSHConnection c;
        c.id = QUuid::createUuid();
        c.name = QStringLiteral("Production database replica %1").arg(i);
        c.host = QStringLiteral("db-replica-%1.eu-central.internal.example.com").arg(i);
        c.username = QStringLiteral("administrator");
        c.authType = SSHAuthType::privateKey;
        c.group = QStringLiteral("Production/Databases/Replicas");
        c.privateKeyPath = QStringLiteral("/home/administrator/.ssh/id_rsa_production_replicas");
        c.createdAt = when;
        c.lastConnectedAt = when;
        c.domain = QStringLiteral("CORP");
        c.rdp = RDPSettings{};
        c.serial = SerialSettings{};
        c.preCommand = QString(200, u'x');
        QList<TunnelSpec> tunnels;
        for (int t = 0; t < 5; ++t) tunnels.append(TunnelSpec{QUuid::createUuid(), 8000 + t, QStringLiteral("localhost"), 5432, true});
        c.tunnels = tunnels;
        c.jumpConnectionId = QUuid::createUuid();
        c.askPassword = false;
        c.vaultPasswordId = item.id;
        c.vaultKeyId = item.id;
        c.onConnectAnswer = OnConnectAnswer::vault(item.id);
        c.sortIndex = i;
        c.colorLabel = TabColor::red;
        payload.connections.append(c);
        payload.secrets.insert(json::uuidString(c.id),
                               BackupSecrets{QString(128, u'p'), QString(128, u'q'), privateKey});
    }
    return payload;
}

int backupSize()
{
    const QByteArray file = encryptBackup(heavyPayload(), QStringLiteral("pw"));
    std::printf("sealed backup of 10,000 connections and 10,000 entries: %lld bytes (%.1f MiB)\n",
                static_cast<long long>(file.size()), double(file.size()) / (1024.0 * 1024.0));
    return 0;
}

int openBackup(const QString& path)
{
    QTemporaryDir data;
    qputenv("VOREL_DATA_DIR", data.path().toUtf8());
    ConnectionStore store;
    BackupRunner runner;
    BackupOutcome outcome;
    QObject::connect(&runner, &BackupRunner::finished, [&](const BackupOutcome& o) {
        outcome = o;
        QCoreApplication::quit();
    });
    if (!runner.startImportFromFile(path, QStringLiteral("not the password"), &store, nullptr)) return 2;
    QCoreApplication::exec();
    std::printf("outcome: %s\n", qPrintable(outcome.succeeded() ? QStringLiteral("imported") : outcome.error));
    return 0;
}

int parseVaultExport(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 2;
    const QByteArray bytes = file.read(VaultImport::maximumFileSize + 1);
    const long before = peakKiB();
    try {
        const QList<VaultImport::Item> items = VaultImport::parse(bytes);
        std::printf("outcome: %lld items\n", static_cast<long long>(items.size()));
    } catch (const VaultImport::Failure& failure) {
        std::printf("outcome: %s\n", qPrintable(failure.description()));
    }
    std::printf("peak before parsing: %ld KiB\n", before);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    int result = 2;
    if (mode == QLatin1String("backup-size")) result = backupSize();
    else if (mode == QLatin1String("backup") && args.size() > 2) result = openBackup(args.at(2));
    else if (mode == QLatin1String("vault") && args.size() > 2) result = parseVaultExport(args.at(2));
    else std::fprintf(stderr, "usage: import_memory_bench backup PATH | vault PATH | backup-size\n");
    std::printf("peak resident: %ld KiB\n", peakKiB());
    return result;
}
