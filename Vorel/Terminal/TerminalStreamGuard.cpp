#include "Terminal/TerminalStreamGuard.h"

#include <algorithm>

namespace vorel {

namespace {
constexpr unsigned char esc = 0x1b;
constexpr unsigned char can = 0x18;
constexpr unsigned char sub = 0x1a;
constexpr unsigned char del = 0x7f;

bool isIgnored(unsigned char c) { return c == 0x00 || c == del; }
bool isAbort(unsigned char c) { return c == can || c == sub; }
bool isIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2f; }
bool isFinal(unsigned char c) { return c >= 0x40 && c <= 0x7e; }
bool isStringIntroducer(unsigned char c) { return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_'; }
} // namespace

void TerminalStreamGuard::feed(QByteArrayView bytes, const Sink& sink)
{
    const char* data = bytes.data();
    const qsizetype length = bytes.size();
    qsizetype i = 0;
    while (i < length) {
        if (state_ == State::ground) {
            i = feedGround(data, i, length, sink);
            continue;
        }
        const auto c = static_cast<unsigned char>(data[i++]);
        if (state_ == State::escape)
            feedEscape(c, sink);
        else
            feedCsi(c, sink);
    }
}

qsizetype TerminalStreamGuard::feedGround(const char* data, qsizetype from, qsizetype length, const Sink& sink)
{
    qsizetype i = from;
    while (i < length) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c == esc) {
            if (i > from) sink(QByteArrayView(data + from, i - from));
            state_ = State::escape;
            intermediates_.clear();
            return i + 1;
        }
        noteTextByte(c);
        ++i;
    }
    if (i > from) sink(QByteArrayView(data + from, i - from));
    return i;
}

void TerminalStreamGuard::noteTextByte(unsigned char c)
{
    if (c < 0x20 || c == del) {
        partialLength_ = 0; // a control cuts a character short
        return;
    }
    if (c < 0x80) {
        lastChar_[0] = static_cast<char>(c);
        lastCharLength_ = 1;
        partialLength_ = 0;
        return;
    }
    if (c >= 0xc0) {
        partialExpected_ = c < 0xe0 ? 2 : c < 0xf0 ? 3 : c < 0xf8 ? 4 : 0;
        partialLength_ = 0;
        if (partialExpected_ == 0) return;
        partialChar_[0] = static_cast<char>(c);
        partialLength_ = 1;
        return;
    }
    if (partialLength_ == 0) return; // a stray continuation byte
    partialChar_[static_cast<size_t>(partialLength_++)] = static_cast<char>(c);
    if (partialLength_ == partialExpected_) {
        lastChar_ = partialChar_;
        lastCharLength_ = partialLength_;
        partialLength_ = 0;
    }
}

bool TerminalStreamGuard::takeControl(unsigned char c, const Sink& sink)
{
    if (isIgnored(c)) return true;
    const char byte = static_cast<char>(c);
    if (isAbort(c)) {
        state_ = State::ground;
        sink(QByteArrayView(&byte, 1));
        return true;
    }
    if (c == esc) {
        state_ = State::escape;
        intermediates_.clear();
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
    if (isIntermediate(c)) {
        if (intermediates_.size() < maximumIntermediates) intermediates_.append(static_cast<char>(c));
        return;
    }
    // libvterm starts a CSI or a string on these whatever intermediates came
    // before them, and drops the intermediates.
    if (c == '[') {
        startCsi();
        return;
    }
    if (isStringIntroducer(c)) {
        // Control strings are taken out before this stage; one that got here
        // would be fed to libvterm in pieces, so it is dropped.
        state_ = State::ground;
        return;
    }
    if (c >= 0x30 && c <= 0x7e) {
        if (intermediates_.isEmpty() && c == 'c') { // full reset
            clearMargins();
            lastCharLength_ = 0;
        }
        if (intermediates_.isEmpty() && c == '8') cursorRestored_ = true;
        QByteArray sequence;
        sequence.reserve(intermediates_.size() + 2);
        sequence.append(static_cast<char>(esc));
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
    if (isIntermediate(c)) {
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
    QByteArray sequence;
    sequence.reserve(4 + leader_.size() + intermediates_.size() + parameterCount_ * 6);
    sequence.append("\x1b[");
    sequence.append(leader_);
    for (int index = 0; index < parameterCount_; ++index) {
        const Parameter& p = parameters_[static_cast<size_t>(index)];
        if (p.value >= 0) sequence.append(QByteArray::number(p.value));
        if (p.separator) sequence.append(p.separator);
    }
    sequence.append(intermediates_);
    sequence.append(final);
    sink(sequence);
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
}

} // namespace vorel
