/*
 * Drives the history panel through its widgets against a real store and checks the rows, menus,
 * clipboard and empty texts that result. Entries reach the panel two ways: live ones through the
 * store's record call, and an archived one written straight to the archive file. Setting a current
 * session narrows the list to that connection and gives "Run again" a shell to type into. Updates
 * arrive through the event loop, so the tests pump it between an action and its check. A second
 * test renders a filled panel to an image when an environment variable names a folder.
 */
#include "AssistantTestSupport.h"
#include "BashTarget.h"

#include "Assistant/HistoryStore.h"
#include "Assistant/Views/HistoryPanelView.h"
#include "Assistant/Views/HistoryRowView.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

QStringList commands(const QList<HistoryRowView*>& rows)
{
    QStringList list;
    for (const HistoryRowView* row : rows) list << row->entry().command;
    return list;
}

// The condition is never true, so the pump runs for its whole 50 ms. This suits checks that
// something did not appear, where there is no event to wait for.
void settle()
{
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
}

} // namespace

TEST(HistoryPanelView, ScopeSearchArchiveAndActions)
{
    HistoryStore store;
    // An archived command, written as an earlier run left it.
    HistoryEntry old{QUuid::createUuid(), QStringLiteral("tar czf backup.tgz /etc"), std::nullopt, QStringLiteral("web"),
        QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt};
    QFile archive(store.archiveFileName());
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    // The archive holds one compact JSON object per line, with dates as numbers, so the entry
    // needs both this date form and the line feed.
    archive.write(QJsonDocument(old.toJson(DateForm::referenceSeconds)).toJson(QJsonDocument::Compact) + "\n");
    archive.close();

    const QUuid web = QUuid::createUuid();
    // Rows show newest first, so the order of these calls fixes the indexes below: "make" is row
    // 0, "tar tzf other.tgz" row 1 and "uptime" row 2.
    store.record(QStringLiteral("uptime"), std::nullopt, QString()); // no connection
    store.record(QStringLiteral("tar tzf other.tgz"), QUuid::createUuid(), QStringLiteral("db"));
    const QUuid failed = *store.record(QStringLiteral("make"), web, QStringLiteral("web"));
    // The exit code 2 gives row 0 its failed dot, and the output gives it "Copy output". Row 1 has
    // neither.
    store.attachResult(QStringLiteral("error: no rule"), 2, failed);

    HistoryPanelView panel(store);
    panel.show();
    settle();
    // No session: every live entry, the scope disabled, nothing runnable.
    EXPECT_EQ(panel.thisScopeButton()->text(), QStringLiteral("This session"));
    EXPECT_FALSE(panel.thisScopeButton()->isEnabled());
    ASSERT_EQ(panel.liveRows().size(), 3);
    EXPECT_FALSE(panel.liveRows()[0]->runButton()->isEnabled());
    EXPECT_EQ(panel.liveRows()[0]->runButton()->toolTip(), QStringLiteral("No active session"));
    EXPECT_NE(panel.liveRows()[0]->findChild<QLabel*>(QStringLiteral("failedDot")), nullptr);
    EXPECT_EQ(panel.liveRows()[1]->findChild<QLabel*>(QStringLiteral("failedDot")), nullptr);
    EXPECT_EQ(panel.liveRows()[0]->menuTexts(), (QStringList{"Run again", "Copy", "Copy output", "Delete"}));
    EXPECT_EQ(panel.liveRows()[1]->menuTexts(), (QStringList{"Run again", "Copy", "Delete"}));

    const QString folder = QString::fromStdString(makeTempDir("panel"));
    auto shell = std::make_shared<BashTarget>(false, folder);
    panel.setCurrentSession(HistoryPanelView::CurrentSession{shell, web, QStringLiteral("web")});
    EXPECT_EQ(panel.thisScopeButton()->text(), QStringLiteral("This: web"));
    EXPECT_EQ(commands(panel.liveRows()), QStringList{"make"});
    // The next search needs the wide scope, because "tar tzf other.tgz" was recorded for another
    // connection.
    panel.allScopeButton()->click();
    EXPECT_EQ(commands(panel.liveRows()), (QStringList{"make", "tar tzf other.tgz", "uptime"}));

    // An upper-case search finds live and archived commands; archived ones offer no "Delete".
    panel.searchField()->setText(QStringLiteral("TAR"));
    // Archive matches arrive later through the event loop. The assertion stops the test before
    // archiveRows()[0] is used on an empty list.
    ASSERT_TRUE(pumpUntil([&] { return panel.archiveHeadingShown(); }));
    EXPECT_EQ(commands(panel.liveRows()), QStringList{"tar tzf other.tgz"});
    EXPECT_EQ(commands(panel.archiveRows()), QStringList{"tar czf backup.tgz /etc"});
    EXPECT_FALSE(panel.archiveRows()[0]->menuTexts().contains(QStringLiteral("Delete")));

    // Run again types into the current session; copy puts the command on the clipboard.
    panel.archiveRows()[0]->runButton()->click();
    EXPECT_EQ(shell->typed, QStringList{"tar czf backup.tgz /etc"});
    panel.liveRows()[0]->triggerMenu(QStringLiteral("Copy"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("tar tzf other.tgz"));

    // A search of spaces lists the live entries in scope and no archive section.
    panel.searchField()->setText(QStringLiteral("   "));
    settle();
    EXPECT_FALSE(panel.archiveHeadingShown());
    EXPECT_EQ(panel.liveRows().size(), 3);

    // Delete removes the row; clear keeps the archive searchable.
    panel.liveRows()[0]->triggerMenu(QStringLiteral("Delete"));
    settle();
    EXPECT_EQ(panel.liveRows().size(), 2);
    panel.clearButton()->click();
    settle();
    EXPECT_TRUE(panel.liveRows().isEmpty());
    EXPECT_FALSE(panel.clearButton()->isEnabled());
    // The field still holds three spaces, which counts as a search here; the other empty text
    // shows once the field is cleared.
    EXPECT_EQ(panel.emptyText(), QStringLiteral("No matching commands"));
    panel.searchField()->setText(QStringLiteral("backup"));
    ASSERT_TRUE(pumpUntil([&] { return panel.archiveRows().size() == 1; }));
    panel.searchField()->clear();
    settle();
    EXPECT_EQ(panel.emptyText(), QStringLiteral("Command history appears here"));
}

// The picture in the README. VOREL_SCREENSHOT_DIR names the folder to write it to.
TEST(HistoryPanelView, Screenshot)
{
    const QString folder = qEnvironmentVariable("VOREL_SCREENSHOT_DIR");
    // Skipping leaves the test here, so an ordinary run builds no panel and writes no picture.
    if (folder.isEmpty()) GTEST_SKIP() << "VOREL_SCREENSHOT_DIR is not set";
    HistoryStore store;
    const QUuid web = QUuid::createUuid();
    const struct {
        const char* command;
        const char* output;
        int exitCode;
    } rows[] = {{"df -h /var", "Filesystem  Size  Used Avail Use% Mounted on\n/dev/sda2    40G   31G  7.1G  82% /var", 0},
        {"systemctl status nginx --no-pager", "\u25cf nginx.service - A high performance web server\n   Active: active (running)", 0},
        {"grep -c ERROR /var/log/app.log", "grep: /var/log/app.log: No such file or directory", 2},
        {"journalctl -u nginx -n 20", nullptr, 0}, {"sudo apt update", nullptr, 0}};
    for (const auto& row : rows) {
        const QUuid id = *store.record(QString::fromUtf8(row.command), web, QStringLiteral("web-01"));
        // A null output has to become nullopt, since QString::fromUtf8(nullptr) would still give
        // the optional a value.
        store.attachResult(row.output ? std::optional<QString>(QString::fromUtf8(row.output)) : std::nullopt,
            row.exitCode, id);
    }
    HistoryPanelView panel(store);
    auto shell = std::make_shared<BashTarget>(false, QString::fromStdString(makeTempDir("shot")));
    panel.setCurrentSession(HistoryPanelView::CurrentSession{shell, web, QStringLiteral("web-01")});
    panel.resize(320, 460);
    panel.show();
    settle();
    // Rows run opposite to the array, so of the five, index 3 is the second one recorded,
    // "systemctl status nginx --no-pager", which has output to unfold.
    panel.liveRows()[3]->setShowingOutput(true);
    settle();
    // Saving does not create the folder, so a missing one fails the test.
    EXPECT_TRUE(panel.grab().save(QDir(folder).filePath(QStringLiteral("history-panel.png"))));
}
