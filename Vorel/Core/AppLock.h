#pragma once

#include <QObject>

namespace vorel {

// Whether the application is locked behind the user's system authentication.
// Decided once, when the application starts, by the setting "vorel.appLock";
// it can only go from locked to unlocked, never back, for the life of the
// process. Everything that would open a window, a sheet or a prompt of its own
// asks isLocked() first and waits for unlocked() when it is. Main thread only.
class AppLock : public QObject {
    Q_OBJECT

public:
    static constexpr const char* settingKey = "vorel.appLock";

    // Locked when the setting is on.
    explicit AppLock(QObject* parent = nullptr);
    AppLock(bool locked, QObject* parent);

    bool isLocked() const { return m_locked; }
    // Ends the lock after a successful authentication; later calls do nothing.
    void unlock();

Q_SIGNALS:
    void unlocked();

private:
    bool m_locked;
};

} // namespace vorel
