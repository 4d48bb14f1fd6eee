#include "Services/WhatsNewImage.h"

#include "Services/WhatsNew.h"

#include <QFileInfo>
#include <QImageReader>

namespace vorel {

std::optional<QImage> WhatsNewImage::load(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > WhatsNew::maxImageBytes) return std::nullopt;
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(int(qint64(maxSide) * maxSide * 4 / (1024 * 1024)));
    static const QList<QByteArray> formats{"png", "jpeg", "jpg", "gif", "webp"};
    if (!formats.contains(reader.format().toLower())) return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maxSide || size.height() > maxSide) return std::nullopt;
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

} // namespace vorel
