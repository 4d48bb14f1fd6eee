// The vault quick picker, offscreen, over a real keyring: its rows, its keys,
// and what Return and Ctrl+Return do with and without a session to type into.
#include "Core/SystemAuthenticator.h"
#include "Core/UserDefaults.h"
#include "Sessions/TerminalSession.h"
#include "Vault/SecretClipboard.h"
#include "Vault/Views/VaultAuthenticationPrompt.h"
#include "Vault/Views/VaultQuickPickView.h"
#include "Vault/VaultStore.h"
#include "support/KeyringFixture.h"
#include "support/PamTestService.h"
#include "support/VaultPromptUser.h"
#include "support/VaultWaits.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

// A fixed moment, so the order by last use never depends on the clock.
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'765'000'000, QTimeZone::utc());

// Builds an item with a fresh random id, so two entries with the same name still count as
// different items. Leaving out the time means the entry was never used.
VaultItem entry(const QString& name, VaultKind kind = VaultKind::password, std::optional<QDateTime> used = {})
{
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.kind = kind;
    item.lastUsedAt = used;
    return item;
}

QStringList names(const QList<VaultItem>& items)
{
    QStringList list;
    for (const VaultItem& item : items) list.append(item.name);
    return list;
}

// Sends the key press straight to the widget and returns once it has been handled. No window focus
// is needed, which an offscreen run could not count on.
void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &event);
}

// A vault holding one login behind password authentication. Member order matters: pam reads the
// service's folder while it is built, prompt takes pam, and vault comes after prompt so that it is
// destroyed first, while the authenticator pointer it was given still points to a live object.
struct PickerWorld {
    PickerWorld()
    {
        UserDefaults::setValue(QStringLiteral("vorel.vaultAuthGrace"), 0); // every use asks
        vault.setAuthenticator(&prompt);
        login.username = QStringLiteral("deploy");
        login.url = QStringLiteral("https://ci.example.org");
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(upsertAndWait(vault, login, QStringLiteral("ci-secret")).done);
    }
    QString password() const { return QString::fromStdString(service.password()); }

    KeyringFixture keyring;
    PamTestService service;
    SystemAuthenticator pam{QString::fromStdString(service.folder())};
    VaultAuthenticationPrompt prompt{pam, [] { return nullptr; }};
    VaultStore vault;
    // The markup in the name shows whether labels and prompts treat an entry's name as text.
    VaultItem login = entry(QStringLiteral("<b>CI</b>"));
    VaultPromptUser user;
};

} // namespace

TEST(VaultQuickPick, ResultsOfferPasswordsAndKeysRecentFirstOrEveryMatch)
{
    QList<VaultItem> items;
    items.append(entry("key", VaultKind::sshKey, t0));
    items.append(entry("note", VaultKind::note, t0));
    // SSH keys and notes are not offered, even when recently used, so this list gives no rows.
    EXPECT_TRUE(VaultQuickPickView::results(items, QString()).isEmpty());

    for (int i = 0; i < 25; ++i) {
        // In name order, as the store keeps them; five used, at different times.
        const auto used = i % 5 == 0 ? std::optional<QDateTime>(t0.addSecs(i)) : std::nullopt;
        // The number is padded to two digits, so that p05 sorts before p10. Entry p03 is an API
        // key, which is offered just like a password.
        items.append(entry(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')),
                           i == 3 ? VaultKind::apiKey : VaultKind::password, used));
    }
    // Two items come before the loop's entries, so index 5 is p03 and index 6 is p04.
    items[5].username = QStringLiteral("Admin");
    items[6].url = QStringLiteral("https://git.example");
    // A query of nothing but blanks counts as empty and gives the recent list, cut at 20 of the 25
    // candidates.
    const QList<VaultItem> recent = VaultQuickPickView::results(items, QStringLiteral(" \t "));
    ASSERT_EQ(recent.size(), 20);
    // Used entries come first, latest first: p20 was used at t0 + 20 s, p00 at t0. The unused ones
    // follow in the order they came in.
    EXPECT_EQ(names(recent.mid(0, 7)), (QStringList{"p20", "p15", "p10", "p05", "p00", "p01", "p02"}));
    // p20 to p24 match. The last four are unused and stand beyond the 20 rows of the recent list,
    // so a search limited to those rows would find just one.
    EXPECT_EQ(VaultQuickPickView::results(items, QStringLiteral("p2")).size(), 5); // all 25 are searched
    // The search ignores case and looks at user names. The next check does the same for addresses,
    // with blanks around the query.
    EXPECT_EQ(names(VaultQuickPickView::results(items, QStringLiteral("ADMIN"))), QStringList{"p03"});
    EXPECT_EQ(names(VaultQuickPickView::results(items, QStringLiteral(" GIT "))), QStringList{"p04"});
}

