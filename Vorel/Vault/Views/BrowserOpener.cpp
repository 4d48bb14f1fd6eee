/*
 * Hands a web address to a browser in a separate process. The scheme is checked before anything is
 * started, then the named browser is tried, and the desktop's default handler is the fallback.
 */
#include "Vault/Views/BrowserOpener.h"

#include "BrowserLink/KnownBrowsers.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace vorel {

std::optional<QString> BrowserOpener::desktopFileFor(const QString& browserId)
{
    for (const KnownBrowser& browser : knownBrowsers()) {
        const QString desktopId = QString::fromUtf8(browser.desktopId.data(), qsizetype(browser.desktopId.size()));
        if (desktopId != browserId) continue;
        const QString program = QString::fromUtf8(browser.executable.data(), qsizetype(browser.executable.size()));
        // A desktop entry can outlast its program, so both must be present.
        if (!QFileInfo(program).isExecutable()) return std::nullopt;
        const QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopId);
        if (file.isEmpty()) return std::nullopt;
        return file;
    }
    return std::nullopt;
}

BrowserOpener::Outcome BrowserOpener::open(const QUrl& url, const std::optional<QString>& browserId)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return Outcome::refused;
    const QString address = url.toString(QUrl::FullyEncoded);
    if (browserId) {
        // An unknown or missing browser, or gio failing to start, falls through to xdg-open.
        if (const std::optional<QString> desktopFile = desktopFileFor(*browserId)) {
            // gio starts the entry's program as the desktop would, with the
            // address as its one argument.
            if (QProcess::startDetached(QStringLiteral("gio"), {QStringLiteral("launch"), *desktopFile, address}))
                return Outcome::knownBrowser;
        }
    }
    // Success means only that xdg-open was started; whether a page opened is not known here.
    if (QProcess::startDetached(QStringLiteral("xdg-open"), {address})) return Outcome::desktopDefault;
    return Outcome::refused;
}

} // namespace vorel
