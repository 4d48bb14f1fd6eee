#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace vorel {

// A one-shot permission, given by the user in the vault inspector, to hand
// one entry's login to a browser page of its host within a minute.
struct LaunchTicket {
    QUuid itemId;
    QString host;
    QDateTime expires;
};

} // namespace vorel
