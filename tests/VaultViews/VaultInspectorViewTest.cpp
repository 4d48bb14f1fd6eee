// The inspector over the real vault store (private keyring), the real
// connection store and state, the application's own password dialog checked
// by a PAM test service, and local shell sessions.
#include "Assistant/HistoryStore.h"
#include "BrowserBridge/BrowserBridge.h"
#include "Core/ConnectionStore.h"
#include "Core/SystemAuthenticator.h"
#include "Sessions/TerminalSession.h"
#include "State/AppState.h"
#include "Terminal/ThemeStore.h"
#include "Vault/VaultStore.h"
#include "Vault/Views/BrowserOpener.h"
#include "Vault/Views/InspectorTOTPCard.h"
#include "Vault/Views/RevealSecretSheet.h"
#include "Vault/Views/VaultAuthenticationPrompt.h"
#include "Vault/Views/VaultInspectorView.h"
#include "support/KeyringFixture.h"
#include "support/PamTestService.h"
#include "support/SpinUntil.h"
#include "support/TextFiles.h"
#include "support/VaultPromptUser.h"
#include "support/VaultWaits.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

// Everything one inspector test needs, wired together. Member order matters: the service comes
// before the authenticator that takes its folder, the authenticator before the prompt that uses
// it, the prompt before the vault that is given its address, and the three stores before the state
// that holds pointers to them. Destruction runs in reverse, so none of these outlives what it
// points to.
struct InspectorWorld {
    InspectorWorld()
        : pam(QString::fromStdString(service.folder()))
        , state(&connections, &history, &themes)
    {
        // From here on, the vault's requests for authentication reach the application's own
        // dialog, which a test answers through the user member.
        vault.setAuthenticator(&prompt);
    }

    // Stores a new entry, waits for the write and returns the store's copy rather than the local
    // one, so that fields the store fills in, such as the date of the secret, are there to compare
    // with later.
    VaultItem add(VaultKind kind, const QString& name, const QString& secret = QStringLiteral("s3cret"))
    {
        VaultItem item;
        item.id = QUuid::createUuid();
        item.kind = kind;
        item.name = name;
        EXPECT_TRUE(upsertAndWait(vault, item, secret).done);
        return *vault.item(item.id);
    }
    // Opens a visible pane on the given item. The pane keeps references into this world, so a test
    // must declare the world first and let the pane go before it.
    std::unique_ptr<VaultInspectorView> inspect(const VaultItem& item)
    {
        auto view = std::make_unique<VaultInspectorView>(vault, state, connections, item,
                                                         [this](const VaultItem& edited) { this->edited = edited; });
        view->resize(340, 700);
        view->show();
        return view;
    }
    QString password() const { return QString::fromStdString(service.password()); }

    KeyringFixture keyring;
    PamTestService service;
    SystemAuthenticator pam;
    VaultAuthenticationPrompt prompt{pam, [] { return nullptr; }};
    VaultStore vault;
    ConnectionStore connections;
    HistoryStore history;
    ThemeStore themes;
    AppState state;
    VaultPromptUser user;
    // The item last handed to the pane's edit callback; empty until the pane asks for editing.
    std::optional<VaultItem> edited;
};

bool shows(const VaultInspectorView& view, const QString& text)
{
    return view.shownTexts().contains(text);
}

} // namespace

