#include "MainWindowFixture.h"

#include "Assistant/Views/ClampedLabel.h"
#include "Assistant/Views/HistoryPanelView.h"
#include "Assistant/Views/HistoryRowView.h"
#include "MainWindow/DetailArea.h"
#include "MainWindow/VaultScreens.h"
#include "Vault/Views/InspectorTOTPCard.h"
#include "Vault/Views/VaultInspectorView.h"
#include "Vault/Views/VaultLineLabel.h"
#include "support/KeyringFixture.h"
#include "support/LayoutCheck.h"
#include "support/VaultWaits.h"

#include <QScrollArea>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

// The window sizes of ordinary laptop screens.
const QSize windowSizes[] = {{1280, 800}, {1366, 768}, {1440, 900}};

// A list row's one line, and a history row's command and connection name,
// end in "…" when they do not fit; nothing else is shortened.
LayoutRules mainWindowRules()
{
    LayoutRules rules;
    rules.shortensOnPurpose = [](const QWidget& widget) {
        return qobject_cast<const VaultLineLabel*>(&widget) || qobject_cast<const ClampedLabel*>(&widget);
    };
    return rules;
}

void expectWhole(MainWindowFixture& f, const char* view)
{
    for (const QSize size : windowSizes) {
        f.window.resize(size);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
        ASSERT_EQ(f.window.size(), size) << view;
        const QStringList faults = layoutFaults(f.window, mainWindowRules());
        EXPECT_TRUE(faults.isEmpty()) << view << " at " << size.width() << "x" << size.height() << ":\n"
                                      << faults.join(QLatin1Char('\n')).toStdString();
    }
}

// Each of the main window's views at the usual window sizes: nothing reaches
// past its parent, and no label or button shows less than its text.
TEST(Layout, TheMainViewsShowEverythingWholeAtOrdinaryWindowSizes)
{
    KeyringFixture keyring;
    SSHConnection server = savedRecord(QStringLiteral("web-01"));
    MainWindowFixture f({server});

    expectWhole(f, "welcome");

    // A vault that is empty, then one entry with every card the inspector has.
    f.state.setSidebarTab(AppState::SidebarTab::vault);
    ASSERT_TRUE(waitFor([&] { return f.window.vaultScreens()->browser(); }));
    expectWhole(f, "empty vault");

    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = QStringLiteral("Production database administrator");
    item.username = QStringLiteral("postgres-admin");
    item.url = QStringLiteral("https://db1.example.com/admin");
    item.group = QStringLiteral("Work/Servers/Production");
    item.rotationDays = 90;
    ASSERT_TRUE(upsertAndWait(f.vault, item, QStringLiteral("correct horse battery staple")).done);
    ASSERT_TRUE(setTOTPAndWait(f.vault, QStringLiteral("JBSWY3DPEHPK3PXP"), item.id).done);
    server.vaultPasswordId = item.id;
    f.connections.upsert(server, {});
    f.state.setSelectedVaultItemId(item.id);
    auto inspector = [&] { return f.window.findChild<VaultInspectorView*>(); };
    ASSERT_TRUE(waitFor([&] { return inspector() && inspector()->totpCard() && inspector()->totpCard()->code(); }));
    expectWhole(f, "vault inspector");

    // The same with a session open beside it.
    f.openLocal();
    f.state.setSidebarTab(AppState::SidebarTab::vault);
    f.state.setSelectedVaultItemId(item.id);
    ASSERT_TRUE(waitFor([&] { return inspector() && inspector()->isVisible(); }));
    expectWhole(f, "vault inspector with a session");

    f.state.setSidebarTab(AppState::SidebarTab::connections);
    f.openLocal();
    expectWhole(f, "sessions in tabs");
    f.state.setLayoutMode(LayoutMode::grid);
    expectWhole(f, "sessions in a grid");
}

