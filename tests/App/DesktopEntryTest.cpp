#include "MainWindow/ApplicationIcon.h"
#include "support/RunCommand.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// scripts/run's install step: the desktop entry that matches the application
// id "vorel" and the icon it names, in the user's XDG data folder. A program
// path with a blank and a "$" stays one argument.
TEST(DesktopEntry, TheInstallStepPutsTheEntryAndTheIconInTheUsersDataFolder)
{
    const std::string root = std::string(VOREL_TEST_SUPPORT_DIR) + "/../..";
    const QString data = QString::fromStdString(makeTempDir("xdgdata"));
    const QString program = QString::fromStdString(makeTempDir("bin")) + QStringLiteral("/my $apps");
    ASSERT_TRUE(QDir().mkpath(program));
    CommandOptions options;
    options.environment = {{"XDG_DATA_HOME", data.toStdString()}};
    runChecked({root + "/scripts/install-desktop-entry", (program + QStringLiteral("/Vorel")).toStdString()}, options);

    const QByteArray entry = contents(data + QStringLiteral("/applications/vorel.desktop"));
    ASSERT_FALSE(entry.isEmpty());
    const QList<QByteArray> lines = entry.split('\n');
    EXPECT_EQ(lines.front(), "[Desktop Entry]");
    EXPECT_TRUE(lines.contains("Name=Vorel"));
    EXPECT_TRUE(lines.contains("Icon=vorel"));
    EXPECT_TRUE(lines.contains("Exec=\"" + program.toUtf8().replace("$", "\\\\$") + "/Vorel\"")) << entry.toStdString();

    // The icon is the one the windows carry.
    const QString icon = data + QStringLiteral("/icons/hicolor/scalable/apps/vorel.svg");
    EXPECT_EQ(contents(icon), contents(applicationIconResource()));
    EXPECT_TRUE(QSvgRenderer(icon).isValid());
}

} // namespace
} // namespace vorel::test
