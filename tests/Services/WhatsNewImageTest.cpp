#include "Services/WhatsNewImage.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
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
}

} // namespace
} // namespace vorel::test
