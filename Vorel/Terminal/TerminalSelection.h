#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vorel {

class TerminalEngine;

// A selection of text in absolute rows, so it stays on the same text while
// output scrolls and old lines are dropped.
class TerminalSelection {
public:
    struct Point {
        std::int64_t row = 0; // absolute row
        int column = 0;
        auto operator<=>(const Point&) const = default;
    };
    enum class Unit { character, word, line };

    void begin(Point at, Unit unit, const TerminalEngine& engine);
    void extend(Point to, const TerminalEngine& engine);
    void selectAll(const TerminalEngine& engine);
    void select(Point start, Point end);
    void clear() { range_.reset(); }

    bool isEmpty() const { return !range_.has_value(); }
    // Both ends included; start before end.
    std::optional<std::pair<Point, Point>> range() const { return range_; }
    bool contains(std::int64_t row, int column) const;
    QString text(const TerminalEngine& engine) const;

private:
    void update(const TerminalEngine& engine);
    Point wordStart(Point p, const TerminalEngine& engine) const;
    Point wordEnd(Point p, const TerminalEngine& engine) const;

    Point anchor_;
    Point extent_;
    Unit unit_ = Unit::character;
    std::optional<std::pair<Point, Point>> range_;
};

} // namespace vorel
