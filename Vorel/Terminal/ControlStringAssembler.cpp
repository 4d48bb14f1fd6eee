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

bool isControl(char c)
{
    return static_cast<unsigned char>(c) < 0x20;
}

bool isIntermediate(char c)
{
    return c >= 0x20 && c <= 0x2f;
}

bool isIgnored(char c)
{
    return c == '\0' || c == '\x7f';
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
    auto passOne = [&](char c) { sink.plain(QByteArrayView(&c, 1)); };

    while (i < length) {
        switch (state_) {
        case State::ground: {
            const void* found = std::memchr(data + i, esc, static_cast<size_t>(length - i));
            if (!found) {
                i = length;
                break;
            }
            const qsizetype at = static_cast<const char*>(found) - data;
            // The common case, ESC and a byte that starts no string, stays in
            // the plain run; anything else goes through the escape state.
            if (at + 1 < length && !isStringIntroducer(data[at + 1]) && !isControl(data[at + 1]) && !isIgnored(data[at + 1])
                && !isIntermediate(data[at + 1])) {
                i = at + 1;
                break;
            }
            flushPlain(at);
            state_ = State::escape;
            i = at + 1;
            runStart = i;
            break;
        }
        case State::escape: {
            // The parser carries out a C0 control after ESC and keeps the
            // escape going, and ignores NUL and DEL there: "ESC C0 ]" starts
            // a string as well as "ESC ]" does.
            const char c = data[i];
            if (isStringIntroducer(c)) {
                // The parser starts the string whatever intermediates came first.
                escapeIntermediates_.clear();
                startString(c);
                ++i;
            } else if (isIntermediate(c)) {
                if (escapeIntermediates_.size() < 16) escapeIntermediates_.append(c);
                ++i;
            } else if (isIgnored(c)) {
                ++i;
            } else if (c == esc) {
                ++i; // a new escape replaces the held one
                escapeIntermediates_.clear();
            } else if (isControl(c) && c != can && c != sub) {
                passOne(c);
                ++i;
            } else {
                // Not a string: the held ESC goes on ahead of this byte.
                state_ = State::ground;
                sink.plain(QByteArray(1, esc) + escapeIntermediates_);
                escapeIntermediates_.clear();
            }
            runStart = i;
            break;
        }
        case State::string: {
            qsizetype j = i;
            while (j < length && data[j] != bel && data[j] != esc && data[j] != can && data[j] != sub && !isIgnored(data[j])) ++j;
            appendToString(QByteArrayView(data + i, j - i));
            if (j >= length) {
                i = length;
                break;
            }
            const char c = data[j];
            i = j + 1;
            if (isIgnored(c)) {
                // Not part of the string for the parser either.
            } else if (c == bel) {
                appendToString(QByteArrayView(&bel, 1));
                finishString(sink);
            } else if (c == can || c == sub) {
                // Cancelled: the string is dropped, the control itself goes on.
                dropString();
                passOne(c);
            } else {
                state_ = State::stringEscape;
            }
            runStart = i;
            break;
        }
        case State::stringEscape: {
            // After an ESC inside a string the parser still takes a backslash
            // as the terminator when NUL, DEL or C0 controls come between.
            const char c = data[i];
            if (c == '\\') {
                ++i;
                state_ = State::string;
                appendToString(QByteArrayView("\x1b\\", 2));
                finishString(sink);
            } else if (isIgnored(c) || c == esc) {
                ++i;
            } else if (c == can || c == sub) {
                ++i;
                dropString();
                passOne(c);
            } else if (c == bel) {
                ++i; // ends the string unterminated and is swallowed with it
                dropString();
                state_ = State::escape;
            } else if (isControl(c)) {
                ++i;
                appendToString(QByteArrayView(&c, 1));
            } else {
                // The held ESC starts a new sequence, possibly another string.
                dropString();
                state_ = State::escape;
            }
            runStart = i;
            break;
        }
        }
    }
    if (state_ == State::ground) flushPlain(length);
}

} // namespace vorel
