#include "Terminal/TerminalEngine.h"

#include <algorithm>
#include <utility>

namespace vorel {

class TerminalEngine::OriginScope {
public:
    OriginScope(TerminalEngine& engine, SendOrigin origin)
        : engine_(engine)
        , saved_(engine.origin_)
    {
        engine_.origin_ = origin;
    }
    ~OriginScope() { engine_.origin_ = saved_; }
    OriginScope(const OriginScope&) = delete;
    OriginScope& operator=(const OriginScope&) = delete;

private:
    TerminalEngine& engine_;
    SendOrigin saved_;
};

struct TerminalEngineCallbacks {
    static void output(const char* bytes, size_t length, void* user)
    {
        TerminalEngine& e = *static_cast<TerminalEngine*>(user);
        // Replies to what one write of host output asked for leave as one
        // send when the write ends, not one queued send per request.
        if (e.collectingReplies_ && e.origin_ == SendOrigin::reply) {
            e.replyBatch_.append(bytes, static_cast<qsizetype>(length));
            return;
        }
        if (e.send_) e.send_(QByteArray(bytes, static_cast<qsizetype>(length)), e.origin_);
    }
};

TerminalEngine::TerminalEngine(int rows, int columns, int scrollbackLimit)
    : vt_(vterm_new(std::max(rows, 1), std::max(columns, minimumColumns)))
    , state_(vterm_obtain_state(vt_))
    , rows_(std::max(rows, 1))
    , columns_(std::max(columns, minimumColumns))
    , scrollback_(scrollbackLimit)
{
    TerminalScreen::Hooks hooks;
    hooks.property = [this](VTermProp prop, const VTermValue& value) { applyProperty(prop, value); };
    hooks.bell = [this] {
        if (bell_) bell_();
    };
    hooks.linesPushed = [this](int count) { linesPushed(count); };
    screen_ = std::make_unique<TerminalScreen>(state_, rows_, columns_, scrollback_, std::move(hooks));
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &TerminalEngineCallbacks::output, this);
    screen_->attach();
    vterm_state_reset(state_, 1);
    guard_.setRepeatLimit(columns_);
    guardSink_ = [this](QByteArrayView bytes) {
        writePlain(bytes);
        if (guard_.takeCursorRestored()) keepCursorOnScreen();
    };
    sink_.plain = [this](QByteArrayView bytes) { guard_.feed(bytes, guardSink_); };
    sink_.string = [this](ControlStringAssembler::Kind kind, QByteArrayView sequence, QByteArrayView payload) {
        guard_.interrupt();
        handleControlString(kind, sequence, payload);
    };
}

void TerminalEngine::applyProperty(VTermProp prop, const VTermValue& value)
{
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE: cursorVisible_ = value.boolean != 0; break;
    case VTERM_PROP_CURSORBLINK: cursorBlink_ = value.boolean != 0; break;
    case VTERM_PROP_ALTSCREEN:
        altScreen_ = value.boolean != 0;
        scrolledBack_ = 0;
        displayMoved_ = true;
        break;
    case VTERM_PROP_REVERSE:
        reverseVideo_ = value.boolean != 0;
        displayMoved_ = true;
        break;
    case VTERM_PROP_CURSORSHAPE:
        cursorShape_ = value.number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? CursorShape::underline
            : value.number == VTERM_PROP_CURSORSHAPE_BAR_LEFT           ? CursorShape::bar
                                                                        : CursorShape::block;
        break;
    case VTERM_PROP_MOUSE:
        mouseMode_ = value.number == VTERM_PROP_MOUSE_CLICK ? MouseMode::click
            : value.number == VTERM_PROP_MOUSE_DRAG         ? MouseMode::drag
            : value.number == VTERM_PROP_MOUSE_MOVE         ? MouseMode::move
                                                            : MouseMode::off;
        break;
    default: return; // titles and icon names are not shown
    }
    displayMoved_ = true;
    dirty_ = true;
}

void TerminalEngine::linesPushed(int count)
{
    // A view scrolled back keeps showing the same lines while output arrives.
    if (scrolledBack_ > 0) {
        scrolledBack_ = std::min(scrolledBack_ + count, scrollback_.count());
        displayMoved_ = true;
    }
    dirty_ = true;
}

TerminalScreen::Damage TerminalEngine::takeDamage()
{
    TerminalScreen::Damage damage = screen_->takeDamage();
    if (std::exchange(displayMoved_, false) || scrolledBack_ > 0) damage.scrolled = true;
    return damage;
}

TerminalEngine::~TerminalEngine()
{
    vterm_free(vt_);
}

