#include "Terminal/TerminalScreen.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace vorel {

namespace {

TerminalScreen& screenOf(void* user)
{
    return *static_cast<TerminalScreen*>(user);
}

const VTermStateCallbacks stateCallbacks = {
    [](VTermGlyphInfo* info, VTermPos pos, void* user) { return screenOf(user).putGlyph(*info, pos); },
    [](VTermPos pos, VTermPos old, int, void* user) { return screenOf(user).moveCursor(pos, old); },
    [](VTermRect rect, int downward, int rightward, void* user) { return screenOf(user).scrollRect(rect, downward, rightward); },
    [](VTermRect dest, VTermRect src, void* user) { return screenOf(user).moveRect(dest, src); },
    [](VTermRect rect, int selective, void* user) { return screenOf(user).erase(rect, selective != 0); },
    [](void* user) { return screenOf(user).initPen(); },
    [](VTermAttr attribute, VTermValue* value, void* user) { return screenOf(user).setPenAttribute(attribute, *value); },
    [](VTermProp property, VTermValue* value, void* user) { return screenOf(user).setProperty(property, *value); },
    [](void* user) { return screenOf(user).ringBell(); },
    [](int rows, int columns, VTermPos* delta, void* user) { return screenOf(user).resize(rows, columns, *delta); },
    // Double-width and double-height lines are drawn at single size.
    [](int, const VTermLineInfo*, const VTermLineInfo*, void*) { return 1; },
};

// A row stores the cells up to the last one written since it was cleared;
// the cells after them are blank in the default colours. Output scrolls a
// row clear for every line feed, and clearing then costs nothing.
bool isDefaultBlank(const TerminalCell& cell)
{
    return cell == TerminalCell{};
}

// Stores the blank cells of a row up to `width`, to be written.
void materialize(TerminalLine& line, int width)
{
    if (static_cast<int>(line.cells.size()) < width) line.cells.resize(static_cast<size_t>(width));
}

void eraseCombining(TerminalLine& line, int from, int to)
{
    if (line.combining.empty()) return;
    std::erase_if(line.combining, [&](const auto& entry) { return entry.first >= from && entry.first < to; });
}

void setCombining(TerminalLine& line, int column, const uint32_t* chars)
{
    eraseCombining(line, column, column + 1);
    if (chars[0] == 0 || chars[1] == 0) return;
    std::u32string extra;
    for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && chars[i]; ++i) extra.push_back(chars[i]);
    line.combining.emplace_back(static_cast<std::uint16_t>(column), std::move(extra));
}

// A wide character whose right half is overwritten or cut off becomes a
// single-width one, as it is then drawn.
void detachWideLeftOf(TerminalLine& line, int column)
{
    if (column <= 0 || column >= static_cast<int>(line.cells.size())) return;
    TerminalCell& head = line.cells[static_cast<size_t>(column - 1)];
    if (head.width == 2 && line.cells[static_cast<size_t>(column)].ch == TerminalCell::continuation) head.width = 1;
}

// A line that comes back narrower than it was written may hold a wide
// character cut by the new right edge, or a right half without its start.
void repairWideCharacters(TerminalLine& line, const TerminalCell& blank)
{
    auto& cells = line.cells;
    const int columns = static_cast<int>(cells.size());
    for (int col = 0; col < columns; ++col) {
        TerminalCell& cell = cells[static_cast<size_t>(col)];
        const bool continuation = cell.ch == TerminalCell::continuation;
        if (continuation && (col == 0 || cells[static_cast<size_t>(col - 1)].width != 2)) cell = blank;
        if (!continuation && cell.width > 1) {
            if (col + 1 >= columns || cells[static_cast<size_t>(col + 1)].ch != TerminalCell::continuation)
                cell = blank;
            else
                cell.width = 2;
        }
    }
}

} // namespace

// ---- Buffer -----------------------------------------------------------------

void TerminalScreen::Buffer::reset(int rows, int columns, const TerminalCell& blank)
{
    lines_.assign(static_cast<size_t>(rows), TerminalLine{});
    if (!isDefaultBlank(blank))
        for (TerminalLine& line : lines_) line.cells.assign(static_cast<size_t>(columns), blank);
    columns_ = columns;
    top_ = 0;
}

