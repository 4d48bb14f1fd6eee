#include "Vault/Views/BrowserOpener.h"

namespace vorel {

std::optional<QString> BrowserOpener::desktopEntryFor(const QString&) { return std::nullopt; }
BrowserOpener::Outcome BrowserOpener::open(const QUrl&, const std::optional<QString>&) { return Outcome::refused; }

} // namespace vorel
