#pragma once

#include <QString>

#include <optional>

namespace vorel {

// The one host rule of the vault and the browser bridge: the host of an
// address as people and browsers write it (a URL, a bare domain, a host with
// a user before it and a port after it), lower case, in its ASCII form, so an
// entry's address can be matched against a page's. Nothing when no valid host
// name (underscores and single labels allowed) or IP literal is left.
std::optional<QString> normalizedHost(const QString& address);

} // namespace vorel
