#pragma once

#include "Core/AppEnvironment.h"

#include <QMainWindow>

namespace vorel {

// The main window. When it is first shown it runs its start task once.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(const AppEnvironment& environment, QWidget* parent = nullptr);

    const AppEnvironment& environment() const { return m_environment; }

    // Loads the what's-new content and opens the what's-new sheet when the
    // user has not yet seen its version ("vorel.whatsnew.seenVersion"), then
    // looks for newer content; what that finds shows at a later start.
    void runStartTask();

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppEnvironment m_environment;
    bool m_startTaskQueued = false;
};

} // namespace vorel
