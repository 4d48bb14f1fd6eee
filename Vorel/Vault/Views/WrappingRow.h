#pragma once

#include <QLayout>
#include <QList>

#include <memory>

namespace vorel {

// A row of widgets, leading-aligned, that starts a new line when the next
// one does not fit the width: a row of buttons in a narrow pane keeps every
// button whole instead of running past the pane's edge.
class WrappingRow : public QLayout {
public:
    explicit WrappingRow(int spacing, QWidget* parent = nullptr);
    ~WrappingRow() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` (only measures when `place` is false) and
    // returns the height used.
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> m_items; // owned, as a QLayout owns its items
};

} // namespace vorel