void TerminalEngine::write(QByteArrayView bytes)
{
    const bool outermost = !std::exchange(collectingReplies_, true);
    assembler_.feed(bytes, sink_);
    if (outermost) {
        collectingReplies_ = false;
        if (!replyBatch_.isEmpty()) send(std::exchange(replyBatch_, QByteArray()), SendOrigin::reply);
    }
    notifyChanged();
}

namespace {

// How many bytes at the end of `bytes` start a UTF-8 sequence that is not complete yet.
qsizetype incompleteUtf8Tail(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) continue; // a continuation byte: look further back
        const qsizetype expected = (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : (byte & 0xF8) == 0xF0 ? 4 : 1;
        return expected > back ? back : 0;
    }
    return 0;
}

} // namespace

void TerminalEngine::writePlain(QByteArrayView bytes)
{
    // libvterm does not keep a UTF-8 sequence cut between two writes (it shows
    // U+FFFD for each half), and SSH, serial and pty reads split anywhere: hold
    // the unfinished tail back until the next write completes it.
    QByteArray joined;
    if (!utf8Carry_.isEmpty()) {
        joined = utf8Carry_ + bytes.toByteArray();
        utf8Carry_.clear();
        bytes = joined;
    }
    const qsizetype tail = incompleteUtf8Tail(bytes);
    if (tail > 0) {
        utf8Carry_ = bytes.last(tail).toByteArray();
        bytes = bytes.first(bytes.size() - tail);
    }
    if (bytes.isEmpty()) return;
    writeToVTerm(bytes);
}

void TerminalEngine::writeToVTerm(QByteArrayView bytes)
{
    // The host's replies come out of libvterm while it parses.
    OriginScope scope(*this, SendOrigin::reply);
    // The watcher may be cleared (or set again) by its own call.
    while (lineFeedWatcher_ && !bytes.isEmpty()) {
        const qsizetype lineFeed = bytes.indexOf('\n');
        if (lineFeed < 0) break;
        vterm_input_write(vt_, bytes.data(), static_cast<size_t>(lineFeed + 1));
        bytes = bytes.sliced(lineFeed + 1);
        const std::function<void()> watcher = lineFeedWatcher_;
        watcher();
    }
    if (!bytes.isEmpty()) vterm_input_write(vt_, bytes.data(), static_cast<size_t>(bytes.size()));
}

bool TerminalEngine::answerStatusRequest(QByteArrayView payload)
{
    // DECRQSS ("$q" and a setting). libvterm answers the settings it knows;
    // its answer for any other goes through a malformed format string, so
    // the "not recognised" reply is given here and libvterm sees only the
    // known requests.
    QByteArray command;
    qsizetype at = 0;
    for (; at < payload.size(); ++at) {
        const auto c = static_cast<unsigned char>(payload[at]);
        if (c < 0x20) continue; // carried out by the parser, not part of the command
        command.append(static_cast<char>(c));
        if (c >= 0x40 && c <= 0x7e) break;
    }
    if (command != "$q") return false;
    QByteArray setting;
    for (qsizetype i = at + 1; i < payload.size(); ++i)
        if (static_cast<unsigned char>(payload[i]) >= 0x20) setting.append(payload[i]);
    if (setting == "m" || setting == "r" || setting == "s" || setting == " q" || setting == "\"q") {
        writeToVTerm(QByteArray("\x1bP$q") + setting + "\x1b\\");
        return true;
    }
    send(QByteArrayLiteral("\x1bP0$r\x1b\\"), SendOrigin::reply);
    return true;
}

void TerminalEngine::handleControlString(ControlStringAssembler::Kind kind, QByteArrayView sequence, QByteArrayView payload)
{
    if (kind == ControlStringAssembler::Kind::osc) {
        qsizetype digits = 0;
        while (digits < payload.size() && digits < 9 && payload[digits] >= '0' && payload[digits] <= '9') ++digits;
        if (digits > 0 && (digits == payload.size() || payload[digits] == ';')) {
            const int code = QByteArrayView(payload.data(), digits).toInt();
            const auto found = oscHandlers_.find(code);
            if (found != oscHandlers_.end()) {
                // Everything before the sequence has reached the screen (it is
                // drawn as it is parsed), so the handler sees the cursor where
                // the host left it.
                const QByteArrayView rest = digits < payload.size() ? payload.sliced(digits + 1) : QByteArrayView();
                const OscHandler handler = found->second;
                handler(rest);
                return;
            }
        }
    }
    if (kind == ControlStringAssembler::Kind::dcs && answerStatusRequest(payload)) return;
    writePlain(sequence);
}

