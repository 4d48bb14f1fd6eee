// A what's-new card picture as downloaded: any bytes go through the loader
// that decides from the header whether to decode at all, both as a still
// picture and as something that plays. Whatever is accepted stays within
// the pixel limit in every frame played, and nothing crashes or runs away
// with memory.

#include "FuzzFile.h"
#include "FuzzQuiet.h"
#include "Services/WhatsNewImage.h"

#include <QImage>
#include <QMovie>

#include <cstdint>
#include <cstdlib>

namespace {

bool withinLimit(const QSize& size)
{
    return size.width() <= vorel::WhatsNewImage::maxSide && size.height() <= vorel::WhatsNewImage::maxSide;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorel::fuzz::quietLogging();
    static const vorel::fuzz::FileUnderTest file(QStringLiteral("card.picture"));
    const QString& path = file.holding(data, size);
    if (const auto image = vorel::WhatsNewImage::load(path)) {
        if (image->isNull() || !withinLimit(image->size())) std::abort();
    }
    if (const auto movie = vorel::WhatsNewImage::open(path)) {
        // A few frames, as the card plays them.
        for (int frame = 0; frame < 8 && movie->jumpToNextFrame(); ++frame)
            if (!withinLimit(movie->currentImage().size())) std::abort();
    }
    return 0;
}
