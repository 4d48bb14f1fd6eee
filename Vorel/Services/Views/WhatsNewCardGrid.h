#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace vorel {

class WhatsNewCardView;

// The sheet's grid of cards: as many columns of at least `minimumColumn`
// as the width holds, 18 apart; each row as tall as its tallest card, and
// every card fills its cell. A card loads its picture only while it is in
// or near the part of the viewport the grid shows (so a long sheet fetches
// only what is looked at), and again each time it comes back.
class WhatsNewCardGrid : public QWidget {
    Q_OBJECT

public:
    explicit WhatsNewCardGrid(QWidget* parent = nullptr);

    void addCard(WhatsNewCardView* card);
    // The scroll area's viewport the grid is seen through; without one the
    // whole grid counts as seen while it is shown.
    void setViewport(QWidget* viewport);
    // Tells the cards that came on or went off screen since the last call;
    // call it when the viewport scrolls.
    void updateOnScreen();
    int columnCount(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int minimumColumn = 300;
    static constexpr int spacing = 18;
    // How far beyond the viewport's edges a card counts as near.
    static constexpr int nearMargin = 200;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The height of each row when the grid is `width` wide.
    std::vector<int> rowHeights(int width) const;
    void place();
    // The cards that meet `seen` (in the grid's coordinates) are on screen.
    void markOnScreen(const QRect& seen);

    struct Cell {
        WhatsNewCardView* card;
        bool onScreen = false;
    };
    std::vector<Cell> m_cells;
    QPointer<QWidget> m_viewport;
};

} // namespace vorel
