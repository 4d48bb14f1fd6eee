#include "Terminal/TerminalStreamGuard.h"

#include <algorithm>
#include <cstring>

namespace vorel {

namespace {
constexpr unsigned char guardEsc = 0x1b;
constexpr unsigned char guardCan = 0x18;
constexpr unsigned char guardSub = 0x1a;
constexpr unsigned char del = 0x7f;
constexpr unsigned char guardBel = 0x07;
// The first byte of U+0080 to U+00BF in UTF-8; U+0080 to U+009F are the C1
// controls.
constexpr unsigned char c1Lead = 0xc2;

bool isC1Second(unsigned char c) { return c >= 0x80 && c <= 0x9f; }
// U+FFFD in UTF-8.
constexpr char replacement[] = "\xef\xbf\xbd";

bool guardIgnores(unsigned char c) { return c == 0x00 || c == del; }
bool isAbort(unsigned char c) { return c == guardCan || c == guardSub; }
bool guardIsIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2f; }
bool isFinal(unsigned char c) { return c >= 0x40 && c <= 0x7e; }
bool guardIsStringIntroducer(unsigned char c) { return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_'; }

static_assert(TerminalStreamGuard::maximumParameterValue < 100000, "parameters are written in five digits at most");

// Writes a value of at most five digits, returns how many.
size_t writeDecimal(char* out, std::int64_t value)
{
    char digits[8];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    return count;
}
} // namespace

void TerminalStreamGuard::feed(QByteArrayView bytes, const Sink& sink)
{
    const char* data = bytes.data();
    const qsizetype length = bytes.size();
    qsizetype i = 0;
    if (leadHeld_ && length > 0) {
        leadHeld_ = false;
        const auto next = static_cast<unsigned char>(data[0]);
        if (isC1Second(next)) {
            feedC1(next, sink);
            i = 1;
        } else {
            feedByte(c1Lead, sink);
        }
    }
    while (i < length) {
        if (state_ == State::ground) {
            i = feedGround(data, i, length, sink);
            continue;
        }
        const auto c = static_cast<unsigned char>(data[i++]);
        if (c == c1Lead) {
            if (i == length) {
                leadHeld_ = true;
                return;
            }
            const auto next = static_cast<unsigned char>(data[i]);
            if (isC1Second(next)) {
                ++i;
                feedC1(next, sink);
                continue;
            }
        }
        feedByte(c, sink);
    }
}

void TerminalStreamGuard::feedByte(unsigned char c, const Sink& sink)
{
    switch (state_) {
    case State::ground: {
        const char byte = static_cast<char>(c);
        feedGround(&byte, 0, 1, sink);
        break;
    }
    case State::escape: feedEscape(c, sink); break;
    case State::csi: feedCsi(c, sink); break;
    case State::string:
    case State::stringEscape: feedString(c, sink); break;
    }
}

void TerminalStreamGuard::emitText(const char* text, qsizetype length, const Sink& sink)
{
    if (length <= 0) return;
    noteText(text, length);
    sink(QByteArrayView(text, length));
}

qsizetype TerminalStreamGuard::feedGround(const char* data, qsizetype from, qsizetype length, const Sink& sink)
{
    const void* found = std::memchr(data + from, guardEsc, static_cast<size_t>(length - from));
    const qsizetype escapeAt = found ? static_cast<const char*>(found) - data : length;
    // libvterm's UTF-8 decoder carries a character on across controls and
    // whole escape sequences: 0xC2, a line feed or an SGR, then 0x85 still
    // make U+0085. So a 0xC2 goes on only together with the text byte that
    // settles it: a continuation byte 0xA0 to 0xBF (an ordinary character);
    // 0x80 to 0x9F, and the pair is the C1 control; anything else, and
    // U+FFFD stands for the cut character, as libvterm would show it there.
    // Until that byte comes (after the end of this run, of this feed) the
    // 0xC2 is held and the controls after it go on alone.
    auto skipControls = [&](qsizetype at) {
        while (at < escapeAt && (static_cast<unsigned char>(data[at]) < 0x20 || static_cast<unsigned char>(data[at]) == del)) ++at;
        return at;
    };
    // Settles a 0xC2 whose controls end at `at`; true when a C1 control took
    // the byte there, which then is used up.
    auto settle = [&](qsizetype at) {
        const auto next = static_cast<unsigned char>(data[at]);
        if (isC1Second(next)) {
            feedC1(next, sink);
            return true;
        }
        if (next >= 0xa0 && next <= 0xbf) {
            const char lead = static_cast<char>(c1Lead);
            emitText(&lead, 1, sink);
        } else {
            emitText(replacement, sizeof(replacement) - 1, sink);
        }
        return false;
    };
    qsizetype start = from; // text not handed on yet
    if (textLeadHeld_) {
        const qsizetype at = skipControls(from);
        emitText(data + from, at - from, sink);
        start = at;
        if (at < escapeAt) {
            textLeadHeld_ = false;
            if (settle(at)) return at + 1;
        }
    }
    for (qsizetype at = start; !textLeadHeld_ && at < escapeAt;) {
        const void* lead = std::memchr(data + at, c1Lead, static_cast<size_t>(escapeAt - at));
        if (!lead) break;
        const qsizetype leadAt = static_cast<const char*>(lead) - data;
        const qsizetype next = skipControls(leadAt + 1);
        // An ordinary character stays in the run. One cut by controls is
        // handed on after them, lead and continuation apart, exactly as when
        // the cut falls between two feeds: libvterm's decoder does not carry
        // a character across a control within one write.
        if (next == leadAt + 1 && next < escapeAt && static_cast<unsigned char>(data[next]) >= 0xa0
            && static_cast<unsigned char>(data[next]) <= 0xbf) {
            at = next + 1;
            continue;
        }
        emitText(data + start, leadAt - start, sink);
        emitText(data + leadAt + 1, next - leadAt - 1, sink);
        start = next;
        at = next;
        if (next == escapeAt) {
            textLeadHeld_ = true;
            break;
        }
        if (settle(next)) return next + 1;
    }
    emitText(data + start, escapeAt - start, sink);
    if (!found) return length;
    startEscape();
    return escapeAt + 1;
}

void TerminalStreamGuard::feedC1(unsigned char second, const Sink& sink)
{
    // U+0080 + n is the control ESC followed by 0x40 + n.
    const auto final = static_cast<unsigned char>(second - 0x40);
    if (state_ == State::string || state_ == State::stringEscape) {
        if (final == '\\') state_ = State::ground; // ST
        return;
    }
    startEscape();
    feedEscape(final, sink);
}

void TerminalStreamGuard::feedString(unsigned char c, const Sink& sink)
{
    // Nothing of the string is kept: it ends at BEL, ST or ESC backslash, and
    // CAN and SUB cancel it as they cancel a 7-bit one.
    if (isAbort(c)) {
        state_ = State::ground;
        const char byte = static_cast<char>(c);
        sink(QByteArrayView(&byte, 1));
        return;
    }
    if (state_ == State::stringEscape) {
        if (c == '\\') {
            state_ = State::ground;
            return;
        }
        if (guardIgnores(c) || c == guardEsc) return;
        // ESC and another byte: the string is over and an escape begins.
        startEscape();
        feedEscape(c, sink);
        return;
    }
    if (c == guardBel) state_ = State::ground;
    if (c == guardEsc) state_ = State::stringEscape;
}

void TerminalStreamGuard::startEscape()
{
    state_ = State::escape;
    intermediates_.clear();
}

void TerminalStreamGuard::noteText(const char* text, qsizetype length)
{
    // Bulk output is mostly long runs of text, and only their end matters
    // here: every byte but a UTF-8 continuation byte starts afresh, so the
    // run is read backwards, piece by piece, each piece being such a byte
    // and the continuation bytes after it.
    const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; };
    // Continuation bytes first may finish a character begun in an earlier run.
    qsizetype head = 0;
    while (head < length && continuation(text[head])) noteTextByte(static_cast<unsigned char>(text[head++]));
    if (head == length) return;

