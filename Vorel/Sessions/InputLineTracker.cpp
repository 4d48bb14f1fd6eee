#include "Sessions/InputLineTracker.h"

namespace vorel {

namespace {
// Longer sequences are kept only in part: no paste marker is that long.
constexpr qsizetype sequenceBound = 8;
} // namespace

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

bool InputLineTracker::pasteMarker() const
{
    return sequence_ == "200~" || sequence_ == "201~";
}

void InputLineTracker::feed(QByteArrayView bytes, bool fullScreen,
    const std::function<void(const Line& line)>& lineEntered)
{
    if (fullScreen) {
        clear();
        escape_ = Escape::none;
        return;
    }
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (escape_ != Escape::none || byte == 0x1b) {
            if (byte == 0x1b || escape_ == Escape::escape) sequence_.clear();
            else if (sequence_.size() < sequenceBound) sequence_.append(c);
            escape_ = nextEscape(escape_, byte);
            // A cursor or function key, or Alt with a key, edits the line;
            // the markers around a paste do not.
            if (escape_ == Escape::none && !pasteMarker()) edited_ = true;
            continue;
        }
        if (byte == 3 || byte == 21) {
            clear();
        } else if (byte == 8 || byte == 127) {
            if (!line_.isEmpty()) line_.chop(1);
        } else if (byte == 10 || byte == 13) {
            const Line line{QString::fromUtf8(line_), edited_};
            clear();
            lineEntered(line);
        } else if (byte >= 32) {
            line_.append(c);
        } else {
            // Tab completion, Ctrl-W, Ctrl-A and the like: the shell edits
            // the line in ways not followed here.
            edited_ = true;
        }
    }
}

} // namespace vorel
