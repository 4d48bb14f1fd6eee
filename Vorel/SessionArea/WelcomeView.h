#pragma once

#include <QWidget>

class QLabel;

namespace vorel {

class AppState;

// Fills the session area while no session is open in the main window.
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    WelcomeView(AppState& state, QWidget* parent = nullptr);

    QLabel* hintLabel() const { return m_hint; }

private:
    void refresh();

    AppState& m_state;
    QLabel* m_hint;
};

} // namespace vorel
