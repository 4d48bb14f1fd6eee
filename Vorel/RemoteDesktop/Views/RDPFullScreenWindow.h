#pragma once

#include <QWidget>

class QToolButton;

namespace vorel {

class RDPCanvas;
class RDPFrameStore;
class RDPFullScreenHint;

// The window of a remote desktop in full screen: black, filled by a canvas
// of its own for the session's store, with an exit button and, until it was
// dismissed once, the card that says how to leave.
class RDPFullScreenWindow : public QWidget {
    Q_OBJECT

public:
    RDPFullScreenWindow(RDPFrameStore* store, bool swapMouse);

    RDPCanvas* canvas() const { return canvas_; }
    QToolButton* exitButton() const { return exit_; }
    // Null when the card was dismissed before.
    RDPFullScreenHint* hint() const { return hint_; }

Q_SIGNALS:
    void exitRequested();
    // The window closed, in whatever way.
    void closed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void placeOverlays();

    RDPCanvas* canvas_;
    QToolButton* exit_;
    RDPFullScreenHint* hint_ = nullptr;
};

} // namespace vorel
