#include "Sessions/InputLineTracker.h"

namespace vorel {

InputLineTracker::Escape InputLineTracker::nextEscape(Escape state, unsigned char byte)
{
    if (byte == 0x1b) return Escape::escape;
    switch (state) {
    case Escape::escape:
        if (byte == '[') return Escape::csi;
        if (byte == 'O') return Escape::ss3;
        return Escape::none; // Alt with a key
    case Escape::csi:
        // Parameters and intermediates go on; a final byte (or anything
        // that cannot belong to the sequence) ends it.
        return byte >= 0x20 && byte <= 0x3f ? Escape::csi : Escape::none;
    case Escape::ss3:
    case Escape::none: break;
    }
    return Escape::none;
}

void InputLineTracker::feed(QByteArrayView bytes, bool fullScreen,
    const std::function<void(const QString& line)>& lineEntered)
{
    if (fullScreen) {
        line_.clear();
        escape_ = Escape::none;
        return;
    }
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (escape_ != Escape::none || byte == 0x1b) {
            escape_ = nextEscape(escape_, byte);
            continue;
        }
        if (byte == 3 || byte == 21) {
            line_.clear();
        } else if (byte == 8 || byte == 127) {
            if (!line_.isEmpty()) line_.chop(1);
        } else if (byte == 10 || byte == 13) {
            const QString line = QString::fromUtf8(line_);
            line_.clear();
            lineEntered(line);
        } else if (byte >= 32) {
            line_.append(c);
        }
    }
}

} // namespace vorel
