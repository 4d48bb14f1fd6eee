#pragma once

#include <QWidget>

#include <vector>

namespace vorel {

// The sheet's grid of cards: as many columns of at least `minimumColumn`
// as the width holds, 18 apart; each row as tall as its tallest card, and
// every card fills its cell.
class WhatsNewCardGrid : public QWidget {
    Q_OBJECT

public:
    explicit WhatsNewCardGrid(QWidget* parent = nullptr);

    void addCard(QWidget* card);
    int columnCount(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int minimumColumn = 300;
    static constexpr int spacing = 18;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The height of each row when the grid is `width` wide.
    std::vector<int> rowHeights(int width) const;
    void place();

    std::vector<QWidget*> m_cards;
};

} // namespace vorel
