#pragma once

#include <QImage>
#include <QString>

#include <memory>
#include <optional>

class QMovie;

namespace vorel {

// Decodes a downloaded card picture only when it is a PNG, JPEG, GIF or WebP
// file within the byte limit and at most 4096 × 4096 pixels; anything else
// yields nothing, before a pixel is decoded.
class WhatsNewImage {
public:
    static std::optional<QImage> load(const QString& path);
    // The same picture as something that plays: an animated GIF or WebP runs
    // through its frames, a still picture shows its one frame. The file is
    // read once, so what plays is what was checked.
    static std::shared_ptr<QMovie> open(const QString& path);

    static constexpr int maxSide = 4096;
};

} // namespace vorel
