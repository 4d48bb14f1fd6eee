#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace vorel {

// The thin strip on the left edge of a side panel that drags the panel wider
// or narrower. It only writes the width its owner gives it, within a range.
class PanelResizeHandle : public QWidget {
    Q_OBJECT
public:
    PanelResizeHandle(std::function<double()> width, std::function<void(double)> setWidth, double lowest,
        double highest, QWidget* parent = nullptr);

    // The width after a drag moved `translation` points since it began.
    static double draggedWidth(double current, double translation, double lowest, double highest);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<double()> m_width;
    std::function<void(double)> m_setWidth;
    double m_lowest;
    double m_highest;
    std::optional<QPointF> m_pressAt;
    bool m_dragging = false;
};

} // namespace vorel
