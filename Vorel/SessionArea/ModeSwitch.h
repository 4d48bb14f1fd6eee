#pragma once

#include <QWidget>

class QToolButton;

namespace vorel {

class AppState;

// The terminal / files switch of an SSH session, bound to the content mode.
// The file browser is not part of this build yet, so its segment is shown
// disabled.
class ModeSwitch : public QWidget {
    Q_OBJECT
public:
    ModeSwitch(AppState& state, QWidget* parent = nullptr);

    QToolButton* terminalSegment() const { return m_terminal; }
    QToolButton* filesSegment() const { return m_files; }

private:
    void refresh();

    AppState& m_state;
    QToolButton* m_terminal;
    QToolButton* m_files;
};

} // namespace vorel
