#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace vorel {

// The image scaled up or down until it just fits a side-by-side square,
// keeping its proportions, centred on a transparent background, as PNG bytes.
// Nothing when the picture cannot be made.
std::optional<QByteArray> iconPNGData(const QImage& image, int side);

} // namespace vorel