TEST(VaultQuickPick, KeysMoveTheHighlightWithinTheListAndEscapeOnlyCloses)
{
    PickerWorld w;
    for (const char* name : {"alpha", "beta"}) ASSERT_TRUE(upsertAndWait(w.vault, entry(name), QString()).done);
    // Set before the picker is built, because its rows are read right after construction.
    UserDefaults::setValue(QStringLiteral("vorel.hideHosts"), true);
    VaultQuickPickView picker(w.vault, nullptr, false);
    QLineEdit* search = picker.searchField();
    // The login from PickerWorld plus alpha and beta.
    ASSERT_EQ(picker.rowWidgets().size(), 3);
    // Outside names are plain text, and hidden hosts show as stars.
    const auto* name = picker.rowWidgets().first()->findChild<QLabel*>(QStringLiteral("name"));
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    for (QWidget* row : picker.rowWidgets())
        EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("subtitle"))->text(), QStringLiteral("***"));

    press(search, Qt::Key_Up);
    EXPECT_EQ(picker.highlighted(), 0);
    // Five presses on three rows stop at index 2, with no wrap to the top.
    for (int i = 0; i < 5; ++i) press(search, Qt::Key_Down);
    EXPECT_EQ(picker.highlighted(), 2);
    // The highlight stood at 2, and a new query puts it back on the first match.
    search->setText(QStringLiteral("be"));
    EXPECT_EQ(picker.highlighted(), 0);
    search->setText(QStringLiteral("nothing like it"));
    EXPECT_TRUE(picker.emptyLabel()->isVisibleTo(&picker));
    EXPECT_EQ(picker.emptyLabel()->text(), QStringLiteral("No matching entry"));
    // With no rows the highlight stays at 0, so index 0 does not prove that a row exists.
    press(search, Qt::Key_Down);
    EXPECT_EQ(picker.highlighted(), 0);

    int dismissed = 0;
    QObject::connect(&picker, &VaultQuickPickView::dismissed, [&] { ++dismissed; });
    press(search, Qt::Key_Return); // no rows: stays open
    EXPECT_EQ(dismissed, 0);
    press(search, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1);
    // The condition never holds, so this runs the event loop for the full 200 ms. A prompt opened
    // late by Escape would show up in the checks below.
    spinUntil([] { return false; }, 200);
    EXPECT_EQ(w.user.prompts, 0);
    EXPECT_EQ(VaultPromptUser::dialog(), nullptr);
}

TEST(VaultQuickPick, ReturnWithoutASessionAndCtrlReturnCopyAfterAuthentication)
{
    PickerWorld w;
    // The picker has no session in either pass, so plain Return copies as well. With a grace of 0
    // the second pass has to authenticate again.
    for (const auto modifiers : {Qt::NoModifier, Qt::ControlModifier}) {
        // Without this, the secret left by the first pass would satisfy the wait of the second.
        QApplication::clipboard()->clear();
        // Held by pointer so that the test can destroy the picker between the key press and the
        // password.
        auto picker = std::make_unique<VaultQuickPickView>(w.vault, nullptr, false);
        int dismissed = 0;
        QObject::connect(picker.get(), &VaultQuickPickView::dismissed, [&] { ++dismissed; });
        press(picker->searchField(), Qt::Key_Return, modifiers);
        EXPECT_EQ(dismissed, 1); // closed before the prompt
        picker.reset();           // and gone while the user authenticates
        w.user.types(w.password(), QStringLiteral("copy “<b>CI</b>” from the vault"));
        EXPECT_TRUE(spinUntil([] { return QApplication::clipboard()->text() == QStringLiteral("ci-secret"); }));
    }
}

TEST(VaultQuickPick, AnRdpSessionGetsACopyAndAClosedTabGetsNothing)
{
    PickerWorld w;
    SSHConnection desktop;
    desktop.id = QUuid::createUuid();
    desktop.host = QStringLiteral("127.0.0.1");
    desktop.proto = ConnectionProtocol::rdp;
    auto rdp = TerminalSession::initRDP(desktop, nullptr);
    ASSERT_EQ(rdp->kind(), TerminalSession::Kind::rdp);
    QApplication::clipboard()->clear();
    // The picker is a temporary that is gone at the end of this statement, so the pending copy
    // must not depend on it. The session is passed in, yet its kind turns typing into copying.
    VaultQuickPickView(w.vault, rdp, false).typeSelection(0);
    w.user.types(w.password(), QStringLiteral("copy “<b>CI</b>” from the vault"));
    EXPECT_TRUE(spinUntil([] { return QApplication::clipboard()->text() == QStringLiteral("ci-secret"); }));
}

// VOREL_SCREENSHOT_DIR names the folder to write the picker's picture to.
TEST(VaultQuickPick, Screenshot)
{
    const QString folder = qEnvironmentVariable("VOREL_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "VOREL_SCREENSHOT_DIR is not set";
    KeyringFixture keyring;
    VaultStore vault;
    const struct {
        const char* name;
        const char* user;
        const char* url;
        VaultKind kind;
        // A negative number marks an entry that was never used.
        int minutesAgo;
    } rows[] = {
        {"Production database", "postgres", "db-primary.internal", VaultKind::password, 3},
        {"GitHub", "octo", "https://github.com", VaultKind::password, 40},
        {"Deploy token", "", "https://ci.example.org", VaultKind::apiKey, 300},
        {"Router admin", "admin", "192.168.1.1", VaultKind::password, -1},
    };
    for (const auto& row : rows) {
        VaultItem item = entry(QString::fromUtf8(row.name), row.kind);
        item.username = QString::fromUtf8(row.user);
        item.url = QString::fromUtf8(row.url);
        // Counted back from the current time, so the ages in the picture are the same on each run.
        if (row.minutesAgo >= 0) item.lastUsedAt = QDateTime::currentDateTimeUtc().addSecs(-60 * row.minutesAgo);
        // Just the row used 40 minutes ago gets the one-time code flag.
        item.hasTOTP = row.kind == VaultKind::password && row.minutesAgo == 40;
        ASSERT_TRUE(upsertAndWait(vault, item, QString(), true).done);
    }
    VaultQuickPickView picker(vault, nullptr, false);
    picker.show();
    // Moves the highlight to the second row, so the picture shows it away from its starting place.
    press(picker.searchField(), Qt::Key_Down);
    spinUntil([] { return false; }, 200);
    EXPECT_TRUE(picker.grab().save(QDir(folder).filePath(QStringLiteral("vault-quick-picker.png"))));
}
