// A remote file's first bytes as the preview gets them: the content alone
// decides between an image, text and a notice. Whatever the bytes, the
// preview is one of the three, text only when it is valid UTF-8 without NUL,
// and an image only within the pixel limit.

#include "FileManager/Views/PreviewContent.h"
#include "FuzzFile.h"
#include "FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorel::fuzz::quietLogging();
    static const vorel::fuzz::FileUnderTest file(QStringLiteral("preview-copy"));
    const QString& path = file.holding(data, size);
    using vorel::PreviewContent;
    const PreviewContent content = PreviewContent::load(path);
    switch (content.kind) {
    case PreviewContent::Kind::text: {
        const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
        if (bytes.contains('\0') || content.truncated || content.text.size() > qsizetype(PreviewContent::textLimit))
            std::abort();
        break;
    }
    case PreviewContent::Kind::image:
        if (content.image.isNull()
            || std::uint64_t(content.image.width()) * std::uint64_t(content.image.height())
                > PreviewContent::imagePixelLimit)
            std::abort();
        break;
    case PreviewContent::Kind::notice:
        if (content.text.isEmpty()) std::abort();
        break;
    }
    return 0;
}
