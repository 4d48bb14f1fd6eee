#pragma once

#include <QString>
#include <QUuid>

namespace vorel {

// One shell command suggested by the assistant.
struct PlannedCommand {
    QUuid id;        // new for every parsed line
    QString command; // cleaned: no list marker, backticks, control characters or bidirectional controls
    bool dangerous = false;

    bool operator==(const PlannedCommand&) const = default;
};

} // namespace vorel
