#pragma once

#include <QWidget>

#include <memory>

class QMovie;

namespace vorel {

// Shows an image that may have several frames (an animated GIF) and plays it,
// scaled proportionally to whatever size the layout gives it: the image's
// own size never decides the view's. Giving it the image it already shows
// changes nothing, so a running animation goes on.
class AnimatedImageView : public QWidget {
    Q_OBJECT

public:
    explicit AnimatedImageView(QWidget* parent = nullptr);
    ~AnimatedImageView() override;

    void setImage(const std::shared_ptr<QMovie>& image);
    const std::shared_ptr<QMovie>& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<QMovie> m_image;
};

} // namespace vorel
