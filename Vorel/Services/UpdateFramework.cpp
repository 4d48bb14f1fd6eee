/*
 * Drives an update from the feed check through download and unpacking to the swap of the program
 * folder. checkForUpdates fills m_available, download passes the archive to a worker, prepared
 * records the unpacked folder, and installNow puts it in place. m_busy lets one check or download
 * run at a time, and a non-empty m_preparedFolder holds off further ones until that update was
 * tried. Failures go through fail, which makes the updater idle again.
 */
#include "Services/UpdateFramework.h"

#include "Core/Log.h"
#include "Services/LimitedDownload.h"
#include "Services/UpdateInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <QtConcurrent>

#include <sys/stat.h>

#ifndef VOREL_UPDATE_FEED_URL
#define VOREL_UPDATE_FEED_URL ""
#endif
#ifndef VOREL_UPDATE_PUBLIC_KEY
#define VOREL_UPDATE_PUBLIC_KEY ""
#endif

namespace vorel {

namespace {

// A folder only we can enter; false when it cannot be had or is a link.
bool makeUpdatePrivateFolder(const QString& path)
{
    // The result is not needed, since the tests below judge what is really at the path.
    QDir().mkpath(path);
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    // lstat does not follow a link in the last path component, so a link fails the directory test
    // even when it points to a folder of ours.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return false;
    // The mask includes the set-id and sticky bits, so anything but plain 0700 is reset; a folder
    // found as 0755 is tightened, not refused.
    if ((info.st_mode & 07777) != S_IRWXU) return ::chmod(native.constData(), S_IRWXU) == 0;
    return true;
}

// For /opt/vorel/bin this gives /opt/vorel; a folder with another name is returned as it is.
QString programFolderOf(const QString& executableFolder)
{
    QDir folder(executableFolder);
    // An installed tree keeps the program in bin/: the whole tree is the program.
    if (folder.dirName() == QLatin1String("bin")) folder.cdUp();
    return folder.absolutePath();
}

} // namespace

UpdateFramework::Config UpdateFramework::Config::shipped()
{
    Config config;
    config.feedURL = QUrl(QStringLiteral(VOREL_UPDATE_FEED_URL), QUrl::StrictMode);
    // The key is written in hex: 64 digits give the 32 bytes that unavailableReason asks for.
    config.publicKey = QByteArray::fromHex(QByteArrayLiteral(VOREL_UPDATE_PUBLIC_KEY));
    config.currentVersion = QCoreApplication::applicationVersion();
    config.programFolder = programFolderOf(QCoreApplication::applicationDirPath());
    config.downloadFolder
        = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Vorel/updates");
    config.managedByPackageManager
        = ownedByPackageManager(config.programFolder, QCoreApplication::applicationFilePath());
    return config;
}

bool UpdateFramework::ownedByPackageManager(const QString& programFolder, const QString& executable,
    const QString& packageListFolder)
{
    // The added slash makes the prefix tests work on whole folder names: a program in /usr/bin has
    // the program folder /usr, which matches "/usr/" only with it.
    const QString folder = QDir(programFolder).absolutePath() + u'/';
    if (folder.startsWith(QLatin1String("/usr/")) && !folder.startsWith(QLatin1String("/usr/local/"))) return true;
    const QString target = QFileInfo(executable).absoluteFilePath();
    // dpkg names a package's file list with or without the architecture, so both are tried; one
    // that cannot be opened is skipped.
    for (const QString& name : {QStringLiteral("vorel.list"), QStringLiteral("vorel:amd64.list")}) {
        QFile list(packageListFolder + u'/' + name);
        if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
        while (!list.atEnd()) {
            if (QString::fromUtf8(list.readLine()).trimmed() == target) return true;
        }
    }
    return false;
}

UpdateFramework::UpdateFramework(Config config, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
{
    if (!m_config.relaunch) {
        m_config.relaunch = [] {
            // The first argument is the program's own name, which startDetached takes separately.
            QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
            QCoreApplication::quit();
        };
    }
    m_checkTimer.setInterval(m_config.checkIntervalMilliseconds);
    connect(&m_checkTimer, &QTimer::timeout, this, &UpdateFramework::checkForUpdates);
}

UpdateFramework::~UpdateFramework() = default;

// Gates both start and checkForUpdates, so an installation with a reason never contacts the feed.
std::optional<QString> UpdateFramework::unavailableReason() const
{
    if (m_config.managedByPackageManager)
        return tr("Vorel was installed by the system's package manager, which also updates it.");
    if (m_config.publicKey.size() != 32 || !m_config.feedURL.isValid() || m_config.feedURL.isEmpty())
        return tr("This build of Vorel has no update feed.");
    return std::nullopt;
}

void UpdateFramework::start()
{
    if (unavailableReason()) return;
    m_checkTimer.start();
    checkForUpdates();
}

void UpdateFramework::setAutomaticallyDownloadsUpdates(bool on)
{
    m_autoDownload = on;
    // An update announced while downloads were off is fetched once they are on.
    if (on && m_available && !m_busy && m_preparedFolder.isEmpty()) download(*m_available);
}

// Applied to the feed, the archive and each redirect of either. The host must be the feed's own,
// so a subdomain of it is refused too.
bool UpdateFramework::hostAllowed(const QUrl& url) const
{
    return url.scheme() == QLatin1String("https") && url.userName().isEmpty() && url.password().isEmpty()
        && url.host().compare(m_config.feedURL.host(), Qt::CaseInsensitive) == 0;
}

void UpdateFramework::fail(const QString& reason)
{
    // Cleared before the signal, so a slot may start a new attempt straight away. m_available is
    // kept, which lets a failed download be tried again.
    m_busy = false;
    log::write(log::Tag::vorel, QStringLiteral("Güncelleme başarısız: %1").arg(reason));
    Q_EMIT updateFailed(reason);
}

void UpdateFramework::checkForUpdates()
{
    if (m_busy || unavailableReason() || !m_preparedFolder.isEmpty()) return;
    m_busy = true;
    LimitedDownload::Options options;
    options.limit = maxFeedBytes;
    options.allowed = [this](const QUrl& url) { return hostAllowed(url); };
    options.timeoutMilliseconds = 30000;
    options.ignoreLocalCache = true;
    // Each way out of this callback has to clear m_busy, through fail or directly; if one did not,
    // no later check or download would start.
    LimitedDownload::start(m_network, m_config.feedURL, options, this, [this](const DownloadResult& result) {
        if (!result.ok) {
            fail(tr("Could not check for updates: %1").arg(result.failure));
            return;
        }
        auto parsed = UpdateFeedEntry::parse(result.body, m_config.publicKey);
        if (auto* why = std::get_if<QString>(&parsed)) {
            fail(*why);
            return;
        }
        const UpdateFeedEntry entry = std::get<UpdateFeedEntry>(parsed);
        // parse has already accepted the entry's version, so an empty result means that the
        // running version is no dotted number; such a build gets no update and reports no failure.
        const auto order = compareVersions(entry.version, m_config.currentVersion);
        if (!order || *order <= 0) {
            // Never a lower version, nor the same one again.
            m_busy = false;
            return;
        }
        if (!hostAllowed(entry.url)) {
            fail(tr("The update is offered from an address that is not allowed."));
            return;
        }
        if (entry.size > maxArchiveBytes) {
            fail(tr("The update is larger than allowed."));
            return;
        }
        m_available = entry;
        m_busy = false;
        if (m_autoDownload) {
            download(entry);
        } else {
            Q_EMIT updateAvailable(entry.version);
        }
    });
}

void UpdateFramework::installAvailableUpdate()
{
    if (m_available && !m_busy && m_preparedFolder.isEmpty()) download(*m_available);
}

// Does not look at m_busy itself, so callers must make sure that nothing else is running.
void UpdateFramework::download(const UpdateFeedEntry& entry)
{
    if (!makeUpdatePrivateFolder(m_config.downloadFolder)) {
        fail(tr("The update could not be downloaded: no private folder."));
        return;
    }
    m_busy = true;
    // LimitedDownload only creates new files, so with a fixed name an archive left by a killed run
    // would block the next download.
    const QString archive = m_config.downloadFolder + u'/'
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tar.gz");
    LimitedDownload::Options options;
    // The announced size is the limit, so a longer archive is cut off. A shorter one gets through
    // here and is left to prepare, which receives the signed digest.
    options.limit = std::min(entry.size, maxArchiveBytes);
    options.allowed = [this](const QUrl& url) { return hostAllowed(url); };
    options.filePath = archive;
    options.timeoutMilliseconds = 60000;
    // The entry is captured by value: the reference may point into m_available, which prepared
    // resets before it uses the version again.
    LimitedDownload::start(m_network, entry.url, options, this, [this, entry, archive](const DownloadResult& result) {
        if (!result.ok) {
            fail(tr("The update could not be downloaded: %1").arg(result.failure));
            return;
        }
        auto* watcher = new QFutureWatcher<UpdateInstaller::Step>(this);
        connect(watcher, &QFutureWatcher<UpdateInstaller::Step>::finished, this, [this, watcher, entry, archive] {
            watcher->deleteLater();
            // The archive is removed whether or not preparing worked; only the unpacked folder is
            // needed from here on.
            QFile::remove(archive);
            const UpdateInstaller::Step step = watcher->result();
            if (!step.ok) {
                fail(step.failure);
                return;
            }
            prepared(entry, step.path);
        });
        // Set after connecting, so that the finish cannot be missed. The worker gets copies and
        // touches no member; the results come back on this object's thread.
        watcher->setFuture(QtConcurrent::run([archive, digest = entry.sha256, folder = m_config.programFolder] {
            return UpdateInstaller::prepare(archive, digest, folder);
        }));
    });
}

void UpdateFramework::prepared(const UpdateFeedEntry& entry, const QString& folder)
{
    m_busy = false;
    // Recorded before the signal and the delegate call, since either may ask for the prepared
    // update or install it at once.
    m_preparedFolder = folder;
    m_preparedVersion = entry.version;
    m_available.reset();
    Q_EMIT updateReady(entry.version);
    if (willInstallOnQuit) {
        // The delegate may keep the call longer than this object lives, hence the guarded pointer.
        // Using it twice does no harm: the second installNow finds no folder and returns false, so
        // there is no second relaunch.
        QPointer<UpdateFramework> self(this);
        willInstallOnQuit([self] {
            if (self && self->installNow()) self->m_config.relaunch();
        });
    }
}

bool UpdateFramework::installNow()
{
    if (m_preparedFolder.isEmpty()) return false;
    const UpdateInstaller::Step step = UpdateInstaller::install(m_preparedFolder, m_config.programFolder);
    const QString version = m_preparedVersion;
    // Forgotten whatever the outcome, so a failed swap is not repeated at quit and a later check
    // can fetch the update again. The version was copied first for the log and the signal.
    m_preparedFolder.clear();
    m_preparedVersion.clear();
    if (!step.ok) {
        fail(step.failure);
        return false;
    }
    log::write(log::Tag::vorel, QStringLiteral("Güncelleme kuruldu: %1").arg(version));
    Q_EMIT updateInstalled(version);
    return true;
}

// Unlike the delegate's call, this does not relaunch, as the application is already quitting.
void UpdateFramework::installPreparedAtQuit() { installNow(); }

} // namespace vorel
