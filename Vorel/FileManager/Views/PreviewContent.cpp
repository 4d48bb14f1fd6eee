#include "FileManager/Views/PreviewContent.h"

#include <QFile>
#include <QImageReader>
#include <QStringDecoder>

namespace vorel {

namespace {

bool isShownImageFormat(const QByteArray& format)
{
    return format == "png" || format == "jpeg" || format == "jpg" || format == "gif" || format == "webp";
}

// Text as far as a preview can tell: no NUL byte and valid UTF-8 (a sequence
// cut at the limit does not count against it).
bool looksLikeText(const QByteArray& bytes)
{
    if (bytes.contains('\0')) return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // A stateless decoder flags a sequence cut at the end too; allow three bytes of it.
    const QByteArray whole = bytes.size() > 3 ? bytes.left(bytes.size() - 3) : bytes;
    (void)QString(decoder(whole));
    return !decoder.hasError();
}

} // namespace

PreviewContent PreviewContent::notice(const QString& sentence)
{
    PreviewContent content;
    content.kind = Kind::notice;
    content.text = sentence;
    return content;
}

PreviewContent PreviewContent::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return notice(QStringLiteral("The file cannot be read."));
    const qint64 size = file.size();

    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    if (isShownImageFormat(format)) {
        if (size > qint64(imageByteLimit)) return notice(QStringLiteral("This image is too large to preview."));
        const QSize dimensions = reader.size();
        if (!dimensions.isValid() || std::uint64_t(dimensions.width()) * std::uint64_t(dimensions.height()) > imagePixelLimit)
            return notice(QStringLiteral("This image is too large to preview."));
        // 100 megapixels in 32 bits: the reader's own cap would refuse them.
        reader.setAllocationLimit(512);
        PreviewContent content;
        content.image = reader.read();
        if (content.image.isNull()) return notice(QStringLiteral("The image cannot be read."));
        // A GIF's header tells its first frame's size, but the picture is its
        // logical screen, which may be far larger.
        if (std::uint64_t(content.image.width()) * std::uint64_t(content.image.height()) > imagePixelLimit)
            return notice(QStringLiteral("This image is too large to preview."));
        content.kind = Kind::image;
        return content;
    }

    file.seek(0);
    const QByteArray bytes = file.read(qint64(textLimit));
    if (!looksLikeText(bytes)) return notice(QStringLiteral("No preview is available for this file."));
    PreviewContent content;
    content.kind = Kind::text;
    content.text = QString::fromUtf8(bytes);
    content.truncated = size > qint64(textLimit);
    return content;
}

} // namespace vorel
