#pragma once

#include "Terminal/Scrollback.h"
#include "Terminal/TerminalCell.h"

#include <functional>
#include <utility>
#include <vector>

#include <vterm.h>

namespace vorel {

// The cells of the terminal, driven by libvterm's state layer (its parser
// and state machine decide what happens; this class keeps the result).
//
// Each buffer (primary and alternate) is a ring of full-width lines, so a
// scroll of the whole screen moves the ring's top instead of copying cells,
// and a scroll of a region swaps whole lines. A line that scrolls off the top
// of the primary screen moves into the scrollback as it is. Changed rows are
// remembered until the owner takes them, so a paint covers all the changes
// since the last one at once.
class TerminalScreen {
public:
    struct Hooks {
        std::function<void(VTermProp, const VTermValue&)> property; // every property, after the screen took its part
        std::function<void()> bell;
        std::function<void(int)> linesPushed; // lines that entered the scrollback
    };

    // Rows that changed since the last takeDamage, as a half-open range of
    // screen rows; `scrolled` when lines moved (everything shown moved).
    struct Damage {
        int first = 0;
        int last = 0;
        bool scrolled = false;
        bool empty() const { return first >= last && !scrolled; }
    };

    TerminalScreen(VTermState* state, int rows, int columns, Scrollback& scrollback, Hooks hooks);
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    bool alternate() const { return active_ == &alternate_; }
    // A screen row of the buffer shown. It stores at most `columns()` cells;
    // the cells after the ones stored are blank in the default colours.
    const TerminalLine& line(int row) const { return active_->line(row); }

    Damage takeDamage();
    // True once after any change since the last call.
    bool takeChanged() { return std::exchange(changed_, false); }
    void damageAll() { damage(0, rows_); }

    // Makes this screen the one libvterm's state draws on.
    void attach();

    // The callbacks libvterm's state calls.
    int putGlyph(const VTermGlyphInfo& info, VTermPos pos);
    int moveCursor(VTermPos pos, VTermPos old);
    int scrollRect(VTermRect rect, int downward, int rightward);
    int moveRect(VTermRect dest, VTermRect src);
    int erase(VTermRect rect, bool selective);
    int initPen();
    int setPenAttribute(VTermAttr attribute, const VTermValue& value);
    int setProperty(VTermProp property, const VTermValue& value);
    int ringBell();
    int resize(int rows, int columns, VTermPos& delta);

private:
    class Buffer {
    public:
        void reset(int rows, int columns, const TerminalCell& blank);
        TerminalLine& line(int row) { return lines_[slot(row)]; }
        const TerminalLine& line(int row) const { return lines_[slot(row)]; }
        // Moves the ring's top down by `count` rows (up when negative): the
        // first rows become the last ones.
        void rotate(int count);
        // Rotates the rows [top, bottom) by `count`, as rotate does for all.
        void rotateRows(int top, int bottom, int count);
        // Rows and columns change; the top-left cells stay.
        void reshape(int rows, int columns, const TerminalCell& blank);

    private:
        // Rows are in [0, rows): no division, which would cost more than the
        // rest of writing a character.
        size_t slot(int row) const
        {
            const int size = static_cast<int>(lines_.size());
            const int at = top_ + row;
            return static_cast<size_t>(at >= size ? at - size : at);
        }
        std::vector<TerminalLine> lines_;
        int columns_ = 0;
        int top_ = 0;
    };

    void putGlyphInGeneral(TerminalLine& row, const VTermGlyphInfo& info, int column);
    TerminalCell blankCell() const;
    void clearLine(TerminalLine& line, int from, int to, bool selective);
    void clearLines(int top, int bottom);
    void pushToScrollback(const TerminalLine& line);
    void popFromScrollback(int count, VTermPos& delta);
    void shiftColumns(int top, int bottom, int left, int right, int rightward);
    bool rowIsEmpty(int row) const;
    void damage(int first, int last);
    void damageRow(int row)
    {
        changed_ = true;
        if (row < damage_.first || row >= damage_.last) damage(row, row + 1);
    }
    void damageScroll();

    VTermState* state_;
    int rows_;
    int columns_;
    Scrollback& scrollback_;
    Hooks hooks_;
    Buffer primary_;
    Buffer alternate_;
    Buffer* active_ = &primary_;
    TerminalCell pen_;
    Damage damage_;
    bool changed_ = false;
};

} // namespace vorel
