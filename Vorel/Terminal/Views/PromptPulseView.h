#pragma once

#include <QWidget>

namespace vorel {

// A transparent overlay that highlights one text line of a terminal view and
// fades out over 0.45 s, then removes itself. It never takes mouse events.
class PromptPulseView : public QWidget {
    Q_OBJECT

public:
    PromptPulseView(QWidget* terminalView, int line, double cellHeight);

    int line() const { return line_; }
    double cellHeight() const { return cellHeight_; }
    // The highlighted band, in the overlay's coordinates.
    QRectF band() const;

    // Shows the overlay over its whole parent and starts the fade.
    void start();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int line_;
    double cellHeight_;
};

} // namespace vorel
