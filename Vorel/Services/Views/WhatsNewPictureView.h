#pragma once

#include "MainWindow/AnimatedImageView.h"

class QFrame;

namespace vorel {

// A what's-new card's picture: a 16:9 box as wide as the card, its corners
// rounded with a faint frame inside them, playing the picture when it is
// animated.
class WhatsNewPictureView : public AnimatedImageView {
    Q_OBJECT

public:
    explicit WhatsNewPictureView(QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 9 / 16; }
    QSize sizeHint() const override { return {240, heightForWidth(240)}; }
    QSize minimumSizeHint() const override { return {160, heightForWidth(160)}; }

    static constexpr int cornerRadius = 10;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QFrame* m_frame;
};

} // namespace vorel
