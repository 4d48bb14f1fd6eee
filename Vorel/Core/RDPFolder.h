#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace vorel {

// One local folder shared with the remote desktop.
struct RDPFolder {
    QUuid id = QUuid::createUuid();
    QString name;      // drive name shown on the remote side
    QString path;      // absolute local folder path
    bool readOnly = false;

    bool operator==(const RDPFolder&) const = default;

    QJsonObject toJson() const;
    // Every key is optional; a missing id gives a new random one.
    static RDPFolder fromJson(const QJsonObject& object);
};

} // namespace vorel
