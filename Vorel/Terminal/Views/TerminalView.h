#pragma once

#include "Terminal/PromptMarks.h"
#include "Terminal/RGBAColor.h"
#include "Terminal/SendOrigin.h"
#include "Terminal/TerminalColors.h"
#include "Terminal/TerminalEngine.h"
#include "Terminal/TerminalFont.h"
#include "Terminal/TerminalSelection.h"
#include "Terminal/Views/TerminalGlyphCache.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <memory>
#include <vector>

namespace vorel {

class TerminalViewDelegate;

// The terminal widget: paints an engine, turns keys, pointer and clipboard
// actions into bytes for the host, and takes the host's output. A raster
// widget, so one view can move between tabs, grid cells and windows without
// being recreated.
//
// Output is consumed in slices of bounded time: a flood is spread over turns
// of the event loop, so the window keeps painting and taking input, and the
// owner learns through outputConsumed how far the terminal has caught up.
// Repaints are coalesced to one per frame, one per two frames during a flood.
class TerminalView : public QWidget, public PromptMarkView {
    Q_OBJECT

public:
    static constexpr int defaultScrollback = 5000;

    explicit TerminalView(QWidget* parent = nullptr, QSize initialSize = QSize(800, 480));
    ~TerminalView() override;

    // Not owned; the owner clears it (or outlives the view).
    void setDelegate(TerminalViewDelegate* delegate) { delegate_ = delegate; }
    TerminalViewDelegate* delegate() const { return delegate_; }

    // Host output. Small chunks take effect at once when nothing is queued;
    // the rest is consumed on later turns of the event loop.
    void feed(QByteArrayView bytes);
    // The same without a copy: the queue shares the array.
    void feed(const QByteArray& bytes);
    void feed(const char* text) { feed(QByteArrayView(text)); }
    void feedText(const QString& text) { feed(text.toUtf8()); }
    // Consumes everything queued now.
    void processPendingOutput();
    qint64 pendingOutputBytes() const { return pendingBytes_; }
    // While held, output waits unprocessed (the owner's replies have not
    // left yet); it resumes where it stopped.
    void setOutputHeld(bool held);

    // Bytes towards the host: keys, pastes, replies and the application's own
    // sends all pass here, each with its origin.
    virtual void send(const QByteArray& bytes, SendOrigin origin);

    // Appearance.
    void setTerminalFont(const QFont& font);
    const TerminalFont& terminalFont() const { return font_; }
    void setColors(const QColor& background, const QColor& foreground, const QColor& cursor, const QColor& selection);
    void setAnsiPalette(const std::vector<Rgb16>& palette);
    const TerminalColors& colors() const { return colors_; }
    // Shows the foreground colour as background for a moment (visual bell).
    void setBackgroundColorOverride(const QColor& color);
    void clearBackgroundColorOverride();

    // Settings.
    void setMouseReporting(bool on); // the user's setting
    bool mouseReporting() const { return mouseReporting_; }
    // The per-moment switch the scroll monitor drives (off while Shift is held).
    void setMouseForwarding(bool on) { mouseForwarding_ = on; }
    bool forwardsMouse() const { return mouseReporting_ && mouseForwarding_; }
    // Whether a click with these modifiers goes to the program in the
    // terminal (it asked for the mouse) rather than to the terminal itself.
    bool hostTakesPointer(Qt::KeyboardModifiers modifiers) const;
    void setOptionAsMeta(bool on) { optionAsMeta_ = on; }
    bool optionAsMeta() const { return optionAsMeta_; }
    void setScrollback(int lines) { engine_->setScrollbackLimit(lines); }

    // Scrolling.
    double scrollPosition() const { return engine_->scrollPosition(); }
    bool canScroll() const { return engine_->canScroll(); }
    // True when the newest line is shown.
    bool isAtBottom() const { return !canScroll() || scrollPosition() >= 1.0; }
    void scrollUp(int lines) override { engine_->scrollUp(lines); }
    void scrollDown(int lines) override { engine_->scrollDown(lines); }
    int viewHeight() const override { return height(); }

public Q_SLOTS:
    // Standard actions; the Edit menu reaches them by name. Copy without a
    // selection does nothing.
    void copy();
    void paste();
    // Pastes the X11 primary selection (the text last selected anywhere), as a
    // middle click does.
    void pastePrimarySelection();
    void selectAll();

public:
    QString selectedText() const { return selection_.text(*engine_); }
    // Finds text after the selection (or before it, backwards; from the top
    // visible line without one), selects the match and scrolls it into view.
    bool find(const QString& text, bool backwards = false, Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive);
    const TerminalSelection& selection() const { return selection_; }

    // Engine questions.
    TerminalEngine& engine() { return *engine_; }
    const TerminalEngine& engine() const override { return *engine_; }
    void registerOscHandler(int code, TerminalEngine::OscHandler handler) { engine_->setOscHandler(code, std::move(handler)); }
    int rows() const { return engine_->rows(); }
    int columns() const { return engine_->columns(); }

    // Geometry of the grid in widget coordinates.
    QPoint cellAt(QPointF position) const; // (column, row), clamped to the screen
    QRectF cellRect(int column, int row) const;

    // Highlights one visible line and fades it out (prompt jumps).
    void flashLine(int line, double cellHeight) override;

Q_SIGNALS:
    void outputConsumed(qint64 bytes);

protected:
    // Called between slices of output while a turn consumes it: a view with
    // its own source takes what has arrived meanwhile (and feeds it).
    virtual void pullOutput() {}

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void enqueue(QByteArray bytes);
    void consume(qint64 budgetBytes, qint64 budgetMs);
    void scheduleRefresh();
    void refreshDamage();
    void updateGrid();
    void restartBlink();
    bool hostTakesMouse(const QMouseEvent* event) const;
    void reportMouse(const QMouseEvent* event, bool press, bool release);
    TerminalSelection::Point selectionPoint(QPointF position) const;
    QString linkAt(QPointF position) const;
    void pasteText(const QString& text);
    void publishPrimarySelection() const;

    std::unique_ptr<TerminalEngine> engine_;
    TerminalViewDelegate* delegate_ = nullptr;
    TerminalFont font_;
    TerminalGlyphCache glyphs_{font_};
    TerminalColors colors_;
    std::optional<QColor> backgroundOverride_;
    TerminalSelection selection_;

    std::deque<QByteArray> pending_;
    qsizetype pendingOffset_ = 0; // consumed bytes of pending_.front()
    qint64 pendingBytes_ = 0;
    bool outputHeld_ = false;
    bool consuming_ = false;
    QTimer drainTimer_;
    QTimer refreshTimer_;
    QElapsedTimer lastPaint_;
    QElapsedTimer lastChange_; // the engine's last change, to tell a flood from a quiet screen
    QTimer blinkTimer_;
    bool blinkOn_ = true;

    bool mouseReporting_ = true;
    bool mouseForwarding_ = true;
    bool optionAsMeta_ = false;
    bool hostHasMouse_ = false; // the current press went to the host
    bool selecting_ = false;
    int clickCount_ = 0;
    QElapsedTimer lastClick_;
};

} // namespace vorel
