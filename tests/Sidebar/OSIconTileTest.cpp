/*
 * Follows a connection's icon from its key to the painted pixels. The first test maps keys to
 * picture names and draws the pictures, the second checks which key and custom icon the tree model
 * hands out for a row, and the third turns session states into tints and paints tiles with them.
 * Colours are mostly checked as ranges or differences between channels, so small changes of shade
 * do not break the tests.
 */
#include "Sidebar/ConnectionTreeModel.h"
#include "Sidebar/OSIconTile.h"
#include "SidebarFixture.h"

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

TEST(OSIconTile, PictureNamesMatchKeysExactly)
{
    // The match is exact: other letter case or a trailing space falls back to "linux", as do the
    // empty key and unknown ones. Two keys map to a picture of another name: "rhel" to "redhat"
    // and "openbsd" to "freebsd".
    const std::pair<const char*, const char*> cases[] = {
        {"windows", "windows"}, {"ubuntu", "ubuntu"}, {"debian", "debian"}, {"rocky", "rocky"},
        {"alma", "alma"}, {"centos", "centos"}, {"rhel", "redhat"}, {"fedora", "fedora"},
        {"alpine", "alpine"}, {"arch", "arch"}, {"suse", "suse"}, {"freebsd", "freebsd"},
        {"openbsd", "freebsd"}, {"macos", "macos"}, {"linux", "linux"}, {"", "linux"},
        {"RHEL", "linux"}, {"Ubuntu", "linux"}, {"ubuntu ", "linux"}, {"serial", "linux"}, {"haiku", "linux"},
    };
    for (const auto& [key, asset] : cases)
        EXPECT_EQ(OSIconTile::osAssetName(QString::fromLatin1(key)), QString::fromLatin1(asset)) << key;

    // Every picture is drawn, and no two look alike.
    QSet<QByteArray> drawn;
    // These are picture names, not keys, hence "redhat" and no "openbsd".
    for (const char* name : {"windows", "ubuntu", "debian", "rocky", "alma", "centos", "redhat", "fedora", "alpine",
                             "arch", "suse", "freebsd", "macos", "linux"}) {
        const QImage image = OSIconTile::artwork(QString::fromLatin1(name), 40);
        ASSERT_EQ(image.size(), QSize(40, 40));
        // The set compares raw pixels, so two identical pictures would count once and the total
        // would fall below 14.
        drawn.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
    EXPECT_EQ(drawn.size(), 14);
}

TEST(OSIconTile, RowsHandTheirKindsKeyAndCustomIconToTheTile)
{
    QList<SSHConnection> saved = records({{"desk", "G", ConnectionProtocol::rdp},
                                          {"console", "G", ConnectionProtocol::serial},
                                          {"hinted", "G"},
                                          {"plain", "G"}});
    auto store = storeWith(saved);
    for (const SSHConnection& c : saved) store->setOSHint(c.id, QStringLiteral("ubuntu")); // ignored but for ssh
    // An empty hint replaces the earlier one, so this ssh row must end up with the fallback
    // picture.
    store->setOSHint(saved[3].id, QString());
    SidebarState state;
    ConnectionTreeModel model(store.get(), &state);

    // Looks the row up again at each call, so no index is held across changes to the store.
    auto key = [&](int i) { return model.connectionIndex(saved[i].id).data(ConnectionTreeModel::OSKeyRole).toString(); };
    EXPECT_EQ(key(0), "windows");
    EXPECT_EQ(key(1), "serial");
    EXPECT_EQ(key(2), "ubuntu");
    EXPECT_EQ(OSIconTile::osAssetName(key(3)), "linux");

    // Without a custom icon the role gives an invalid value, not an empty image. After
    // setCustomIcon the same role has to give a real one.
    EXPECT_FALSE(model.connectionIndex(saved[1].id).data(ConnectionTreeModel::CustomIconRole).isValid());
    QImage icon(8, 3, QImage::Format_ARGB32);
    icon.fill(Qt::magenta);
    ASSERT_TRUE(store->setCustomIcon(saved[1].id, icon));
    EXPECT_FALSE(model.connectionIndex(saved[1].id).data(ConnectionTreeModel::CustomIconRole).value<QImage>().isNull());
}

TEST(OSIconTile, SessionStateColoursTheBorderAndGlow)
{
    using State = OpenSessionStatus::State;
    // No tint means no session colour: a disconnected session looks the same as one that was never
    // started.
    EXPECT_EQ(OSIconTile::tint(State::idle), std::nullopt);
    EXPECT_EQ(OSIconTile::tint(State::disconnected), std::nullopt);
    const QColor connecting = *OSIconTile::tint(State::connecting);
    const QColor connected = *OSIconTile::tint(State::connected);
    const QColor failed = *OSIconTile::tint(State::failed);
    EXPECT_GT(connecting.red(), 200);
    EXPECT_GT(connecting.green(), 150);
    EXPECT_LT(connecting.blue(), 60);
    EXPECT_GT(connected.green(), connected.red() + 100);
    EXPECT_GT(failed.red(), failed.green() + 150);

    auto draw = [](const QString& os, std::optional<QColor> tint, const QImage& custom) {
        // The tile covers pixels 10 to 29 in both directions, which leaves a transparent margin of
        // 10 pixels where a glow can be seen.
        QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        OSIconTile::paint(painter, QRect(10, 10, 20, 20), os, tint, custom);
        painter.end();
        return canvas;
    };

    // Without a session: a faint border and nothing outside the tile.
    const QImage idle = draw("linux", std::nullopt, {});
    // Three pixels left of the tile's edge, at mid-height. The connected tile is probed at the
    // same spot, where the glow must show.
    EXPECT_EQ(qAlpha(idle.pixel(7, 20)), 0);
    // Connected: a green border on the edge and a glow just outside it.
    const QImage live = draw("linux", connected, {});
    const QRgb edge = live.pixel(10, 20);
    EXPECT_GT(qGreen(edge), qRed(edge) + 60);
    EXPECT_GT(qAlpha(live.pixel(7, 20)), 0);

    // A custom icon wins over the serial symbol and is stretched to the square.
    QImage wide(16, 4, QImage::Format_ARGB32);
    // Four times as wide as high. Scaled with its proportions kept it would be 20 by 5 and miss
    // rows 13 and 27, so magenta at both proves the stretching.
    wide.fill(Qt::magenta);
    const QImage custom = draw("serial", std::nullopt, wide);
    EXPECT_EQ(custom.pixelColor(20, 13), QColor(Qt::magenta));
    EXPECT_EQ(custom.pixelColor(20, 27), QColor(Qt::magenta));
    // The serial symbol sits on the dark slate square.
    const QColor slate = draw("serial", std::nullopt, {}).pixelColor(13, 27);
    EXPECT_NEAR(slate.redF(), 0.24, 0.03);
    EXPECT_NEAR(slate.blueF(), 0.30, 0.03);
}
