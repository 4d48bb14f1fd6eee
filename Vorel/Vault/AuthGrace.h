#pragma once

#include <QDateTime>

#include <optional>

namespace vorel {

// Whether a reveal may go without asking the user again: the stored grace
// setting -1 lets any earlier authentication of this run count, a value of 1
// or more lets one count for that many seconds since the last use, and
// anything else (0, other negative values) asks every time.
bool authGraceAllows(qint64 graceSetting, const std::optional<QDateTime>& lastAuthAt, const QDateTime& now);

} // namespace vorel
