/*
 * Drives a shown sidebar with simulated clicks, keys, menu actions and drags, then checks the
 * signals it sends and the changes it makes in the store and the state. What the user would see is
 * read through Window::shown, which lists the visible rows as text. Several tests also change the
 * store or the state directly and expect the rows to follow without a refresh call. The hide-hosts
 * flag, the user defaults and the clipboard are shared beyond one window.
 */
#include "Core/UserDefaults.h"
#include "Sidebar/ConnectionTreeModel.h"
#include "Sidebar/ConnectionTreeView.h"
#include "Sidebar/SidebarView.h"
#include "SidebarFixture.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

// The fixed size gives the rows room, since clicks and drops are aimed at positions inside the
// visible list.
struct Window : SidebarWindow {
    explicit Window(std::unique_ptr<ConnectionStore> s) : SidebarWindow(std::move(s), QSize(300, 600)) {}

    ConnectionTreeView* view() const { return sidebar->treeView(); }
    // The titles of the rows the view shows, in order, with their groups' paths.
    QStringList shown() const
    {
        QStringList lines;
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            const QAbstractItemModel* model = view()->model();
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, 0, parent);
                // A row hidden by the view still counts in the model's rowCount, so without this
                // check filtered rows could be listed as shown.
                if (view()->isRowHidden(row, parent)) continue;
                // Kind 0 marks a group row, written as its path and a colon; another kind gives
                // the title. A group "Prod" holding "web" reads "Prod:", "web".
                lines.append(index.data(ConnectionTreeModel::KindRole).toInt() == 0
                                 ? index.data(ConnectionTreeModel::PathRole).toString() + QLatin1Char(':')
                                 : index.data(ConnectionTreeModel::TitleRole).toString());
                if (view()->isExpanded(index)) walk(index);
            }
        };
        walk({});
        return lines;
    }
    // visualRect gives viewport coordinates, so events at this point must be sent to
    // view()->viewport(), not to the view.
    QPoint centre(const QModelIndex& index) const { return view()->visualRect(index).center(); }
};

// Compares the whole text, one menu level deep, and returns null when nothing matches; tests use
// that to show that an item is absent.
QAction* action(QMenu& menu, const QString& text)
{
    for (QAction* a : menu.actions())
        if (a->text() == text) return a;
    return nullptr;
}

} // namespace

TEST(SidebarView, PlusButtonAndMenusAskForANewConnection)
{
    Window w(storeWith({}));
    QSignalSpy created(w.sidebar.get(), &SidebarView::newConnectionRequested);
    QSignalSpy local(w.sidebar.get(), &SidebarView::newLocalTerminalRequested);
    QSignalSpy inGroup(w.sidebar.get(), &SidebarView::newConnectionInGroupRequested);

    EXPECT_EQ(w.sidebar->newConnectionButton()->text(), "New Connection");
    QTest::mouseClick(w.sidebar->newConnectionButton(), Qt::LeftButton);
    EXPECT_EQ(created.count(), 1);

    auto menu = w.sidebar->listMenu();
    action(*menu, "New Connection")->trigger();
    EXPECT_EQ(created.count(), 2);
    action(*menu, "New Local Terminal")->trigger();
    EXPECT_EQ(local.count(), 1);
    for (const char* item : {"Import Connections…", "Export All Connections…", "Import from ~/.ssh/config"})
        EXPECT_TRUE(action(*menu, QString::fromUtf8(item))->isEnabled()) << item;
    EXPECT_EQ(w.sidebar->moreButton()->toolTip(), "Import / Export");

    w.store->addGroup("Lab");
    action(*w.sidebar->groupMenu("Lab", 0), "New Connection…")->trigger();
    ASSERT_EQ(inGroup.count(), 1);
    EXPECT_EQ(inGroup.first().first().toString(), "Lab");
}

TEST(SidebarView, TheHintShowsWhileNothingIsSaved)
{
    // The hint depends on saved connections, not on groups: the custom group "Ops" is listed while
    // it shows.
    Window w(storeWith({}, {"Ops"}));
    EXPECT_TRUE(w.sidebar->emptyHint()->isVisible());
    EXPECT_EQ(w.shown(), QStringList{"Ops:"});
    w.store->upsert(record({"web", "Ops"}), {});
    EXPECT_FALSE(w.sidebar->emptyHint()->isVisible());
    EXPECT_EQ(w.shown(), (QStringList{"Ops:", "web"}));
}