    auto pieceBefore = [&](qsizetype end) {
        qsizetype start = end - 1;
        while (continuation(text[start])) --start; // stops at head at the latest
        return start;
    };
    auto notePiece = [&](qsizetype start, qsizetype end) {
        bool completed = false;
        for (qsizetype i = start; i < end; ++i) completed |= noteTextByte(static_cast<unsigned char>(text[i]));
        return completed;
    };
    // The last piece leaves the character still arriving, if any.
    qsizetype end = length;
    qsizetype start = pieceBefore(end);
    if (notePiece(start, end)) return;
    const auto partialChar = partialChar_;
    const int partialLength = partialLength_;
    const int partialExpected = partialExpected_;
    // The last piece that completes a character gives the last character.
    while (start > head) {
        end = start;
        start = pieceBefore(end);
        if (notePiece(start, end)) break;
    }
    partialChar_ = partialChar;
    partialLength_ = partialLength;
    partialExpected_ = partialExpected;
}

bool TerminalStreamGuard::noteTextByte(unsigned char c)
{
    if (c < 0x20 || c == del) {
        partialLength_ = 0; // a control cuts a character short
        return false;
    }
    if (c < 0x80) {
        lastChar_[0] = static_cast<char>(c);
        lastCharLength_ = 1;
        partialLength_ = 0;
        return true;
    }
    if (c >= 0xc0) {
        partialExpected_ = c < 0xe0 ? 2 : c < 0xf0 ? 3 : c < 0xf8 ? 4 : 0;
        partialLength_ = 0;
        if (partialExpected_ == 0) return false;
        partialChar_[0] = static_cast<char>(c);
        partialLength_ = 1;
        return false;
    }
    if (partialLength_ == 0) return false; // a stray continuation byte
    partialChar_[static_cast<size_t>(partialLength_++)] = static_cast<char>(c);
    if (partialLength_ == partialExpected_) {
        lastChar_ = partialChar_;
        lastCharLength_ = partialLength_;
        partialLength_ = 0;
        return true;
    }
    return false;
}

