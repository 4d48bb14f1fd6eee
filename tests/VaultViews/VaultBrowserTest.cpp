// The vault browser: which entries a scope and a search list, the header and
// the empty state, the usage chips, the requests it makes, the inspector
// column, and names shown as plain text.
#include "VaultBrowserFixture.h"

#include "Core/UserDefaults.h"
#include "Vault/Views/VaultBrowserFilter.h"
#include "Vault/Views/VaultBrowserView.h"
#include "Vault/Views/VaultCardView.h"
#include "Vault/Views/RevealSecretSheet.h"
#include "Vault/Views/VaultInspectorView.h"
#include "Vault/Views/VaultLineLabel.h"
#include "Vault/Views/VaultSelection.h"
#include "Vault/Views/VaultUsageSummary.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace vorel;
using namespace vorel::test;

namespace {

using Scope = AppState::VaultScope;

// Tests the browser at two levels: the filter functions on entries built in memory, and the whole
// view on real stores from the fixture. In the view tests a change goes in through AppState, a
// store or a widget, and the result is read back from the view's labels, cards, chips and
// inspector, or from the requests left in AppState and in the Browser helper's lists. The fixture
// is declared first in these tests, so the view is destroyed before the stores it works on.
VaultItem entry(const QString& name, const QString& group = QStringLiteral("General"))
{
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.group = group;
    return item;
}

QStringList names(const QList<VaultItem>& items)
{
    QStringList list;
    for (const VaultItem& item : items) list << item.name;
    return list;
}

// Shows a view and records what it asks of its host: ids to edit and groups for new entries. The
// callbacks write to the two lists through this, which is why the lists are declared before the
// view: they exist before it is built and outlive it.
struct Browser {
    explicit Browser(VaultBrowserFixture& f)
        : view(f.vault, f.state, f.connections,
               {[this](const VaultItem& item) { edited.append(item.id); },
                [this](const QString& group) { newIn.append(group); }})
    {
        view.resize(1000, 700);
        view.show();
    }
    QList<QUuid> edited;
    QStringList newIn;
    VaultBrowserView view;
};

} // namespace

