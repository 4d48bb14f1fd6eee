#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <functional>

namespace vorel {

// Stands between the host's plain output (control strings already taken out)
// and libvterm, and keeps the parser's known faults out of reach:
// - a CSI with more parameters than libvterm's fixed array holds overruns it,
//   so such a sequence is dropped; parameter values are capped and leader and
//   intermediate bytes kept to what libvterm stores;
// - REP (CSI b) before any printed character loops forever inside libvterm,
//   so the guard carries REP out itself from the last printed character,
//   bounded by the screen width, and drops it when there is none.
// It follows libvterm's grammar byte for byte and keeps its state across
// writes: a C0 control inside an escape or CSI is carried out at once without
// ending it, NUL and DEL are ignored, CAN and SUB abort, ESC starts over.
// An escape or CSI sequence reaches libvterm whole, in one piece, or not at all.
//
// A C1 control written as UTF-8 (U+0080 to U+009F) is that control, as
// terminals that read UTF-8 take it: it does what ESC and its 7-bit form do
// here, so U+009B opens a sequence exactly as ESC [ does. libvterm would
// print these code points instead, each with a width of -1, and walk the
// cursor off the screen to the left. A control string opened by one (DCS,
// SOS, OSC, PM, APC) is dropped up to its terminator.
//
// It also notes the scroll region and left/right margin mode a host set, so
// the engine can reset them before a resize libvterm cannot make safely.
class TerminalStreamGuard {
public:
    using Sink = std::function<void(QByteArrayView)>;

    // libvterm's own limits.
    static constexpr int maximumParameters = 16;
    static constexpr int maximumLeaderBytes = 15;
    static constexpr int maximumIntermediates = 15;
    static constexpr std::int64_t maximumParameterValue = 65535;

    void feed(QByteArrayView bytes, const Sink& sink);
    // A control string starts here: libvterm would abort any escape or CSI
    // sequence in progress, and so does the guard.
    void interrupt();

    // REP repeats at most this many characters (the screen's width).
    void setRepeatLimit(int limit) { repeatLimit_ = limit < 1 ? 1 : limit; }

    // True once after a sequence that puts the cursor back where it was saved
    // (DECRC, SCORC, leaving the alternate screen): libvterm does not bound
    // a position saved on a larger screen, so the engine does.
    bool takeCursorRestored()
    {
        const bool restored = cursorRestored_;
        cursorRestored_ = false;
        return restored;
    }

    bool scrollRegionSet() const { return scrollRegionSet_; }
    bool leftRightMarginMode() const { return leftRightMarginMode_; }
    void clearMargins()
    {
        scrollRegionSet_ = false;
        leftRightMarginMode_ = false;
    }

private:
    enum class State { ground, escape, csi, string, stringEscape };
    enum class CsiPhase { leader, parameters, intermediates };

    qsizetype feedGround(const char* data, qsizetype from, qsizetype length, const Sink& sink);
    // One byte outside the ground state's text runs.
    void feedByte(unsigned char c, const Sink& sink);
    void emitText(const char* text, qsizetype length, const Sink& sink);
    // The C1 control whose UTF-8 form ends in `second`.
    void feedC1(unsigned char second, const Sink& sink);
    void feedString(unsigned char c, const Sink& sink);
    void startEscape();
    // What an escape and a control sequence do alike with a byte that is not
    // theirs: an ignored byte vanishes, CAN and SUB end the sequence and pass
    // on, ESC starts a new escape, other C0 controls pass on without ending
    // it. False when the byte is none of these.
    bool takeControl(unsigned char c, const Sink& sink);
    void feedEscape(unsigned char c, const Sink& sink);
    void feedCsi(unsigned char c, const Sink& sink);
    void startCsi();
    void dispatchCsi(char final, const Sink& sink);
    void repeat(std::int64_t count, const Sink& sink);
    void noteText(const char* text, qsizetype length);
    // True when the byte completes a character.
    bool noteTextByte(unsigned char c);
    void noteCsi(char final);

    State state_ = State::ground;
    // The feed ended on 0xC2 inside a sequence or string, which starts a C1
    // control when the next byte is 0x80 to 0x9F.
    bool leadHeld_ = false;
    // A 0xC2 in text waits for the text byte that settles it.
    bool textLeadHeld_ = false;
    QByteArray intermediates_; // of the escape or CSI sequence in progress
    // CSI in progress.
    CsiPhase phase_ = CsiPhase::leader;
    QByteArray leader_;
    struct Parameter {
        std::int64_t value = -1; // -1: missing
        char separator = 0; // ';' or ':' after it, 0 for the last
    };
    std::array<Parameter, maximumParameters> parameters_{};
    int parameterCount_ = 0;
    bool tooManyParameters_ = false;
    // The last printed character, as UTF-8, and one still arriving.
    std::array<char, 4> lastChar_{};
    int lastCharLength_ = 0;
    std::array<char, 4> partialChar_{};
    int partialLength_ = 0;
    int partialExpected_ = 0;
    int repeatLimit_ = 80;
    bool scrollRegionSet_ = false;
    bool leftRightMarginMode_ = false;
    bool cursorRestored_ = false;
};

} // namespace vorel
