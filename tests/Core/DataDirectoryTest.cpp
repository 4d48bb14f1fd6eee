/*
 * Checks how the data folder is chosen from VOREL_DATA_DIR, created and closed to other users, and
 * how unreadable files are moved out of the way. The tests point the variable at paths below a new
 * temporary folder, or at values that must be refused, and the fixture puts the old value back. A
 * test may change the variable halfway, because dataDirectory() has to follow its current value.
 */
#include "Core/DataDirectory.h"
#include "Core/StoreFile.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class DataDirectoryTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends the test early, so one test's folder does not leak into the
    // next.
    void TearDown() override { qputenv("VOREL_DATA_DIR", saved); }
    // Read while the fixture is being built, before the test body can change the variable.
    QByteArray saved = qgetenv("VOREL_DATA_DIR");
    QString base = QString::fromStdString(vorel::test::makeTempDir("data"));
};

TEST_F(DataDirectoryTest, AbsolutePathIsCreatedWithItsParentsAndReturnedUnchanged)
{
    // Neither x nor y exists yet, so both levels have to be made.
    const QString path = base + QStringLiteral("/x/y");
    qputenv("VOREL_DATA_DIR", path.toUtf8());
    EXPECT_EQ(vorel::dataDirectory(), path);
    EXPECT_TRUE(QFileInfo(path).isDir());

    // A trailing slash changes nothing about where files go.
    qputenv("VOREL_DATA_DIR", (path + QLatin1Char('/')).toUtf8());
    EXPECT_EQ(QDir(vorel::dataDirectory()).absolutePath(), path);
}

TEST_F(DataDirectoryTest, RelativeOrEmptyValueFallsBackToTheXdgDataFolder)
{
    const QString fallback =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Vorel");
    // No shell expands the tilde here, so "~/vorel" is just another relative path.
    for (const char* value : {"data", "~/vorel", ""}) {
        SCOPED_TRACE(value);
        qputenv("VOREL_DATA_DIR", value);
        EXPECT_EQ(vorel::dataDirectory(), fallback);
        EXPECT_TRUE(QFileInfo(fallback).isDir());
    }
    // Taking "data" as relative to the working directory would have left a folder here.
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/data")));
}

TEST_F(DataDirectoryTest, RegularFileAtThePathIsLeftAlone)
{
    const QString path = base + QStringLiteral("/file");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    qputenv("VOREL_DATA_DIR", path.toUtf8());
    EXPECT_EQ(vorel::dataDirectory(), path);
    EXPECT_TRUE(QFileInfo(path).isFile());
    // The path is returned although a folder cannot be made below a regular file, so getting a
    // path does not prove that the folder exists.
    EXPECT_EQ(vorel::dataSubdirectory(QStringLiteral("icons")), path + QStringLiteral("/icons"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("/icons")));
}

TEST_F(DataDirectoryTest, SubdirectoriesAreMadeOnDemandAndADeletedFolderComesBack)
{
    const QString path = base + QStringLiteral("/fresh");
    qputenv("VOREL_DATA_DIR", path.toUtf8());
    EXPECT_EQ(vorel::dataSubdirectory(QStringLiteral("icons")), path + QStringLiteral("/icons"));
    EXPECT_TRUE(QFileInfo(path + QStringLiteral("/icons")).isDir());

    ASSERT_TRUE(QDir(path).removeRecursively());
    // Called only for its effect: the folder is made again on a later call, not just on the first.
    vorel::dataDirectory();
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(DataDirectoryTest, UnreadableFileIsSetAsideNotOverwritten)
{
    const QString path = base + QStringLiteral("/vault.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{ not json");
    file.close();

    const QString aside = vorel::setAsideUnreadableFile(path);
    // The result is the file's new path; an empty string means that nothing was moved.
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
    QFile moved(aside);
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), QByteArray("{ not json"));
    EXPECT_TRUE(vorel::setAsideFiles().contains(aside));

    // A second unreadable file in the same second gets a name of its own.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("again");
    file.close();
    const QString second = vorel::setAsideUnreadableFile(path);
    EXPECT_FALSE(second.isEmpty());
    EXPECT_NE(second, aside);

    // With no file at the path there is nothing to set aside, and the result is empty.
    EXPECT_TRUE(vorel::setAsideUnreadableFile(base + QStringLiteral("/missing.json")).isEmpty());
}

} // namespace

namespace {

// Drops the file type and keeps the permission bits with setuid, setgid and sticky: a folder's
// 040700 becomes 0700. Comparing with 0700 therefore also shows that none of the special bits is
// set.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

} // namespace

// History, command output and vault data live here: nobody else may read them.
TEST_F(DataDirectoryTest, TheDataFolderAndEveryStoreFileAreTheOwnersAlone)
{
    const QString fresh = base + QStringLiteral("/fresh/Vorel");
    qputenv("VOREL_DATA_DIR", fresh.toUtf8());
    EXPECT_EQ(modeOf(vorel::dataDirectory()), 0700u);
    EXPECT_EQ(modeOf(vorel::dataSubdirectory(QStringLiteral("icons"))), 0700u);

    // A folder an older version left open is closed.
    const QString old = base + QStringLiteral("/old");
    ASSERT_TRUE(QDir().mkpath(old));
    ::chmod(QFile::encodeName(old).constData(), 0755);
    qputenv("VOREL_DATA_DIR", old.toUtf8());
    // Asking for the path is enough to take an existing folder from 0755 to 0700.
    EXPECT_EQ(modeOf(vorel::dataDirectory()), 0700u);

    // New files, files that were 0644 and appended files all end up 0600.
    const QString written = old + QStringLiteral("/history.json");
    ASSERT_TRUE(vorel::StoreFile::write(written, "[]"));
    EXPECT_EQ(modeOf(written), 0600u);
    ::chmod(QFile::encodeName(written).constData(), 0644);
    // The looser mode set just above must not be carried over to the rewritten file.
    ASSERT_TRUE(vorel::StoreFile::write(written, "[1]"));
    EXPECT_EQ(modeOf(written), 0600u);
    const QString appended = old + QStringLiteral("/history-archive.jsonl");
    ASSERT_TRUE(vorel::StoreFile::append(appended, "a\n"));
    ::chmod(QFile::encodeName(appended).constData(), 0644);
    // Appending to an existing file has to tighten its mode as well, and the check below shows
    // that the first line is kept.
    ASSERT_TRUE(vorel::StoreFile::append(appended, "b\n"));
    EXPECT_EQ(modeOf(appended), 0600u);
    QFile check(appended);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("a\nb\n"));
}
