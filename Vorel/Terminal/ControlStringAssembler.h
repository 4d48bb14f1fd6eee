#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <functional>

namespace vorel {

// Sits in front of the terminal engine's parser and makes sure it only ever
// sees whole control strings (OSC, DCS). Reads from a pseudo-terminal or an
// SSH channel split anywhere, and the parser loses the first part of a string
// split across two writes. This stage holds an incomplete string until its
// terminator arrives and hands on the plain bytes around it in stream order.
//
// It follows the parser's grammar: a C0 control between ESC and the
// introducer is carried out and the string still starts, and so does it
// after intermediate bytes; NUL and DEL are
// ignored everywhere (and left out of the string); CAN and SUB cancel. A
// string handed on is always in one form the parser reads safely: ESC, the
// introducer, the payload, and BEL or ESC backslash right after it.
//
// A string longer than the cap is dropped whole: the stage discards up to its
// terminator and carries on with the bytes after it. SOS, PM and APC strings
// are always dropped, as xterm does, instead of being printed.
class ControlStringAssembler {
public:
    enum class Kind { osc, dcs };

    struct Sink {
        // Bytes outside any control string.
        std::function<void(QByteArrayView)> plain;
        // One whole string: the full sequence (introducer to terminator) and
        // its payload (between them).
        std::function<void(Kind, QByteArrayView sequence, QByteArrayView payload)> string;
    };

    explicit ControlStringAssembler(qsizetype cap);

    void feed(QByteArrayView bytes, const Sink& sink);

    // True while an unterminated string is held (or being discarded).
    bool insideString() const { return state_ != State::ground && state_ != State::escape; }
    qsizetype cap() const { return cap_; }

private:
    enum class State { ground, escape, string, stringEscape };

    void startString(char introducer);
    void appendToString(QByteArrayView bytes);
    void finishString(const Sink& sink);
    void dropString();

    qsizetype cap_;
    State state_ = State::ground;
    Kind kind_ = Kind::osc;
    bool discarding_ = false; // string dropped: too long, or of a kind we never pass on
    QByteArray buffer_;
    QByteArray escapeIntermediates_; // held with the ESC until the next byte tells what it starts
};

} // namespace vorel