// Walks one pane through several entries with setItem and checks which rows and buttons appear.
// Fields such as group and address are changed on local copies without being stored, which works
// because the pane shows the item it was handed.
TEST(VaultInspector, RowsAndButtonsFollowTheKindTheFieldsAndTheSelectedSession)
{
    InspectorWorld w;
    // The name looks like markup on purpose: a label that detected rich text would drop the tags
    // and show a bold word.
    VaultItem password = w.add(VaultKind::password, QStringLiteral("<b>db</b>"));
    password.group = QStringLiteral("Work/Servers/Prod");
    VaultItem key = w.add(VaultKind::sshKey, QStringLiteral("deploy"));
    VaultItem token = w.add(VaultKind::apiKey, QStringLiteral("stripe"));
    token.url = QStringLiteral("https://api.stripe.com");
    token.username = QStringLiteral("ops");

    auto view = w.inspect(password);
    EXPECT_TRUE(shows(*view, QStringLiteral("<b>db</b>"))); // shown as typed, never as markup
    // Goes over each label with text, not just the name, because a single label left on automatic
    // format detection would interpret what a user typed.
    for (QLabel* label : view->findChildren<QLabel*>())
        if (!label->text().isEmpty()) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    EXPECT_TRUE(shows(*view, QStringLiteral("Work › Servers › Prod")));
    EXPECT_EQ(view->button(QStringLiteral("Open & Sign In")), nullptr); // no address
    // Adding an address must bring the button to a pane that is already open. The plain entry is
    // then put back for the checks below.
    VaultItem withSite = password;
    withSite.url = QStringLiteral("example.com");
    view->setItem(withSite);
    EXPECT_NE(view->button(QStringLiteral("Open & Sign In")), nullptr);
    view->setItem(password);
    EXPECT_TRUE(shows(*view, QStringLiteral("Not set, so autofill cannot find it")));
    // An empty username leaves out its row altogether, whereas an empty website keeps its row and
    // explains the consequence.
    EXPECT_FALSE(shows(*view, QStringLiteral("Username")));
    // The mask is longer than the six characters of the stored secret, so it does not give the
    // length away.
    EXPECT_TRUE(shows(*view, QStringLiteral("••••••••••")));
    EXPECT_FALSE(shows(*view, QStringLiteral("s3cret")));
    EXPECT_EQ(view->button(QStringLiteral("Type")), nullptr); // no session selected
    // Leads to the edit callback, which records the item in the world; its id shows that the pane
    // passed on the entry being displayed.
    view->button(QStringLiteral("Add"))->click();
    EXPECT_EQ(w.edited->id, password.id);

    view->setItem(key);
    EXPECT_FALSE(shows(*view, QStringLiteral("Website")));
    EXPECT_TRUE(shows(*view, QStringLiteral("Private key")));
    // A token shows its address and username, but the sign-in button stays away even with a valid
    // address, since it belongs to password entries.
    view->setItem(token);
    EXPECT_TRUE(shows(*view, QStringLiteral("https://api.stripe.com")));
    EXPECT_TRUE(shows(*view, QStringLiteral("ops")));
    EXPECT_EQ(view->button(QStringLiteral("Open & Sign In")), nullptr);

    // A local shell selected: "Type" for passwords and tokens, never for keys.
    w.state.openLocalTerminal();
    // The pane has to notice the new session by itself: no setItem call happens between opening
    // the terminal and the button's appearance.
    ASSERT_TRUE(spinUntil([&] { return view->button(QStringLiteral("Type")) != nullptr; }));
    view->setItem(key);
    EXPECT_EQ(view->button(QStringLiteral("Type")), nullptr);

    // The username's copy is plain: no prompt, nothing cleared later.
    view->setItem(token);
    // The count below covers the whole test so far, so nothing before this copy raised a prompt
    // either.
    view->button(QStringLiteral("Copy Username"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ops"));
    EXPECT_EQ(w.user.prompts, 0);

    view->button(QStringLiteral("Close the inspector"))->click();
    EXPECT_FALSE(w.state.selectedVaultItemId().has_value());
}

// Checks the two static helpers together without a store or a pane: one decides whether the button
// is offered, the other builds the address that gets opened.
TEST(VaultInspector, SiteAddressesForOpenAndSignIn)
{
    struct Case {
        VaultKind kind;
        QString url;
        std::optional<QString> opened; // nothing: no button
    };
    // The accepted rows show the clean-up: a missing scheme becomes https, surrounding spaces go,
    // and the host is lower-cased while port, path and query stay, so Shop.Example.COM:8443/a?b=c
    // keeps everything after the host. An explicit http is not upgraded. Other schemes, blank text
    // and entries that are not passwords give no address.
    const Case cases[] = {
        {VaultKind::password, QStringLiteral("example.com/login"), QStringLiteral("https://example.com/login")},
        {VaultKind::password, QStringLiteral("https://Shop.Example.COM:8443/a?b=c"),
         QStringLiteral("https://shop.example.com:8443/a?b=c")},
        {VaultKind::password, QStringLiteral("  http://site.org  "), QStringLiteral("http://site.org")},
        {VaultKind::password, QStringLiteral("ftp://files.example.com"), std::nullopt},
        {VaultKind::password, QStringLiteral("file:///etc/passwd"), std::nullopt},
        {VaultKind::password, QStringLiteral("   "), std::nullopt},
        {VaultKind::apiKey, QStringLiteral("https://api.example.com"), std::nullopt},
    };
    for (const Case& c : cases) {
        VaultItem item;
        item.kind = c.kind;
        item.url = c.url;
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(VaultInspectorView::canOpenAndSignIn(item), c.opened.has_value());
        // A refused address has no URL to compare, so the loop goes on to the next row.
        if (!c.opened) continue;
        const auto url = VaultInspectorView::signInUrl(item, QStringLiteral("unused"));
        ASSERT_TRUE(url);
        EXPECT_EQ(url->toString(), *c.opened);
    }
}

// Runs the same request twice on one pane, first cancelled and then answered, so it also shows
// that a cancelled prompt does not block the next one.
TEST(VaultInspector, RevealShowsTheSheetOnlyAfterAuthenticationAndForgetsTheSecretWithIt)
{
    InspectorWorld w;
    const VaultItem note = w.add(VaultKind::note, QStringLiteral("codes"), QStringLiteral("line 1\nline 2"));
    auto view = w.inspect(note);

    view->reveal();
    w.user.cancels();
    spinUntil([&] { return !VaultPromptUser::dialog(); });
    // Delivers whatever the closing dialog left queued. Without it, a sheet about to open would be
    // missed and the checks for its absence would prove nothing.
    QApplication::processEvents();
    EXPECT_EQ(view->revealSheet(), nullptr);
    EXPECT_FALSE(view->revealedSecret());

    view->reveal();
    // The second argument carries the wording of the request, including the entry's name, which
    // tells the user what the password is for.
    w.user.types(w.password(), QStringLiteral("reveal “codes”"));
    ASSERT_TRUE(spinUntil([&] { return view->revealSheet() != nullptr; }));
    // The note has two lines, so this also checks that the line break survives storage and
    // display.
    EXPECT_EQ(view->revealSheet()->secret(), QStringLiteral("line 1\nline 2"));
    view->revealSheet()->doneButton()->click();
    // Checked straight after the click, with no events run in between: the pane must drop its copy
    // of the secret as the sheet closes.
    EXPECT_FALSE(view->revealedSecret());
}

// Under ASan: the pane goes (its tab closed) while the password dialog is up.
TEST(VaultInspector, ClosingThePaneWhileAuthenticationIsUpIsSafe)
{
    InspectorWorld w;
    const VaultItem item = w.add(VaultKind::password, QStringLiteral("mail"));
    auto view = w.inspect(item);
    view->reveal();
    // The dialog must really be up before the pane is destroyed; otherwise there would be no
    // pending question to withdraw.
    ASSERT_TRUE(w.user.sees());
    // The pane was the question's asker: its going withdraws the prompt.
    view.reset();
    EXPECT_TRUE(spinUntil([] { return !VaultPromptUser::dialog(); }));
    QApplication::processEvents();
    // The pane no longer exists to be asked for its sheet, so the remaining top-level windows are
    // searched. The cast yields null for a window of another type.
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<RevealSecretSheet*>(window), nullptr);
}

// Covers the rotation period in three places: what the pane stores, what it shows after reading
// the entry back, and the static rule that decides whether a change is due.
TEST(VaultInspector, RotationIsStoredWithoutTouchingTheSecretsDate)
{
    InspectorWorld w;
    const VaultItem item = w.add(VaultKind::password, QStringLiteral("db"));
    auto view = w.inspect(item);
    view->setRotation(365);
    EXPECT_EQ(w.vault.item(item.id)->rotationDays, 365);
    // The date belongs to the secret. If choosing a period moved it, an old password would look
    // freshly changed and its reminder would be put off.
    EXPECT_EQ(w.vault.item(item.id)->updatedAt, item.updatedAt);
    // The pane is given the stored entry again, so the selection is derived from the saved period
    // and not left over from the call above.
    view->setItem(*w.vault.item(item.id));
    EXPECT_EQ(view->rotationSelection(), 365);
    // Zero is the choice for no rotation and is stored as an absent value, not as the number 0.
    view->setRotation(0);
    EXPECT_FALSE(w.vault.item(item.id)->rotationDays.has_value());

    // One fixed moment serves all the cases, so that the 30-day boundary is exact and does not
    // shift while the loop runs.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case {
        std::optional<qint64> days;
        std::optional<int> changedDaysAgo;
        bool due;
    };
    // A change is due once the full period has passed: with 30 days, a secret changed 30 days ago
    // is due and one changed 29 days ago is not. Without a period, without a known date or with a
    // period of zero nothing is due, even after 400 days.
    for (const Case& c : {Case{30, 30, true}, Case{30, 29, false}, Case{std::nullopt, 400, false},
                          Case{30, std::nullopt, false}, Case{0, 400, false}}) {
        VaultItem probe;
        probe.rotationDays = c.days;
        if (c.changedDaysAgo) probe.updatedAt = now.addDays(-*c.changedDaysAgo);
        EXPECT_EQ(VaultInspectorView::rotationDue(probe, now), c.due);
    }
    VaultItem unknown = item;
    unknown.updatedAt.reset();
    view->setItem(unknown);
    EXPECT_EQ(view->secretChangedText(), QStringLiteral("Unknown"));
    EXPECT_TRUE(view->lastUsedText().startsWith(QStringLiteral("Not since ")));
}