void TerminalEngine::setOscHandler(int code, OscHandler handler)
{
    if (handler)
        oscHandlers_[code] = std::move(handler);
    else
        oscHandlers_.erase(code);
}

void TerminalEngine::send(const QByteArray& bytes, SendOrigin origin)
{
    if (send_ && !bytes.isEmpty()) send_(bytes, origin);
}

void TerminalEngine::sendKey(VTermKey key, VTermModifier modifiers, SendOrigin origin)
{
    OriginScope scope(*this, origin);
    vterm_keyboard_key(vt_, key, modifiers);
}

namespace {

// Pasted text without ESC and without the C1 controls (U+0080 to U+009F, as
// UTF-8: C2 80 to C2 9F). With neither left, no byte of the text can form the
// end-of-paste marker or any other control sequence, however the text nests
// or splits one. Bytes 0x80 to 0x9F elsewhere are continuation bytes of
// ordinary characters and stay.
QByteArray withoutEscapesAndC1(const QByteArray& text)
{
    QByteArray kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0x1b) continue;
        if (byte == 0xc2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f) {
                ++i;
                continue;
            }
        }
        kept += text[i];
    }
    return kept;
}

} // namespace

void TerminalEngine::paste(QByteArrayView text, SendOrigin origin)
{
    // Line ends go as carriage returns, as typed.
    QByteArray body(text.data(), text.size());
    body.replace("\r\n", "\r");
    body.replace('\n', '\r');
    OriginScope scope(*this, origin);
    // The opening marker comes out only while the program asked for bracketed
    // paste; catching it tells whether the mode is on.
    QByteArray opening;
    SendFunction sendOn = std::exchange(send_, [&opening](const QByteArray& bytes, SendOrigin) { opening += bytes; });
    vterm_keyboard_start_paste(vt_);
    send_ = std::move(sendOn);
    if (!opening.isEmpty()) {
        // The program will take the text as typed up to the end marker, so
        // the text must not be able to end the paste early (and have the
        // rest run as commands) or smuggle in any other sequence.
        body = withoutEscapesAndC1(body);
        send(opening, origin);
    } else {
        body.replace("\x1b[201~", "");
    }
    send(body, origin);
    vterm_keyboard_end_paste(vt_);
}

void TerminalEngine::mouseMove(int row, int column, VTermModifier modifiers)
{
    OriginScope scope(*this, SendOrigin::user);
    vterm_mouse_move(vt_, std::clamp(row, 0, rows_ - 1), std::clamp(column, 0, columns_ - 1), modifiers);
}

void TerminalEngine::mouseButton(int button, bool pressed, VTermModifier modifiers)
{
    OriginScope scope(*this, SendOrigin::user);
    vterm_mouse_button(vt_, button, pressed, modifiers);
}

void TerminalEngine::setFocused(bool focused)
{
    OriginScope scope(*this, SendOrigin::reply);
    if (focused)
        vterm_state_focus_in(state_);
    else
        vterm_state_focus_out(state_);
}

void TerminalEngine::resize(int rows, int columns)
{
    rows = std::max(rows, 1);
    columns = std::max(columns, minimumColumns);
    if (rows == rows_ && columns == columns_) return;
    if (rows < rows_ || columns < columns_) resetMarginsBeforeResize();
    rows_ = rows;
    columns_ = columns;
    guard_.setRepeatLimit(columns);
    vterm_set_size(vt_, rows, columns);
    keepCursorOnScreen();
    clampScroll();
    displayMoved_ = true;
    dirty_ = true;
    notifyChanged();
}

void TerminalEngine::resetMarginsBeforeResize()
{
    // libvterm keeps a scroll region's top (and a left margin) past a
    // shrinking screen's edge and then moves rows by a negative count. The
    // host redraws after a resize and sets its margins again; until then
    // they are reset, the cursor staying where it was.
    if (!guard_.scrollRegionSet() && !guard_.leftRightMarginMode()) return;
    const TextPosition at = cursor();
    QByteArray reset;
    if (guard_.leftRightMarginMode()) reset += "\x1b[?69l";
    if (guard_.scrollRegionSet()) reset += "\x1b[r";
    reset += "\x1b[" + QByteArray::number(at.line + 1) + ';' + QByteArray::number(at.column + 1) + 'H';
    guard_.clearMargins();
    writeToVTerm(reset);
}