void TerminalScreen::Buffer::rotate(int count)
{
    const int size = static_cast<int>(lines_.size());
    top_ = ((top_ + count) % size + size) % size;
}

void TerminalScreen::Buffer::rotateRows(int top, int bottom, int count)
{
    // Only the order of the rows that stay matters: the ones that leave the
    // region are cleared by the caller.
    if (count > 0) {
        for (int row = top; row + count < bottom; ++row) std::swap(line(row), line(row + count));
    } else if (count < 0) {
        for (int row = bottom - 1; row + count >= top; --row) std::swap(line(row), line(row + count));
    }
}

void TerminalScreen::Buffer::reshape(int rows, int columns, const TerminalCell& blank)
{
    std::vector<TerminalLine> lines(static_cast<size_t>(rows));
    const int kept = std::min(rows, static_cast<int>(lines_.size()));
    const bool defaultBlank = isDefaultBlank(blank);
    for (int row = 0; row < kept; ++row) {
        TerminalLine& from = line(row);
        const bool narrower = columns < static_cast<int>(from.cells.size());
        if (narrower) {
            from.cells.resize(static_cast<size_t>(columns));
            // A wide character cut in half by the new right edge goes.
            eraseCombining(from, columns, 0x10000);
            TerminalCell& last = from.cells.back();
            if (last.width == 2) {
                eraseCombining(from, columns - 1, columns);
                last = blank;
            }
        } else if (!defaultBlank && columns > columns_) {
            // New columns take the current background, as erased cells do.
            materialize(from, columns_);
            from.cells.resize(static_cast<size_t>(columns), blank);
        }
        lines[static_cast<size_t>(row)] = std::move(from);
    }
    if (!defaultBlank)
        for (int row = kept; row < rows; ++row) lines[static_cast<size_t>(row)].cells.assign(static_cast<size_t>(columns), blank);
    lines_ = std::move(lines);
    columns_ = columns;
    top_ = 0;
}

// ---- TerminalScreen ---------------------------------------------------------

TerminalScreen::TerminalScreen(VTermState* state, int rows, int columns, Scrollback& scrollback, Hooks hooks)
    : state_(state)
    , rows_(rows)
    , columns_(columns)
    , scrollback_(scrollback)
    , hooks_(std::move(hooks))
{
    primary_.reset(rows_, columns_, blankCell());
    alternate_.reset(rows_, columns_, blankCell());
    damageAll();
}

void TerminalScreen::attach()
{
    vterm_state_set_callbacks(state_, &stateCallbacks, this);
}

TerminalScreen::Damage TerminalScreen::takeDamage()
{
    return std::exchange(damage_, Damage{});
}

void TerminalScreen::damage(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, rows_);
    if (first >= last) return;
    changed_ = true;
    if (damage_.first >= damage_.last) {
        damage_.first = first;
        damage_.last = last;
        return;
    }
    damage_.first = std::min(damage_.first, first);
    damage_.last = std::max(damage_.last, last);
}

void TerminalScreen::damageScroll()
{
    damage_.scrolled = true;
    changed_ = true;
}

TerminalCell TerminalScreen::blankCell() const
{
    // Erased cells take the current background (and foreground), nothing else.
    TerminalCell blank;
    blank.fg = pen_.fg;
    blank.bg = pen_.bg;
    return blank;
}

bool TerminalScreen::rowIsEmpty(int row) const
{
    const auto& cells = line(row).cells;
    return std::all_of(cells.begin(), cells.end(), [](const TerminalCell& c) { return c.ch == 0; });
}

int TerminalScreen::putGlyph(const VTermGlyphInfo& info, VTermPos pos)
{
    // Called for every character of the output. The common case, a narrow
    // character without marks written after the row's last stored cell or
    // over a narrow one, touches one cell and stays out of the general path.
    if (pos.row < 0 || pos.row >= rows_ || pos.col < 0 || pos.col >= columns_) return 0;
    TerminalLine& row = active_->line(pos.row);
    std::vector<TerminalCell>& cells = row.cells;
    const auto col = static_cast<size_t>(pos.col);
    const bool plain = info.width == 1 && !info.protected_cell && row.combining.empty() && info.chars[0] != 0 && info.chars[1] == 0;
    if (plain && col == cells.size() && col < cells.capacity()) [[likely]] {
        cells.push_back(pen_);
        cells.back().ch = info.chars[0];
    } else if (plain && col < cells.size() && (col == 0 || cells[col - 1].width != 2)) {
        TerminalCell& cell = cells[col];
        cell = pen_;
        cell.ch = info.chars[0];
    } else {
        putGlyphInGeneral(row, info, pos.col);
    }
    damageRow(pos.row);
    return 1;
}

