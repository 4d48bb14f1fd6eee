/*
 * Checks that the snippets submenu holds the stored snippets in stored order, duplicate names
 * included, and that triggering an entry runs its command in the selected session. The menu is
 * built once without a session, where it is disabled, and again after one is opened, where its
 * entries work. What ran is read back from the recorded history.
 */
#include "MainWindowFixture.h"

#include "MainWindow/SnippetsMenu.h"
#include "Settings/AppSettings.h"
#include "Sessions/TerminalSession.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

TEST(SnippetsMenu, ListsTheStoredSnippetsAndRunsThemInTheSelectedSession)
{
    MainWindowFixture f;
    EXPECT_EQ(SnippetsMenu::build(f.state, &f.window), nullptr); // no snippets, no submenu

    AppSettings::saveSnippets({{QUuid::createUuid(), QStringLiteral("Greet"), QStringLiteral("  echo snippet-ran  ")},
        {QUuid::createUuid(), QStringLiteral("Greet"), QStringLiteral("echo second")},
        {QUuid::createUuid(), QStringLiteral("Blank"), QStringLiteral("  \n")}});
    std::unique_ptr<QMenu> menu(SnippetsMenu::build(f.state, &f.window));
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->isEnabled()); // no session open
    QStringList titles;
    for (QAction* action : menu->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Greet"), QStringLiteral("Greet"), QStringLiteral("Blank")}));

    const auto session = f.openLocal();
    menu.reset(SnippetsMenu::build(f.state, &f.window));
    ASSERT_TRUE(menu->isEnabled());
    menu->actions()[0]->trigger();
    menu->actions()[2]->trigger(); // blank: nothing is sent or recorded
    menu->actions()[1]->trigger();
    // Three triggers leave two entries, since the blank snippet adds none. The commands are then
    // looked up without regard to their order in the history.
    ASSERT_EQ(f.history.entries().size(), 2);
    QStringList recorded;
    for (const HistoryEntry& entry : f.history.entries()) recorded << entry.command;
    EXPECT_TRUE(recorded.contains(QStringLiteral("echo snippet-ran"))); // recorded trimmed
    EXPECT_TRUE(recorded.contains(QStringLiteral("echo second")));
}

} // namespace
} // namespace vorel::test
