#include "Core/DataDirectory.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

class DataDirectoryTest : public ::testing::Test {
protected:
    void TearDown() override { qputenv("VOREL_DATA_DIR", saved); }
    QByteArray saved = qgetenv("VOREL_DATA_DIR");
    QString base = QString::fromStdString(vorel::test::makeTempDir("data"));
};

TEST_F(DataDirectoryTest, AbsolutePathIsCreatedWithItsParentsAndReturnedUnchanged)
{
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
    for (const char* value : {"data", "~/vorel", ""}) {
        SCOPED_TRACE(value);
        qputenv("VOREL_DATA_DIR", value);
        EXPECT_EQ(vorel::dataDirectory(), fallback);
        EXPECT_TRUE(QFileInfo(fallback).isDir());
    }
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

    EXPECT_TRUE(vorel::setAsideUnreadableFile(base + QStringLiteral("/missing.json")).isEmpty());
}

} // namespace
