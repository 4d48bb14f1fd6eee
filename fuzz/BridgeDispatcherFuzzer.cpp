// What the browser bridge does with requests that parsed: any sequence of
// request bodies goes through the real dispatcher over the real vault (a few
// entries of each kind, loaded from its file), each from a connection thread
// of its own while the main thread runs the vault's steps, as in the
// program. The vault's keyring is out of reach here (no Secret Service on
// this bus), and nobody answers consent, so every secret read fails and
// every consent is refused at once: the dispatcher must answer each request
// with one JSON object all the same, never crash, and never hang.

#include "FuzzQuiet.h"
#include "BrowserBridge/BridgeHandshake.h"
#include "BrowserBridge/BridgeWaits.h"
#include "BrowserBridge/RequestDispatcher.h"
#include "BrowserBridge/VaultStoreBrowserVault.h"
#include "Core/KeyringWorker.h"
#include "Vault/VaultItem.h"
#include "Vault/VaultStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

vorel::VaultItem entry(const char* id, const char* name, const char* url, vorel::VaultKind kind, const char* user,
    bool totp = false)
{
    vorel::VaultItem item;
    item.id = QUuid::fromString(QLatin1String(id));
    item.name = QString::fromUtf8(name);
    item.url = QString::fromUtf8(url);
    item.kind = kind;
    item.username = QString::fromUtf8(user);
    item.hasTOTP = totp;
    item.group = QStringLiteral("Work");
    return item;
}

struct Environment {
    Environment()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("VOREL_DATA_DIR", QFile::encodeName(dir.path() + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/config")));
        qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName(dir.path() + QStringLiteral("/no-bus")).prepend("unix:path="));
        app = std::make_unique<QGuiApplication>(argc, argv);
        keyring = std::make_unique<vorel::KeyringWorker>();
        using vorel::VaultKind;
        QJsonArray items;
        for (const vorel::VaultItem& item : {
                 entry("11111111-1111-4111-8111-111111111111", "Mail", "https://mail.example.com", VaultKind::password,
                     "ada@example.com", true),
                 entry("22222222-2222-4222-8222-222222222222", "Bank", "bank.example.org", VaultKind::password, "ada"),
                 entry("33333333-3333-4333-8333-333333333333", "Deploy token", "api.example.net", VaultKind::apiKey, ""),
                 entry("44444444-4444-4444-8444-444444444444", "Server key", "", VaultKind::sshKey, "root"),
                 entry("55555555-5555-4555-8555-555555555555", "Notes", "", VaultKind::note, ""),
                 entry("66666666-6666-4666-8666-666666666666", "Sub", "https://login.mail.example.com:8443/x",
                     VaultKind::password, "ada"),
             })
            items.append(item.toJson());
        vault = QJsonDocument(items).toJson(QJsonDocument::Compact);
    }

    // The same vault file before every input.
    void reset() const
    {
        QDir(dir.path() + QStringLiteral("/data")).removeRecursively();
        QDir(dir.path() + QStringLiteral("/config")).removeRecursively();
        QDir().mkpath(dir.path() + QStringLiteral("/data"));
        QDir().mkpath(dir.path() + QStringLiteral("/config"));
        QFile file(dir.path() + QStringLiteral("/data/vault.json"));
        if (!file.open(QIODevice::WriteOnly)) std::abort();
        file.write(vault);
    }

    QTemporaryDir dir;
    int argc = 1;
    char name[32] = "bridge_dispatcher_fuzzer";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QGuiApplication> app;
    std::unique_ptr<vorel::KeyringWorker> keyring;
    QByteArray vault;
};

// One request from a connection thread while the main thread runs the vault's work.
QByteArray request(vorel::RequestDispatcher& dispatcher, const QByteArray& body)
{
    const auto waits = std::make_shared<vorel::BridgeWaits>();
    vorel::BridgeHandshake handshake;
    handshake.browser = QStringLiteral("Firefox");
    QByteArray reply;
    std::atomic<bool> done = false;
    std::thread connection([&] {
        reply = dispatcher.handle(body, handshake, waits);
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    connection.join();
    return reply;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vorel::fuzz::quietLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Never torn down: the application object, the keyring's thread and Qt's
    // own globals would otherwise end in whatever order exit() picks.
    static const Environment& environment = *new Environment;
    environment.reset();
    {
        vorel::VaultStore store(*environment.keyring);
        vorel::VaultStoreBrowserVault vault(&store);
        // Consent and a parked save wait no longer than a moment here.
        vorel::RequestDispatcher dispatcher(
            vorel::RequestDispatcher::Limits{std::chrono::milliseconds(20), std::chrono::milliseconds(20)});
        dispatcher.setVault(&vault);
        dispatcher.setOpenItem([](const QUuid&) {});
        const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
        int count = 0;
        for (const QByteArray& body : input.split('\n')) {
            if (++count > 8) break;
            const QByteArray reply = request(dispatcher, body);
            if (!QJsonDocument::fromJson(reply).isObject()) std::abort();
        }
        QCoreApplication::processEvents();
    }
    // Work the store left queued ends with it.
    QCoreApplication::processEvents();
    return 0;
}