bool TerminalStreamGuard::takeControl(unsigned char c, const Sink& sink)
{
    if (guardIgnores(c)) return true;
    const char byte = static_cast<char>(c);
    if (isAbort(c)) {
        state_ = State::ground;
        sink(QByteArrayView(&byte, 1));
        return true;
    }
    if (c == guardEsc) {
        startEscape();
        return true;
    }
    if (c < 0x20) {
        sink(QByteArrayView(&byte, 1));
        return true;
    }
    return false;
}

void TerminalStreamGuard::feedEscape(unsigned char c, const Sink& sink)
{
    if (takeControl(c, sink)) return;
    if (guardIsIntermediate(c)) {
        if (intermediates_.size() < maximumIntermediates) intermediates_.append(static_cast<char>(c));
        return;
    }
    // libvterm starts a CSI or a string on these whatever intermediates came
    // before them, and drops the intermediates.
    if (c == '[') {
        startCsi();
        return;
    }
    if (guardIsStringIntroducer(c)) {
        // 7-bit control strings are taken out before this stage; one opened
        // by a C1 control is dropped whole here.
        state_ = State::string;
        return;
    }
    if (c >= 0x30 && c <= 0x7e) {
        if (intermediates_.isEmpty() && c == 'c') { // full reset, of libvterm's decoder too
            clearMargins();
            lastCharLength_ = 0;
            textLeadHeld_ = false;
        }
        if (intermediates_.isEmpty() && c == '8') cursorRestored_ = true;
        QByteArray sequence;
        sequence.reserve(intermediates_.size() + 2);
        sequence.append(static_cast<char>(guardEsc));
        sequence.append(intermediates_);
        sequence.append(static_cast<char>(c));
        state_ = State::ground;
        sink(sequence);
    }
    // Any other byte is ignored and the escape goes on, as in libvterm.
}

void TerminalStreamGuard::startCsi()
{
    state_ = State::csi;
    phase_ = CsiPhase::leader;
    leader_.clear();
    intermediates_.clear();
    parameters_.fill(Parameter{});
    parameterCount_ = 1;
    tooManyParameters_ = false;
}

