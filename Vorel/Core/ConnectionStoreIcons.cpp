// Custom icons (PNG files in the data directory's icons folder, with a cache
// of decoded images) and OS hints (a user default) of ConnectionStore.
#include "Core/ConnectionStore.h"

#include "Core/DataDirectory.h"
#include "Core/IconImage.h"
#include "Core/StoreFile.h"
#include "Core/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QImageReader>

namespace vorel {

namespace {

const QString osHintsKey = QStringLiteral("vorel.osHints");

} // namespace

// The file name without its extension is also the key in m_customIcons; loadIcons relies on this
// to get the key back.
QString ConnectionStore::iconPath(const QString& uuidString) const
{
    return QDir(dataSubdirectory(QStringLiteral("icons"))).filePath(uuidString + QStringLiteral(".png"));
}

void ConnectionStore::cacheIcon(const QString& uuidString, const QByteArray& pngBytes)
{
    // Decodes the encoded bytes rather than keeping the caller's image, so the cache matches what
    // loadIcons would read from the file. Bytes that don't decode drop the entry, so no earlier
    // icon lingers under the id.
    const QImage decoded = QImage::fromData(pngBytes, "PNG");
    if (decoded.isNull())
        m_customIcons.remove(uuidString);
    else
        m_customIcons.insert(uuidString, decoded);
    Q_EMIT customIconsChanged();
}

bool ConnectionStore::setCustomIcon(const QUuid& id, const QImage& image)
{
    const auto png = iconPNGData(image, 128);
    if (!png) return false;
    const QString uuid = json::uuidString(id);
    // The file comes before the cache: if writing fails, the previous icon stays in use and no
    // signal is sent.
    if (!StoreFile::write(iconPath(uuid), *png)) return false;
    cacheIcon(uuid, *png);
    return true;
}

void ConnectionStore::copyCustomIcon(const QUuid& from, const QUuid& to)
{
    const QString source = json::uuidString(from);
    // The cache decides whether there is an icon to copy, so loadIcons must have run before.
    if (!m_customIcons.contains(source)) return;
    if (const auto png = iconPNGData(m_customIcons.value(source), 128)) {
        const QString target = json::uuidString(to);
        StoreFile::write(iconPath(target), *png);
        cacheIcon(target, *png);
    }
}

void ConnectionStore::removeCustomIcon(const QUuid& id)
{
    const QString uuid = json::uuidString(id);
    // Without a cached icon neither the disk nor the listeners are touched.
    if (m_customIcons.remove(uuid) == 0) return;
    QFile::remove(iconPath(uuid));
    Q_EMIT customIconsChanged();
}

void ConnectionStore::loadIcons()
{
    const QDir folder(dataSubdirectory(QStringLiteral("icons")));
    // Hidden files are listed too, so a file named just ".png" can turn up; the length check below
    // skips it, as its key would be empty.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // Exactly "png": a file ending in ".PNG" is not one of ours.
        if (!name.endsWith(QStringLiteral(".png"), Qt::CaseSensitive) || name.size() <= 4) continue;
        const QImage image(folder.filePath(name));
        // Removes the four characters of ".png" to get the key. Entries already cached under other
        // keys remain.
        if (!image.isNull()) m_customIcons.insert(name.chopped(4), image);
    }
    Q_EMIT customIconsChanged();
}

void ConnectionStore::loadOSHints()
{
    // A dictionary with any value that is not a text is ignored as a whole.
    const QVariant stored = UserDefaults::value(osHintsKey);
    // A key that was never stored gives an invalid variant and ends here too, leaving m_osHints as
    // it was.
    if (stored.metaType().id() != QMetaType::QVariantMap) return;
    const QVariantMap map = stored.toMap();
    QMap<QString, QString> hints;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().metaType().id() != QMetaType::QString) return;
        hints.insert(it.key(), it.value().toString());
    }
    m_osHints = std::move(hints);
}

void ConnectionStore::setOSHint(const QUuid& id, const QString& osName)
{
    const QString uuid = json::uuidString(id);
    const auto it = m_osHints.constFind(uuid);
    // An unchanged hint causes neither a write nor a signal.
    if (it != m_osHints.cend() && *it == osName) return;
    m_osHints.insert(uuid, osName);
    // One user default holds the hints of all connections, so the whole map is written again for a
    // single change.
    QVariantMap map;
    for (auto hint = m_osHints.cbegin(); hint != m_osHints.cend(); ++hint) map.insert(hint.key(), hint.value());
    UserDefaults::setValue(osHintsKey, map);
    Q_EMIT osHintsChanged();
}

} // namespace vorel
