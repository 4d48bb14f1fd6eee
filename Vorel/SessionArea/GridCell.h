#pragma once

#include <QFrame>

#include <memory>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace vorel {

class TerminalSession;

// One session in the grid: a header that works like a tab above the
// session's live view, which the session area lends to the cell.
class GridCell : public QFrame {
    Q_OBJECT
public:
    GridCell(std::shared_ptr<TerminalSession> session, QWidget* parent = nullptr);

    const std::shared_ptr<TerminalSession>& session() const { return m_session; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // Shows `view` below the header; the cell does not own it.
    void adopt(QWidget* view);

    QWidget* header() const { return m_header; }
    QLabel* stateDot() const { return m_dot; }
    QLabel* colorBar() const { return m_bar; }
    QLabel* titleLabel() const { return m_title; }
    QToolButton* closeButton() const { return m_close; }
    // Redraws from the session; also when hiding addresses changes what its title shows.
    void refresh();

Q_SIGNALS:
    void focusRequested();
    void closeRequested();
    void menuRequested(const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<TerminalSession> m_session;
    bool m_selected = false;
    QWidget* m_header;
    QLabel* m_dot;
    QLabel* m_bar;
    QLabel* m_title;
    QToolButton* m_close;
    QVBoxLayout* m_column;
};

} // namespace vorel
