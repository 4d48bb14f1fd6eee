#include "Services/WhatsNewImage.h"
#include "tests/Services/TwoFrameGif.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMovie>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

TEST(WhatsNewImage, OnlyExpectedFormatsWithinTheirLimitsAreDecoded)
{
    QTemporaryDir folder;
    auto write = [&](const char* name, const QByteArray& bytes) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    QImage small(16, 9, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(small.save(&buffer, "PNG"));
    const auto decoded = WhatsNewImage::load(write("ok.png", png));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), QSize(16, 9));

    // A header that claims 100000 × 100000 pixels is refused before decoding.
    QByteArray huge = png;
    qToBigEndian<quint32>(100000, huge.data() + 16);
    qToBigEndian<quint32>(100000, huge.data() + 20);
    EXPECT_FALSE(WhatsNewImage::load(write("huge.png", huge)));
    EXPECT_FALSE(WhatsNewImage::load(write("text.png", "<html>not a picture</html>")));
    EXPECT_FALSE(WhatsNewImage::load(write("vector.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>")));
    EXPECT_FALSE(WhatsNewImage::load(write("big.png", png + QByteArray(2 * 1024 * 1024, '\0'))));
    EXPECT_FALSE(WhatsNewImage::load(folder.filePath(QStringLiteral("missing.png"))));

    // What plays passes the same checks; an animated GIF keeps its frames.
    const auto still = WhatsNewImage::open(write("ok2.png", png));
    ASSERT_TRUE(still);
    EXPECT_TRUE(still->isValid());
    const auto animated = WhatsNewImage::open(write("two.gif", twoFrameGif()));
    ASSERT_TRUE(animated);
    EXPECT_EQ(animated->frameCount(), 2);
    QByteArray hugeGif = twoFrameGif();
    hugeGif[6] = '\x88'; // a logical screen of 5000 × 5000
    hugeGif[7] = '\x13';
    hugeGif[8] = '\x88';
    hugeGif[9] = '\x13';
    EXPECT_FALSE(WhatsNewImage::open(write("huge.gif", hugeGif)));
    EXPECT_FALSE(WhatsNewImage::load(write("huge2.gif", hugeGif)));
    // Its header tells the first frame's 1 × 1, but the frames are drawn on a
    // logical screen of 5000 × 1: small in bytes, yet over the side limit.
    QByteArray wideGif = twoFrameGif();
    wideGif[6] = '\x88';
    wideGif[7] = '\x13';
    EXPECT_FALSE(WhatsNewImage::load(write("wide.gif", wideGif)));
    EXPECT_FALSE(WhatsNewImage::open(write("wide2.gif", wideGif)));
    for (const char* refused : {"huge.png", "text.png", "vector.svg", "big.png", "missing.png"})
        EXPECT_FALSE(WhatsNewImage::open(folder.filePath(QString::fromLatin1(refused)))) << refused;
}

} // namespace
} // namespace vorel::test