// filteredItems() gets no time argument, so the dates are set relative to a single now taken
// before the calls. By the time the filter runs, an entry dated 90 days back is at least that old,
// while the ones meant to stay outside a limit have a day to spare.
TEST(VaultBrowserFilter, ScopesAndSearchListTheRightEntriesInOrder)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    VaultItem web = entry(QStringLiteral("web"), QStringLiteral("Work"));
    web.username = QStringLiteral("deploy");
    web.url = QStringLiteral("https://intranet.example");
    VaultItem ssh = entry(QStringLiteral("bastion key"), QStringLiteral("Work/SSH"));
    ssh.publicKey = QStringLiteral("ssh-ed25519 AAAA deploy-key");
    VaultItem shop = entry(QStringLiteral("shop"), QStringLiteral("Workshop"));
    VaultItem loose = entry(QStringLiteral("loose"), QString());
    // Rotation: due exactly on the day, not a day early, never without a date or interval.
    VaultItem due = entry(QStringLiteral("due"));
    due.rotationDays = 90;
    due.updatedAt = now.addDays(-90);
    VaultItem early = entry(QStringLiteral("early"));
    early.rotationDays = 90;
    early.updatedAt = now.addDays(-89);
    VaultItem noInterval = entry(QStringLiteral("no interval"));
    noInterval.rotationDays = 0;
    noInterval.updatedAt = now.addDays(-400);
    VaultItem undated = entry(QStringLiteral("undated"));
    undated.rotationDays = 1;
    // Recent use: latest first; 30 days ago is out.
    web.lastUsedAt = now.addDays(-2);
    // One minute ago is later than web's two days, so the recent scope must return shop before
    // web, the reverse of their order in the list. That shows a real sort and not just a filter.
    shop.lastUsedAt = now.addSecs(-60);
    loose.lastUsedAt = now.addDays(-31);
    const QList<VaultItem> items{web, ssh, shop, loose, due, early, noInterval, undated};

    // Text that merely looks alike separates the group cases: "Workshop" starts with "Work" but is
    // a different top level, so the Work scope leaves shop out, while " Work / SSH " is trimmed
    // level by level and finds the bastion key. The query "deploy-key" occurs only in that entry's
    // public key and so finds nothing, although "DEPLOY" finds web by its login.
    struct Case {
        const char* what;
        Scope scope;
        QString search;
        QStringList expected;
    } cases[] = {
        {"all", {Scope::Case::all, {}}, {}, names(items)},
        {"a group and the groups below it, not a sibling with the same start", Scope::group(QStringLiteral("Work")),
         {}, {"web", "bastion key"}},
        {"an entry without a group belongs to General", Scope::group(QStringLiteral("General")), {},
         {"loose", "due", "early", "no interval", "undated"}},
        {"a group path is matched level by level", Scope::group(QStringLiteral(" Work / SSH ")), {}, {"bastion key"}},
        {"needs rotation", {Scope::Case::needsRotation, {}}, {}, {"due"}},
        {"recently used, latest first", {Scope::Case::recent, {}}, {}, {"shop", "web"}},
        {"an upper-case query finds a lower-case login", {Scope::Case::all, {}}, QStringLiteral("DEPLOY"), {"web"}},
        {"the address is searched", {Scope::Case::all, {}}, QStringLiteral("intranet"), {"web"}},
        {"a query trimmed of spaces and tabs", {Scope::Case::all, {}}, QStringLiteral(" \tshop "), {"shop"}},
        {"spaces alone filter nothing", {Scope::Case::all, {}}, QStringLiteral("   "), names(items)},
        {"group and public key are not searched", {Scope::Case::all, {}}, QStringLiteral("deploy-key"), {}},
        {"the search narrows the scope", Scope::group(QStringLiteral("Work")), QStringLiteral("key"), {"bastion key"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(VaultBrowserFilter::filteredItems(items, c.scope, c.search, {})), c.expected) << c.what;

    // Before 30 days of usage tracking nothing is "not used anywhere".
    UserDefaults::setValue(QStringLiteral("vorel.vaultUsageTrackingSince"), now.addDays(-1));
    EXPECT_TRUE(VaultBrowserFilter::filteredItems(items, {Scope::Case::unused, {}}, {}, {}).isEmpty());
    UserDefaults::setValue(QStringLiteral("vorel.vaultUsageTrackingSince"), now.addDays(-31));
    SSHConnection user;
    user.id = QUuid::createUuid();
    user.vaultKeyId = ssh.id;
    // Use takes two forms. The ssh entry is held by the connection's vaultKeyId, and web, shop and
    // loose have a lastUsedAt. loose was used 31 days ago, too long for the recent scope but still
    // a use, so the four entries with neither form are left.
    EXPECT_EQ(names(VaultBrowserFilter::filteredItems(items, {Scope::Case::unused, {}}, {}, {user})),
              (QStringList{"due", "early", "no interval", "undated"}));
}

// A title shows at most the last two levels, without blanks or empty levels: "DC/SYS//NET" has the
// levels DC, SYS and NET and gives "SYS/NET". The target is the raw path, slashes and blanks
// included. Scopes that are not groups send new entries to General.
TEST(VaultBrowserFilter, TitlesAndTheGroupNewEntriesGoTo)
{
    struct Case {
        Scope scope;
        QString title;
        QString target;
    } cases[] = {
        {{Scope::Case::all, {}}, "All Items", "General"},
        {{Scope::Case::needsRotation, {}}, "Needs Rotation", "General"},
        {{Scope::Case::unused, {}}, "Not Used Anywhere", "General"},
        {{Scope::Case::recent, {}}, "Recently Used", "General"},
        {Scope::group(QStringLiteral("DC/SYS//NET")), "SYS/NET", "DC/SYS//NET"},
        // The group's own path, unchanged, also when it names no level.
        {Scope::group(QStringLiteral(" Ops ")), "Ops", " Ops "},
        {Scope::group(QStringLiteral("//")), "/", "//"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VaultBrowserFilter::scopeTitle(c.scope), c.title);
        EXPECT_EQ(VaultBrowserFilter::targetGroup(c.scope), c.target);
    }
}

TEST(VaultBrowser, AnEmptyVaultShowsItsTitleCountAndEmptyStateButNoSummary)
{
    VaultBrowserFixture f;
    Browser b(f);
    EXPECT_EQ(b.view.titleLabel()->text(), "All Items");
    EXPECT_EQ(b.view.countLabel()->text(), "0");
    EXPECT_FALSE(b.view.usageSummary()->isVisible());
    ASSERT_TRUE(b.view.emptyState());
    EXPECT_TRUE(b.view.emptyState()->findChild<QLabel*>("emptyCaption")->text().contains("your keyring on this computer"));
    EXPECT_TRUE(b.view.extensionButton()->isVisible());
    ASSERT_TRUE(b.view.newEntryButton()->isVisible());
    EXPECT_EQ(menuLines(*b.view.extensionButton()->menu()), (QStringList{"Chrome", "Firefox"}));
    EXPECT_EQ(b.view.extensionButton()->toolTip(), "Get the extension");

    // "New Entry…" of the empty state asks for an entry in the scope's group.
    f.state.setVaultScope(Scope::group(QStringLiteral("Ops")));
    b.view.emptyState()->findChild<QPushButton*>("emptyNewEntry")->click();
    EXPECT_EQ(b.newIn, QStringList{"Ops"});
}

TEST(VaultBrowser, SearchFieldFollowsTheSharedSearchAndTheCountCountsWhatIsListed)
{
    VaultBrowserFixture f;
    f.add(QStringLiteral("alpha"));
    f.add(QStringLiteral("beta"), QStringLiteral("Work"));
    f.add(QStringLiteral("gamma"), QStringLiteral("Work"));
    Browser b(f);
    EXPECT_EQ(b.view.cards().size(), 3);
    EXPECT_EQ(b.view.countLabel()->text(), "3");
    EXPECT_FALSE(b.view.clearSearchButton()->isVisible());

    // Typing in the field is the sidebar's search too.
    b.view.searchField()->setText(QStringLiteral("zzz"));
    // setText() emits textChanged but not textEdited, so the state follows only if the view
    // listens for changes made by code as well as by typing.
    EXPECT_EQ(f.state.sidebarSearch(), "zzz");
    EXPECT_EQ(b.view.countLabel()->text(), "0");
    ASSERT_TRUE(b.view.emptyState());
    EXPECT_TRUE(b.view.searchField()->isVisible());
    ASSERT_TRUE(b.view.clearSearchButton()->isVisible());
    b.view.clearSearchButton()->click();
    EXPECT_EQ(f.state.sidebarSearch(), "");
    EXPECT_EQ(b.view.cards().size(), 3);
    EXPECT_FALSE(b.view.clearSearchButton()->isVisible());

    // A search made elsewhere shows in the field; spaces alone keep every card but show the clear button.
    f.state.setSidebarSearch(QStringLiteral("   "));
    EXPECT_EQ(b.view.searchField()->text(), "   ");
    EXPECT_EQ(b.view.cards().size(), 3);
    // The field and the button go by the raw text, three spaces, while the filter goes by the
    // trimmed text, which is empty.
    EXPECT_TRUE(b.view.clearSearchButton()->isVisible());

    // Scope and search together: the count is what is listed, not the vault.
    f.state.setSidebarSearch(QStringLiteral("GAM"));
    f.state.setVaultScope(Scope::group(QStringLiteral("Work")));
    EXPECT_EQ(b.view.titleLabel()->text(), "Work");
    EXPECT_EQ(b.view.countLabel()->text(), "1");
    ASSERT_EQ(b.view.cards().size(), 1);
    EXPECT_EQ(b.view.cards().front()->item().name, "gamma");
}

TEST(VaultBrowser, ALargeVaultMakesCardsAsTheListIsScrolled)
{
    VaultBrowserFixture f;
    // Two full batches and a remainder of ten: the second and third batch can be told apart, the
    // last is short, and one further request has nothing left to add.
    const int count = VaultBrowserView::cardBatch * 2 + 10;
    for (int i = 0; i < count; ++i) {
        VaultItem item;
        item.id = QUuid::createUuid();
        // Four digits with leading zeros make the order by name the order by number; unpadded, 10
        // would sort before 2.
        item.name = QStringLiteral("entry %1").arg(i, 4, 10, QLatin1Char('0'));
        f.put(item); // metadata alone
    }
    Browser b(f);
    EXPECT_EQ(b.view.countLabel()->text(), QString::number(count));
    ASSERT_EQ(b.view.cards().size(), VaultBrowserView::cardBatch);
    EXPECT_EQ(b.view.cards().front()->item().name, "entry 0000");

    // Scrolling to the end makes the next batch, in order.
    QScrollBar* bar = b.view.findChild<QScrollArea*>("cardList")->verticalScrollBar();
    // A scroll bar reports only a changed value, so this needs more cards than fit in the 700
    // pixel window; otherwise the maximum would be 0 and nothing would happen. No event loop runs
    // before the next check: the batch is made within the call.
    bar->setValue(bar->maximum());
    ASSERT_EQ(b.view.cards().size(), VaultBrowserView::cardBatch * 2);
    EXPECT_EQ(b.view.cards().back()->item().name, QStringLiteral("entry %1").arg(VaultBrowserView::cardBatch * 2 - 1, 4, 10, QLatin1Char('0')));
    b.view.showMoreCards();
    EXPECT_EQ(b.view.cards().size(), count);
    b.view.showMoreCards();
    EXPECT_EQ(b.view.cards().size(), count);

    // A new search starts again with one batch.
    f.state.setSidebarSearch(QStringLiteral("entry"));
    EXPECT_EQ(b.view.cards().size(), VaultBrowserView::cardBatch);
}

TEST(VaultBrowser, UsageChipsCountTheWholeVaultAndSwitchTheScope)
{
    VaultBrowserFixture f;
    UserDefaults::setValue(QStringLiteral("vorel.vaultUsageTrackingSince"), QDateTime::currentDateTimeUtc().addDays(-1));
    const VaultItem used = f.add(QStringLiteral("used"));
    VaultItem stale = f.add(QStringLiteral("stale"));
    f.connectionUsing(QStringLiteral("web"), used.id);
    Browser b(f);
    VaultUsageSummary& summary = *b.view.usageSummary();
    ASSERT_TRUE(summary.isVisible());
    EXPECT_EQ(summary.inUseChip()->count(), 1);
    EXPECT_TRUE(summary.inUseChip()->isVisible());
    // No entry is due, and in the first 30 days of tracking nothing counts as never used.
    EXPECT_FALSE(summary.rotationChip()->isVisible());
    EXPECT_FALSE(summary.neverUsedChip()->isVisible());

    stale.rotationDays = 30;
    // 45 days exceed the 30 of the interval. put() keeps the given date; a store that stamped the
    // current time would make the entry fresh again.
    stale.updatedAt = QDateTime::currentDateTimeUtc().addDays(-45);
    f.put(stale);
    // 40 days put the end of the first 30 behind us, so stale, with no connection, now counts.
    // used does not, since a connection holds it.
    UserDefaults::setValue(QStringLiteral("vorel.vaultUsageTrackingSince"), QDateTime::currentDateTimeUtc().addDays(-40));
    f.connectionUsing(QStringLiteral("db"), used.id); // the summary redraws with the connections
    ASSERT_TRUE(summary.rotationChip()->isVisible());
    EXPECT_EQ(summary.rotationChip()->count(), 1);
    ASSERT_TRUE(summary.neverUsedChip()->isVisible());
    EXPECT_EQ(summary.neverUsedChip()->count(), 1);

    // A chip switches the scope and clears the single selection, so the inspector closes.
    f.state.setSelectedVaultItemId(used.id);
    summary.rotationChip()->click();
    EXPECT_EQ(f.state.vaultScope().value, Scope::Case::needsRotation);
    EXPECT_EQ(f.state.selectedVaultItemId(), std::nullopt);
    EXPECT_EQ(b.view.titleLabel()->text(), "Needs Rotation");
    EXPECT_FALSE(summary.isVisible()); // only the "All Items" scope shows it
    summary.inUseChip()->click();      // no action of its own
    EXPECT_EQ(f.state.vaultScope().value, Scope::Case::needsRotation);
}

// Requests leave the view by two ways. The header button and a card's "Edit" call the host's
// callbacks, while the background menu writes to AppState, where the test reads the request back.
TEST(VaultBrowser, NewEntriesGroupsAndImportsAreAskedOfTheHost)
{
    VaultBrowserFixture f;
    f.add(QStringLiteral("alpha"));
    Browser b(f);

    f.state.setVaultScope({Scope::Case::recent, {}});
    b.view.newEntryButton()->click();
    auto menu = b.view.backgroundMenu();
    EXPECT_EQ(menuLines(*menu), (QStringList{"New Password…", "New SSH Key…", "New API Key / Token…",
                                             "New Secure Note…", "New Group…", "—", "Import from Another App…"}));
    menuAction(*menu, "New Password…")->trigger();
    ASSERT_TRUE(f.state.vaultEditor());
    EXPECT_EQ(f.state.vaultEditor()->group, "General");
    EXPECT_EQ(f.state.vaultEditor()->kind, VaultKind::password);
    EXPECT_FALSE(f.state.vaultEditor()->item);

    // With a group scope the path goes unchanged; every request is new.
    const QUuid first = f.state.vaultEditor()->id;
    f.state.setVaultScope(Scope::group(QStringLiteral("Work//Ops")));
    b.view.newEntryButton()->click();
    menu = b.view.backgroundMenu();
    menuAction(*menu, "New Secure Note…")->trigger();
    EXPECT_EQ(f.state.vaultEditor()->group, "Work//Ops");
    EXPECT_EQ(f.state.vaultEditor()->kind, VaultKind::note);
    // The id sets one request apart from the next, even where group and kind are equal.
    EXPECT_NE(f.state.vaultEditor()->id, first);
    EXPECT_EQ(b.newIn, (QStringList{"General", "Work//Ops"}));

    menuAction(*menu, "New Group…")->trigger();
    EXPECT_TRUE(f.state.vaultNewGroupRequest());
    // The import always goes to "General", whatever the scope.
    menuAction(*menu, "Import from Another App…")->trigger();
    EXPECT_EQ(f.state.vaultImportRequest(), QStringLiteral("General"));

    // The cards' "Edit" goes to the host as well.
    f.state.setVaultScope({Scope::Case::all, {}});
    // alpha is in General and has no card under "Work//Ops", so the scope goes back to all first;
    // front() needs a non-empty list.
    auto cardMenu = b.view.cards().front()->contextMenu();
    menuAction(*cardMenu, "Edit")->trigger();
    EXPECT_EQ(b.edited.size(), 1);
}

TEST(VaultBrowser, TheInspectorFollowsTheSingleSelectionOverTheWholeVault)
{
    VaultBrowserFixture f;
    const VaultItem alpha = f.add(QStringLiteral("alpha"));
    const VaultItem beta = f.add(QStringLiteral("beta"));
    Browser b(f);
    EXPECT_EQ(b.view.inspector(), nullptr);

    b.view.card(alpha.id)->handleClick(Qt::NoModifier);
    // A QPointer turns null when the pane is destroyed, so the later comparisons catch a replaced
    // pane even if the new one got the same address.
    QPointer<VaultInspectorView> shown = b.view.inspector();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width(), VaultBrowserView::inspectorWidth);
    EXPECT_EQ(shown->item().id, alpha.id);

    // A search that hides the entry keeps its inspector; a change of the
    // entry reaches the same pane.
    f.state.setSidebarSearch(QStringLiteral("beta"));
    // alpha does not match "beta" and has lost its card, yet the pane stays, as the entry is still
    // in the vault.
    EXPECT_EQ(b.view.inspector(), shown);
    VaultItem changed = *f.vault.item(alpha.id);
    changed.username = QStringLiteral("someone");
    f.put(changed);
    EXPECT_EQ(b.view.inspector(), shown);
    EXPECT_EQ(shown->item().username, "someone");

    // An id that names no entry shows no column.
    f.state.setSelectedVaultItemId(QUuid::createUuid());
    EXPECT_EQ(b.view.inspector(), nullptr);
    f.state.setSelectedVaultItemId(beta.id);
    ASSERT_TRUE(b.view.inspector());
    EXPECT_EQ(b.view.inspector()->item().id, beta.id);
    // Deleting the entry the inspector shows closes it.
    ASSERT_TRUE(deleteAndWait(f.vault, beta.id).allDeleted());
    EXPECT_EQ(b.view.inspector(), nullptr);
}

