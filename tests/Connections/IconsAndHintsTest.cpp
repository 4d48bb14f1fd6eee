/*
 * Covers the two extras a store keeps beside its records: custom icons, saved as PNG files in the
 * icons folder, and operating system hints, saved as one dictionary in UserDefaults. Both are
 * keyed by the text form of a record's id and read when a store is constructed. The tests
 * therefore close one store and open another to see what was really saved.
 */
#include "Core/IconImage.h"
#include "Core/UserDefaults.h"
#include "StoreFixture.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

QImage solid(int w, int h, QColor color = Qt::blue)
{
    QImage image(w, h, QImage::Format_ARGB32);
    // The colour is fully opaque, so in the finished icon only the margins around the picture are
    // transparent.
    image.fill(color);
    return image;
}

QImage decoded(const std::optional<QByteArray>& png)
{
    // No data gives a null image, so the size check in the caller fails instead of reading an
    // empty optional.
    return png ? QImage::fromData(*png, "PNG") : QImage();
}

// The rows of column x that are not fully transparent.
std::pair<int, int> opaqueRows(const QImage& image, int x)
{
    // Both stay -1 when the whole column is transparent. Only the first and last opaque rows are
    // reported; gaps between them would go unnoticed.
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (qAlpha(image.pixel(x, y)) == 0) continue;
        if (first < 0) first = y;
        last = y;
    }
    return {first, last};
}

} // namespace

TEST(CustomIcons, PicturesAreExactly128SquareAspectFitAndCentred)
{
    struct Case {
        QImage image;
        std::pair<int, int> rows;    // opaque rows in the middle column
        std::pair<int, int> columns; // opaque columns in the middle row
    };
    QImage hiDpi = solid(256, 128);
    hiDpi.setDevicePixelRatio(2.0); // 128 by 64 points
    // 1024 by 512 is scaled to 128 by 64, which leaves (128 - 64) / 2 = 32 rows above, so rows 32
    // to 95 are filled. The 32 by 32 picture is enlarged to the full square. The device pixel
    // ratio must not change the result, and a null image still gives an icon, fully transparent.
    const Case cases[] = {
        {solid(1024, 512), {32, 95}, {0, 127}},
        {solid(512, 1024), {0, 127}, {32, 95}},
        {solid(32, 32), {0, 127}, {0, 127}},
        {hiDpi, {32, 95}, {0, 127}},
        {QImage(), {-1, -1}, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image.width());
        const QImage icon = decoded(iconPNGData(c.image, 128));
        ASSERT_EQ(icon.size(), QSize(128, 128));
        EXPECT_EQ(opaqueRows(icon, 64), c.rows);
        int firstColumn = -1;
        int lastColumn = -1;
        // The same scan as opaqueRows(), but along row 64, which crosses the picture in each case
        // that has one.
        for (int x = 0; x < 128; ++x) {
            if (qAlpha(icon.pixel(x, 64)) == 0) continue;
            if (firstColumn < 0) firstColumn = x;
            lastColumn = x;
        }
        EXPECT_EQ(std::make_pair(firstColumn, lastColumn), c.columns);
    }
}

TEST(CustomIcons, StoredLoadedAndRemovedWithTheirFiles)
{
    const QUuid id = QUuid::createUuid();
    const QString uuid = json::uuidString(id);
    const QString path = dataFile("icons/" + uuid + ".png");
    {
        // This store ends with the block, so the one built below can know the icon only from its
        // file.
        ConnectionStore store;
        ASSERT_TRUE(store.setCustomIcon(id, solid(300, 100, Qt::red)));
        EXPECT_EQ(QImage(path).size(), QSize(128, 128));
        EXPECT_EQ(store.customIcons().value(uuid).size(), QSize(128, 128));
    }
    // Only lower-case ".png" files are icons; names are not checked against records.
    ASSERT_TRUE(QFile::copy(path, dataFile("icons/UPPER.PNG")));
    ASSERT_TRUE(QFile::copy(path, dataFile("icons/not-a-record.png")));
    ASSERT_TRUE(StoreFile::write(dataFile("icons/broken.png"), "not a png"));
    ConnectionStore store;
    // The key is the file name without its ending. The upper-case ending and the file that is not
    // a picture are both missing.
    EXPECT_EQ(QSet<QString>(store.customIcons().keyBegin(), store.customIcons().keyEnd()),
              (QSet<QString>{uuid, "not-a-record"}));

    store.removeCustomIcon(id);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(store.customIcons().contains(uuid));
    // A file that could not be decoded has no cache entry and is left alone.
    store.removeCustomIcon(QUuid());
    EXPECT_TRUE(QFile::exists(dataFile("icons/broken.png")));
}

TEST(OSHints, PersistWholeAndIgnoreADictionaryWithValuesThatAreNotTexts)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QString key = QStringLiteral("vorel.osHints");
    {
        ConnectionStore store;
        EXPECT_TRUE(store.osHints().isEmpty());
        store.setOSHint(a, "Ubuntu");
        store.setOSHint(b, "FreeBSD");
    }
    QVariantMap expected{{json::uuidString(a), "Ubuntu"}, {json::uuidString(b), "FreeBSD"}};
    EXPECT_EQ(UserDefaults::value(key).toMap(), expected);

    // The same hint again writes nothing: a value changed behind the store's back stays.
    ConnectionStore store;
    EXPECT_EQ(store.osHints().value(json::uuidString(a)), QStringLiteral("Ubuntu"));
    // Replaces the stored value without telling the store, so any later write by it becomes
    // visible.
    ASSERT_TRUE(UserDefaults::setValue(key, QVariantMap{{"marker", "untouched"}}));
    store.setOSHint(a, "Ubuntu");
    EXPECT_EQ(UserDefaults::value(key).toMap(), (QVariantMap{{"marker", "untouched"}}));
    // A new hint rewrites the whole dictionary from the store's copy.
    store.setOSHint(a, "Debian");
    // The hint for b survives because the store still holds it; the marker is lost because the
    // store never read it.
    expected.insert(json::uuidString(a), "Debian");
    EXPECT_EQ(UserDefaults::value(key).toMap(), expected);

    // One value that is not a text rejects the whole dictionary, so the valid "x" beside the
    // number 3 is dropped too. A plain text in place of a dictionary also gives no hints.
    for (const QVariant& stored : {QVariant(QVariantMap{{"x", "Linux"}, {"y", 3}}), QVariant(QStringLiteral("Linux")),
                                   QVariant(QVariantMap{{"x", QVariantMap{{"nested", "no"}}}})}) {
        ASSERT_TRUE(UserDefaults::setValue(key, stored));
        EXPECT_TRUE(ConnectionStore().osHints().isEmpty()) << stored.toString().toStdString();
    }
}