void TerminalScreen::putGlyphInGeneral(TerminalLine& row, const VTermGlyphInfo& info, int column)
{
    std::vector<TerminalCell>& cells = row.cells;
    const auto col = static_cast<size_t>(column);
    const bool wide = info.width == 2 && column + 1 < columns_;
    const size_t end = col + (wide ? 2 : 1);
    // A cell past the stored ones is blank, never the right half of a wide one.
    if (col < cells.size()) detachWideLeftOf(row, column);
    if (cells.size() < end) {
        // The row grows; rows are written left to right, so room for a
        // whole one is made at once.
        if (cells.capacity() < static_cast<size_t>(columns_)) cells.reserve(static_cast<size_t>(columns_));
        cells.resize(end);
    }
    TerminalCell& cell = cells[col];
    cell = pen_;
    cell.ch = info.chars[0];
    cell.width = wide ? 2 : 1;
    if (info.protected_cell) cell.flags |= TerminalCell::protect;
    setCombining(row, column, info.chars);
    if (wide) {
        TerminalCell& right = cells[col + 1];
        right = cell;
        right.ch = TerminalCell::continuation;
        right.width = 0;
        eraseCombining(row, column + 1, column + 2);
    }
}

int TerminalScreen::moveCursor(VTermPos pos, VTermPos old)
{
    // The cursor is drawn in its row: both rows are painted again.
    damageRow(old.row);
    damageRow(pos.row);
    return 1;
}

void TerminalScreen::clearLine(TerminalLine& line, int from, int to, bool selective)
{
    from = std::max(from, 0);
    to = std::min(to, columns_);
    if (from >= to) return;
    detachWideLeftOf(line, from);
    const TerminalCell blank = blankCell();
    const bool defaultBlank = isDefaultBlank(blank);
    const int stored = static_cast<int>(line.cells.size());
    if (!selective) {
        eraseCombining(line, from, to);
        if (defaultBlank && to >= stored) {
            // Erased to the end of what the row stores: it stores less.
            if (from < stored) line.cells.resize(static_cast<size_t>(from));
            return;
        }
        materialize(line, to);
        std::fill(line.cells.begin() + from, line.cells.begin() + to, blank);
        return;
    }
    // Cells not stored are blank already, and protect nothing.
    if (defaultBlank) to = std::min(to, stored);
    materialize(line, to);
    for (int col = from; col < to; ++col) {
        TerminalCell& cell = line.cells[static_cast<size_t>(col)];
        if (cell.flags & TerminalCell::protect) continue;
        cell = blank;
        eraseCombining(line, col, col + 1);
    }
}

void TerminalScreen::clearLines(int top, int bottom)
{
    const TerminalCell blank = blankCell();
    const bool defaultBlank = isDefaultBlank(blank);
    for (int row = top; row < bottom; ++row) {
        TerminalLine& line = active_->line(row);
        if (defaultBlank)
            line.cells.clear(); // the storage stays, for the row's next line
        else
            line.cells.assign(static_cast<size_t>(columns_), blank);
        line.combining.clear();
    }
}

int TerminalScreen::erase(VTermRect rect, bool selective)
{
    const int top = std::max(rect.start_row, 0);
    const int bottom = std::min(rect.end_row, rows_);
    for (int row = top; row < bottom; ++row) clearLine(active_->line(row), rect.start_col, rect.end_col, selective);
    damage(top, bottom);
    return 1;
}

void TerminalScreen::pushToScrollback(const TerminalLine& line)
{
    // Trailing blanks are not kept; the row keeps its storage.
    scrollback_.push(line, trimmedLength(line.cells));
}

