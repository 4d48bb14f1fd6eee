#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace vorel {

// While the application is locked, lets input reach nothing but the lock
// screen: keys and clicks meant for any other widget or window are dropped,
// shortcuts do nothing, and a window other than the locked one that tries to
// show is closed again. A QAction marked with the property
// allowedWhileLockedProperty (Quit) still fires. Installed on the application
// for as long as it lives.
class AppLockGuard : public QObject {
    Q_OBJECT

public:
    static constexpr const char* allowedWhileLockedProperty = "vorel.allowedWhileLocked";

    // `lockScreen` is the widget that stays usable; its window is the locked one.
    explicit AppLockGuard(QWidget* lockScreen);
    ~AppLockGuard() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool belongsToLockScreen(QObject* object) const;

    QPointer<QWidget> m_lockScreen;
};

} // namespace vorel
