#pragma once

#include <QSettings>

#include <memory>

namespace vorel {

// The user-defaults domain that the connection record and store read their
// state keys from ("vorel.hideHosts", "vorel.collapsedGroups", "vorel.osHints").
std::unique_ptr<QSettings> connectionDefaults();

} // namespace vorel
