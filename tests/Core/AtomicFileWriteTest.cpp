// The one atomic writer of the stores' files: on a real, small and full tmpfs
// in a mount namespace of the test's own, and on the test folder's own disk.
#include "Core/AtomicFileWrite.h"
#include "Core/StoreFile.h"
#include "support/SmallTmpfs.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace vorel;
using namespace vorel::test;

namespace {

QString folderPath(const std::string& folder, const char* name)
{
    return QString::fromStdString(folder) + u'/' + QLatin1String(name);
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// Everything in the folder but the filler: a failed write must leave no
// temporary file behind.
QStringList entriesBesideTheFiller(const std::string& folder)
{
    QStringList names = QDir(QString::fromStdString(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral("filler"));
    return names;
}

} // namespace

TEST(AtomicFileWrite, AFullDiskLeavesTheOldFileWholeInEitherMode)
{
    const auto folder = smallTmpfsForThisTest(64 * 1024);
    if (!folder) return;
    const QString privateFile = folderPath(*folder, "backup.vorelbackup");
    const QString sharedFile = folderPath(*folder, "whatsnew.json");
    const QByteArray old(1581, 'o');
    ASSERT_FALSE(writeFileAtomically(privateFile, old, WrittenFileMode::ownerOnly));
    ASSERT_FALSE(writeFileAtomically(sharedFile, old, WrittenFileMode::keepExisting));
    fillFileSystem(*folder);

    for (const auto& [path, mode] : {std::pair{privateFile, WrittenFileMode::ownerOnly},
             std::pair{sharedFile, WrittenFileMode::keepExisting}}) {
        const auto failure = writeFileAtomically(path, QByteArray(2000, 'n'), mode);
        ASSERT_TRUE(failure) << path.toStdString();
        EXPECT_EQ(*failure, QString::fromLocal8Bit(std::strerror(ENOSPC)));
        EXPECT_EQ(StoreFile::read(path).bytes, old) << path.toStdString();
    }
    EXPECT_EQ(entriesBesideTheFiller(*folder), (QStringList{"backup.vorelbackup", "whatsnew.json"}));
}

TEST(AtomicFileWrite, ModesAreKeptOrMadePrivateAsAsked)
{
    const std::string folder = makeTempDir("modes");
    const QString path = folderPath(folder, "file");

    // A new file the writer keeps no mode for gets the usual mode less the umask.
    ASSERT_FALSE(writeFileAtomically(path, "a", WrittenFileMode::keepExisting));
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(modeOf(path), 0666 & ~mask);

    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_FALSE(writeFileAtomically(path, "b", WrittenFileMode::keepExisting));
    EXPECT_EQ(modeOf(path), 0640u);

    ASSERT_FALSE(writeFileAtomically(path, "c", WrittenFileMode::ownerOnly));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(StoreFile::read(path).bytes, "c");
    ASSERT_FALSE(writeFileAtomically(folderPath(folder, "new"), "d", WrittenFileMode::ownerOnly));
    EXPECT_EQ(modeOf(folderPath(folder, "new")), 0600u);
}

TEST(AtomicFileWrite, ALinkAtThePathStaysALinkAndItsTargetIsReplaced)
{
    // As a sync tool leaves it: the data folder's file links into its own folder.
    const std::string folder = makeTempDir("links");
    const std::string synced = makeTempDir("synced");
    const QString target = folderPath(synced, "connections.json");
    const QString link = folderPath(folder, "connections.json");
    ASSERT_TRUE(StoreFile::write(target, "old"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    ASSERT_FALSE(writeFileAtomically(link, "new", WrittenFileMode::ownerOnly));
    EXPECT_EQ(QFile::symLinkTarget(link), target);
    EXPECT_EQ(StoreFile::read(target).bytes, "new");

    // A relative link, and a chain of two, to a target not yet there.
    const QString relative = folderPath(folder, "history.json");
    const QString chain = folderPath(folder, "chain.json");
    ASSERT_EQ(::symlink("sub/history.json", QFile::encodeName(relative).constData()), 0);
    ASSERT_EQ(::symlink("history.json", QFile::encodeName(chain).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(folderPath(folder, "sub")));
    ASSERT_FALSE(writeFileAtomically(chain, "made", WrittenFileMode::ownerOnly));
    EXPECT_EQ(StoreFile::read(folderPath(folder, "sub/history.json")).bytes, "made");
    EXPECT_FALSE(QFileInfo(folderPath(folder, "sub/history.json")).isSymLink());

    // A loop of links is refused; nothing is written in its place.
    const QString loop = folderPath(folder, "loop");
    ASSERT_EQ(::symlink("loop", QFile::encodeName(loop).constData()), 0);
    EXPECT_EQ(writeFileAtomically(loop, "x", WrittenFileMode::ownerOnly), QString::fromLocal8Bit(std::strerror(ELOOP)));
    EXPECT_TRUE(QFileInfo(loop).isSymLink());
}

TEST(AtomicFileWrite, WritersOnManyThreadsEachLeaveAWholeFile)
{
    // Host keys are saved from connection threads, history from its writer's.
    const QString path = folderPath(makeTempDir("threads"), "known_hosts");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([path, t] {
            const QByteArray bytes(4096 + t, char('a' + t));
            for (int round = 0; round < 25; ++round)
                EXPECT_FALSE(writeFileAtomically(path, bytes, WrittenFileMode::keepExisting));
        });
    }
    for (std::thread& thread : threads) thread.join();
    const QByteArray last = StoreFile::read(path).bytes;
    ASSERT_GE(last.size(), 4096);
    EXPECT_EQ(last, QByteArray(last.size(), last.front()));
    EXPECT_EQ(last.size(), 4096 + (last.front() - 'a'));
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{"known_hosts"});
}