// Two lists are compared over the same four connections: those that use the key in some way, and
// those to which it can still be linked as the login key. The lists can overlap.
TEST(VaultInspector, UsedByAndLinkOfferOnlySshConnectionsNotAlreadyUsingTheEntry)
{
    InspectorWorld w;
    const VaultItem key = w.add(VaultKind::sshKey, QStringLiteral("deploy"));
    const VaultItem token = w.add(VaultKind::apiKey, QStringLiteral("token"));
    // Gives each connection its own id, so that storing them in turn adds four entries instead of
    // replacing one.
    auto connection = [&](const QString& name, ConnectionProtocol proto) {
        SSHConnection c;
        c.id = QUuid::createUuid();
        c.name = name;
        c.host = name + QStringLiteral(".example");
        c.proto = proto;
        c.createdAt = QDateTime::currentDateTimeUtc();
        return c;
    };
    SSHConnection plain = connection(QStringLiteral("plain"), ConnectionProtocol::ssh);
    SSHConnection desktop = connection(QStringLiteral("desktop"), ConnectionProtocol::rdp);
    SSHConnection keyed = connection(QStringLiteral("keyed"), ConnectionProtocol::ssh);
    keyed.vaultKeyId = key.id;
    // This one uses the key as the answer typed on connecting, and its login key stays unset. It
    // therefore counts as a user and is still offered for linking, so it appears in both lists
    // below.
    SSHConnection answering = connection(QStringLiteral("answering"), ConnectionProtocol::ssh);
    answering.onConnectAnswer = OnConnectAnswer::vault(key.id);
    for (const SSHConnection& c : {plain, desktop, keyed, answering}) w.connections.upsert(c, {});

    auto view = w.inspect(key);
    auto names = [](const QList<SSHConnection>& list) {
        QStringList out;
        for (const SSHConnection& c : list) out.append(c.name);
        // Sorting makes the comparisons independent of the order in which the pane lists
        // connections.
        out.sort();
        return out;
    };
    EXPECT_EQ(names(view->usedBy()), (QStringList{"answering", "keyed"}));
    EXPECT_EQ(names(view->linkCandidates()), (QStringList{"answering", "plain"}));
    view->link(plain);
    // The link is written to the connection store, not just to the pane. The local variable is
    // unchanged, so the connection is fetched again by id.
    EXPECT_EQ(w.connections.connection(plain.id)->vaultKeyId, key.id);
    EXPECT_EQ(names(view->usedBy()), (QStringList{"answering", "keyed", "plain"}));
    // The kind decides this: a token cannot be linked although SSH connections exist.
    view->setItem(token);
    EXPECT_FALSE(view->canLink());
}

