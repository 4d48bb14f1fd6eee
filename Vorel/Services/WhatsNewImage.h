#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace vorel {

// Decodes a downloaded card picture only when it is a PNG, JPEG, GIF or WebP
// file within the byte limit and at most 4096 × 4096 pixels; anything else
// yields nothing, before a pixel is decoded.
class WhatsNewImage {
public:
    static std::optional<QImage> load(const QString& path);

    static constexpr int maxSide = 4096;
};

} // namespace vorel
