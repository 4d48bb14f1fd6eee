#include "Terminal/ControlStringAssembler.h"

#include <cstring>

namespace vorel {

namespace {
constexpr char esc = '\x1b';
constexpr char bel = '\x07';
constexpr char can = '\x18';
constexpr char sub = '\x1a';

bool isStringIntroducer(char c)
{
    return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_';
}
} // namespace

ControlStringAssembler::ControlStringAssembler(qsizetype cap)
    : cap_(cap)
{
}

void ControlStringAssembler::startString(char introducer)
{
    buffer_.clear();
    kind_ = introducer == 'P' ? Kind::dcs : Kind::osc;
    discarding_ = introducer != ']' && introducer != 'P';
    if (!discarding_) {
        buffer_.append(esc);
        buffer_.append(introducer);
    }
    state_ = State::string;
}

void ControlStringAssembler::appendToString(QByteArrayView bytes)
{
    if (discarding_ || bytes.isEmpty()) return;
    if (buffer_.size() + bytes.size() > cap_) {
        // Too long to be anything we accept: drop it whole, never a truncated part.
        discarding_ = true;
        buffer_.clear();
        buffer_.squeeze();
        return;
    }
    buffer_.append(bytes.data(), bytes.size());
}

void ControlStringAssembler::dropString()
{
    buffer_.clear();
    if (buffer_.capacity() > 64 * 1024) buffer_.squeeze();
    discarding_ = false;
    state_ = State::ground;
}

void ControlStringAssembler::finishString(const Sink& sink)
{
    if (!discarding_) {
        const qsizetype terminatorLength = buffer_.endsWith(bel) ? 1 : 2;
        const QByteArrayView whole(buffer_);
        const QByteArrayView payload = whole.sliced(2, whole.size() - 2 - terminatorLength);
        // The handler may feed more output; work on a moved-out copy.
        QByteArray sequence = std::move(buffer_);
        buffer_ = QByteArray();
        state_ = State::ground;
        discarding_ = false;
        sink.string(kind_, QByteArrayView(sequence), QByteArrayView(sequence).sliced(2, payload.size()));
        return;
    }
    dropString();
}

void ControlStringAssembler::feed(QByteArrayView bytes, const Sink& sink)
{
    const char* data = bytes.data();
    const qsizetype length = bytes.size();
    qsizetype i = 0;
    qsizetype runStart = 0; // start of the pending plain run (ground state only)

    auto flushPlain = [&](qsizetype end) {
        if (end > runStart) sink.plain(QByteArrayView(data + runStart, end - runStart));
        runStart = end;
    };

    while (i < length) {
        switch (state_) {
        case State::ground: {
            const void* found = std::memchr(data + i, esc, static_cast<size_t>(length - i));
            if (!found) {
                i = length;
                break;
            }
            const qsizetype at = static_cast<const char*>(found) - data;
            if (at + 1 >= length) {
                // A lone ESC at the end: its meaning depends on the next chunk.
                flushPlain(at);
                runStart = length;
                i = length;
                state_ = State::escape;
                break;
            }
            if (isStringIntroducer(data[at + 1])) {
                flushPlain(at);
                startString(data[at + 1]);
                i = at + 2;
            } else {
                i = at + 1;
            }
            break;
        }
        case State::escape: {
            const char c = data[i];
            if (isStringIntroducer(c)) {
                startString(c);
                ++i;
            } else {
                // Not a string: the held ESC goes on ahead of this byte.
                state_ = State::ground;
                sink.plain(QByteArrayView("\x1b", 1));
                runStart = i;
            }
            break;
        }
        case State::string: {
            qsizetype j = i;
            while (j < length && data[j] != bel && data[j] != esc && data[j] != can && data[j] != sub) ++j;
            appendToString(QByteArrayView(data + i, j - i));
            if (j >= length) {
                i = length;
                break;
            }
            const char c = data[j];
            if (c == bel) {
                appendToString(QByteArrayView(&bel, 1));
                i = j + 1;
                finishString(sink);
                runStart = i;
            } else if (c == can || c == sub) {
                // Cancelled: the string is dropped, the control itself goes on.
                dropString();
                runStart = j;
                i = j + 1;
            } else if (j + 1 >= length) {
                state_ = State::stringEscape;
                i = length;
            } else if (data[j + 1] == '\\') {
                appendToString(QByteArrayView("\x1b\\", 2));
                i = j + 2;
                finishString(sink);
                runStart = i;
            } else {
                // ESC and anything but a backslash ends the string unterminated
                // and starts a new sequence.
                dropString();
                runStart = j;
                i = j;
            }
            break;
        }
        case State::stringEscape: {
            if (data[i] == '\\') {
                state_ = State::string;
                appendToString(QByteArrayView("\x1b\\", 2));
                ++i;
                finishString(sink);
                runStart = i;
            } else {
                // The held ESC starts a new sequence, possibly another string.
                dropString();
                state_ = State::escape;
            }
            break;
        }
        }
    }
    if (state_ == State::ground) flushPlain(length);
}

} // namespace vorel
