#pragma once

// What a window shows cut: a widget reaching past its parent, a row of a list
// reaching past the part of the list in view, a label or a button narrower or
// lower than its text, a table column narrower than its widest cell; and a
// button whose "&" is taken for a mnemonic. Header-only: used by view tests,
// which link Qt Widgets.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QWidget>

#include <functional>

namespace vorel::test {

// A short path naming a widget in messages: its class and object name, and
// the same for its parents up to the window.
inline QString widgetPath(const QWidget* widget)
{
    QStringList parts;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        QString part = QString::fromLatin1(w->metaObject()->className());
        if (!w->objectName().isEmpty()) part += QLatin1Char('#') + w->objectName();
        if (const auto* label = qobject_cast<const QLabel*>(w); label && !label->text().isEmpty())
            part += QStringLiteral("(\"%1\")").arg(label->text().left(40));
        if (const auto* button = qobject_cast<const QAbstractButton*>(w); button && !button->text().isEmpty())
            part += QStringLiteral("(\"%1\")").arg(button->text().left(40));
        parts.prepend(part);
        if (w->isWindow()) break;
    }
    return parts.join(QStringLiteral(" > "));
}

struct LayoutRules {
    // Widgets that shorten their text on purpose (a list row's one line that
    // ends in "…"), whose width is not checked against their text.
    std::function<bool(const QWidget&)> shortensOnPurpose = [](const QWidget&) { return false; };
    // Columns of a table that shorten their cells on purpose (a file name
    // column that takes what room is left).
    std::function<bool(const QAbstractItemView&, int column)> columnShortensOnPurpose
        = [](const QAbstractItemView&, int) { return false; };
};

namespace layout_detail {

// The scroll area whose contents `widget` is, if it is one.
inline const QScrollArea* scrolledBy(const QWidget& widget)
{
    const QWidget* viewport = widget.parentWidget();
    if (!viewport) return nullptr;
    const auto* area = qobject_cast<const QScrollArea*>(viewport->parentWidget());
    return area && area->widget() == &widget ? area : nullptr;
}

// The scroll area whose contents `widget` is a row of (a child of the
// scrolled widget), if it is one.
inline const QScrollArea* rowOf(const QWidget& widget)
{
    const QWidget* contents = widget.parentWidget();
    return contents ? scrolledBy(*contents) : nullptr;
}

// Inside an item view's viewport live editors and index widgets, placed by
// the view over rows that may be scrolled away.
inline bool insideItemView(const QWidget& widget)
{
    const QWidget* viewport = widget.parentWidget();
    return viewport && qobject_cast<const QAbstractItemView*>(viewport->parentWidget());
}

inline void check(const QWidget& widget, const QWidget& window, const LayoutRules& rules, QStringList& faults)
{
    const QWidget* parent = widget.parentWidget();
    if (parent && &widget != &window && !insideItemView(widget)) {
        const QRect inside = parent->rect();
        const QRect placed = widget.geometry();
        bool cutAcross = placed.left() < inside.left() || placed.right() > inside.right();
        bool cutDown = placed.top() < inside.top() || placed.bottom() > inside.bottom();
        // Scrolled contents may run past the viewport, but only along an
        // axis the user can scroll.
        if (const QScrollArea* area = scrolledBy(widget)) {
            if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) cutAcross = false;
            if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) cutDown = false;
        }
        // A row of a list that cannot scroll sideways must fit the part of
        // the list in view, however wide the list itself was made.
        if (const QScrollArea* area = rowOf(widget);
            area && area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
            const QWidget* viewport = area->viewport();
            const QRect seen(widget.mapTo(viewport, QPoint(0, 0)), widget.size());
            if (seen.left() < 0 || seen.right() > viewport->rect().right())
                faults << QStringLiteral("%1 at x=%2, %3 wide, reaches past the %4 wide part of its list in view")
                              .arg(widgetPath(&widget)).arg(seen.left()).arg(seen.width()).arg(viewport->width());
        }
        if (cutAcross || cutDown)
            faults << QStringLiteral("%1 at %2,%3 %4x%5 reaches past its parent's %6x%7")
                          .arg(widgetPath(&widget))
                          .arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())
                          .arg(inside.width()).arg(inside.height());
    }
    if (!rules.shortensOnPurpose(widget)) {
        if (const auto* label = qobject_cast<const QLabel*>(&widget); label && !label->text().isEmpty()) {
            const QSize need = label->minimumSizeHint();
            const int height = label->wordWrap() ? label->heightForWidth(label->width()) : need.height();
            if ((!label->wordWrap() && label->width() < need.width()) || label->height() < height)
                faults << QStringLiteral("%1 is %2x%3 but its text needs %4x%5")
                              .arg(widgetPath(label)).arg(label->width()).arg(label->height())
                              .arg(label->wordWrap() ? label->width() : need.width()).arg(height);
        }
        if (const auto* button = qobject_cast<const QAbstractButton*>(&widget); button && !button->text().isEmpty()) {
            const QSize need = button->minimumSizeHint();
            if (button->width() < need.width() || button->height() < need.height())
                faults << QStringLiteral("%1 is %2x%3 but its text needs %4x%5")
                              .arg(widgetPath(button)).arg(button->width()).arg(button->height())
                              .arg(need.width()).arg(need.height());
        }
    }
    if (const auto* table = qobject_cast<const QTableView*>(&widget)) {
        const QHeaderView* header = table->horizontalHeader();
        for (int column = 0; table->model() && column < table->model()->columnCount(); ++column) {
            if (header->isSectionHidden(column) || rules.columnShortensOnPurpose(*table, column)) continue;
            const auto* items = static_cast<const QAbstractItemView*>(table); // the hint is public there
            const int need = std::max(items->sizeHintForColumn(column), header->sectionSizeHint(column));
            if (header->sectionSize(column) < need)
                faults << QStringLiteral("%1 column %2 (\"%3\") is %4 wide but its cells need %5")
                              .arg(widgetPath(table)).arg(column)
                              .arg(table->model()->headerData(column, Qt::Horizontal).toString())
                              .arg(header->sectionSize(column)).arg(need);
        }
    }
}

} // namespace layout_detail

// Every visible widget of `window` (the window included) checked as above;
// an empty list when nothing is cut.
inline QStringList layoutFaults(const QWidget& window, const LayoutRules& rules = {})
{
    QStringList faults;
    layout_detail::check(window, window, rules, faults);
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window) || widget->isWindow()) continue;
        layout_detail::check(*widget, window, rules, faults);
    }
    return faults;
}

// Buttons and group boxes of `window` whose text holds a lone "&": Qt takes
// it for a mnemonic, so "Trust & Connect" shows as "Trust _Connect". A text
// that means "&" doubles it.
inline QStringList mnemonicFaults(const QWidget& window)
{
    auto hasLoneAmpersand = [](const QString& text) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] != QLatin1Char('&')) continue;
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                ++i;
                continue;
            }
            return true;
        }
        return false;
    };
    QStringList faults;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        QString text;
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
        else if (const auto* box = qobject_cast<const QGroupBox*>(widget)) text = box->title();
        if (hasLoneAmpersand(text)) faults << widgetPath(widget);
    }
    return faults;
}

} // namespace vorel::test