void TerminalEngine::keepCursorOnScreen()
{
    // Lines pushed into the scrollback by a shrink move the cursor up with
    // them, past the top when it sat above them, and a position saved on a
    // larger screen comes back unbounded; libvterm would then write outside
    // its buffer.
    const TextPosition at = cursor();
    const int line = std::clamp(at.line, 0, rows_ - 1);
    const int column = std::clamp(at.column, 0, columns_ - 1);
    if (line == at.line && column == at.column) return;
    writeToVTerm("\x1b[" + QByteArray::number(line + 1) + ';' + QByteArray::number(column + 1) + 'H');
}

double TerminalEngine::scrollPosition() const
{
    const int count = scrollbackCount();
    if (count == 0) return 1.0;
    return static_cast<double>(displayOffset()) / count;
}

void TerminalEngine::scrollUp(int lines)
{
    const int before = scrolledBack_;
    scrolledBack_ = std::clamp(scrolledBack_ + std::max(lines, 0), 0, scrollbackCount());
    if (before != scrolledBack_) {
        dirty_ = true;
        displayMoved_ = true;
        notifyChanged();
    }
}

void TerminalEngine::scrollDown(int lines)
{
    const int before = scrolledBack_;
    scrolledBack_ = std::clamp(scrolledBack_ - std::max(lines, 0), 0, scrollbackCount());
    if (before != scrolledBack_) {
        dirty_ = true;
        displayMoved_ = true;
        notifyChanged();
    }
}

void TerminalEngine::scrollToBottom()
{
    scrollDown(scrolledBack_);
}

void TerminalEngine::clampScroll()
{
    scrolledBack_ = std::clamp(scrolledBack_, 0, scrollbackCount());
}

void TerminalEngine::notifyChanged()
{
    if (screen_->takeChanged()) dirty_ = true;
    if (!dirty_) return;
    dirty_ = false;
    if (changed_) changed_();
}

TerminalEngine::TextPosition TerminalEngine::cursor() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    return {pos.col, pos.row};
}

void TerminalEngine::readLine(int index, TerminalLine& out) const
{
    out.clear();
    const int history = scrollbackCount();
    if (index < 0 || index >= history + rows_) return;
    if (index < history) {
        scrollback_.read(index, out);
        return;
    }
    copyTrimmed(screen_->line(index - history), out);
}

std::optional<TerminalLine> TerminalEngine::lineAtAbsoluteRow(std::int64_t row) const
{
    if (!hasLineAtAbsoluteRow(row)) return std::nullopt;
    TerminalLine line;
    readLine(static_cast<int>(row - linesDropped()), line);
    return line;
}

QString TerminalEngine::textBetween(TextPosition start, TextPosition end) const
{
    QString text;
    if (start.line > end.line || (start.line == end.line && start.column > end.column)) return text;
    const int first = std::max(start.line, 0);
    const int last = std::min(end.line, lineCount() - 1);
    TerminalLine line;
    for (int index = first; index <= last; ++index) {
        readLine(index, line);
        const int from = index == start.line ? std::max(start.column, 0) : 0;
        const int to = index == end.line ? std::min(end.column, columns_ - 1) : columns_ - 1;
        // Appended a character at a time, without a string made for each:
        // the echo judge reads a few rows at every line feed of a flood.
        QString row;
        row.reserve(to - from + 1);
        for (int col = from; col <= to; ++col) {
            if (col >= static_cast<int>(line.cells.size())) break;
            const TerminalCell& cell = line.cells[static_cast<size_t>(col)];
            if (cell.ch == TerminalCell::continuation) continue;
            char32_t ch = cell.ch == 0 ? U' ' : cell.ch;
            if (ch > 0x10FFFF || QChar::isSurrogate(ch)) ch = QChar::ReplacementCharacter;
            if (QChar::requiresSurrogates(ch)) {
                row.append(QChar(QChar::highSurrogate(ch)));
                row.append(QChar(QChar::lowSurrogate(ch)));
            } else {
                row.append(QChar(char16_t(ch)));
            }
            if (const std::u32string* extra = line.combiningAt(col))
                row.append(QString::fromUcs4(extra->data(), static_cast<qsizetype>(extra->size())));
        }
        while (row.endsWith(QLatin1Char(' '))) row.chop(1);
        if (index != first) text.append(QLatin1Char('\n'));
        text.append(row);
    }
    return text;
}

QString TerminalEngine::screenText() const
{
    const int top = scrollbackCount();
    QString text = textBetween({0, top}, {columns_ - 1, top + rows_ - 1});
    while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text;
}

void TerminalEngine::setPaletteEntry(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    VTermColor color;
    vterm_color_rgb(&color, r, g, b);
    vterm_state_set_palette_color(state_, index, &color);
}

} // namespace vorel
