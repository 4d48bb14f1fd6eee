/*
 * Fills the shortcuts help window from a fixed list of rows. The constructor walks through
 * sections() and, under each heading, adds the rows() whose section text equals it, so headings
 * and rows are tied together by that text alone. Key names are read from AppShortcuts and split
 * into caps by KeyCap, except for the Esc pair, which is written out. The first section also
 * carries a painted drawing of a tab being torn off.
 */
#include "Settings/Views/ShortcutsView.h"

#include "MainWindow/AppShortcuts.h"
#include "Settings/Views/KeyCap.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vorel {

namespace {

using AppShortcuts::Id;

QStringList caps(Id id) { return KeyCap::labels(AppShortcuts::keys(id)); }

// A tab leaving the strip for a window of its own.
class TearOffDrawing : public QWidget {
public:
    explicit TearOffDrawing(QWidget* parent)
        : QWidget(parent)
    {
        // From left to right: a tab, a second tab, the arrow and the new window, with gaps of 8.
        // That makes 188 by 42, and paintEvent uses the matching left edges 0, 54, 108 and 130, so
        // both places must change together.
        setFixedSize(46 + 8 + 46 + 8 + 14 + 8 + 58, 34 + 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = palette().color(QPalette::WindowText);
        const QColor accent = palette().color(QPalette::Highlight);
        const QColor secondary = palette().color(QPalette::PlaceholderText);
        // Colours come from the palette and are only thinned here, so the drawing follows light
        // and dark themes.
        auto tinted = [](QColor c, double alpha) { c.setAlphaF(alpha); return c; };
        // Everything is centred on this line. At a height of 42 it is 21, so the tabs span 11 to
        // 31 and the window 4 to 38.
        const qreal mid = height() / 2.0;
        p.setPen(Qt::NoPen);
        p.setBrush(tinted(ink, 0.10));
        p.drawRoundedRect(QRectF(0, mid - 10, 46, 20), 5, 5);
        p.setBrush(tinted(accent, 0.25));
        p.drawRoundedRect(QRectF(54, mid - 10, 46, 20), 5, 5);
        QFont bold = font();
        bold.setPixelSize(11);
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(secondary);
        p.drawText(QRectF(108, mid - 10, 14, 20), Qt::AlignCenter, QStringLiteral("↘"));
        QPen dashed(tinted(ink, 0.35), 1);
        dashed.setDashPattern({3, 2});
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        const QRectF window(130, mid - 17, 58, 34);
        p.drawRoundedRect(window, 5, 5);
        // Replaces the dashed pen with a solid one for the small 18 by 14 rectangle inside the
        // window.
        p.setPen(tinted(secondary, 1.0));
        p.drawRect(window.adjusted(20, 10, -20, -10));
    }
};

// Lays out one shortcut with its caps on the left and the title, plus an optional note, on the
// right.
QWidget* shortcutRow(const ShortcutsView::Row& row, QWidget* parent)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* capsColumn = new QWidget(widget);
    // The fixed width makes the titles of all rows start at the same place, however many caps a
    // row has.
    capsColumn->setFixedWidth(96);
    auto* capsLayout = new QHBoxLayout(capsColumn);
    capsLayout->setContentsMargins(0, 0, 0, 0);
    capsLayout->setSpacing(3);
    for (const QString& key : row.keys) capsLayout->addWidget(new KeyCap(key, capsColumn));
    // Pushes the caps to the left, so they keep their own size instead of being spread over the
    // column.
    capsLayout->addStretch(1);
    layout->addWidget(capsColumn, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = new QLabel(row.title, widget);
    title->setObjectName(QStringLiteral("ShortcutTitle"));
    title->setWordWrap(true);
    texts->addWidget(title);
    if (!row.note.isEmpty()) {
        auto* note = new QLabel(row.note, widget);
        note->setObjectName(QStringLiteral("ShortcutNote"));
        note->setWordWrap(true);
        QFont small = note->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        note->setFont(small);
        note->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(note);
    }
    layout->addLayout(texts, 1);
    return widget;
}

} // namespace

QStringList ShortcutsView::sections()
{
    return {tr("Things people miss"), tr("Sessions"), tr("Terminal")};
}

// Lists the shortcuts in display order. Each row takes its section from sections() rather than
// repeating the text, since a row that matches no heading would not be shown.
QList<ShortcutsView::Row> ShortcutsView::rows()
{
    const QStringList s = sections();
    const QString esc = QStringLiteral("esc");
    QStringList firstTab = caps(Id::tab1);
    // Takes Qt's native name for the Alt key, so the Meta row uses the same name as the caps.
    const QString alt = QKeySequence(Qt::Key_Alt).toString(QKeySequence::NativeText);
    return {
        {s[0], caps(Id::remoteFullScreen), tr("Enter or leave full screen"), tr("In a remote desktop session.")},
        {s[0], {esc, esc}, tr("Leave full screen"), tr("Press twice. A single Esc goes to the remote computer.")},
        {s[0], caps(Id::newConnection), tr("New connection — also while full screen"),
            tr("Full screen closes first, so you can see the window.")},
        {s[0], caps(Id::quickSwitcher), tr("Quick switcher"), QString()},
        {s[1], caps(Id::newLocalTerminal), tr("New local terminal"), QString()},
        {s[1], caps(Id::closeTab), tr("Close the current tab"), QString()},
        {s[1], firstTab, tr("Go to a tab by number"),
            tr("%1 … %2.").arg(AppShortcuts::text(Id::tab1), AppShortcuts::text(Id::tab9))},
        {s[2], caps(Id::copy), tr("Copy"), tr("If dragging does not select text, turn off Settings ▸ Terminal ▸ Mouse.")},
        {s[2], caps(Id::optionAsMeta), tr("Use %1 as Meta, on or off").arg(alt),
            tr("On, %1+B and %1+F move by word. Also in Settings ▸ Terminal ▸ Keyboard.").arg(alt)},
    };
}

ShortcutsView::ShortcutsView(QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("ShortcutsView"));
    setWindowTitle(tr("Keyboard Shortcuts"));
    // The content follows the window's width, so the word-wrapped texts reflow and no horizontal
    // bar is needed.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    resize(520, 560);

