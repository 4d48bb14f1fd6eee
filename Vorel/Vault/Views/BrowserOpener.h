#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vorel {

// Opens a web address in a browser: the known browser (Platform/BrowserLink)
// whose identifier is given, when it is installed here, else the desktop's
// default handler for the address. Only http and https addresses are opened.
class BrowserOpener {
public:
    enum class Outcome { knownBrowser, desktopDefault, refused };

    // The desktop entry of the known browser with that identifier, when one
    // of its program files is installed; nothing for any other identifier.
    static std::optional<QString> desktopEntryFor(const QString& browserId);
    // Starts the browser without waiting for it.
    static Outcome open(const QUrl& url, const std::optional<QString>& browserId);
};

} // namespace vorel
