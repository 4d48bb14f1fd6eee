/*
 * Turns the distance between two moments into a translated phrase by walking a table from years
 * down to seconds and taking the first unit that fits. The sign of the distance picks the past or
 * the future wording.
 */
#include "Vault/Views/RelativeTime.h"

#include <QCoreApplication>

#include <array>

namespace vorel {

QString relativeTimeText(const QDateTime& when, const QDateTime& now)
{
    const qint64 seconds = when.secsTo(now);
    const qint64 span = seconds < 0 ? -seconds : seconds;
    // secsTo gives 0 when either date is invalid, so that case also reads as "now".
    if (span < 1) return QCoreApplication::translate("RelativeTime", "now");
    struct Unit {
        qint64 seconds;
        const char* past;
        const char* future;
    };
    // The sizes must fall from row to row, since the first match wins. A year is 365 days and a
    // month 30, so 364 days reads as 12 months.
    static constexpr std::array<Unit, 7> units{{
        {365LL * 86400, QT_TRANSLATE_NOOP("RelativeTime", "%n year(s) ago"), QT_TRANSLATE_NOOP("RelativeTime", "in %n year(s)")},
        {30LL * 86400, QT_TRANSLATE_NOOP("RelativeTime", "%n month(s) ago"), QT_TRANSLATE_NOOP("RelativeTime", "in %n month(s)")},
        {7LL * 86400, QT_TRANSLATE_NOOP("RelativeTime", "%n week(s) ago"), QT_TRANSLATE_NOOP("RelativeTime", "in %n week(s)")},
        {86400, QT_TRANSLATE_NOOP("RelativeTime", "%n day(s) ago"), QT_TRANSLATE_NOOP("RelativeTime", "in %n day(s)")},
        {3600, QT_TRANSLATE_NOOP("RelativeTime", "%n hour(s) ago"), QT_TRANSLATE_NOOP("RelativeTime", "in %n hour(s)")},
        {60, QT_TRANSLATE_NOOP("RelativeTime", "%n minute(s) ago"), QT_TRANSLATE_NOOP("RelativeTime", "in %n minute(s)")},
        {1, QT_TRANSLATE_NOOP("RelativeTime", "%n second(s) ago"), QT_TRANSLATE_NOOP("RelativeTime", "in %n second(s)")},
    }};
    for (const Unit& unit : units) {
        if (span < unit.seconds) continue;
        // Division drops the remainder: 90 seconds is 1 minute and 13 days is 1 week.
        const int count = int(span / unit.seconds);
        return QCoreApplication::translate("RelativeTime", seconds >= 0 ? unit.past : unit.future, nullptr, count);
    }
    return QCoreApplication::translate("RelativeTime", "now");
}

} // namespace vorel
