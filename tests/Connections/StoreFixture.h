/*
 * Builds connection records with predictable fields, and reads or writes the stores' files without
 * going through a store, so a test can prepare a file or see what was really saved. Paths are
 * worked out from dataDirectory() on every call.
 */
#pragma once

#include "Core/ConnectionStore.h"
#include "Core/DataDirectory.h"
#include "Core/JsonCoders.h"
#include "Core/StoreFile.h"

#include <QDir>
#include <QJsonArray>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vorel::test {

inline SSHConnection makeConnection(const QString& name, const QString& group = QStringLiteral("General"),
                                    std::optional<qint64> sortIndex = std::nullopt)
{
    SSHConnection c;
    c.id = QUuid::createUuid();
    c.name = name;
    c.host = name.toLower() + QStringLiteral(".example");
    c.port = 22;
    c.username = QStringLiteral("root");
    c.group = group;
    // A whole second in UTC is what the JSON date form can hold, so a record read back from the
    // file compares equal.
    c.createdAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30), QTimeZone::utc());
    c.sortIndex = sortIndex;
    return c;
}

inline QString dataFile(const QString& name)
{
    return QDir(dataDirectory()).filePath(name);
}

inline void writeConnectionsFile(const QList<SSHConnection>& connections)
{
    // A failed ASSERT leaves only this helper, which has to return void for it; the calling test
    // runs on.
    ASSERT_TRUE(StoreFile::write(dataFile(QStringLiteral("connections.json")), json::encode(encodeConnections(connections))));
}

inline void writeGroupsFile(const QStringList& groups)
{
    ASSERT_TRUE(StoreFile::write(dataFile(QStringLiteral("groups.json")), json::encode(QJsonArray::fromStringList(groups))));
}

inline QList<SSHConnection> readConnectionsFile()
{
    const StoreFile::Contents contents = StoreFile::read(dataFile(QStringLiteral("connections.json")));
    // Text that is not JSON throws here, so a damaged file is not taken for an empty list.
    return decodeConnections(json::parse(contents.bytes).array());
}

inline QByteArray fileBytes(const QString& path)
{
    return StoreFile::read(path).bytes;
}

inline QStringList names(const QList<SSHConnection>& connections)
{
    QStringList result;
    for (const SSHConnection& c : connections) result.append(c.name);
    return result;
}

} // namespace vorel::test
