// A what's-new card picture as downloaded: any bytes go through the loader
// that decides from the header whether to decode at all, both as a still
// picture and as something that plays. Whatever is accepted stays within
// the pixel limit in every frame played, and nothing crashes or runs away
// with memory.

#include "Services/WhatsNewImage.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMovie>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

struct Environment {
    int argc = 1;
    char name[24] = "whatsnew_image_fuzzer";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    QTemporaryDir dir;
};

bool withinLimit(const QSize& size)
{
    return size.width() <= vorel::WhatsNewImage::maxSide && size.height() <= vorel::WhatsNewImage::maxSide;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Environment environment;
    const QString path = environment.dir.filePath(QStringLiteral("card.picture"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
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
