// Every JSON file the application reads at start, as a damaged or hostile
// file would have it: connections, groups, history, vault, what's new, the
// settings domain (themes, font and snippets read from it), a snippet list,
// the vault's groups and a terminal theme. Each is read by the real store from a private data
// directory. A file that cannot be decoded is set aside; nothing may crash.

#include "FuzzQuiet.h"
#include "Assistant/HistoryStore.h"
#include "Core/ConnectionStore.h"
#include "Core/KeyringWorker.h"
#include "Core/UserDefaults.h"
#include "Services/WhatsNewStore.h"
#include "Settings/AppSettings.h"
#include "Terminal/TerminalTheme.h"
#include "Terminal/ThemeStore.h"
#include "Vault/VaultStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

struct Environment {
    Environment()
    {
        qputenv("VOREL_DATA_DIR", (dir.path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
        qputenv("QT_LOGGING_RULES", "*=false");
        // No keyring here: the vault's checks at load fail at once instead
        // of starting a bus of their own.
        qputenv("DBUS_SESSION_BUS_ADDRESS", (dir.path() + "/no-bus").toUtf8().prepend("unix:path="));
    }
    void clear() const
    {
        for (const char* sub : {"/data", "/config/Vorel"}) {
            QDir(dir.path() + sub).removeRecursively();
            QDir().mkpath(dir.path() + sub);
        }
    }
    QString file(const char* sub) const { return dir.path() + sub; }

    int argc = 1;
    char name[16] = "json_fuzzer";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    QTemporaryDir dir;
    mutable vorel::KeyringWorker keyring;
};

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorel::fuzz::quietLogging();
    static const Environment environment;
    if (size == 0) return 0;
    const int which = data[0] % 10;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    environment.clear();
    switch (which) {
    case 0:
    case 1:
        write(environment.file(which == 0 ? "/data/connections.json" : "/data/groups.json"), bytes);
        vorel::ConnectionStore().connections();
        break;
    case 2:
        write(environment.file("/data/history.json"), bytes);
        vorel::HistoryStore().entries();
        break;
    case 3:
    case 8: {
        write(environment.file(which == 3 ? "/data/vault.json" : "/data/vault-groups.json"), bytes);
        vorel::VaultStore vault(environment.keyring);
        vault.allGroups();
        // The store's keyring checks end with it; answers already queued go nowhere.
        QCoreApplication::processEvents();
        break;
    }
    case 4: {
        write(environment.file("/data/whatsnew.json"), bytes);
        vorel::WhatsNewStore store;
        store.load();
        break;
    }
    case 5:
        write(vorel::UserDefaults::path(), bytes);
        vorel::ThemeStore();
        vorel::AppSettings::snippets();
        vorel::UserDefaults::settings()->allKeys();
        break;
    case 6:
        // The snippet list itself, stored as data in the settings domain.
        write(vorel::UserDefaults::path(), "{\"vorel.snippets\":{\"data\":\"" + bytes.toBase64() + "\"}}");
        vorel::AppSettings::snippets();
        break;
    default: // 7 and 9
        try {
            const QJsonDocument document = QJsonDocument::fromJson(bytes);
            vorel::TerminalTheme::fromJson(document.object()).toJson();
        } catch (const std::exception&) {
        }
        break;
    }
    return 0;
}
