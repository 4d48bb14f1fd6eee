/*
 * Keeps a selection as two raw points, where it began and where it reaches now, and derives from
 * them the ordered range that queries use. begin sets the anchor and unit that later extend calls
 * rely on, and update reorders and widens the points anew each time, so a word or line selection
 * can shrink again as the pointer returns. select sets the range directly, without the engine.
 */
#include "Terminal/TerminalSelection.h"

#include "Terminal/TerminalEngine.h"

#include <QChar>

namespace vorel {

namespace {

bool isWordCharacter(char32_t ch)
{
    if (ch == 0 || ch == U' ') return false;
    // The second half of a wide character must count, or a word would end in the middle of it.
    if (ch == TerminalCell::continuation) return true;
    static const QString extra = QStringLiteral("-_.,/~:@%+#?&=");
    if (ch < 0x10000 && extra.contains(QChar(static_cast<char16_t>(ch)))) return true;
    return QChar::isLetterOrNumber(ch) || ch > 0x2E80; // wide scripts count as word text
}

char32_t charAt(const TerminalEngine& engine, std::int64_t row, int column)
{
    const auto line = engine.lineAtAbsoluteRow(row);
    // Zero stands for no cell and is no word character, so word scans stop there and update may
    // look one column past the end.
    if (!line || column < 0 || column >= static_cast<int>(line->cells.size())) return 0;
    return line->cells[static_cast<size_t>(column)].ch;
}

} // namespace

TerminalSelection::Point TerminalSelection::wordStart(Point p, const TerminalEngine& engine) const
{
    if (!isWordCharacter(charAt(engine, p.row, p.column))) return p;
    while (p.column > 0 && isWordCharacter(charAt(engine, p.row, p.column - 1))) --p.column;
    return p;
}

TerminalSelection::Point TerminalSelection::wordEnd(Point p, const TerminalEngine& engine) const
{
    if (!isWordCharacter(charAt(engine, p.row, p.column))) return p;
    while (p.column + 1 < engine.columns() && isWordCharacter(charAt(engine, p.row, p.column + 1))) ++p.column;
    return p;
}

void TerminalSelection::begin(Point at, Unit unit, const TerminalEngine& engine)
{
    anchor_ = extent_ = at;
    unit_ = unit;
    if (unit == Unit::character) {
        range_.reset(); // a plain click selects nothing until the pointer moves
        return;
    }
    update(engine);
}

void TerminalSelection::extend(Point to, const TerminalEngine& engine)
{
    extent_ = to;
    if (unit_ == Unit::character && anchor_ == extent_) {
        range_.reset();
        return;
    }
    update(engine);
}

void TerminalSelection::selectAll(const TerminalEngine& engine)
{
    unit_ = Unit::character;
    anchor_ = {engine.linesDropped(), 0};
    extent_ = {engine.linesDropped() + engine.lineCount() - 1, engine.columns() - 1};
    update(engine);
}

void TerminalSelection::select(Point start, Point end)
{
    unit_ = Unit::character;
    anchor_ = start;
    extent_ = end;
    range_ = std::make_pair(std::min(start, end), std::max(start, end));
}

void TerminalSelection::update(const TerminalEngine& engine)
{
    // Ordering comes before widening, so a backward drag also grows outwards. In "ls foo.txt", a
    // word drag from column 8 to 4 gives 4 to 8, then 3 to 9.
    Point start = std::min(anchor_, extent_);
    Point end = std::max(anchor_, extent_);
    switch (unit_) {
    case Unit::character: break;
    case Unit::word:
        start = wordStart(start, engine);
        end = wordEnd(end, engine);
        break;
    case Unit::line:
        start.column = 0;
        end.column = engine.columns() - 1;
        break;
    }
    // A selection ending on the first half of a wide character takes all of it.
    if (charAt(engine, end.row, end.column + 1) == TerminalCell::continuation) ++end.column;
    range_ = std::make_pair(start, end);
}

bool TerminalSelection::contains(std::int64_t row, int column) const
{
    if (!range_) return false;
    // Points compare by row, then column: from (3, 10) to (5, 2), the whole of row 4 is inside,
    // but (3, 9) is not.
    const Point p{row, column};
    return range_->first <= p && p <= range_->second;
}

QString TerminalSelection::text(const TerminalEngine& engine) const
{
    if (!range_) return {};
    const std::int64_t top = engine.linesDropped();
    const std::int64_t firstRow = std::max(range_->first.row, top);
    if (firstRow > range_->second.row) return {};
    const int firstColumn = firstRow == range_->first.row ? range_->first.column : 0;
    return engine.textBetween({firstColumn, static_cast<int>(firstRow - top)},
        {range_->second.column, static_cast<int>(range_->second.row - top)});
}

} // namespace vorel
