#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vorel {

// Opens a web address in a browser: the known browser (Platform/BrowserLink)
// whose desktop entry the browser extension reported, when that browser is
// installed here, else the desktop's default handler (xdg-open). Only http
// and https addresses are opened; an identifier outside the table of known
// browsers is never used to pick a program.
class BrowserOpener {
public:
    enum class Outcome { knownBrowser, desktopDefault, refused };

    // The desktop file of the known browser with that desktop entry, when its
    // program is installed and the entry can be found; nothing otherwise.
    static std::optional<QString> desktopFileFor(const QString& browserId);
    // Starts the browser without waiting for it.
    static Outcome open(const QUrl& url, const std::optional<QString>& browserId);
};

} // namespace vorel
