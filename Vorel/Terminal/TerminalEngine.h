#pragma once

#include "Terminal/ControlStringAssembler.h"
#include "Terminal/Scrollback.h"
#include "Terminal/SendOrigin.h"
#include "Terminal/TerminalCell.h"
#include "Terminal/TerminalScreen.h"
#include "Terminal/TerminalStreamGuard.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <vterm.h>

namespace vorel {

// The terminal engine: libvterm parses the host's output and runs the
// terminal's state machine, our TerminalScreen keeps the cells; this class
// adds what libvterm lacks (scrollback with a dropped-line
// count, whole control strings, OSC handlers by code, a send origin on every
// byte towards the host) and answers the questions the view and the session
// ask (rows, display offset, cursor, lines by absolute row, text).
//
// Line indices count the lines of the current buffer from its top: the
// scrollback followed by the screen on the primary screen, the screen alone on
// the alternate one. An absolute row is the dropped count plus a line index.
class TerminalEngine {
public:
    enum class CursorShape { block, underline, bar };
    enum class MouseMode { off, click, drag, move };

    struct TextPosition {
        int column = 0;
        int line = 0; // line index in the current buffer
    };

    using SendFunction = std::function<void(const QByteArray& bytes, SendOrigin origin)>;
    using OscHandler = std::function<void(QByteArrayView payload)>;

    // OSC 52 carries up to this many bytes after its selection letters; the
    // control-string stage admits that plus room for the prefix.
    static constexpr qsizetype clipboardPayloadBound = 4 * 1024 * 1024;
    static constexpr qsizetype controlStringCap = clipboardPayloadBound + 1024;
    // A wide character needs two cells; libvterm fails on a narrower screen.
    static constexpr int minimumColumns = 2;

    TerminalEngine(int rows, int columns, int scrollbackLimit);
    ~TerminalEngine();
    TerminalEngine(const TerminalEngine&) = delete;
    TerminalEngine& operator=(const TerminalEngine&) = delete;

    // Host output. Whole control strings reach libvterm or the registered
    // OSC handler in stream order, however the bytes are split.
    void write(QByteArrayView bytes);
    void setOscHandler(int code, OscHandler handler);
    // Called after each line feed of host output has been drawn, while set:
    // the cursor then stands on the row below the line that ended. Output is
    // only split at line feeds while a watcher is set.
    void setLineFeedWatcher(std::function<void()> watcher) { lineFeedWatcher_ = std::move(watcher); }

    // Towards the host.
    void setSendFunction(SendFunction send) { send_ = std::move(send); }
    void send(const QByteArray& bytes, SendOrigin origin);
    void sendKey(VTermKey key, VTermModifier modifiers, SendOrigin origin = SendOrigin::user);
    void paste(QByteArrayView text, SendOrigin origin = SendOrigin::user);
    void mouseMove(int row, int column, VTermModifier modifiers);
    void mouseButton(int button, bool pressed, VTermModifier modifiers);
    // Focus reports, for programs that asked for them (sent as replies).
    void setFocused(bool focused);

    // Change notifications.
    void setChangedCallback(std::function<void()> changed) { changed_ = std::move(changed); }
    void setBellCallback(std::function<void()> bell) { bell_ = std::move(bell); }

    // Geometry. Sizes below one row or `minimumColumns` columns are raised to them.
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    void resize(int rows, int columns);

    // Scrollback and scrolling.
    void setScrollbackLimit(int lines) { scrollback_.setLimit(lines); clampScroll(); }
    int scrollbackLimit() const { return scrollback_.limit(); }
    int scrollbackCount() const { return altScreen_ ? 0 : scrollback_.count(); }
    std::int64_t linesDropped() const { return altScreen_ ? 0 : scrollback_.dropped(); }
    int displayOffset() const { return scrollbackCount() - scrolledBack_; }
    bool canScroll() const { return scrollbackCount() > 0; }
    double scrollPosition() const;
    void scrollUp(int lines);
    void scrollDown(int lines);
    void scrollToBottom();
    bool atBottom() const { return scrolledBack_ == 0; }

    // State the host set.
    TextPosition cursor() const; // screen row in `line`
    bool cursorVisible() const { return cursorVisible_; }
    bool cursorBlink() const { return cursorBlink_; }
    CursorShape cursorShape() const { return cursorShape_; }
    bool alternateScreen() const { return altScreen_; }
    MouseMode mouseMode() const { return mouseMode_; }
    bool reverseVideo() const { return reverseVideo_; }

    // Lines and text.
    int lineCount() const { return scrollbackCount() + rows_; }
    void readLine(int index, TerminalLine& out) const;
    std::optional<TerminalLine> lineAtAbsoluteRow(std::int64_t row) const;
    bool hasLineAtAbsoluteRow(std::int64_t row) const
    {
        const std::int64_t index = row - linesDropped();
        return index >= 0 && index < lineCount();
    }
    // Text from one position to another, both included; rows joined by line
    // feeds, trailing blanks of each row removed.
    QString textBetween(TextPosition start, TextPosition end) const;
    // The screen's text without its empty lines at the bottom.
    QString screenText() const;

    // libvterm's own 16-colour palette, kept in step with the view's.
    void setPaletteEntry(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b);

    size_t scrollbackBytes() const { return scrollback_.approximateBytes(); }

    // Rows of the display (0 at its top) that changed since the last call,
    // gathered over any number of writes; `scrolled` when the whole display
    // must be drawn again (lines moved, the view scrolled, a resize).
    TerminalScreen::Damage takeDamage();

private:
    friend struct TerminalEngineCallbacks;

    void writePlain(QByteArrayView bytes);
    void writeToVTerm(QByteArrayView bytes);
    bool answerStatusRequest(QByteArrayView payload);
    void resetMarginsBeforeResize();
    void keepCursorOnScreen();
    void handleControlString(ControlStringAssembler::Kind kind, QByteArrayView sequence, QByteArrayView payload);
    void clampScroll();
    void notifyChanged();
    void applyProperty(VTermProp prop, const VTermValue& value);
    void linesPushed(int count);

    class OriginScope;

    VTerm* vt_;
    VTermState* state_;
    int rows_;
    int columns_;
    Scrollback scrollback_;
    std::unique_ptr<TerminalScreen> screen_;
    bool displayMoved_ = false; // everything shown changed: scrolled back, new lines while scrolled back
    ControlStringAssembler assembler_{controlStringCap};
    ControlStringAssembler::Sink sink_;
    TerminalStreamGuard guard_;
    TerminalStreamGuard::Sink guardSink_;
    QByteArray utf8Carry_; // start of a UTF-8 sequence whose rest has not arrived yet
    std::map<int, OscHandler> oscHandlers_;
    std::function<void()> lineFeedWatcher_;
    SendFunction send_;
    std::function<void()> changed_;
    std::function<void()> bell_;
    SendOrigin origin_ = SendOrigin::reply;
    bool collectingReplies_ = false;
    QByteArray replyBatch_; // replies of the write in progress
    int scrolledBack_ = 0;
    bool dirty_ = false;
    bool cursorVisible_ = true;
    bool cursorBlink_ = true;
    CursorShape cursorShape_ = CursorShape::block;
    bool altScreen_ = false;
    bool reverseVideo_ = false;
    MouseMode mouseMode_ = MouseMode::off;
};

} // namespace vorel