TEST(SidebarView, SearchFiltersTheListAndOpensCollapsedGroups)
{
    Window w(storeWith(records({{"web server", "Prod"}, {"db", "Prod"}, {"lab box", "Lab"}})));
    w.store->toggleGroupCollapsed("Prod");
    EXPECT_EQ(w.shown(), (QStringList{"Lab:", "lab box", "Prod:"}));

    // "WEB" finds "web server" in spite of case; Prod opens for the search although it is
    // collapsed, and Lab goes because nothing in it matches.
    QTest::keyClicks(w.sidebar->searchField(), "WEB");
    EXPECT_EQ(w.state.search(), "WEB");
    EXPECT_EQ(w.shown(), (QStringList{"Prod:", "web server"}));

    w.sidebar->searchField()->clear();
    EXPECT_EQ(w.state.search(), "");
    // Opening for a search leaves the stored set of collapsed groups alone, so Prod is closed
    // again once the field is empty.
    EXPECT_EQ(w.shown(), (QStringList{"Lab:", "lab box", "Prod:"}));
    EXPECT_TRUE(w.store->collapsedGroups().contains("Prod"));
}

TEST(SidebarView, KindChipsFilterAndClearAgain)
{
    Window w(storeWith(records({{"shell", "A"}, {"desk", "B", ConnectionProtocol::rdp}})));
    ASSERT_TRUE(w.sidebar->kindChipRow()->isVisible());
    EXPECT_FALSE(w.sidebar->kindChip(ConnectionProtocol::serial));
    QToolButton* rdp = w.sidebar->kindChip(ConnectionProtocol::rdp);
    ASSERT_TRUE(rdp);

    QTest::mouseClick(rdp, Qt::LeftButton);
    EXPECT_EQ(w.state.protoFilter(), ConnectionProtocol::rdp);
    EXPECT_TRUE(rdp->isChecked());
    EXPECT_EQ(w.shown(), (QStringList{"B:", "desk"}));

    // The chips exclude each other: choosing ssh unchecks rdp. A click on the chosen chip clears
    // the filter, which brings both groups back.
    QTest::mouseClick(w.sidebar->kindChip(ConnectionProtocol::ssh), Qt::LeftButton);
    EXPECT_EQ(w.state.protoFilter(), ConnectionProtocol::ssh);
    EXPECT_FALSE(rdp->isChecked());
    QTest::mouseClick(w.sidebar->kindChip(ConnectionProtocol::ssh), Qt::LeftButton);
    EXPECT_EQ(w.state.protoFilter(), std::nullopt);
    EXPECT_EQ(w.shown(), (QStringList{"A:", "shell", "B:", "desk"}));

    // With one kind left the chips go, and a filter of the vanished kind lapses.
    w.state.setProtoFilter(ConnectionProtocol::rdp);
    // "desk" is the last rdp record, so the stored filter no longer applies and "shell" shows
    // instead of an empty list. Group B goes with it, as it was not a custom group.
    w.store->deleteConnection(idOf(*w.store, "desk"));
    EXPECT_FALSE(w.sidebar->kindChipRow()->isVisible());
    EXPECT_EQ(w.shown(), (QStringList{"A:", "shell"}));
}

TEST(SidebarView, HiddenAddressesMaskEndpointsAndTheSettingLocksTheSwitch)
{
    // The second record has no name, so its title is made from its address and has to be masked as
    // well.
    Window w(storeWith(records({{"web", "A"}, {"", "A", ConnectionProtocol::ssh, "10.1.1.1", "ops"}})));
    const QModelIndex named = w.sidebar->model()->connectionIndex(idOf(*w.store, "web"));
    // "root" is the default user of Saved, "web.example" comes from the name, and 22 is the
    // default SSH port.
    EXPECT_EQ(named.data(ConnectionTreeModel::EndpointRole).toString(), "root@web.example:22");

    QTest::mouseClick(w.sidebar->hideHostsButton(), Qt::LeftButton);
    EXPECT_TRUE(w.state.hideHosts());
    EXPECT_TRUE(hideHostsFlag());
    EXPECT_EQ(w.sidebar->model()->connectionIndex(idOf(*w.store, "web")).data(ConnectionTreeModel::EndpointRole).toString(), "***");
    EXPECT_EQ(w.sidebar->model()->connectionIndex(idOf(*w.store, "web")).data(ConnectionTreeModel::TitleRole).toString(), "web");
    EXPECT_EQ(w.sidebar->model()->connectionIndex(idOf(*w.store, "")).data(ConnectionTreeModel::TitleRole).toString(), "***");
    QTest::mouseClick(w.sidebar->hideHostsButton(), Qt::LeftButton);
    EXPECT_FALSE(hideHostsFlag());

    // Set before the second window exists, so that its view starts with it: the switch is on but
    // cannot be changed, and the rows are masked without a click.
    ASSERT_TRUE(UserDefaults::setValue("vorel.hideHosts", true));
    Window locked(storeWith(records({{"web", "A"}})));
    EXPECT_FALSE(locked.sidebar->hideHostsButton()->isEnabled());
    EXPECT_TRUE(locked.sidebar->hideHostsButton()->isChecked());
    EXPECT_EQ(locked.sidebar->model()
                  ->connectionIndex(idOf(*locked.store, "web"))
                  .data(ConnectionTreeModel::EndpointRole)
                  .toString(),
              "***");
}

