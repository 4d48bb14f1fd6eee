#pragma once

#include <QFont>
#include <QString>

namespace vorel {

// The terminal's font and the size of one character cell.
class TerminalFont {
public:
    TerminalFont();
    explicit TerminalFont(const QFont& font);

    // The named font at that size when the system has it; the system's
    // monospaced font at regular weight for an empty name, for "SF Mono"
    // (the default name, which this system does not ship) and for a name
    // the system lacks.
    static QFont makeTerminalFont(const QString& name, double size);

    const QFont& regular() const { return regular_; }
    const QFont& bold() const { return bold_; }
    const QFont& italic() const { return italic_; }
    const QFont& boldItalic() const { return boldItalic_; }
    double cellWidth() const { return cellWidth_; }
    double cellHeight() const { return cellHeight_; }
    double ascent() const { return ascent_; }

private:
    QFont regular_;
    QFont bold_;
    QFont italic_;
    QFont boldItalic_;
    double cellWidth_ = 8;
    double cellHeight_ = 16;
    double ascent_ = 12;
};

} // namespace vorel
