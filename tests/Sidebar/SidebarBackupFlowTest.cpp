/*
 * Runs backup export and import through the sidebar's own password sheets and file panels, and
 * checks the text reported at the end. An export asks for the password first and then for the
 * file; an import asks for the file first and then for the password. Panels, sheets and reports
 * can arrive later, so the helpers run the event loop until they appear. A signal spy collects the
 * reports, and nextReport takes them out one at a time in order.
 */
#include "SidebarFixture.h"

#include "Backup/RecordOnlySecrets.h"
#include "Sidebar/BackupPasswordDialog.h"
#include "Sidebar/SidebarBackupFlow.h"
#include "support/KeyringFixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vorel;
using namespace vorel::test;

namespace {

// Runs the event loop until the condition holds (bounded by a count of rounds, not a clock).
bool processUntil(const std::function<bool()>& condition)
{
    // Each round waits about 10 ms, so 12000 rounds give up after roughly two minutes. The
    // condition is tested before the first wait, so one that already holds costs nothing.
    for (int round = 0; round < 12000 && !condition(); ++round) QTest::qWait(10);
    return condition();
}

void enterPassword(SidebarBackupFlow& flow, const QString& password)
{
    BackupPasswordDialog* sheet = flow.passwordSheet();
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->passwordField(), password);
    // The confirm field exists only when a password is being set for an export; for an import it
    // is null.
    if (sheet->confirmField()) QTest::keyClicks(sheet->confirmField(), password);
    ASSERT_TRUE(sheet->actionButton()->isEnabled());
    sheet->actionButton()->click();
}

// The file panel's proposed name, then `path` chosen in it (or the panel cancelled).
QString choose(SidebarBackupFlow& flow, const QString& path)
{
    if (!processUntil([&] { return flow.filePanel() != nullptr; })) return QStringLiteral("<no panel>");
    QFileDialog* panel = flow.filePanel();
    // Read before a file is selected, since selecting one replaces the proposal.
    const QStringList proposed = panel->selectedFiles();
    if (path.isEmpty()) {
        panel->reject();
    } else {
        panel->selectFile(path);
        // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the file
        // dialog's own version still runs.
        static_cast<QDialog*>(panel)->accept();
    }
    return proposed.isEmpty() ? QString() : QFileInfo(proposed.first()).fileName();
}

QString nextReport(QSignalSpy& reports)
{
    // A report may have arrived before this call, and wait() only notices new signals, so the list
    // is checked first. Taking the entry out lets the next call see the next report.
    if (reports.isEmpty() && !reports.wait(120000)) return QStringLiteral("<no report>");
    return reports.takeFirst().first().toString();
}

} // namespace

// Also: an import chosen right after an export gets a panel of its own (the export's panel, closed but not yet
// deleted, once refused it and was driven a second time).
TEST(SidebarBackupFlow, ExportsARowAndImportsItBackWithThePartsMessages)
{
    KeyringFixture keyring;
    QTemporaryDir dir;
    SSHConnection web = record({QStringLiteral("web/01"), QStringLiteral("Prod")});
    SidebarWindow w(storeWith({}));
    SidebarBackupFlow& flow = *w.sidebar->backupFlow();
    QSignalSpy reports(&flow, &SidebarBackupFlow::reported);

    // The store is still empty, so the report comes without a password sheet or panel. The record
    // is added only afterwards for that reason.
    flow.startExport(w.store->connections());
    EXPECT_EQ(nextReport(reports), QStringLiteral("There are no connections to export yet."));
    w.store->upsert(web, {});

    // A cancelled save panel reports nothing and leaves no sheet behind.
    flow.startExport({web});
    // The slash in "web/01" cannot be part of a file name, so the panel proposes "web-01.vorel".
    enterPassword(flow, QStringLiteral("pw"));
    EXPECT_EQ(choose(flow, QString()), QStringLiteral("web-01.vorel"));
    QApplication::processEvents();
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_FALSE(flow.passwordSheet() || flow.busy());

    const QString path = dir.filePath(QStringLiteral("web.vorel"));
    auto menu = w.sidebar->connectionMenu(web.id);
    QAction* exportRow = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Export…")) exportRow = a;
    ASSERT_TRUE(exportRow && exportRow->isEnabled());
    // From here the steps match the direct startExport call above, which shows that the row's menu
    // leads into the same flow.
    exportRow->trigger();
    enterPassword(flow, QStringLiteral("pw"));
    // The flow is busy as soon as the password is accepted, before a file is chosen, and the
    // indicator stays visible until the report.
    EXPECT_TRUE(flow.busy());
    EXPECT_TRUE(w.sidebar->backupBusyIndicator()->isVisible());
    EXPECT_EQ(choose(flow, path), QStringLiteral("web-01.vorel"));
    EXPECT_EQ(nextReport(reports), QStringLiteral("Exported 1 connection(s)."));
    EXPECT_FALSE(w.sidebar->backupBusyIndicator()->isVisible());
    // The panel may keep its offered name in the chosen folder: take the one file written there.
    const QStringList written = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(written.size(), 1);
    const QString file = dir.filePath(written.first());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &status), 0);
    // The mask keeps the nine permission bits; 0600 lets only the owner read and write the backup.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Emptied so that the single connection found at the end can only have come from the import.
    w.store->removeAll();
    flow.chooseBackupFile();
    choose(flow, file);
    ASSERT_TRUE(processUntil([&] { return flow.passwordSheet() != nullptr; }));
    EXPECT_EQ(flow.passwordSheet()->confirmField(), nullptr);
    enterPassword(flow, QStringLiteral("nope"));
    // A wrong password ends the whole import, so the next attempt starts again at the file panel.
    EXPECT_EQ(nextReport(reports), QStringLiteral("Wrong password or the backup file is corrupted."));

    flow.chooseBackupFile();
    choose(flow, file);
    ASSERT_TRUE(processUntil([&] { return flow.passwordSheet() != nullptr; }));
    enterPassword(flow, QStringLiteral("pw"));
    EXPECT_EQ(nextReport(reports), QStringLiteral("1 connection(s) imported."));
    ASSERT_EQ(w.store->connections().size(), 1);
    EXPECT_EQ(w.store->connections().first().name, QStringLiteral("web/01"));
}

TEST(SidebarBackupFlow, ImportFromSshConfigReportsThePartsTextForNothingNew)
{
    SidebarWindow w(storeWith({}));
    QSignalSpy reports(w.sidebar->backupFlow(), &SidebarBackupFlow::reported);
    auto menu = w.sidebar->listMenu();
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Import from ~/.ssh/config")) a->trigger();
    // The store is empty, so a server found in the config would count as new; this text is
    // reported only if there is none.
    EXPECT_EQ(nextReport(reports), QStringLiteral("No new servers found in ~/.ssh/config."));
}