TEST(SidebarView, ClicksCollapseGroupsAndDoubleClicksOpenConnections)
{
    Window w(storeWith(records({{"web", "Prod"}})));
    QSignalSpy opened(w.sidebar.get(), &SidebarView::openOrFocusRequested);
    const QUuid id = idOf(*w.store, "web");

    // A double click asks to open or focus, a different signal from the openRequested that the
    // menu's Connect sends.
    QTest::mouseDClick(w.view()->viewport(), Qt::LeftButton, {},
                       w.centre(w.sidebar->model()->connectionIndex(id)));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.first().first().toUuid(), id);

    // The click goes through to the store, so the collapse is kept there and not only in the view;
    // the second click takes it back.
    QTest::mouseClick(w.view()->viewport(), Qt::LeftButton, {}, w.centre(w.sidebar->model()->groupIndex("Prod")));
    EXPECT_TRUE(w.store->collapsedGroups().contains("Prod"));
    EXPECT_EQ(w.shown(), QStringList{"Prod:"});
    QTest::mouseClick(w.view()->viewport(), Qt::LeftButton, {}, w.centre(w.sidebar->model()->groupIndex("Prod")));
    EXPECT_EQ(w.shown(), (QStringList{"Prod:", "web"}));
}

TEST(SidebarView, RowMenuActsOnTheConnection)
{
    Window w(storeWith(records({{"web", "Prod"}, {"other", "Lab"}, {"bench", "R&D Lab"}})));
    const QUuid id = idOf(*w.store, "web");
    QSignalSpy connect(w.sidebar.get(), &SidebarView::openRequested);
    QSignalSpy edit(w.sidebar.get(), &SidebarView::editRequested);

    auto menu = w.sidebar->connectionMenu(id);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().first()->text(), "Connect"); // no open session
    // Without a custom icon the item is left out of the menu, not greyed.
    EXPECT_FALSE(action(*menu, "Remove Custom Icon"));
    QSignalSpy files(w.sidebar.get(), &SidebarView::openFilesRequested);
    QSignalSpy filesWindow(w.sidebar.get(), &SidebarView::openFilesWindowRequested);
    action(*menu, "Open Files (SFTP)")->trigger();
    action(*menu, "Open Files in New Window")->trigger();
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files.first().first().toUuid(), id);
    ASSERT_EQ(filesWindow.count(), 1);
    EXPECT_EQ(filesWindow.first().first().toUuid(), id);
    action(*menu, "Connect")->trigger();
    action(*menu, "Edit")->trigger();
    EXPECT_EQ(connect.count(), 1);
    EXPECT_EQ(edit.count(), 1);
    EXPECT_EQ(edit.first().first().toUuid(), id);

    // The copied address is user and host, without the port that the row's endpoint shows.
    action(*menu, "Copy Address")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "root@web.example");

    QMenu* move = action(*menu, "Move to Group")->menu();
    ASSERT_TRUE(move);
    // A group's name shows as typed: its "&" is not taken for a mnemonic
    // ("RD Lab" with the D underlined), and the item moves to that group.
    QAction* rnd = action(*move, "R&&D Lab");
    ASSERT_TRUE(rnd);
    for (const QAction* item : move->actions())
        EXPECT_TRUE(QKeySequence::mnemonic(item->text()).isEmpty()) << item->text().toStdString();
    rnd->trigger();
    EXPECT_EQ(groupOf(*w.store, "web"), "R&D Lab");
    // The menu is asked for again because the record has changed groups since the first one was
    // built.
    action(*action(*w.sidebar->connectionMenu(id), "Move to Group")->menu(), "Lab")->trigger();
    EXPECT_EQ(groupOf(*w.store, "web"), "Lab");

    action(*w.sidebar->connectionMenu(id), "Duplicate")->trigger();
    EXPECT_EQ(groupOf(*w.store, "web copy"), "Lab");

    // The custom icon can be removed only while there is one.
    QImage icon(4, 4, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    ASSERT_TRUE(w.store->setCustomIcon(id, icon));
    action(*w.sidebar->connectionMenu(id), "Remove Custom Icon")->trigger();
    EXPECT_TRUE(w.store->customIcons().isEmpty());
    EXPECT_FALSE(action(*w.sidebar->connectionMenu(id), "Remove Custom Icon"));

    // Copies are never masked, a nameless record's title included.
    w.store->upsert(record({"", "Lab", ConnectionProtocol::ssh, "10.9.9.9", "ops"}), {});
    w.state.setHideHosts(true);
    action(*w.sidebar->connectionMenu(idOf(*w.store, "")), "Copy Name")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "ops@10.9.9.9");

    // Serial and RDP rows have no file items.
    w.store->upsert(record({"desk", "Lab", ConnectionProtocol::rdp}), {});
    EXPECT_FALSE(action(*w.sidebar->connectionMenu(idOf(*w.store, "desk")), "Open Files (SFTP)"));
}

