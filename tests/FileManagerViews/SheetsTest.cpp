// The permissions sheet and the preview, each on its own.
#include "FileManager/Views/PermissionsSheet.h"
#include "FileManager/Views/PreviewContent.h"
#include "FileManager/Views/PreviewDialog.h"

#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace vorel;

namespace {

// Nine marks, row by row: owner, group, others, each as read, write, execute. Mode 0644 gives xx-
// then x-- then x--.
QString ticks(const PermissionsSheet& sheet)
{
    QString shown;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) shown += sheet.box(r, c)->isChecked() ? u'x' : u'-';
    return shown;
}

QString tempPath(const char* name)
{
    return QString::fromStdString(vorel::test::makeTempDir("preview")) + u'/' + QString::fromLatin1(name);
}

// The ASSERT leaves just this helper, and the caller goes on. The QFile flushes and closes as it
// leaves scope, so the path can be loaded right after the call.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The CRC-32 that PNG chunks end with, worked bit by bit. The term 0u - (crc & 1u) is all ones
// when the low bit is set and zero otherwise, so the polynomial is applied without a branch.
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : bytes) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header claims the given size; its pixels never matter, the cap refuses it first.
QByteArray pngHeaderClaiming(quint32 width, quint32 height)
{
    // PNG numbers are stored high byte first: 13 becomes 00 00 00 0D.
    auto be32 = [](quint32 v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    // The length 5 is explicit because the literal holds zero bytes, where a plain conversion
    // would stop. The data makes 4 + 4 + 5 = 13 bytes, the length written below; the checksum
    // covers type and data but not that length.
    QByteArray ihdr = QByteArray("IHDR") + be32(width) + be32(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr)) + be32(0) + QByteArray("IEND") +
           be32(crc32("IEND"));
}

} // namespace

TEST(PermissionsSheet, ShowsAndReturnsOnlyThePermissionBits)
{
    const struct {
        std::uint32_t start;
        const char* boxes;
        const char* octal;
    } starts[] = {{0644, "xx-x--x--", "644"}, {04755, "xxxx-xx-x", "755"}, {07, "------xxx", "007"}, {0, "---------", "000"}};
    for (const auto& s : starts) {
        SCOPED_TRACE(s.octal);
        PermissionsSheet sheet(QStringLiteral("notes.txt"), s.start, [](std::uint32_t) {});
        EXPECT_EQ(ticks(sheet), QString::fromLatin1(s.boxes));
        EXPECT_EQ(sheet.octalLabel()->text(), QString::fromLatin1(s.octal));
    }

    std::optional<std::uint32_t> applied;
    PermissionsSheet sheet(QStringLiteral("x"), 04755, [&](std::uint32_t mode) { applied = mode; });
    // The sheet was opened with 04755 and nothing was changed, yet 0755 comes back: the special
    // bits are dropped. An empty optional equals no number, so the compare also proves that the
    // callback ran.
    sheet.applyButton()->click();
    EXPECT_EQ(applied, 0755u);

    applied.reset();
    PermissionsSheet edited(QStringLiteral("x"), 0600, [&](std::uint32_t mode) { applied = mode; });
    edited.show();
    // 777 less the 2 of others' write gives 775, so single boxes can be changed on top of a
    // preset. Return then applies the mode and closes the sheet.
    edited.presetButton("777")->click();
    edited.box(2, 1)->click(); // Others Write off
    EXPECT_EQ(edited.octalLabel()->text(), "775");
    QTest::keyClick(&edited, Qt::Key_Return);
    EXPECT_EQ(applied, 0775u);
    EXPECT_FALSE(edited.isVisible());

    applied.reset();
    PermissionsSheet escaped(QStringLiteral("x"), 0600, [&](std::uint32_t mode) { applied = mode; });
    escaped.show();
    QTest::keyClick(&escaped, Qt::Key_Escape);
    EXPECT_FALSE(escaped.isVisible());
    EXPECT_FALSE(applied.has_value());
}

