#include "Services/WhatsNewImage.h"

#include "Services/WhatsNew.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMovie>

namespace vorel {

namespace {

// The file's bytes, when it is a file within the byte limit.
std::optional<QByteArray> readLimited(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > WhatsNew::maxImageBytes) return std::nullopt;
    QByteArray bytes = file.read(WhatsNew::maxImageBytes + 1);
    if (bytes.size() > WhatsNew::maxImageBytes) return std::nullopt;
    return bytes;
}

// The picture's format when it is one we expect, with a size within limits;
// decided from the header alone.
std::optional<QByteArray> acceptedFormat(QIODevice& device)
{
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    static const QList<QByteArray> formats{"png", "jpeg", "jpg", "gif", "webp"};
    const QByteArray format = reader.format().toLower();
    if (!formats.contains(format)) return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > WhatsNewImage::maxSide || size.height() > WhatsNewImage::maxSide)
        return std::nullopt;
    return format;
}

// The first frame, decoded from the start of `device` within the limits;
// the device is left at its start.
std::optional<QImage> firstFrame(QIODevice& device, const QByteArray& format)
{
    device.seek(0);
    QImageReader reader(&device, format);
    reader.setAllocationLimit(int(qint64(WhatsNewImage::maxSide) * WhatsNewImage::maxSide * 4 / (1024 * 1024)));
    QImage image = reader.read();
    device.seek(0);
    // A GIF's header tells its first frame's size, but frames are drawn on the
    // logical screen, which may be far larger: the decoded size decides too.
    if (image.isNull() || image.width() > WhatsNewImage::maxSide || image.height() > WhatsNewImage::maxSide)
        return std::nullopt;
    return image;
}

} // namespace

std::optional<QImage> WhatsNewImage::load(const QString& path)
{
    std::optional<QByteArray> bytes = readLimited(path);
    if (!bytes) return std::nullopt;
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    const std::optional<QByteArray> format = acceptedFormat(buffer);
    if (!format) return std::nullopt;
    return firstFrame(buffer, *format);
}

std::shared_ptr<QMovie> WhatsNewImage::open(const QString& path)
{
    std::optional<QByteArray> bytes = readLimited(path);
    if (!bytes) return nullptr;
    // The buffer is a child of the movie, so it outlives the movie's reader.
    auto movie = std::make_shared<QMovie>();
    auto* buffer = new QBuffer(movie.get());
    buffer->setData(*bytes);
    buffer->open(QIODevice::ReadOnly);
    const std::optional<QByteArray> format = acceptedFormat(*buffer);
    if (!format || !firstFrame(*buffer, *format)) return nullptr;
    // Frames are decoded one at a time and not kept, so a long animation
    // costs one frame of memory.
    movie->setCacheMode(QMovie::CacheNone);
    movie->setFormat(*format);
    movie->setDevice(buffer);
    if (!movie->isValid()) return nullptr;
    return movie;
}

} // namespace vorel
