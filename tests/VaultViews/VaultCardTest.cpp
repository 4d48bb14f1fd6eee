// An entry card: its badges and subtitle, the two selections a click and a
// Ctrl-click make, its menus and moves, deletion, and copying or typing the
// secret after the login password (checked by PAM against a test service).
#include "VaultBrowserFixture.h"

#include "Core/Keychain.h"
#include "Core/SSHConnection.h"
#include "Core/SystemAuthenticator.h"
#include "Sessions/TerminalSession.h"
#include "Sidebar/SidebarState.h"
#include "Vault/Views/VaultAuthenticationPrompt.h"
#include "Vault/Views/VaultCardView.h"
#include "Vault/Views/VaultLineLabel.h"
#include "Vault/Views/VaultSelection.h"
#include "support/PamTestService.h"
#include "support/VaultPromptUser.h"
#include "SessionTestSupport.h"
#include "Core/UserDefaults.h"

#include <QDir>
#include <QFile>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace vorel;
using namespace vorel::test;

namespace {

// Exercises single entry cards on the fixture's stores. Cards builds shown cards that share one
// VaultSelection, and the tests drive them by mouse events, by direct calls or through their
// menus. Uses of the secret also go through Authentication, which sits between the vault and a
// scripted user: the card asks, the dialog opens, the user types, PAM decides, and then the secret
// is copied or typed. Much of this finishes later, so the tests wait on the event loop for
// results.
struct Cards {
    explicit Cards(VaultBrowserFixture& f)
        : f(f)
    {
    }
    // The returned reference stays valid while further cards are made: the vector owns them by
    // pointer, so growing it moves pointers and not cards.
    VaultCardView& card(const VaultItem& item)
    {
        auto card = std::make_unique<VaultCardView>(f.vault, f.state, f.connections, item, selection,
                                                    [this](const VaultItem& i) { edited.append(i.id); });
        card->resize(600, 60);
        card->show();
        made.push_back(std::move(card));
        return *made.back();
    }
    VaultBrowserFixture& f;
    VaultSelection selection;
    QList<QUuid> edited;
    // Declared last so that it is destroyed first, before the selection and the list the cards
    // work on.
    std::vector<std::unique_ptr<VaultCardView>> made;
};

// The user answers the vault's password dialog; PAM checks it against a test service.
struct Authentication {
    explicit Authentication(VaultStore& vault) { vault.setAuthenticator(&prompt); }
    QString password() const { return QString::fromStdString(service.password()); }
    // The order of these members counts: pam needs the service's folder and prompt needs pam, and
    // members are built in the order they are declared.
    PamTestService service;
    SystemAuthenticator pam{QString::fromStdString(service.folder())};
    VaultAuthenticationPrompt prompt{pam, [] { return nullptr; }};
    VaultPromptUser user;
};

} // namespace

TEST(VaultCard, RotationAndAgeBadges)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The numbers fix the limits. An age shows from 180 days, counted in months of 30 days: 200 /
    // 30 gives 6 and 719 / 30 gives 23. From 720 days it is counted in years of 365: 720 / 365
    // gives 1 and 1095 / 365 gives 3. An interval that is not yet over, or is 0, leaves the age in
    // place, and without a date there is no badge at all.
    struct Case {
        std::optional<qint64> rotationDays;
        std::optional<qint64> days; // none: no updatedAt
        VaultCardView::Badge badge;
        QString text;
    } cases[] = {
        {365, std::nullopt, VaultCardView::Badge::none, {}},
        {90, 89, VaultCardView::Badge::none, {}},
        {90, 90, VaultCardView::Badge::rotate, {}},
        {365, 200, VaultCardView::Badge::age, "6 months old"},
        {0, 400, VaultCardView::Badge::age, "13 months old"},
        {std::nullopt, 179, VaultCardView::Badge::none, {}},
        {std::nullopt, 180, VaultCardView::Badge::age, "6 months old"},
        {std::nullopt, 719, VaultCardView::Badge::age, "23 months old"},
        {std::nullopt, 720, VaultCardView::Badge::age, "1 years old"},
        {std::nullopt, 1095, VaultCardView::Badge::age, "3 years old"},
    };
    for (const Case& c : cases) {
        VaultItem item;
        item.rotationDays = c.rotationDays;
        // badge() is given the same now, so limits such as 89 against 90 days do not shift with
        // the time of the run.
        if (c.days) item.updatedAt = now.addDays(-*c.days);
        EXPECT_EQ(VaultCardView::badge(item, now), c.badge) << c.days.value_or(-1);
        if (!c.text.isEmpty()) EXPECT_EQ(VaultCardView::ageText(*c.days), c.text);
    }

    // On the card: "Rotate" wins over the age.
    VaultBrowserFixture f;
    Cards cards(f);
    VaultItem old = f.add(QStringLiteral("old"));
    old.updatedAt = now.addDays(-400);
    old.rotationDays = 90;
    f.put(old);
    EXPECT_EQ(cards.card(*f.vault.item(old.id)).badgeLabel()->text(), "Rotate");
    old.rotationDays.reset();
    f.put(old);
    // A new card from the stored entry: without the interval, the same 400 days now show as age,
    // 400 / 30 = 13 months.
    VaultCardView& card = cards.card(*f.vault.item(old.id));
    EXPECT_EQ(card.badgeLabel()->text(), "13 months old");
    EXPECT_FALSE(card.badgeLabel()->isHidden());
}

