/*
 * Checks the small values the SFTP layer hands around, without a server: error texts and codes,
 * the step from a server's name entry to a list item, and the cancel flag. Name entries are built
 * by hand, passed through SFTPItem::fromNameEntry, and then sorted or asked for their path and
 * date text. The tests share no state, so they can run in any order.
 */
#include "SFTP/CancelToken.h"
#include "SFTP/SFTPError.h"
#include "SFTP/SFTPItem.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

#include <thread>
#include <unordered_set>

using namespace vorel;

TEST(SFTPError, descriptions)
{
    struct Case {
        SFTPError error;
        std::string text;
    };
    const std::vector<Case> cases {
        {SFTPError::handshakeFailed("Connection closed"), "SFTP handshake failed: Connection closed"},
        {SFTPError::status(4, "Permission to /x denied"), "Permission to /x denied"},
        {SFTPError::connectionLost(), "Connection lost"},
        {SFTPError::subsystemRefused(), "The server refused the SFTP subsystem."},
        {SFTPError::unexpectedResponse(), "Unexpected SFTP response."},
        {SFTPError::notConnected(), "Not connected."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.localizedDescription(), c.text);
        EXPECT_STREQ(c.error.what(), c.text.c_str());
    }
    // A lost connection has no kind of its own: it is a status error with code 7, so code that
    // looks only at the kind sees it among the server's statuses. Cancelling does have its own
    // kind.
    EXPECT_EQ(SFTPError::connectionLost().code(), 7u);
    EXPECT_EQ(SFTPError::connectionLost().kind(), SFTPError::Kind::status);
    EXPECT_EQ(SFTPError::cancelled().kind(), SFTPError::Kind::cancelled);
}

TEST(SFTPItem, fromNameEntriesSortedForListing)
{
    auto entry = [](std::string name, std::optional<std::uint32_t> permissions) {
        SFTPNameEntry e;
        e.filename = std::move(name);
        e.attributes.permissions = permissions;
        return e;
    };
    std::vector<SFTPItem> items;
    // The modes are octal with the file type in the high bits: 040000 is a folder, 0100000 a plain
    // file, 0120000 a link. "beta" comes before "BETA" here, so a sort that is not stable could
    // swap the two.
    for (const auto& e : {entry("zeta", 040755), entry("Alpha", 0100644), entry("beta", std::nullopt),
                          entry("link", 0120777), entry("Beta2", 040700), entry("BETA", 0100600)})
        items.push_back(SFTPItem::fromNameEntry(e, "/srv"));
    SFTPItem::sortForListing(items);
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item.name);
    EXPECT_EQ(names, (std::vector<std::string> {"Beta2", "zeta", "Alpha", "beta", "BETA", "link"}))
        << "folders first, case ignored, equal names keep the server's order";

    const SFTPItem& link = items.back();
    EXPECT_TRUE(link.isSymlink);
    EXPECT_FALSE(link.isDirectory);
    // Index 3 is "beta", sent without permissions. The type is read from those bits, so without
    // them the item is no folder; a missing size reads as 0, while a missing time stays empty and
    // gives an empty text.
    const SFTPItem& noPermissions = items[3];
    EXPECT_FALSE(noPermissions.isDirectory);
    EXPECT_FALSE(noPermissions.permissions);
    EXPECT_EQ(noPermissions.size, 0u);
    EXPECT_FALSE(noPermissions.mtime);
    EXPECT_EQ(noPermissions.modifiedText(), "");
}

TEST(SFTPItem, identityPathTimesAndPermissions)
{
    SFTPNameEntry entry;
    entry.filename = "x";
    entry.attributes.size = 70000;
    entry.attributes.mtime = 1700000000;
    const SFTPItem first = SFTPItem::fromNameEntry(entry, "/a");
    const SFTPItem second = SFTPItem::fromNameEntry(entry, "/a");
    EXPECT_NE(first, second) << "every listed entry gets its own id";
    EXPECT_EQ(first, first);
    // Equality and hash follow the id, which a copy keeps: the second `first` falls together with
    // the one already in the set, leaving two.
    EXPECT_EQ(std::unordered_set<SFTPItem>({first, second, first}).size(), 2u);
    EXPECT_EQ(first.size, 70000u);
    EXPECT_EQ(first.modifiedText(),
              QLocale().toString(QDateTime::fromSecsSinceEpoch(1700000000), QLocale::ShortFormat));

    struct PathCase {
        std::string parent;
        std::string path;
    };
    // A parent that ends in a slash gets no second one, and an empty parent counts as the root.
    for (const auto& c : std::vector<PathCase> {{"/", "/x"}, {"/a", "/a/x"}, {"/a/", "/a/x"}, {"", "/x"}}) {
        SFTPItem item = first;
        item.parentPath = c.parent;
        EXPECT_EQ(item.path(), c.path) << "parent " << c.parent;
    }
    EXPECT_EQ(rwxString(5), "r-x");
    EXPECT_EQ(rwxString(0), "---");
    EXPECT_EQ(rwxString(7), "rwx");
    EXPECT_EQ(rwxString(2), "-w-");
}

TEST(CancelToken, cancellingFromAnotherThreadIsSeenAndStays)
{
    auto token = std::make_shared<CancelToken>();
    EXPECT_FALSE(token->isCancelled());
    // The join comes before the next check, so the flag is surely set by then.
    std::thread([token] { token->cancel(); }).join();
    EXPECT_TRUE(token->isCancelled());
    token->cancel();
    EXPECT_TRUE(token->isCancelled());
}
