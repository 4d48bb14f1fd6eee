/*
 * Decides whether an earlier authentication still counts.
 */
#include "Vault/AuthGrace.h"

namespace vorel {

bool authGraceAllows(qint64 graceSetting, const std::optional<QDateTime>& lastAuthAt, const QDateTime& now)
{
    if (!lastAuthAt) return false;
    if (graceSetting == -1) return true;
    if (graceSetting < 1) return false;
    // The limit is exclusive: with a setting of 60, 59,999 ms passes and 60,000 ms does not.
    return lastAuthAt->msecsTo(now) < graceSetting * 1000;
}

} // namespace vorel
