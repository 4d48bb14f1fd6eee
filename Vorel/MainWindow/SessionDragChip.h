#pragma once

#include <QFrame>
#include <QUuid>

class QLabel;

namespace vorel {

// The handle of a detached window: the session's state dot and title on a
// tinted plate. Dragging it offers the session's id as plain text, which the
// main window's tab strip, tab content and welcome view take to dock it.
class SessionDragChip : public QFrame {
    Q_OBJECT

public:
    explicit SessionDragChip(const QUuid& sessionId, QWidget* parent = nullptr);

    // The session's id as upper-case UUID text without braces.
    static QString payload(const QUuid& sessionId);

    void setTitle(const QString& title);
    void setDotColor(const QColor& color);
    QLabel* titleLabel() const { return m_title; }
    QLabel* dot() const { return m_dot; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QUuid m_sessionId;
    QLabel* m_dot;
    QLabel* m_title;
    QPoint m_pressPos;
    bool m_pressed = false;
};

} // namespace vorel
