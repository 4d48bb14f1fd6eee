#pragma once

#include <QString>

#include <optional>

namespace vorel {

// The host of an address as the vault compares hosts: trimmed, lower-cased,
// without scheme, path, user information or port; nothing when empty.
std::optional<QString> normalizedHost(const QString& address);

} // namespace vorel