// The history panel keeps its 320 points at every window size: each row,
// however long its command or connection name, fits the list, its buttons
// in view, and a command too long for two lines ends in "…" rather than
// being cut through a character. The assistant panel beside it is checked
// the same way.
TEST(Layout, HistoryRowsAndTheAssistantFitTheirPanelsAtOrdinaryWindowSizes)
{
    KeyringFixture keyring;
    MainWindowFixture f;
    const QString longWord = QStringLiteral("/opt/deploy/bin/release-") + QString(120, QLatin1Char('x')) + QStringLiteral("-done");
    const QString longWords = QStringLiteral("rsync -avz --delete --exclude node_modules --exclude .git "
                                             "./build/ deploy@web-01.example.com:/srv/www/site/current/public/");
    f.history.clear(); // only these rows
    f.history.record(longWord, std::nullopt, QStringLiteral("a connection with a name much longer than a row"));
    f.history.record(longWords, std::nullopt, QStringLiteral("web-01"));
    const QUuid withOutput = *f.history.record(QStringLiteral("df -h"), std::nullopt, QStringLiteral("web-01"));
    f.history.attachResult(QStringLiteral("Filesystem Size Used Avail Use% Mounted on ") + QString(300, QLatin1Char('#')),
                           1, withOutput);
    f.state.setShowHistory(true);
    f.state.setShowAI(true);
    DetailArea& area = *f.window.detailArea();
    HistoryPanelView* panel = area.historyPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(area.assistantPanel());
    ASSERT_TRUE(waitFor([&] { return panel->liveRows().size() == 3; }));
    panel->liveRows().front()->setShowingOutput(true);

    for (const QSize size : windowSizes) {
        f.window.resize(size);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
        ASSERT_EQ(f.window.size(), size);
        const QString where = QStringLiteral("at %1x%2").arg(size.width()).arg(size.height());
        EXPECT_EQ(panel->width(), 320) << where.toStdString();
        const QStringList faults = layoutFaults(f.window, mainWindowRules());
        EXPECT_TRUE(faults.isEmpty()) << where.toStdString() << ":\n" << faults.join(QLatin1Char('\n')).toStdString();

        const QWidget* viewport = panel->listArea()->viewport();
        for (const HistoryRowView* row : panel->liveRows()) {
            const std::string what = (row->entry().command.left(30) + QLatin1Char(' ') + where).toStdString();
            for (const QToolButton* button : {row->copyButton(), row->runButton()}) {
                const QRect seen(button->mapTo(viewport, QPoint(0, 0)), button->size());
                EXPECT_TRUE(viewport->rect().contains(seen)) << what << ": " << button->toolTip().toStdString();
            }
            // Every line drawn fits the label whole; the last of two ends
            // in "…" when the command goes on.
            const ClampedLabel* command = row->commandLabel();
            const QStringList lines = command->text().split(QLatin1Char('\n'));
            EXPECT_LE(lines.size(), 2) << what;
            for (const QString& line : lines)
                EXPECT_LE(command->fontMetrics().horizontalAdvance(line), command->contentsRect().width()) << what;
            const bool long_ = row->entry().command != QStringLiteral("df -h");
            EXPECT_EQ(command->isClamped(), long_) << what;
            if (long_) {
                EXPECT_TRUE(lines.back().endsWith(QStringLiteral("…"))) << what;
                EXPECT_EQ(lines.size(), 2) << what;
            } else {
                EXPECT_EQ(command->text(), QStringLiteral("df -h"));
            }
        }
        // Where a line breaks, the command reads on without a character lost.
        const ClampedLabel* words = panel->liveRows()[1]->commandLabel();
        ASSERT_EQ(panel->liveRows()[1]->entry().command, longWords);
        const QString firstLine = words->text().split(QLatin1Char('\n')).front();
        EXPECT_TRUE(longWords.startsWith(firstLine)) << firstLine.toStdString();
    }
}

} // namespace
} // namespace vorel::test
