#pragma once

// The real stores and the central state the vault browser, its cards and the
// vault sidebar work on, over a private keyring.
#include "Assistant/HistoryStore.h"
#include "Core/ConnectionStore.h"
#include "State/AppState.h"
#include "Terminal/ThemeStore.h"
#include "Vault/VaultStore.h"
#include "support/KeyringFixture.h"
#include "support/SpinUntil.h"
#include "support/VaultWaits.h"

#include <QAction>
#include <QMenu>

#include <ostream>

#include <gtest/gtest.h>

// Texts as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out)
{
    *out << '[' << texts.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace vorel::test {

struct VaultBrowserFixture {
    VaultBrowserFixture() { waitUntilLoaded(vault); }
    ~VaultBrowserFixture()
    {
        const auto sessions = state.sessions();
        for (const auto& session : sessions) state.closeSession(session, true);
    }

    // Stores an entry with the secret "secret-of-" + name and returns it as
    // the store keeps it.
    VaultItem add(const QString& name, const QString& group = QStringLiteral("General"),
                  VaultKind kind = VaultKind::password, const QString& username = {})
    {
        VaultItem item;
        item.id = QUuid::createUuid();
        item.name = name;
        item.group = group;
        item.kind = kind;
        item.username = username;
        EXPECT_TRUE(upsertAndWait(vault, item, QStringLiteral("secret-of-") + name).done);
        return vault.item(item.id).value_or(item);
    }
    // Changes metadata only (dates are kept as given).
    void put(const VaultItem& item) { EXPECT_TRUE(upsertAndWait(vault, item, QString(), true).done); }

    // A saved connection that uses the entry as its password.
    SSHConnection connectionUsing(const QString& name, const QUuid& itemId)
    {
        SSHConnection c;
        c.id = QUuid::createUuid();
        c.name = name;
        c.host = name + QStringLiteral(".invalid");
        c.username = QStringLiteral("root");
        c.createdAt = QDateTime::currentDateTimeUtc();
        c.vaultPasswordId = itemId;
        connections.upsert(c, {});
        return c;
    }

    KeyringFixture keyring;
    ConnectionStore connections;
    HistoryStore history;
    ThemeStore themes;
    VaultStore vault;
    AppState state{&connections, &history, &themes};
};

// The menu's entries as shown ("—" for a separator, "name ▸" for a submenu).
inline QStringList menuLines(const QMenu& menu)
{
    QStringList lines;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) lines << QStringLiteral("—");
        else if (action->menu()) lines << action->text() + QStringLiteral(" ▸");
        else lines << action->text();
    }
    return lines;
}

inline QAction* menuAction(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->text() == text) return action;
    return nullptr;
}

} // namespace vorel::test