void TerminalStreamGuard::feedCsi(unsigned char c, const Sink& sink)
{
    if (takeControl(c, sink)) return;
    if (phase_ == CsiPhase::leader && c >= 0x3c && c <= 0x3f) {
        if (leader_.size() < maximumLeaderBytes) leader_.append(static_cast<char>(c));
        return;
    }
    if (phase_ != CsiPhase::intermediates) {
        phase_ = CsiPhase::parameters;
        if (c >= '0' && c <= '9') {
            if (tooManyParameters_) return;
            Parameter& p = parameters_[static_cast<size_t>(parameterCount_ - 1)];
            p.value = std::min<std::int64_t>(std::max<std::int64_t>(p.value, 0) * 10 + (c - '0'), maximumParameterValue);
            return;
        }
        if (c == ';' || c == ':') {
            if (tooManyParameters_) return;
            if (parameterCount_ == maximumParameters) {
                tooManyParameters_ = true;
                return;
            }
            parameters_[static_cast<size_t>(parameterCount_ - 1)].separator = static_cast<char>(c);
            ++parameterCount_;
            return;
        }
        phase_ = CsiPhase::intermediates;
    }
    if (guardIsIntermediate(c)) {
        if (intermediates_.size() < maximumIntermediates) intermediates_.append(static_cast<char>(c));
        return;
    }
    state_ = State::ground;
    // Anything but a final byte makes the sequence invalid, and libvterm
    // swallows that byte with it.
    if (isFinal(c)) dispatchCsi(static_cast<char>(c), sink);
}

void TerminalStreamGuard::dispatchCsi(char final, const Sink& sink)
{
    if (tooManyParameters_) return;
    if (final == 'b' && leader_.isEmpty() && intermediates_.isEmpty()) {
        repeat(parameters_[0].value, sink);
        return;
    }
    noteCsi(final);
    // Built on the stack: bulk output changes colours thousands of times.
    std::array<char, 3 + maximumLeaderBytes + maximumParameters * 6 + maximumIntermediates> sequence;
    size_t length = 0;
    sequence[length++] = static_cast<char>(guardEsc);
    sequence[length++] = '[';
    for (char c : leader_) sequence[length++] = c;
    for (int index = 0; index < parameterCount_; ++index) {
        const Parameter& p = parameters_[static_cast<size_t>(index)];
        if (p.value >= 0) length += writeDecimal(sequence.data() + length, p.value);
        if (p.separator) sequence[length++] = p.separator;
    }
    for (char c : intermediates_) sequence[length++] = c;
    sequence[length++] = final;
    sink(QByteArrayView(sequence.data(), static_cast<qsizetype>(length)));
}

void TerminalStreamGuard::repeat(std::int64_t count, const Sink& sink)
{
    if (lastCharLength_ == 0) return;
    const std::int64_t times = std::min<std::int64_t>(std::max<std::int64_t>(count, 1), repeatLimit_);
    QByteArray text;
    text.reserve(static_cast<qsizetype>(times) * lastCharLength_);
    for (std::int64_t n = 0; n < times; ++n) text.append(lastChar_.data(), lastCharLength_);
    sink(text);
}

void TerminalStreamGuard::noteCsi(char final)
{
    const bool plain = leader_.isEmpty() && intermediates_.isEmpty();
    if (plain && final == 'u') {
        cursorRestored_ = true;
    } else if (plain && final == 'r') {
        scrollRegionSet_ = parameterCount_ > 1 || parameters_[0].value > 0;
    } else if (leader_.isEmpty() && intermediates_ == "!" && final == 'p') { // soft reset
        clearMargins();
    } else if (leader_ == "?" && intermediates_.isEmpty() && (final == 'h' || final == 'l')) {
        for (int index = 0; index < parameterCount_; ++index) {
            const std::int64_t mode = parameters_[static_cast<size_t>(index)].value;
            if (mode == 69) leftRightMarginMode_ = final == 'h';
            if (mode == 1048 || mode == 1049) cursorRestored_ = true;
        }
    }
}

void TerminalStreamGuard::interrupt()
{
    state_ = State::ground;
    // A 0xC2 held in text stays held: libvterm's decoder, too, carries a
    // character on across a control string.
    leadHeld_ = false;
}

} // namespace vorel