TEST(VaultCard, SubtitleUsersAndDeleteMessage)
{
    VaultBrowserFixture f;
    Cards cards(f);
    const VaultItem note = f.add(QStringLiteral("recovery codes"), QStringLiteral("General"), VaultKind::note);
    const VaultItem login = f.add(QStringLiteral("db"), QStringLiteral("General"), VaultKind::password,
                                  QStringLiteral("postgres"));
    VaultCardView& noteCard = cards.card(note);
    VaultCardView& loginCard = cards.card(login);
    EXPECT_EQ(noteCard.subtitleLabel()->fullText(), "Secure note");
    EXPECT_EQ(loginCard.subtitleLabel()->fullText(), "postgres");
    EXPECT_TRUE(loginCard.usageLabel()->isHidden());
    EXPECT_EQ(VaultCardView::deleteMessage({}),
              "This removes the entry and its secret from your keyring. This can't be undone.");

    // Two connections use it: the count shows and the message names both, in order.
    const SSHConnection web = f.connectionUsing(QStringLiteral("web"), login.id);
    SSHConnection nameless;
    nameless.id = QUuid::createUuid();
    nameless.host = QStringLiteral("10.0.0.5");
    nameless.username = QStringLiteral("admin");
    nameless.createdAt = QDateTime::currentDateTimeUtc();
    // This one uses the entry as its answer on connect and not as its password. The count of 2
    // shows that both kinds of use are found.
    nameless.onConnectAnswer = OnConnectAnswer::vault(login.id);
    f.connections.upsert(nameless, {});
    EXPECT_FALSE(loginCard.usageLabel()->isHidden());
    EXPECT_EQ(loginCard.usageLabel()->text(), "2");
    // In the store's order, which sorts the nameless one first.
    ASSERT_EQ(f.connections.connections().front().id, nameless.id);
    EXPECT_EQ(VaultCardView::deleteMessage(f.connections.connections()).toStdString(),
              "This entry is used by admin@10.0.0.5, web. Those connections will fail to sign in until you give them "
              "a new password or key. This can't be undone.");

    // Hidden hosts mask every subtitle that has text, never the name.
    f.state.setHideHosts(true);
    EXPECT_EQ(noteCard.subtitleLabel()->fullText(), "***");
    EXPECT_EQ(loginCard.subtitleLabel()->fullText(), "***");
    EXPECT_EQ(loginCard.nameLabel()->fullText(), "db");
    f.state.setHideHosts(false);
    EXPECT_EQ(loginCard.subtitleLabel()->fullText(), "postgres");
}