// Uses a real local shell, so the text typed by the pane has to survive the shell's own parsing
// before it reaches the file.
TEST(VaultInspector, SendToAuthorizedKeysTypesIntoTheSelectedShellAndShowsIt)
{
    InspectorWorld w;
    VaultItem key = w.add(VaultKind::sshKey, QStringLiteral("deploy"));
    // The apostrophe in the key's comment is deliberate: inside a single-quoted shell word it
    // would end the quoting unless the command escapes it.
    key.publicKey = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl it's me");
    w.state.openLocalTerminal();
    const auto session = w.state.selectedSession();
    ASSERT_TRUE(session);
    // Starts on the vault tab, so that the change to the connections tab can be seen as the result
    // of sending.
    w.state.setSidebarTab(AppState::SidebarTab::vault);
    auto view = w.inspect(key);
    ASSERT_NE(view->button(QStringLiteral("Send to authorized_keys")), nullptr);
    // Types the command without pressing Return, leaving the user to read it and run it.
    view->sendToAuthorizedKeys();
    EXPECT_EQ(w.state.sidebarTab(), AppState::SidebarTab::connections);
    session->typeForUser("\r"); // the user reads the command and presses Return
    const QString file = QDir::homePath() + QStringLiteral("/.ssh/authorized_keys");
    // The whole file is compared, so a lost apostrophe, a missing newline or extra text fails the
    // test. The wait has a large limit because the shell must process the command first.
    EXPECT_TRUE(spinUntil([&] { return QFile::exists(file) && readTextFile(file.toStdString()) == key.publicKey.toStdString() + "\n"; }, 20000));

    // A line that is not one key is refused, and the pane stays to say so.
    w.state.setSidebarTab(AppState::SidebarTab::vault);
    // The line break would act as Return in the shell and run the second line as a command of its
    // own.
    key.publicKey = QStringLiteral("ssh-ed25519 AAAA\nrm -rf ~");
    view->setItem(key);
    view->sendToAuthorizedKeys();
    EXPECT_FALSE(view->publicKeyMessage().isEmpty());
    EXPECT_EQ(w.state.sidebarTab(), AppState::SidebarTab::vault);
}

