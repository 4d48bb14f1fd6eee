/*
 * Chooses which what's-new document is shown and remembers how far the user has silenced it.
 * load() compares the shipped and cached documents, and refresh() may later replace the winner
 * with a newer download; both hand the result to publish(), which sets m_content and signals the
 * change. The cached copy is the downloaded body as received, so load() validates it again at the
 * next start. The silenced version lives in the user defaults, separate from the content. Card
 * pictures follow their own path through cachedImage(), which shares only the sources and network
 * manager.
 */
#include "Services/WhatsNewStore.h"

#include "Core/AtomicFileWrite.h"
#include "Core/BoundedFileRead.h"
#include "Core/DataDirectory.h"
#include "Core/Log.h"
#include "Core/UserDefaults.h"
#include "Services/LimitedDownload.h"
#include "Settings/AppSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

// Stays at global scope because the macro declares a function there; inside namespace vorel it
// would refer to a symbol that does not exist. The constructor calls it before load() reads any
// resource.
static void initWhatsNewResources() { Q_INIT_RESOURCE(WhatsNewResources); }

namespace vorel {

namespace {

QString versionText(const std::optional<WhatsNew::Content>& content)
{
    return content ? QString::number(content->version) : QStringLiteral("yok");
}

void note(const QString& text) { log::write(log::Tag::whatsNew, text); }

bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    // The called function's result converts to false on success, hence the negation: true here
    // means written.
    return !writeFileAtomically(path, bytes, WrittenFileMode::keepExisting);
}

// The document's bytes: the shipped one from the application's resources,
// the cached one from the disk without ever waiting on what is at the path
// (a FIFO there must not hold start-up). One byte over the limit is enough
// to refuse it; anything that is not a regular file reads as nothing.
QByteArray documentBytes(const QString& path)
{
    if (path.startsWith(u':')) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        // The extra byte lets parse() see that the size exceeds the limit; reading just the limit
        // would pass off a cut document as a whole one.
        return file.read(WhatsNew::maxDocumentBytes + 1);
    }
    BoundedRead read = readBoundedFile(path, WhatsNew::maxDocumentBytes);
    if (QByteArray* bytes = std::get_if<QByteArray>(&read)) return std::move(*bytes);
    return {};
}

} // namespace

WhatsNewStore::WhatsNewStore(QObject* parent) : WhatsNewStore(Setup{}, parent) {}

WhatsNewStore::WhatsNewStore(Setup setup, QObject* parent)
    : QObject(parent)
    , m_setup(std::move(setup))
{
    initWhatsNewResources();
    if (m_setup.documentURL.isEmpty()) m_setup.documentURL = AppSettings::whatsNewURL();
    if (m_setup.preferredLocalizations.isEmpty()) {
        // The interface language chosen in the settings comes first.
        const QString chosen = UserDefaults::storedString(QStringLiteral("vorel.language")).value_or(QString());
        m_setup.preferredLocalizations = QLocale::system().uiLanguages();
        // Only entry 0 decides the language in parse(), so a chosen language placed further back
        // would have no effect.
        if (!chosen.isEmpty()) m_setup.preferredLocalizations.prepend(chosen);
    }
}

std::optional<WhatsNew::Content> WhatsNewStore::parseFile(const QString& path) const
{
    const QByteArray bytes = documentBytes(path);
    if (bytes.isEmpty()) return std::nullopt;
    return WhatsNew::parse(bytes, m_setup.preferredLocalizations, WhatsNew::distribution, m_setup.sources);
}

void WhatsNewStore::load()
{
    const auto shipped = parseFile(m_setup.sources.resourceFolder + QStringLiteral("/whatsnew.json"));
    const auto cached = parseFile(dataDirectory() + QStringLiteral("/whatsnew.json"));
    // Repeats the language rule of parse() for the log line alone; the choice below does not use
    // it.
    const QString first = m_setup.preferredLocalizations.value(0, QStringLiteral("en")).toLower();
    note(QStringLiteral("gömülü=%1 önbellek=%2 dil=%3 dağıtım=%4")
             .arg(versionText(shipped), versionText(cached),
                 first.startsWith(QLatin1String("tr")) ? QStringLiteral("tr") : QStringLiteral("en"),
                 WhatsNew::distribution));
    // Shipped 7 against cached 7 or 6 publishes the shipped document; cached 8 wins. An unreadable
    // document leaves the field to the other, and with neither, m_content stays as it was and no
    // signal is sent.
    if (shipped && (!cached || shipped->version >= cached->version)) {
        publish(*shipped);
    } else if (cached) {
        publish(*cached);
    } else {
        note(QStringLiteral("HİÇ İÇERİK YOK — gömülü dosya okunamadı"));
    }
}

