#pragma once

#include <QImage>
#include <QString>

#include <cstdint>

namespace vorel {

// What the preview shows of one file, read off the main thread: the first
// 1 MiB of a text file as plain text, a PNG, JPEG, GIF or WebP image of at
// most 50 MiB and 100 megapixels, or a sentence saying why not.
struct PreviewContent {
    enum class Kind { text, image, notice };

    static constexpr std::uint64_t textLimit = 1u << 20;
    static constexpr std::uint64_t imageByteLimit = 50u << 20;
    static constexpr std::uint64_t imagePixelLimit = 100'000'000;

    Kind kind = Kind::notice;
    QString text;
    QImage image;
    // Set when the text was cut at the limit.
    bool truncated = false;

    static PreviewContent load(const QString& path);
    static PreviewContent notice(const QString& sentence);
};

} // namespace vorel
