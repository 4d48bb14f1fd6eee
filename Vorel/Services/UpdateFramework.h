#pragma once

#include "Services/UpdateFeed.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

namespace vorel {

// Our small application updater. It reads the signed feed over https at
// start and every 24 hours, refuses anything not signed by this build's key
// and any version not higher than the running one, downloads at most 512 MiB
// into a private folder, checks the archive against the signed SHA-256,
// unpacks it beside the program folder and swaps it in at quit (or earlier,
// when its delegate takes the install-now call). With automatic downloads off
// it only announces the new version. Main thread; the heavy steps run on a
// worker.
class UpdateFramework : public QObject {
    Q_OBJECT

public:
    struct Config {
        QUrl feedURL;
        QByteArray publicKey; // raw Ed25519, 32 bytes
        QString currentVersion;
        QString programFolder;
        QString downloadFolder; // private, made 0700
        bool managedByPackageManager = false;
        int checkIntervalMilliseconds = 24 * 60 * 60 * 1000;
        // Starts the new program once it is in place; by default the same
        // executable with the same arguments, then the application quits.
        std::function<void()> relaunch;

        // This build's feed, key and folders.
        static Config shipped();
    };

    static constexpr qint64 maxArchiveBytes = qint64(512) * 1024 * 1024;
    static constexpr qint64 maxFeedBytes = 65536;

    explicit UpdateFramework(Config config, QObject* parent = nullptr);
    ~UpdateFramework() override;

    // Why this installation cannot update itself, or nothing when it can.
    std::optional<QString> unavailableReason() const;
    const Config& config() const { return m_config; }

    // Checks now and then every 24 hours.
    void start();
    void checkForUpdates();
    void setAutomaticallyDownloadsUpdates(bool on);
    bool automaticallyDownloadsUpdates() const { return m_autoDownload; }

    // Called when a downloaded update is ready to go in at quit, with a call
    // that installs it at once. True: the delegate keeps the call and decides
    // when; false: it goes in at quit.
    std::function<bool(std::function<void()> installNow)> willInstallOnQuit;

    // The announced version (automatic downloads off): download it and have
    // it installed at quit.
    void installAvailableUpdate();
    // At quit: swaps in a prepared update, if there is one.
    void installPreparedAtQuit();

    const std::optional<UpdateFeedEntry>& availableUpdate() const { return m_available; }
    bool hasPreparedUpdate() const { return !m_preparedFolder.isEmpty(); }

    // Whether the executable belongs to a Debian package, going by the
    // program folder's place and the package database's file lists.
    static bool ownedByPackageManager(const QString& programFolder, const QString& executable,
        const QString& packageListFolder = QStringLiteral("/var/lib/dpkg/info"));

Q_SIGNALS:
    void updateAvailable(const QString& version);
    void updateFailed(const QString& reason);
    // The update is downloaded and waits for quit (or the delegate).
    void updateReady(const QString& version);
    void updateInstalled(const QString& version);

private:
    bool hostAllowed(const QUrl& url) const;
    void download(const UpdateFeedEntry& entry);
    void prepared(const UpdateFeedEntry& entry, const QString& folder);
    bool installNow();
    void fail(const QString& reason);

    Config m_config;
    bool m_autoDownload = false;
    bool m_busy = false;
    QNetworkAccessManager m_network;
    QTimer m_checkTimer;
    std::optional<UpdateFeedEntry> m_available;
    QString m_preparedFolder;
    QString m_preparedVersion;
};

} // namespace vorel
