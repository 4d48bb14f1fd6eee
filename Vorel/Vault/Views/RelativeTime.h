#pragma once

#include <QDateTime>
#include <QString>

namespace vorel {

// A moment described against now in whole units, spelled out: "3 days ago",
// "in 2 hours", "now". The largest unit that fits is used (years, months,
// weeks, days, hours, minutes, seconds).
QString relativeTimeText(const QDateTime& when, const QDateTime& now);

} // namespace vorel
