#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

class QScrollArea;

namespace vorel {

// A column of rows inside a scroll area that makes a widget only for the rows
// in view or near it, so that a column of many thousand rows costs no more
// than a screenful. Rows it has not made stand in at an estimated height;
// a made row is measured and keeps its real height. Rows far out of view are
// made again when they come back. Main thread only.
class LazyColumn : public QWidget {
    Q_OBJECT

public:
    // What the column shows.
    class Source {
    public:
        virtual ~Source() = default;
        virtual int rowCount() const = 0;
        // The row's height at this width, as well as can be told without making it.
        virtual int estimatedHeight(int row, int width) const = 0;
        virtual QWidget* makeRow(int row, QWidget* parent) const = 0;
    };

    // `source` must outlive the column; `scrollArea` holds the column,
    // directly or deeper down.
    LazyColumn(const Source& source, QScrollArea& scrollArea, int spacing, QWidget* parent = nullptr);

    // Rows from `first` on changed, or rows were added or removed at the end:
    // their widgets are made again when in view.
    void rowsChanged(int first);
    // The row widgets made now, in row order.
    QList<QWidget*> madeRows() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        int height = 0;
        bool measured = false;
        QWidget* widget = nullptr; // a child of the column while made
    };

    void estimateFrom(int first);
    void placeFrom(int first);
    int rowAt(int y) const;
    void fill();
    void scheduleFill();
    void drop(Row& row);
    int totalHeight() const;

    const Source& m_source;
    QPointer<QScrollArea> m_scrollArea;
    int m_spacing;
    int m_width = 0;
    std::vector<Row> m_rows;
    std::vector<int> m_tops; // the top of every row, and the column's height at the end
    bool m_filling = false;
    bool m_fillPending = false;
};

} // namespace vorel