int TerminalScreen::scrollRect(VTermRect rect, int downward, int rightward)
{
    rect.start_row = std::max(rect.start_row, 0);
    rect.end_row = std::min(rect.end_row, rows_);
    rect.start_col = std::max(rect.start_col, 0);
    rect.end_col = std::min(rect.end_col, columns_);
    const int height = rect.end_row - rect.start_row;
    const int width = rect.end_col - rect.start_col;
    if (height <= 0 || width <= 0) return 1;
    if (std::abs(downward) >= height || std::abs(rightward) >= width) return erase(rect, false);

    const bool fullWidth = rect.start_col == 0 && rect.end_col == columns_;
    if (!fullWidth || rightward != 0 || downward == 0) {
        shiftColumns(rect.start_row, rect.end_row, rect.start_col, rect.end_col, rightward);
        if (downward != 0) {
            // Rows of a region between left and right margins move cell by cell.
            VTermRect src = rect;
            VTermRect dest = rect;
            if (downward > 0) {
                src.start_row += downward;
                dest.end_row -= downward;
            } else {
                src.end_row += downward;
                dest.start_row -= downward;
            }
            moveRect(dest, src);
            VTermRect vacated = rect;
            if (downward > 0)
                vacated.start_row = rect.end_row - downward;
            else
                vacated.end_row = rect.start_row - downward;
            erase(vacated, false);
        }
        damage(rect.start_row, rect.end_row);
        return 1;
    }

    const int top = rect.start_row;
    const int bottom = rect.end_row;
    const bool wholeScreen = top == 0 && bottom == rows_;
    if (downward > 0) {
        // Lines leaving the top of the primary screen go to the scrollback,
        // also when the region ends above the bottom.
        if (top == 0 && !alternate()) {
            for (int row = 0; row < downward; ++row) pushToScrollback(active_->line(row));
            if (hooks_.linesPushed) hooks_.linesPushed(downward);
        }
        if (wholeScreen)
            active_->rotate(downward);
        else
            active_->rotateRows(top, bottom, downward);
        clearLines(bottom - downward, bottom);
    } else {
        if (wholeScreen)
            active_->rotate(downward);
        else
            active_->rotateRows(top, bottom, downward);
        clearLines(top, top - downward);
    }
    damage(top, bottom);
    damageScroll();
    return 1;
}

void TerminalScreen::shiftColumns(int top, int bottom, int left, int right, int rightward)
{
    // Characters inserted or deleted in a row: the cells right of the
    // point move, the vacated ones are erased.
    if (rightward == 0) return;
    const bool defaultBlank = isDefaultBlank(blankCell());
    for (int row = top; row < bottom; ++row) {
        TerminalLine& line = active_->line(row);
        // Blank cells moved and blank cells put in are the same.
        if (defaultBlank && static_cast<int>(line.cells.size()) <= left) continue;
        materialize(line, right);
        auto first = line.cells.begin() + left;
        auto last = line.cells.begin() + right;
        std::vector<std::pair<std::uint16_t, std::u32string>> moved;
        for (const auto& entry : line.combining)
            if (entry.first >= left && entry.first < right) moved.push_back(entry);
        eraseCombining(line, left, right);
        detachWideLeftOf(line, left);
        if (rightward > 0) {
            std::move(first + rightward, last, first);
        } else {
            std::move_backward(first, last + rightward, last);
        }
        for (auto& entry : moved) {
            const int col = entry.first - rightward;
            if (col >= left && col < right) line.combining.emplace_back(static_cast<std::uint16_t>(col), std::move(entry.second));
        }
        if (rightward > 0)
            clearLine(line, right - rightward, right, false);
        else
            clearLine(line, left, left - rightward, false);
    }
}

int TerminalScreen::moveRect(VTermRect dest, VTermRect src)
{
    const int height = std::min(dest.end_row - dest.start_row, src.end_row - src.start_row);
    const int width = std::min(dest.end_col - dest.start_col, src.end_col - src.start_col);
    if (height <= 0 || width <= 0) return 1;
    if (src.start_row < 0 || dest.start_row < 0 || src.start_row + height > rows_ || dest.start_row + height > rows_) return 1;
    if (src.start_col < 0 || dest.start_col < 0 || src.start_col + width > columns_ || dest.start_col + width > columns_) return 1;
    const bool downwards = dest.start_row > src.start_row;
    for (int i = 0; i < height; ++i) {
        const int offset = downwards ? height - 1 - i : i;
        const TerminalLine& from = active_->line(src.start_row + offset);
        TerminalLine& to = active_->line(dest.start_row + offset);
        if (&from == &to) continue; // moves within a row go through shiftColumns
        materialize(to, dest.start_col + width);
        // Cells the source row does not store are blank. A row cleared
        // lazily may store none, nor even reach the source's left edge:
        // nothing is read from it then.
        const int stored = std::clamp(static_cast<int>(from.cells.size()) - src.start_col, 0, width);
        if (stored > 0) std::copy_n(from.cells.begin() + src.start_col, stored, to.cells.begin() + dest.start_col);
        std::fill_n(to.cells.begin() + dest.start_col + stored, width - stored, TerminalCell{});
        eraseCombining(to, dest.start_col, dest.start_col + width);
        for (const auto& entry : from.combining) {
            if (entry.first < src.start_col || entry.first >= src.start_col + width) continue;
            to.combining.emplace_back(static_cast<std::uint16_t>(entry.first - src.start_col + dest.start_col), entry.second);
        }
    }
    damage(dest.start_row, dest.start_row + height);
    return 1;
}