// Names, groups, users and connections may hold any text, and a QLabel in its default AutoText
// mode would render such tags. The test puts tags in four fields and checks both the format and
// the unchanged text.
TEST(VaultBrowser, NamesFromOutsideAreShownAsTheyAreNeverAsMarkup)
{
    VaultBrowserFixture f;
    const VaultItem item = f.add(QStringLiteral("<b>x</b>"), QStringLiteral("<big>g<big>"), VaultKind::password,
                                 QStringLiteral("<a href='https://evil.example'>me</a>"));
    f.connectionUsing(QStringLiteral("<u>conn</u>"), item.id);
    f.state.setVaultScope(Scope::group(QStringLiteral("<big>g<big>")));
    Browser b(f);
    EXPECT_EQ(b.view.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(b.view.titleLabel()->text(), "<big>g<big>");
    VaultCardView* card = b.view.card(item.id);
    ASSERT_TRUE(card);
    // Goes over every label in the card instead of a chosen few, so a label added later is covered
    // too. Empty ones are skipped, having no text to misread.
    for (QLabel* label : card->findChildren<QLabel*>())
        if (!label->text().isEmpty()) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_EQ(card->nameLabel()->fullText(), "<b>x</b>");
    EXPECT_EQ(card->subtitleLabel()->fullText(), "<a href='https://evil.example'>me</a>");

    QMessageBox* confirm = card->openDeleteConfirmation();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->textFormat(), Qt::PlainText);
    EXPECT_EQ(confirm->text(), "Delete “<b>x</b>”?");
    // The informative text sits in a label of its own, found by the object name Qt gives it, so
    // the format of the box's main text says nothing about it.
    auto* informative = confirm->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_TRUE(informative);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_TRUE(informative->text().contains("<u>conn</u>"));
    confirm->reject();
}