// The two selections live apart, the single one in AppState and the multiple one in
// VaultSelection, and making one clears the other. The steps therefore look at both places and at
// what the cards make of them.
TEST(VaultCard, ClicksMakeTheSingleSelectionAndCtrlClicksTheMultipleOne)
{
    VaultBrowserFixture f;
    Cards cards(f);
    VaultCardView& a = cards.card(f.add(QStringLiteral("a")));
    VaultCardView& b = cards.card(f.add(QStringLiteral("b")));
    VaultCardView& c = cards.card(f.add(QStringLiteral("c")));
    const QUuid A = a.item().id, B = b.item().id, C = c.item().id;

    QTest::mouseClick(&a, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
    EXPECT_EQ(f.state.selectedVaultItemId(), A);
    EXPECT_TRUE(a.isSelected());
    // Ctrl-click: into the multiple selection, the single one dropped and not carried over.
    QTest::mouseClick(&b, Qt::LeftButton, Qt::ControlModifier, QPoint(200, 20));
    EXPECT_EQ(f.state.selectedVaultItemId(), std::nullopt);
    EXPECT_EQ(cards.selection.ids(), QSet<QUuid>{B});
    EXPECT_FALSE(a.isSelected());
    c.handleClick(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(cards.selection.ids(), (QSet<QUuid>{B, C}));
    // A card inside the multiple selection acts for all of it, one outside for itself alone. Menus
    // and moves build on this.
    EXPECT_EQ(b.actionTargets(), (QSet<QUuid>{B, C}));
    EXPECT_EQ(a.actionTargets(), QSet<QUuid>{A});
    // A plain click (Shift and Alt do not count) empties it.
    a.handleClick(Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_TRUE(cards.selection.ids().isEmpty());
    EXPECT_EQ(f.state.selectedVaultItemId(), A);
    // Ctrl-click on the only member leaves nothing selected.
    b.handleClick(Qt::ControlModifier);
    // The second click takes b out again. The first had already dropped a as the single selection,
    // and it does not come back.
    b.handleClick(Qt::ControlModifier);
    EXPECT_TRUE(cards.selection.ids().isEmpty());
    EXPECT_EQ(f.state.selectedVaultItemId(), std::nullopt);
    EXPECT_FALSE(b.isSelected());
}

TEST(VaultCard, MenusMoveOneEntryOrTheWholeSelection)
{
    VaultBrowserFixture f;
    f.vault.createGroup(QStringLiteral("Work/SSH"));
    Cards cards(f);
    VaultCardView& a = cards.card(f.add(QStringLiteral("a")));
    VaultCardView& b = cards.card(f.add(QStringLiteral("b"), QStringLiteral("General"), VaultKind::sshKey));
    VaultCardView& c = cards.card(f.add(QStringLiteral("c")));
    VaultCardView& d = cards.card(f.add(QStringLiteral("d")));

    // Full menu; "Type into Terminal" only for passwords and API keys, off without a session.
    auto menu = a.contextMenu();
    EXPECT_EQ(menuLines(*menu), (QStringList{"Type into Terminal", "Copy", "Move to Group ▸", "—", "Edit", "Delete"}));
    EXPECT_FALSE(menuAction(*menu, "Type into Terminal")->isEnabled());
    EXPECT_EQ(menuLines(*b.contextMenu()), (QStringList{"Copy", "Move to Group ▸", "—", "Edit", "Delete"}));
    QMenu* groups = menuAction(*menu, "Move to Group")->menu();
    // Groups appear as a tree, one level per line and three spaces per step down, so "   SSH"
    // stands for "Work/SSH" and its spaces belong to the text searched for below.
    EXPECT_EQ(menuLines(*groups), (QStringList{"General", "Work", "   SSH"}));

    // A card outside a selection of two or more still has its full menu and moves alone.
    b.handleClick(Qt::ControlModifier);
    c.handleClick(Qt::ControlModifier);
    d.handleClick(Qt::ControlModifier);
    menu = a.contextMenu();
    menuAction(*menuAction(*menu, "Move to Group")->menu(), "   SSH")->trigger();
    EXPECT_EQ(f.vault.item(a.item().id)->group, "Work/SSH");
    // The move empties the selection although a was not in it, so the three cards are selected
    // again for the next step.
    EXPECT_TRUE(cards.selection.ids().isEmpty());

    // Three selected: one submenu that moves all three and empties the selection.
    b.handleClick(Qt::ControlModifier);
    c.handleClick(Qt::ControlModifier);
    d.handleClick(Qt::ControlModifier);
    menu = c.contextMenu();
    EXPECT_EQ(menuLines(*menu), QStringList{"Move 3 Items to Group ▸"});
    menuAction(*menuAction(*menu, "Move 3 Items to Group")->menu(), "Work")->trigger();
    for (const VaultCardView* card : {&b, &c, &d}) EXPECT_EQ(f.vault.item(card->item().id)->group, "Work");
    EXPECT_TRUE(cards.selection.ids().isEmpty());

    menuAction(*a.contextMenu(), "Edit")->trigger();
    EXPECT_EQ(cards.edited, QList<QUuid>{a.item().id});
}

TEST(VaultCard, DeleteAsksFirstAndClearsTheInspectedEntry)
{
    VaultBrowserFixture f;
    Cards cards(f);
    const VaultItem item = f.add(QStringLiteral("old key"));
    VaultCardView& card = cards.card(item);
    card.handleClick(Qt::NoModifier);

    auto menu = card.contextMenu();
    menuAction(*menu, "Delete")->trigger();
    auto* confirm = card.findChild<QMessageBox*>("VaultDeleteConfirmation");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->text(), "Delete “old key”?");
    // Cancel leaves it untouched.
    for (QAbstractButton* button : confirm->buttons())
        if (button->text() == "Cancel") button->click();
    EXPECT_TRUE(f.vault.item(item.id));
    EXPECT_EQ(f.state.selectedVaultItemId(), item.id);

    // Uses the returned box and not a search by name, which could still find the cancelled one.
    QPointer<QMessageBox> again = card.openDeleteConfirmation();
    for (QAbstractButton* button : again->buttons())
        if (button->text() == "Delete") button->click();
    // Cleared within the click, with no waiting; the removal of the entry itself is waited for
    // next.
    EXPECT_EQ(f.state.selectedVaultItemId(), std::nullopt);
    EXPECT_TRUE(spinUntil([&] { return !f.vault.item(item.id); }));
    // The entry leaving the list does not prove that its secret left the keyring, so the keyring
    // is asked directly.
    EXPECT_EQ(keychainRead(item.secretAccount()).status, KeychainRead::Status::notFound);
}

TEST(VaultCard, CopyAndTypingTakeTheLoginPasswordAndTheSessionChosenBeforeIt)
{
    VaultBrowserFixture f;
    Authentication auth(f.vault);
    Cards cards(f);
    VaultCardView& card = cards.card(f.add(QStringLiteral("db"), QStringLiteral("General"), VaultKind::apiKey));

    // Double click copies, after the password; the clipboard holds the secret.
    QTest::mouseDClick(&card, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
    auth.user.types(auth.password(), QStringLiteral("copy “db” from the vault"));
    EXPECT_TRUE(spinUntil([] { return QApplication::clipboard()->text() == "secret-of-db"; }));

    // The copy button shows under the pointer only.
    QEvent left(QEvent::Leave);
    QApplication::sendEvent(&card, &left);
    EXPECT_TRUE(card.copyButton()->isHidden());
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(&card, &enter);
    EXPECT_TRUE(card.hovering());
    EXPECT_FALSE(card.copyButton()->isHidden());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&card, &leave);
    EXPECT_TRUE(card.copyButton()->isHidden());

}

TEST(VaultCard, TypingGoesToTheSessionSelectedBeforeAuthenticationOrNowhere)
{
    VaultBrowserFixture f;
    Authentication auth(f.vault);
    // With a grace period the second request could pass without a dialog, and closing the tab
    // while one is up could not be tested.
    UserDefaults::setValue(QStringLiteral("vorel.vaultAuthGrace"), 0); // every use asks
    Cards cards(f);
    VaultCardView& card = cards.card(f.add(QStringLiteral("db")));
    // Has to come before the terminals are opened, as they start their shell then. bash reads
    // .bash_profile as a login shell, and the plain prompt written there gives the test a text to
    // wait for.
    qputenv("SHELL", "/bin/bash");
    QFile profile(QDir::home().filePath(QStringLiteral(".bash_profile")));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write("PS1='ready$ '\n");
    profile.close();
    f.state.openLocalTerminal();
    const auto first = f.state.sessions().back();
    f.state.openLocalTerminal();
    const auto second = f.state.sessions().back();
    // Both shells must have reached the prompt, so that a missing secret in one of them means it
    // was not sent there.
    for (const auto& session : {first, second})
        ASSERT_TRUE(pumpUntil([&] { return terminalText(*session).contains(QStringLiteral("ready$")); }));

    // Asked with the first selected; the second is selected while the dialog is up.
    f.state.setSelectedSessionId(first->id());
    auto menu = card.contextMenu();
    ASSERT_TRUE(menuAction(*menu, "Type into Terminal")->isEnabled());
    menuAction(*menu, "Type into Terminal")->trigger();
    // The selection may change only once the dialog is up; the request has then already noted its
    // session.
    ASSERT_TRUE(auth.user.sees());
    f.state.setSelectedSessionId(second->id());
    auth.user.types(auth.password(), QStringLiteral("type “db” into the terminal"));
    // bash takes the line as a command: it arrived with its line feed.
    EXPECT_TRUE(pumpUntil([&] { return terminalText(*first).contains(QStringLiteral("secret-of-db: command not found")); }));
    // Absence cannot be waited for, so a stray line gets 200 milliseconds to turn up in the second
    // terminal.
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(terminalText(*second).contains(QStringLiteral("secret-of-db")));
    EXPECT_TRUE(f.history.entries().isEmpty());

    // The tab closes while the dialog is up: nothing is typed anywhere, nothing breaks.
    card.typeIntoTerminal(); // the second is selected now
    ASSERT_TRUE(auth.user.sees());
    std::weak_ptr<TerminalSession> closing = second;
    f.state.closeSession(f.state.sessionWithId(second->id()), true);
    ASSERT_TRUE(pumpUntil([&] { return f.state.sessions().size() == 1; }));
    // The password is right, so what stops the typing is the closed session and not a refusal.
    auth.user.types(auth.password());
    pumpFor(std::chrono::milliseconds(200));
    // The one occurrence is from the first round. Falling back to the session still open would
    // make it 2.
    EXPECT_EQ(occurrences(*first, QStringLiteral("secret-of-db: command not found")), 1);
}