TEST(SidebarView, SetCustomIconAsksInAWindowModalPanelAndTakesOnlyAnImage)
{
    Window w(storeWith(records({{"web", "Prod"}})));
    const QUuid id = idOf(*w.store, "web");
    const QString folder = QString::fromStdString(makeTempDir("icons"));
    const QString picture = folder + QStringLiteral("/logo.png");
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(picture));
    // The file has the ending of an image but not the content, so the refusal cannot rest on the
    // name alone.
    const QString text = folder + QStringLiteral("/notes.png");
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture");
    notes.close();

    // A panel that ran a loop of its own would hold the test; this ends it.
    QTimer rescue;
    QObject::connect(&rescue, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    // The timer must run before the first panel opens, since a nested event loop would still
    // deliver its timeouts.
    rescue.start(3000);

    auto choose = [&](const QString& path) {
        action(*w.sidebar->connectionMenu(id), "Set Custom Icon…")->trigger();
        QPointer<QFileDialog> panel = w.sidebar->findChild<QFileDialog*>();
        ASSERT_TRUE(panel) << "the panel is not a sheet of the sidebar's window";
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
        EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Use Icon"));
        // Emitting the signal by hand stands for the user's choice; the later reject() only closes
        // the panel.
        Q_EMIT panel->fileSelected(path);
        panel->reject();
        // The old panel must be gone before the next call, or findChild could return it instead of
        // the new one. The QPointer turns null once it is deleted.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !panel; }));
    };
    choose(text);
    EXPECT_TRUE(w.store->customIcons().isEmpty());
    choose(picture);
    ASSERT_EQ(w.store->customIcons().size(), 1);
    // A pixel of the stored icon shows that the picture's content arrived, not merely that an
    // entry was added.
    EXPECT_EQ(w.store->customIcons().begin().value().pixelColor(0, 0), QColor(Qt::blue));
    rescue.stop();
}

TEST(SidebarView, DropsOnTheViewTellTheStripAboveAHeaderFromTheHeaderLine)
{
    Window w(storeWith(records({{"a", "A"}, {"b", "B"}, {"c", "C"}})));
    // Enter, move and drop, as a drag delivers them.
    auto drop = [&](const QString& text, const QModelIndex& target, bool onStrip) {
        const QRect rect = w.view()->visualRect(target);
        // The strip is aimed at one pixel below the header's top edge, the header line at its
        // middle.
        const QPoint pos = onStrip ? QPoint(rect.center().x(), rect.top() + 1) : rect.center();
        // The events hold only a pointer to this data, so it has to live until the drop has been
        // handled.
        auto data = SidebarDrops::mimeData({text});
        QDragEnterEvent enter(pos, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(w.view()->viewport(), &enter);
        QDragMoveEvent move(pos, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(w.view()->viewport(), &move);
        QDropEvent event(pos, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(w.view()->viewport(), &event);
        return event.isAccepted();
    };

    // On the header line: into the group.
    EXPECT_TRUE(drop(SidebarDrops::groupPayload("C"), w.sidebar->model()->groupIndex("A"), false));
    EXPECT_EQ(groupOf(*w.store, "c"), "A/C");
    // On the strip above a header: before that group, at its level.
    EXPECT_TRUE(drop(SidebarDrops::groupPayload("A/C"), w.sidebar->model()->groupIndex("A"), true));
    EXPECT_EQ(groupOf(*w.store, "c"), "C");
    EXPECT_EQ(render(w.sidebar->model()->tree()), "C[c] A[a] B[b]");
    // A connection on a header line.
    EXPECT_TRUE(drop(SidebarDrops::connectionPayload(idOf(*w.store, "b")), w.sidebar->model()->groupIndex("A"), false));
    EXPECT_EQ(groupOf(*w.store, "b"), "A");
}