TEST(VaultInspector, TheTwoFactorCardReadsAgainUntilASeedIsThere)
{
    InspectorWorld w;
    VaultItem item = w.add(VaultKind::password, QStringLiteral("mail"));
    item.hasTOTP = true; // flagged, but no seed in the keyring yet
    auto view = w.inspect(item);
    InspectorTOTPCard* card = view->totpCard();
    ASSERT_NE(card, nullptr);
    // The failed read must be on screen before the seed is stored. The code that follows then
    // proves that the same card tried again, with no new setItem call.
    ASSERT_TRUE(spinUntil([&] { return shows(*view, QStringLiteral("The 2FA seed can't be read.")); }));

    ASSERT_TRUE(setTOTPAndWait(w.vault, QStringLiteral("JBSWY3DPEHPK3PXP"), item.id).done);
    ASSERT_TRUE(spinUntil([&] { return card->code().has_value(); }));
    // Six digits are shown in two groups of three, so 123456 reads as 123 456. The copy below has
    // to leave the space out.
    EXPECT_EQ(card->shownText(), card->code()->digits.left(3) + QLatin1Char(' ') + card->code()->digits.mid(3));
    card->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), card->code()->digits);
}

namespace {

// A desktop whose default web browser, and whose installed Chromium, are
// scripts that write down the address they were asked to open.
struct FakeBrowsers {
    // Needs both XDG variables to point at folders the test may write to, since the desktop
    // entries and the default-application list are created beneath them.
    FakeBrowsers()
    {
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        QDir().mkpath(data + QStringLiteral("/applications"));
        QDir().mkpath(config);
        opened = folder.filePath(QStringLiteral("opened.txt"));
        const QString script = folder.filePath(QStringLiteral("browser.sh"));
        // Each launch appends one line with all its arguments, so the number of lines equals the
        // number of launches. Mode 0755 makes the script executable.
        writeTextFile(script.toStdString(), "#!/bin/sh\necho \"$@\" >> '" + opened.toStdString() + "'\n", 0755);
        auto entry = [&](const QString& file, const QString& tag) {
            writeTextFile((data + QStringLiteral("/applications/") + file).toStdString(),
                          "[Desktop Entry]\nType=Application\nName=" + tag.toStdString() + "\nExec=" + script.toStdString()
                              + " " + tag.toStdString() + " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        };
        entry(QStringLiteral("testbrowser.desktop"), QStringLiteral("default"));
        entry(QStringLiteral("chromium.desktop"), QStringLiteral("chromium"));
        writeTextFile((config + QStringLiteral("/mimeapps.list")).toStdString(),
                      "[Default Applications]\nx-scheme-handler/https=testbrowser.desktop\n"
                      "x-scheme-handler/http=testbrowser.desktop\n");
        // xdg-open asks the desktop's handler only within a graphical session.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("DISPLAY", ":99");
        // A browser named in this variable could be used by xdg-open in place of the desktop
        // entries above.
        qunsetenv("BROWSER");
    }
    // Gives an empty list while the log does not exist yet, so callers can poll it from the moment
    // they ask for a page.
    QStringList lines() const
    {
        QFile file(opened);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir folder;
    QString opened;
};

} // namespace

TEST(VaultInspector, BrowsersAreChosenOnlyFromTheKnownTable)
{
    FakeBrowsers browsers;
    const QUrl page(QStringLiteral("https://example.com/login"));
    EXPECT_EQ(BrowserOpener::open(page, QStringLiteral("chromium.desktop")), BrowserOpener::Outcome::knownBrowser);
    // The browser runs as a separate process, so open returns before the script has written its
    // line.
    ASSERT_TRUE(spinUntil([&] { return browsers.lines().size() == 1; }));
    EXPECT_EQ(browsers.lines().last(), QStringLiteral("chromium https://example.com/login"));
    // Whatever else a browser extension reports picks nothing: the default opens it.
    for (const QString& id : {QStringLiteral("/bin/sh"), QStringLiteral("../../evil.desktop"), QStringLiteral("com.apple.Safari")}) {
        EXPECT_EQ(BrowserOpener::open(page, id), BrowserOpener::Outcome::desktopDefault);
    }
    // One line from the known browser plus three from the default make four. The first is skipped
    // in the comparison below.
    ASSERT_TRUE(spinUntil([&] { return browsers.lines().size() == 4; }));
    EXPECT_EQ(browsers.lines().mid(1), QStringList(3, QStringLiteral("default https://example.com/login")));
    // The scheme is checked even when no browser is named: a local file is not passed on to the
    // desktop default.
    EXPECT_EQ(BrowserOpener::open(QUrl(QStringLiteral("file:///etc/passwd")), std::nullopt), BrowserOpener::Outcome::refused);
}

// The ticket tells the browser bridge which entry to use on which host. The test goes through the
// real prompt twice to show that a cancelled one leaves no ticket and opens no page.
TEST(VaultInspector, OpenAndSignInLeavesATicketForTheHostAfterAuthenticationOnly)
{
    FakeBrowsers browsers;
    InspectorWorld w;
    VaultItem item = w.add(VaultKind::password, QStringLiteral("shop"));
    item.url = QStringLiteral("  Shop.Example.COM/login  ");
    ASSERT_TRUE(upsertAndWait(w.vault, item, QString()).done);
    auto view = w.inspect(*w.vault.item(item.id));
    // The ticket is reached through a static call and can be left over from an earlier test, so
    // the check after cancelling compares with this state instead of expecting none.
    const std::optional<LaunchTicket> before = BrowserBridge::launchTicket();

    view->openAndSignInAction();
    w.user.cancels();
    spinUntil([] { return !VaultPromptUser::dialog(); });
    QApplication::processEvents();
    EXPECT_EQ(BrowserBridge::launchTicket().has_value(), before.has_value());
    EXPECT_TRUE(browsers.lines().isEmpty());

    // Taken before the prompt appears, so it is earlier than the moment the ticket is made.
    const QDateTime asked = QDateTime::currentDateTimeUtc();
    view->openAndSignInAction();
    // The request names the host in its cleaned form: "  Shop.Example.COM/login  " is trimmed and
    // lower-cased here just as in the opened address and the ticket.
    w.user.types(w.password(), QStringLiteral("open shop.example.com and sign in as “shop”"));
    ASSERT_TRUE(spinUntil([&] { return browsers.lines().size() == 1; }));
    EXPECT_EQ(browsers.lines()[0], QStringLiteral("default https://shop.example.com/login"));
    const std::optional<LaunchTicket> ticket = BrowserBridge::launchTicket();
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticket->itemId, item.id);
    EXPECT_EQ(ticket->host, QStringLiteral("shop.example.com"));
    // Fits a lifetime of about one minute. The lower bound allows for secsTo dropping fractions of
    // a second, and the extra 30 above allows for the time spent answering the prompt.
    EXPECT_GE(asked.secsTo(ticket->expires), 59);
    EXPECT_LE(asked.secsTo(ticket->expires), 61 + 30);
}

TEST(VaultInspector, ALockedKeyringIsReportedRatherThanIgnored)
{
    InspectorWorld w;
    const VaultItem item = w.add(VaultKind::password, QStringLiteral("mail"));
    auto view = w.inspect(item);
    // Locked after the entry is stored and the pane is open. The password is checked by PAM, not
    // by the keyring, so authentication still succeeds and the failure comes from reading the
    // secret.
    w.keyring.lock();
    view->copySecret();
    w.user.types(w.password());
    ASSERT_TRUE(spinUntil([&] { return !view->message().isEmpty(); }));
    // Setting the message is not enough: it must also appear among the texts the pane displays.
    EXPECT_TRUE(spinUntil([&] { return shows(*view, view->message()); }));
    EXPECT_EQ(view->revealSheet(), nullptr);
}
