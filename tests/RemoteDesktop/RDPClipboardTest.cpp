// The clipboard's file lists and the bridge to the application's clipboard.
#include "RemoteDesktop/RDPClipboardBridge.h"
#include "RemoteDesktop/RDPClipboardFolder.h"
#include "RemoteDesktop/RDPFileDescriptorList.h"
#include "support/TestEnvironment.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vorel {
namespace {

using Entry = RDPClipboardFileEntry;
using List = RDPFileDescriptorList;

// A fatal assertion needs a function returning void and leaves only this helper, so a failed open
// marks the test failed while the caller runs on. The file closes when the helper returns, so its
// size on disk is final before anyone reads it.
void writeFile(const QString& path, qsizetype size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

TEST(RDPFileDescriptorList, RoundTripAndNameRules)
{
    // The sizes add up to less than the 1 GiB that parse accepts, so this list can make the whole
    // round trip.
    const QList<Entry> entries{{"folder", {}, 0, true}, {"folder/a.txt", {}, 150000, false},
        {"big", {}, 0x20000005ULL, false}};
    // A size is split into two 32-bit words, the high one at offset 64 of a record, after the
    // 4-byte count. 0x100000005 shifted right by 32 leaves 1.
    EXPECT_EQ(qFromLittleEndian<quint32>(List::build({{"huge", {}, 0x100000005ULL, false}}).constData() + 4 + 64), 1u)
        << "the high size word";
    const QByteArray data = List::build(entries);
    ASSERT_EQ(data.size(), 4 + 3 * 592);
    EXPECT_EQ(qFromLittleEndian<quint32>(data.constData() + 4), 0x4044u);
    // Offset 36 of a record tells folders from files: 0x10 for the first entry, and 0x80 for the
    // second, whose record starts 592 bytes later.
    EXPECT_EQ(qFromLittleEndian<quint32>(data.constData() + 4 + 36), 0x10u);
    EXPECT_EQ(qFromLittleEndian<quint32>(data.constData() + 4 + 592 + 36), 0x80u);
    const auto parsed = List::parse(data);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, entries);

    // Unsafe names are skipped, the rest still pasted.
    const auto mixed = List::parse(List::build({{"\\root", {}, 1, false}, {"a..b", {}, 1, false},
        {"dir\\..\\x", {}, 1, false}, {"ok\\file", {}, 1, false}}));
    ASSERT_TRUE(mixed);
    // Backslashes come back as forward slashes. Two dots are refused anywhere in a name, so "a..b"
    // goes too although it climbs to no parent folder.
    EXPECT_EQ(*mixed, (QList<Entry>{{"ok/file", {}, 1, false}}));
    EXPECT_FALSE(List::parse(List::build({{"..", {}, 1, false}}))) << "nothing usable";

    // Malformed lists.
    EXPECT_FALSE(List::parse(QByteArray(3, '\0')));
    EXPECT_FALSE(List::parse(QByteArray(4, '\0'))) << "no items";
    // The count still says 3 while the last record is one byte short, 1779 bytes instead of 1780.
    QByteArray truncated = data;
    truncated.chop(1);
    EXPECT_FALSE(List::parse(truncated));
    QByteArray tooMany(4, '\0');
    qToLittleEndian<quint32>(2001, tooMany.data());
    // The body has the full length its count asks for, so a short buffer is not what gets this
    // list refused.
    tooMany.append(QByteArray(2001 * 592, '\0'));
    EXPECT_FALSE(List::parse(tooMany));
}

TEST(RDPFileDescriptorList, PasteSizeLimit)
{
    const quint64 gib = 1073741824ULL;
    // The limit itself is allowed: the two files add up to exactly 1 GiB, and the 99 given for the
    // folder is left out of the sum. One byte more refuses the whole list.
    EXPECT_TRUE(List::parse(List::build({{"a", {}, gib - 10, false}, {"b", {}, 10, false}, {"d", {}, 99, true}})));
    EXPECT_FALSE(List::parse(List::build({{"a", {}, gib - 10, false}, {"b", {}, 11, false}})));
}

TEST(RDPFileDescriptorList, LocalFoldersAndTheirLimit)
{
    const QString root = QString::fromStdString(test::makeTempDir("clip"));
    QDir(root).mkpath("Photos");
    for (const char* name : {"one.jpg", "two.jpg", "three.jpg"}) writeFile(root + "/Photos/" + name, 10);
    writeFile(root + "/note.txt", 42);
    // The missing path is skipped without failing the call. A folder comes before its contents,
    // and the paths given keep their order.
    const auto entries = List::collectLocal({root + "/Photos", root + "/note.txt", root + "/missing"});
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 5);
    EXPECT_EQ((*entries)[0], (Entry{"Photos", root + "/Photos", 0, true}));
    QStringList names;
    for (qsizetype i = 1; i < 4; ++i) names << (*entries)[i].name;
    // Sorting keeps the test independent of the order in which the folder is read. These names are
    // joined with backslashes, unlike the ones parse returns.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Photos\\one.jpg", "Photos\\three.jpg", "Photos\\two.jpg"}));
    EXPECT_EQ((*entries)[4], (Entry{"note.txt", root + "/note.txt", 42, false}));

