/*
 * Saves a window's normal geometry and maximised flag under a key and restores them in a later
 * run. KeptPlacement drives it: its constructor loads, fits and applies the placement, then starts
 * listening for the window's close and the application's quit. A placement that cannot be read or
 * fitted leaves the window untouched.
 */
#include "MainWindow/WindowPlacement.h"

#include "Core/UserDefaults.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVariantMap>
#include <QWidget>

#include <algorithm>

namespace vorel {

WindowPlacement WindowPlacement::of(const QWidget& window)
{
    // For a maximised window the normal geometry is taken, so that un-maximising it after a
    // restore gives back the old size.
    return {window.isMaximized() ? window.normalGeometry() : window.geometry(), window.isMaximized()};
}

void WindowPlacement::applyTo(QWidget& window) const
{
    // The frame is set before the state, so it becomes the geometry the window returns to from
    // maximised.
    window.setGeometry(frame);
    if (maximised) window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

std::optional<WindowPlacement> WindowPlacement::load(const QString& key)
{
    const QVariantMap stored = UserDefaults::value(key).toMap();
    const QStringList sides{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("width"), QStringLiteral("height")};
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        const QVariant value = stored.value(sides[i]);
        bool ok = false;
        values[i] = value.toInt(&ok);
        // A bool converts to 0 or 1 with ok set, so it has to be refused by type.
        if (!ok || value.typeId() == QMetaType::Bool) return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0) return std::nullopt;
    return WindowPlacement{QRect(values[0], values[1], values[2], values[3]),
        stored.value(QStringLiteral("maximised")).toBool()};
}

void WindowPlacement::save(const QString& key) const
{
    UserDefaults::setValue(key,
        QVariantMap{{QStringLiteral("x"), frame.x()}, {QStringLiteral("y"), frame.y()},
            {QStringLiteral("width"), frame.width()}, {QStringLiteral("height"), frame.height()},
            {QStringLiteral("maximised"), maximised}});
}

std::optional<WindowPlacement> WindowPlacement::clampedTo(const QList<QRect>& screens, QSize minimum) const
{
    if (screens.isEmpty()) return std::nullopt;
    QRect screen = screens.first();
    qint64 best = 0;
    for (const QRect& candidate : screens) {
        const QRect overlap = candidate.intersected(frame);
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        // With a strict comparison a tie keeps the earlier screen, and no overlap at all keeps the
        // first.
        if (area > best) {
            best = area;
            screen = candidate;
        }
    }
    // The minimum is applied last, so it wins over a screen smaller than it.
    QSize size = frame.size().boundedTo(screen.size()).expandedTo(minimum);
    QPoint topLeft = frame.topLeft();
    // On a screen from 0 to 1919, an 800 wide window may start at 1120 at most, so a stored x of
    // 1500 becomes 1120. The inner max keeps the upper bound from falling below the lower one,
    // which std::clamp forbids, when the window is wider than the screen.
    topLeft.setX(std::clamp(topLeft.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())));
    topLeft.setY(std::clamp(topLeft.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height())));
    return WindowPlacement{QRect(topLeft, size), maximised};
}

KeptPlacement::KeptPlacement(QWidget& window, QString key)
    : QObject(&window)
    , m_window(window)
    , m_key(std::move(key))
{
    if (const auto stored = WindowPlacement::load(m_key)) {
        QList<QRect> screens;
        for (const QScreen* screen : QGuiApplication::screens()) screens << screen->availableGeometry();
        if (const auto fitted = stored->clampedTo(screens, m_window.minimumSize())) fitted->applyTo(m_window);
    }
    m_window.installEventFilter(this);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &KeptPlacement::store);
}

bool KeptPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_window && event->type() == QEvent::Close) store();
    // The event is only observed; returning true would stop the window from getting it.
    return false;
}

void KeptPlacement::store() const
{
    // A window never shown has no placement of the user's to keep.
    if (!m_window.testAttribute(Qt::WA_WState_Created) || m_window.isMinimized()) return;
    WindowPlacement::of(m_window).save(m_key);
}

} // namespace vorel