    auto* content = new QWidget(this);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(22);
    const QList<Row> all = rows();
    const QStringList headings = sections();
    for (int i = 0; i < headings.size(); ++i) {
        // Dividers go between sections only, so three headings get two.
        if (i > 0) {
            auto* divider = new QFrame(content);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            stack->addWidget(divider);
        }
        auto* heading = new QLabel(headings[i], content);
        heading->setObjectName(QStringLiteral("ShortcutSection"));
        QFont headline = heading->font();
        headline.setBold(true);
        heading->setFont(headline);
        stack->addWidget(heading);
        auto* group = new QVBoxLayout;
        group->setSpacing(12);
        // The tab drawing belongs to the first section and stands above its shortcut rows.
        if (i == 0) {
            auto* illustration = new QVBoxLayout;
            illustration->setSpacing(6);
            illustration->setContentsMargins(0, 4, 0, 4);
            illustration->addWidget(new TearOffDrawing(content));
            illustration->addWidget(new QLabel(tr("Drag a tab out of the strip to give it its own window."), content));
            auto* back = new QLabel(tr("Drop it back on the strip to put it back."), content);
            back->setForegroundRole(QPalette::PlaceholderText);
            illustration->addWidget(back);
            group->addLayout(illustration);
        }
        for (const Row& row : all)
            if (row.section == headings[i]) group->addWidget(shortcutRow(row, content));
        stack->addLayout(group);
    }
    stack->addStretch(1);
    // Called last, once the content has its layout, because QScrollArea needs the layout in place.
    // The scroll area owns the widget from here on.
    setWidget(content);
}

} // namespace vorel