    QDir(root).mkpath("Many");
    for (int i = 0; i < 3000; ++i) writeFile(root + QStringLiteral("/Many/%1").arg(i), 0);
    // Too many entries give no value at all, not a shortened list.
    EXPECT_FALSE(List::collectLocal({root + "/Many"}));
}

TEST(RDPClipboardFolder, PrivatePerSessionAndReplacedByTheNextPaste)
{
    const QString root = RDPClipboardFolder::root();
    ASSERT_FALSE(root.isEmpty());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(root).constData(), &info), 0);
    // The mask drops the file type bits; what remains must grant access to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    QString first;
    {
        RDPClipboardFolder session;
        first = session.freshPasteFolder();
        ASSERT_FALSE(first.isEmpty());
        // With a file inside, the folder can only go away if its contents are removed with it.
        writeFile(first + "/a", 1);
        const QString second = session.freshPasteFolder();
        EXPECT_NE(second, first);
        EXPECT_FALSE(QFileInfo::exists(first)) << "a new paste removes the previous one";
        // The path is carried out of the block, where the session object no longer exists to be
        // asked.
        first = second;
    }
    EXPECT_FALSE(QFileInfo::exists(first)) << "the session's folder goes with the session";
}

TEST(RDPClipboardBridge, SnapshotsLocalChangesAndWritesRemoteOnesQuietly)
{
    RDPClipboardBridge bridge;
    int changes = 0;
    const int id = bridge.addListener([&] { ++changes; });
    QGuiApplication::clipboard()->setText(QStringLiteral("local\r\ntext"));
    EXPECT_EQ(bridge.snapshot().text, QStringLiteral("local\r\ntext"));
    // One setText may be reported more than once, so the test asks for at least one call and
    // compares later counts with a saved value.
    EXPECT_GE(changes, 1);

    const int before = changes;
    bridge.putRemoteText(QStringLiteral("from remote"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("from remote"));
    EXPECT_EQ(changes, before) << "a session's own write is not offered back";

    const QString dir = QString::fromStdString(test::makeTempDir("paste"));
    writeFile(dir + "/f.txt", 3);
    bridge.putRemoteFiles({dir + "/f.txt"});
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(dir + "/f.txt")});
    // File managers read this format beside the plain URL list: the word "copy", then the encoded
    // URLs on lines of their own, with no newline at the end.
    EXPECT_EQ(data->data("x-special/gnome-copied-files"), "copy\n" + QUrl::fromLocalFile(dir + "/f.txt").toEncoded());
    EXPECT_EQ(changes, before);
    // The write was not announced to the listener, yet a snapshot still reads the files from the
    // clipboard, with name and size taken from the local file.
    const auto files = bridge.snapshot().files;
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0], (Entry{"f.txt", dir + "/f.txt", 3, false}));
    // The listener holds a reference to changes, which is destroyed before the bridge, so it is
    // removed while both still exist.
    bridge.removeListener(id);
}

} // namespace
} // namespace vorel
