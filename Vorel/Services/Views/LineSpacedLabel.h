#pragma once

#include <QLabel>

namespace vorel {

// A wrapping plain-text label that leaves extra room between its lines.
// It stays a label (same text, role and interaction for accessibility and
// the mouse) and never reads its text as rich text: what the product's web
// service sends is shown as it is. Each line break of the text starts a
// paragraph; lines wrap at word boundaries, or anywhere when a word alone is
// wider than the label.
class LineSpacedLabel : public QLabel {
    Q_OBJECT

public:
    LineSpacedLabel(const QString& text, int extraLineSpacing, QWidget* parent = nullptr);

    int extraLineSpacing() const { return m_extra; }
    // The top of each line as laid out now, from the top of the text.
    QList<int> lineTops() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out `width` wide; with a painter, draws it too. Returns
    // the height used.
    int layOut(int width, QPainter* painter, QList<int>* tops) const;

    int m_extra;
};

} // namespace vorel
