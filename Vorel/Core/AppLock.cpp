/*
 * Takes the starting lock state from the setting or the caller and announces the change to
 * unlocked.
 */
#include "Core/AppLock.h"

#include "Core/UserDefaults.h"

namespace vorel {

AppLock::AppLock(QObject* parent)
    : AppLock(UserDefaults::boolValue(QString::fromLatin1(settingKey)), parent)
{
}

AppLock::AppLock(bool locked, QObject* parent)
    : QObject(parent)
    , m_locked(locked)
{
}

void AppLock::unlock()
{
    if (!m_locked)
        return;
    // Cleared before the signal, so a slot that asks isLocked() already gets false.
    m_locked = false;
    Q_EMIT unlocked();
}

} // namespace vorel
