#pragma once

#include <QFrame>

#include <memory>

class QLabel;
class QToolButton;

namespace vorel {

class TerminalSession;

// One tab of the strip: state dot, colour bar, title, tunnel mark, latency
// and a close button. It follows the session's published values; selecting,
// closing and the menus are its owner's.
class TabChip : public QFrame {
    Q_OBJECT
public:
    TabChip(std::shared_ptr<TerminalSession> session, QWidget* parent = nullptr);

    const std::shared_ptr<TerminalSession>& session() const { return m_session; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QLabel* stateDot() const { return m_dot; }
    QLabel* colorBar() const { return m_bar; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* tunnelMark() const { return m_tunnels; }
    QLabel* latencyLabel() const { return m_latency; }
    QToolButton* closeButton() const { return m_close; }
    // The chip's background as drawn now.
    QColor backgroundColor() const;
    // Redraws from the session; also when hiding addresses changes what its title shows.
    void refresh();

Q_SIGNALS:
    void selectRequested();
    void closeRequested();
    void menuRequested(const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<TerminalSession> m_session;
    bool m_selected = false;
    QLabel* m_dot;
    QLabel* m_bar;
    QLabel* m_title;
    QLabel* m_tunnels;
    QLabel* m_latency;
    QToolButton* m_close;
};

// Shared by the chip and the grid cell header: a round dot and a thin bar.
void paintDot(QLabel& dot, const QColor& color, int size);
void paintBar(QLabel& bar, const QColor& color, int height);

} // namespace vorel
