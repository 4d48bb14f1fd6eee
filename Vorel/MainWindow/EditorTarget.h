#pragma once

#include "Core/SSHConnection.h"

#include <QString>

#include <optional>

namespace vorel {

// What the connection editor sheet is open for: a new connection, a new one
// in a group, or an existing record. Two targets with the same id share one
// sheet.
struct EditorTarget {
    enum class Case { newIn, edit, newConnection };
    Case value = Case::newConnection;
    QString groupPath;                   // newIn
    std::optional<SSHConnection> record; // edit

    static EditorTarget newConnection() { return {}; }
    static EditorTarget newIn(const QString& path) { return {Case::newIn, path, std::nullopt}; }
    static EditorTarget edit(const SSHConnection& connection) { return {Case::edit, QString(), connection}; }

    // "new", "new:" and the group path, or the record's upper-case UUID.
    QString id() const;
};

} // namespace vorel
