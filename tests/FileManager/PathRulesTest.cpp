// The file manager's path, name and sort rules, as tables.
#include "FileManager/LocalItem.h"
#include "FileManager/RemotePath.h"
#include "FileManager/ConflictQueue.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <vector>

using namespace vorel;

TEST(PathRules, JoinAndParentOfRemotePaths)
{
    struct Join {
        std::string folder, name, expected;
    };
    // One slash separates the parts whether or not the folder ends in one, and a relative folder
    // stays relative.
    for (const Join& c : std::vector<Join>{{"/", "f", "/f"}, {"/srv/", "f", "/srv/f"}, {"/srv", "f", "/srv/f"},
                                          {"/home/u/", "a", "/home/u/a"}, {"docs", "a", "docs/a"}})
        EXPECT_EQ(joinRemotePath(c.folder, c.name), c.expected) << c.folder << " + " << c.name;

    struct Parent {
        std::string path, expected;
    };
    // A trailing slash does not count as a component. Root is its own parent, and a path without a
    // parent, such as `docs` or the empty one, also leads to root, so going up ends there.
    for (const Parent& c : std::vector<Parent>{{"/var/log", "/var"}, {"/var/log/", "/var"}, {"/var", "/"},
                                              {"docs", "/"}, {"/", "/"}, {"", "/"}, {"/a/b/c", "/a/b"}})
        EXPECT_EQ(remoteParentPath(c.path), c.expected) << c.path;

    EXPECT_EQ(remoteLastComponent("/srv/data/"), "data");
    // Taken from the text alone: `..` is returned, not resolved.
    EXPECT_EQ(remoteLastComponent("/srv/a/.."), "..");
    EXPECT_EQ(relativeLocalPath("/a", "/a/x/y"), "x/y");
    EXPECT_EQ(relativeLocalPath("/a/", "/a/x"), "x");
    // The folder must match whole components. `/ab/x` begins with the letters of `/a` but lies
    // outside it, so the path comes back unchanged.
    EXPECT_EQ(relativeLocalPath("/a", "/ab/x"), "/ab/x");
}

TEST(PathRules, NamesFromTheServerThatWouldLeaveTheFolderAreRefused)
{
    // The length 3 keeps the NUL byte in the string; without it the string would end at `a`, an
    // acceptable name.
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "../x", "a/b", std::string("a\0b", 3)})
        EXPECT_FALSE(isSafeEntryName(bad)) << bad;
    // Only the exact names `.` and `..` are refused, so leading dots as in `..x` are fine.
    for (const std::string& good : std::vector<std::string>{"a", ".hidden", "..x", "name with spaces", "ü"})
        EXPECT_TRUE(isSafeEntryName(good)) << good;
}

TEST(PathRules, TypedNamesLoseSpacesAndTabsButNotLineBreaks)
{
    struct Case {
        QString typed, expected;
    };
    // Wide and no-break spaces are trimmed at the ends like plain ones, and inner spaces stay. A
    // name of blanks alone becomes empty.
    for (const Case& c : std::vector<Case>{{"  a  ", "a"},
                                          {"\tname\t", "name"},
                                          {QString::fromUtf8("\u00a0\u2003x\u3000"), "x"},
                                          {"a b", "a b"},
                                          {"x\n", "x\n"},
                                          {"   ", ""}})
        EXPECT_EQ(trimmedTypedName(c.typed), c.expected) << c.typed.toStdString();
}

TEST(PathRules, LocalRowsSortFoldersFirstThenByNameIgnoringCase)
{
    const QString folder = QString::fromStdString(test::makeTempDir("sort"));
    for (const char* name : {"b", "A"}) QDir(folder).mkdir(QString::fromLatin1(name));
    for (const char* name : {"c", "B", ".hidden"}) {
        QFile file(folder + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("12345");
    }
    QStringList names;
    for (const LocalItem& item : LocalItem::readFolder(folder, false)) names << item.name;
    // Folders A and b precede files B and c, and `.hidden` is left out. With hidden entries the
    // count is five: two folders and three files.
    EXPECT_EQ(names, (QStringList{"A", "b", "B", "c"}));
    const QList<LocalItem> withHidden = LocalItem::readFolder(folder, true);
    EXPECT_EQ(withHidden.size(), 5);
    for (const LocalItem& item : withHidden) {
        if (item.name == "c") {
            EXPECT_EQ(item.size, 5);
        }
    }
    // A folder that cannot be read gives an empty list, the same result as an empty folder.
    EXPECT_TRUE(LocalItem::readFolder(folder + "/missing", true).isEmpty());
}

TEST(PathRules, QuestionsAskedTogetherAreShownInTurnAndEachAnsweredOnce)
{
    int changes = 0;
    // The callback runs when the queue changes, and the second question waits until the first is
    // resolved.
    ConflictQueue<int> queue([&] { ++changes; });
    std::vector<std::pair<QString, int>> answers;
    queue.ask("a", [&](int choice) { answers.push_back({"a", choice}); });
    queue.ask("b", [&](int choice) { answers.push_back({"b", choice}); });
    EXPECT_EQ(queue.current(), QString("a"));
    // The choice goes to the callback of the question shown, then the next one takes its place.
    queue.resolve(1);
    EXPECT_EQ(queue.current(), QString("b"));
    queue.resolve(2);
    EXPECT_FALSE(queue.current());
    queue.resolve(3); // nothing pending: only the question's name is cleared
    EXPECT_EQ(answers, (std::vector<std::pair<QString, int>>{{"a", 1}, {"b", 2}}));
    // A lower bound, for the three changes a viewer must hear of: `a` appears, `b` replaces it,
    // and nothing is left. Further calls are allowed.
    EXPECT_GE(changes, 3);
}