int TerminalScreen::initPen()
{
    pen_ = TerminalCell{};
    return 1;
}

int TerminalScreen::setPenAttribute(VTermAttr attribute, const VTermValue& value)
{
    auto flag = [&](TerminalCell::Flag f) {
        if (value.boolean)
            pen_.flags |= f;
        else
            pen_.flags &= static_cast<std::uint8_t>(~f);
    };
    switch (attribute) {
    case VTERM_ATTR_BOLD: flag(TerminalCell::bold); break;
    case VTERM_ATTR_ITALIC: flag(TerminalCell::italic); break;
    case VTERM_ATTR_BLINK: flag(TerminalCell::blink); break;
    case VTERM_ATTR_REVERSE: flag(TerminalCell::reverse); break;
    case VTERM_ATTR_STRIKE: flag(TerminalCell::strike); break;
    case VTERM_ATTR_UNDERLINE: pen_.underline = static_cast<std::uint8_t>(value.number & 3); break;
    case VTERM_ATTR_FOREGROUND: pen_.fg = colorFromVTerm(value.color, true); break;
    case VTERM_ATTR_BACKGROUND: pen_.bg = colorFromVTerm(value.color, false); break;
    default: break; // concealed text and alternative fonts are drawn as usual
    }
    return 1;
}

int TerminalScreen::setProperty(VTermProp property, const VTermValue& value)
{
    if (property == VTERM_PROP_ALTSCREEN) {
        active_ = value.boolean ? &alternate_ : &primary_;
        damageAll();
        damageScroll();
    }
    if (hooks_.property) hooks_.property(property, value);
    return 1;
}

int TerminalScreen::ringBell()
{
    if (hooks_.bell) hooks_.bell();
    return 1;
}

int TerminalScreen::resize(int rows, int columns, VTermPos& delta)
{
    const int oldRows = rows_;
    if (!alternate() && rows < oldRows) {
        // Fewer rows: empty rows below the cursor go first, then lines from
        // the top move into the scrollback.
        VTermPos cursor;
        vterm_state_get_cursorpos(state_, &cursor);
        int row = oldRows - 1;
        while (row >= rows && rowIsEmpty(row) && row != cursor.row) --row;
        const int pushed = row + 1 - rows;
        if (pushed > 0) {
            scrollRect({0, oldRows, 0, columns_}, pushed, 0);
            delta.row -= pushed;
        }
    }
    const TerminalCell blank = blankCell();
    primary_.reshape(rows, columns, blank);
    alternate_.reshape(rows, columns, blank);
    rows_ = rows;
    columns_ = columns;
    if (!alternate() && rows > oldRows) popFromScrollback(rows - oldRows, delta);
    damageAll();
    damageScroll();
    return 1;
}

void TerminalScreen::popFromScrollback(int count, VTermPos& delta)
{
    // More rows: the newest lines of the scrollback come back at the top.
    const TerminalCell blank = blankCell();
    TerminalLine line;
    for (; count > 0 && scrollback_.popNewest(line); --count) {
        primary_.rotate(-1);
        if (static_cast<int>(line.cells.size()) > columns_ || !isDefaultBlank(blank)) line.cells.resize(static_cast<size_t>(columns_), blank);
        eraseCombining(line, columns_, 0x10000);
        repairWideCharacters(line, blank);
        primary_.line(0) = std::move(line);
        line = TerminalLine{};
        ++delta.row;
    }
}

} // namespace vorel
