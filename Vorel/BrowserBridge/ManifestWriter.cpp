/*
 * Puts one JSON manifest into the folder of each browser found on the machine, and takes them out
 * again. Both install() and remove() walk the list from folders(), so a browser added there is
 * covered by both. The content comes from manifestData(), which differs by flavor only in how the
 * permitted extensions are listed. No state is kept between calls: remove() reads each file back
 * and compares its "path" with m_hostPath to tell whose manifest it is.
 */
#include "BrowserBridge/ManifestWriter.h"

#include "Core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vorel {

namespace {

// A browser finds a host by its name, so the file name without ".json" has to equal the "name"
// value inside the manifest; both are taken from hostName.
QString manifestFileName()
{
    return QString::fromLatin1(ManifestWriter::hostName) + QStringLiteral(".json");
}

} // namespace

ManifestWriter::ManifestWriter(QString hostPath, QString homeFolder, QString configFolder)
    : m_hostPath(std::move(hostPath))
    , m_home(std::move(homeFolder))
    , m_config(std::move(configFolder))
{
}

QList<ManifestFolder> ManifestWriter::folders() const
{
    QList<ManifestFolder> list;
    for (const char* browser : {"google-chrome", "google-chrome-beta", "google-chrome-unstable", "chromium",
                                "BraveSoftware/Brave-Browser", "microsoft-edge", "vivaldi"}) {
        // With the config folder "/home/ann/.config", "chromium" gives
        // "/home/ann/.config/chromium" and its subfolder "NativeMessagingHosts". Brave sits one
        // level deeper, under its vendor's folder.
        const QString folder = m_config + QLatin1Char('/') + QLatin1String(browser);
        list.append({folder, folder + QStringLiteral("/NativeMessagingHosts"), ManifestFlavor::chromium});
    }
    const QString mozilla = m_home + QStringLiteral("/.mozilla");
    list.append({mozilla, mozilla + QStringLiteral("/native-messaging-hosts"), ManifestFlavor::firefox});
    return list;
}

QByteArray ManifestWriter::manifestData(const QString& hostPath, ManifestFlavor flavor)
{
    QJsonObject manifest{{QStringLiteral("name"), QLatin1String(hostName)},
                         {QStringLiteral("description"), QStringLiteral("Vorel Vault")},
                         {QStringLiteral("path"), hostPath},
                         {QStringLiteral("type"), QStringLiteral("stdio")}};
    // Chromium browsers identify an extension by its origin, Firefox by its add-on ID, and each
    // family has its own key for the list.
    if (flavor == ManifestFlavor::chromium) {
        // The development build of the extension first, the store build second.
        manifest.insert(QStringLiteral("allowed_origins"),
                        QJsonArray{QStringLiteral("chrome-extension://hgfedcbahgfedcbahgfedcbahgfedcba/"),
                                   QStringLiteral("chrome-extension://mlkjihgfedcbaponmlkjihgfedcbapon/")});
    } else {
        manifest.insert(QStringLiteral("allowed_extensions"), QJsonArray{QStringLiteral(VOREL_FIREFOX_EXTENSION_ID)});
    }
    return QJsonDocument(manifest).toJson(QJsonDocument::Indented);
}

ManifestWriter::Result ManifestWriter::install() const
{
    Result result;
    for (const ManifestFolder& folder : folders()) {
        // Has to come before mkpath(), which creates missing parents too and would otherwise leave
        // folders behind for browsers that are not there.
        if (!QFileInfo(folder.browserFolder).isDir()) continue;
        if (!QDir().mkpath(folder.hostsFolder)) {
            result.failures.append({shownPath(folder.hostsFolder), QStringLiteral("the folder could not be created")});
            continue;
        }
        QFile file(folder.hostsFolder + QLatin1Char('/') + manifestFileName());
        const QByteArray data = manifestData(m_hostPath, folder.flavor);
        // QFile buffers what it writes, so an error such as a full disk may show only at flush();
        // without that call the manifest could be counted as written when it was not.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size() || !file.flush()) {
            result.failures.append({shownPath(folder.hostsFolder), file.errorString()});
            continue;
        }
        ++result.written;
    }
    if (!result.failures.isEmpty()) {
        QStringList parts;
        for (const ManifestFailure& failure : result.failures)
            parts.append(failure.directory + QStringLiteral(" (") + failure.reason + QLatin1Char(')'));
        log::write(log::Tag::browserBridge, QStringLiteral("%1 tarayıcı dizinine manifest YAZILAMADI: %2")
                                                .arg(result.failures.size())
                                                .arg(parts.join(QStringLiteral("; "))));
    }
    return result;
}

void ManifestWriter::remove() const
{
    for (const ManifestFolder& folder : folders()) {
        const QString path = folder.hostsFolder + QLatin1Char('/') + manifestFileName();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        file.close();
        const QJsonValue hostPath = document.object().value(QStringLiteral("path"));
        // The path must match character for character. A file that is not valid JSON gives a
        // document that is no object, so it stays in place.
        if (document.isObject() && hostPath.isString() && hostPath.toString() == m_hostPath) QFile::remove(path);
    }
}

QString ManifestWriter::shownPath(const QString& folder) const
{
    // The closing slash keeps a sibling folder from matching: with the home "/home/ann",
    // "/home/anna/x" stays whole while "/home/ann/x" becomes "x".
    const QString home = m_home.endsWith(QLatin1Char('/')) ? m_home : m_home + QLatin1Char('/');
    return folder.startsWith(home) ? folder.mid(home.size()) : folder;
}

} // namespace vorel