void WhatsNewStore::publish(const WhatsNew::Content& content)
{
    // Set before the signal, so a slot that calls content() gets the new document.
    m_content = content;
    Q_EMIT contentChanged();
}

void WhatsNewStore::refresh(std::function<void()> done)
{
    LimitedDownload::Options options;
    options.limit = WhatsNew::maxDocumentBytes;
    options.allowed = [sources = m_setup.sources](const QUrl& url) { return WhatsNew::isAllowedURL(url, sources); };
    options.timeoutMilliseconds = 10000;
    options.ignoreLocalCache = true;
    LimitedDownload::start(m_network, m_setup.documentURL, options, this,
        [this, done = std::move(done)](const DownloadResult& result) {
            if (!result.ok) {
                note(QStringLiteral("site tazelemesi: indirilemedi"));
            } else if (auto fresh = WhatsNew::parse(result.body, m_setup.preferredLocalizations,
                           WhatsNew::distribution, m_setup.sources)) {
                // With nothing published, any valid document is accepted. Otherwise the version
                // must be strictly higher: 5 over 5 changes neither the cache nor the view.
                if (!m_content || fresh->version > m_content->version) {
                    writeAtomically(dataDirectory() + QStringLiteral("/whatsnew.json"), result.body);
                    note(QStringLiteral("site tazelemesi: sürüm %1 önbelleğe yazıldı").arg(fresh->version));
                    publish(*fresh);
                } else {
                    note(QStringLiteral("site tazelemesi: sürüm %1 yeni değil").arg(fresh->version));
                }
            } else {
                note(QStringLiteral("site tazelemesi: içerik DOĞRULAMADAN GEÇMEDİ, yok sayıldı"));
            }
            // The default argument is an empty function, and calling one throws.
            if (done) done();
        });
}

qint64 WhatsNewStore::seenVersion()
{
    // Valid versions start at 1, so the 0 for "never set" lies below every published version.
    return UserDefaults::storedInteger(seenVersionKey()).value_or(0);
}

bool WhatsNewStore::hasUnseenContent() const
{
    return m_content && seenVersion() < m_content->version;
}

void WhatsNewStore::dontShowAgain()
{
    if (!m_content) return;
    // Stores the version rather than a flag: silencing 5 hides 5, and 6 counts as unseen again.
    UserDefaults::setValue(seenVersionKey(), m_content->version);
    note(QStringLiteral("bir daha gösterme: sürüm %1'e kadar susturuldu").arg(m_content->version));
}

// A refused address or a cached file calls `done` before this method returns, so the caller must
// be ready for that. `done` is called untested and must not be empty.
void WhatsNewStore::cachedImage(const QUrl& address, QObject* context, std::function<void(std::optional<QString>)> done)
{
    if (!WhatsNew::isAllowedURL(address, m_setup.sources)) {
        done(std::nullopt);
        return;
    }
    const QString folder = dataSubdirectory(QStringLiteral("WhatsNewImages"));
    // The hash gives each address a fixed 64-digit file name without separators. A file found
    // under it is used without asking the server, so a changed picture needs a new address.
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(address.toEncoded(), QCryptographicHash::Sha256).toHex());
    const QString path = folder + u'/' + name;
    if (QFileInfo(path).isFile()) {
        done(path);
        return;
    }
    LimitedDownload::Options options;
    options.limit = WhatsNew::maxImageBytes;
    options.allowed = [sources = m_setup.sources](const QUrl& url) { return WhatsNew::isAllowedURL(url, sources); };
    options.timeoutMilliseconds = 15000;
    LimitedDownload::start(m_network, address, options, context,
        [path, done = std::move(done)](const DownloadResult& result) {
            // The bytes are stored without being checked as a picture; WhatsNewImage does that
            // when it reads the file.
            if (!result.ok || !writeAtomically(path, result.body)) {
                done(std::nullopt);
                return;
            }
            done(path);
        });
}

} // namespace vorel
