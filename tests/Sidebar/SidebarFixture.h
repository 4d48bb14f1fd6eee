/*
 * Builds connection records from a few fields, stores them on disk, opens a ConnectionStore over
 * them and shows a sidebar on it; the rest turns stores and trees into plain strings to compare.
 * Data runs from Saved through record into storeWith, whose store a SidebarWindow then owns. Calls
 * to storeWith share one data directory, so each replaces the files of the one before.
 */
#pragma once

#include "Core/ConnectionStore.h"
#include "Core/DataDirectory.h"
#include "Core/JsonCoders.h"
#include "Core/StoreFile.h"
#include "Sidebar/SidebarState.h"
#include "Sidebar/SidebarTree.h"
#include "Sidebar/SidebarView.h"

#include <QDir>
#include <QJsonArray>
#include <QSize>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace vorel::test {

// Filled by position, so a user name can be given only after a kind and a host.
struct Saved {
    QString name;
    QString group;
    ConnectionProtocol proto = ConnectionProtocol::ssh;
    QString host = {};
    QString username = QStringLiteral("root");
};

inline SSHConnection record(const Saved& s)
{
    SSHConnection c;
    c.id = QUuid::createUuid();
    c.name = s.name;
    // Without a host, one is derived from the name: "web server" gives "web-server.example".
    // Searches match hosts too, so this text counts in their results.
    c.host = s.host.isEmpty() ? s.name.toLower().replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".example")
                              : s.host;
    c.username = s.username;
    c.group = s.group;
    c.proto = s.proto;
    c.createdAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30), QTimeZone::utc());
    return c;
}

// A connection store loaded from files written beforehand, as at start-up.
inline std::unique_ptr<ConnectionStore> storeWith(const QList<SSHConnection>& connections,
                                                  const QStringList& customGroups = {})
{
    // Both files are written even for empty lists, so no group or record of an earlier call is
    // left for the store to load.
    const QDir data(dataDirectory());
    StoreFile::write(data.filePath(QStringLiteral("connections.json")), json::encode(encodeConnections(connections)));
    StoreFile::write(data.filePath(QStringLiteral("groups.json")), json::encode(QJsonArray::fromStringList(customGroups)));
    return std::make_unique<ConnectionStore>();
}

inline QList<SSHConnection> records(std::initializer_list<Saved> list)
{
    QList<SSHConnection> result;
    for (const Saved& s : list) result.append(record(s));
    return result;
}

inline QString groupOf(const ConnectionStore& store, const QString& name)
{
    for (const SSHConnection& c : store.connections())
        if (c.name == name) return c.group;
    return QStringLiteral("<missing>");
}

inline QUuid idOf(const ConnectionStore& store, const QString& name)
{
    for (const SSHConnection& c : store.connections())
        if (c.name == name) return c.id;
    return {};
}

// A shown sidebar over the store, with its own state.
struct SidebarWindow {
    // Members are destroyed in reverse order, so the view goes before the state and the store it
    // points to.
    std::unique_ptr<ConnectionStore> store;
    SidebarState state;
    std::unique_ptr<SidebarView> sidebar;

    explicit SidebarWindow(std::unique_ptr<ConnectionStore> s, std::optional<QSize> size = std::nullopt)
        : store(std::move(s))
        , sidebar(std::make_unique<SidebarView>(store.get(), &state))
    {
        if (size) sidebar->resize(*size);
        sidebar->show();
    }
};

// "path[name,name]{children}" for each node, top-level nodes apart by a blank.
inline QString render(const QList<GroupNode>& nodes)
{
    QStringList parts;
    for (const GroupNode& node : nodes) {
        QStringList names;
        for (const SSHConnection& c : node.items) names.append(c.name);
        QString text = node.path + QLatin1Char('[') + names.join(QLatin1Char(',')) + QLatin1Char(']');
        // Children print their full paths: "web" in A and "db" in A/C give "A[web]{A/C[db]}".
        if (!node.children.isEmpty()) text += QLatin1Char('{') + render(node.children) + QLatin1Char('}');
        parts.append(text);
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace vorel::test