TEST(PreviewContent, TextImagesAndTheirCaps)
{
    const QString text = tempPath("big.log");
    // In plain ASCII one byte is one character, so the text has exactly textLimit characters, and
    // the 4100 bytes after them are cut off.
    writeBytes(text, QByteArray(PreviewContent::textLimit + 4096, 'a') + "tail");
    PreviewContent big = PreviewContent::load(text);
    EXPECT_EQ(big.kind, PreviewContent::Kind::text);
    EXPECT_EQ(big.text.size(), qsizetype(PreviewContent::textLimit));
    EXPECT_TRUE(big.truncated);

    const QString markup = tempPath("page.html");
    writeBytes(markup, "<b>bold?</b>\nline two\n");
    EXPECT_EQ(PreviewContent::load(markup).text, "<b>bold?</b>\nline two\n");

    const QString png = tempPath("dot.png");
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(png, "PNG"));
    PreviewContent shown = PreviewContent::load(png);
    ASSERT_EQ(shown.kind, PreviewContent::Kind::image);
    EXPECT_EQ(shown.image.size(), QSize(40, 30));

    const QString huge = tempPath("huge.png");
    // 20000 × 5001 is 100,020,000 pixels. The file holds no pixel data, so the size must be judged
    // from the header; the checksums are right so that a reader accepts that header.
    writeBytes(huge, pngHeaderClaiming(20000, 5001)); // just over 100 megapixels
    PreviewContent refused = PreviewContent::load(huge);
    EXPECT_EQ(refused.kind, PreviewContent::Kind::notice);
    EXPECT_EQ(refused.text, "This image is too large to preview.");

    // A GIF header tells its first frame's 1 × 1, while the picture is its
    // logical screen of 65535 × 1526: just over 100 megapixels once decoded.
    const QString screen = tempPath("screen.gif");
    // Sizes are low byte first: f6 05 is 0x05f6 = 1526, and 65535 × 1526 = 100,006,410. The length
    // 35 is given because of the zero bytes inside.
    writeBytes(screen, QByteArray("GIF89a\xff\xff\xf6\x05\x80\x00\x00\xff\x00\x00\x00\x00\xff"
                                  "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                           35));
    PreviewContent wide = PreviewContent::load(screen);
    EXPECT_EQ(wide.kind, PreviewContent::Kind::notice);
    EXPECT_EQ(wide.text, "This image is too large to preview.");

    const QString binary = tempPath("blob.bin");
    // The literal is split because \x takes every hex digit that follows, and the E of ELF would
    // be read as one.
    writeBytes(binary, QByteArray("\x7f" "ELF\x02\x01\x01\x00\x00\x00", 10));
    EXPECT_EQ(PreviewContent::load(binary).text, "No preview is available for this file.");

    // WebP comes with the image-format plugins the application installs.
    ASSERT_TRUE(QImageWriter::supportedImageFormats().contains("webp")) << "qt6-image-formats-plugins is missing";
    const QString webp = tempPath("pic.webp");
    ASSERT_TRUE(image.save(webp, "WEBP"));
    EXPECT_EQ(PreviewContent::load(webp).kind, PreviewContent::Kind::image);
}

TEST(PreviewDialog, ASecondFileReplacesTheShownOne)
{
    const QString first = tempPath("first.txt");
    const QString second = tempPath("second.txt");
    writeBytes(first, "first file");
    writeBytes(second, "second file");
    PreviewDialog& preview = PreviewDialog::shared();
    preview.showFile(first);
    // The first load may still be running here; its late result must not overwrite the second
    // file's text.
    preview.showFile(second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.isLoading(); }, 10000));
    QTest::qWait(50); // the first read, had it won, would land now
    EXPECT_TRUE(preview.isVisible());
    EXPECT_EQ(preview.textView()->toPlainText(), "second file");
    EXPECT_EQ(preview.windowTitle(), "second.txt");
    preview.showNotice(QStringLiteral("a\nb"), QStringLiteral("This file is too large to preview."));
    EXPECT_EQ(preview.noticeView()->text(), "This file is too large to preview.");
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("a\u240Ab"));
    preview.close();
}
