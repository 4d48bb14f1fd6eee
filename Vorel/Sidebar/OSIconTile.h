#pragma once

#include "Core/SSHConnection.h"
#include "Sidebar/SessionStatusSource.h"

#include <QColor>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QRect>
#include <QString>

#include <optional>

namespace vorel {

// The small square picture at the start of a connection row: the custom
// icon, else a cable for serial connections, else the logo of the detected
// system. While a session of the connection is open its state colours the
// border and a glow.
namespace OSIconTile {

inline constexpr int size = 20;

// The picture name of an OS key, compared exactly; unknown keys draw "linux".
QString osAssetName(const QString& os);
// The OS key a row hands to its tile.
QString osKey(const SSHConnection& connection, const QMap<QString, QString>& osHints);
// The border and glow colour of a session state; none for idle and disconnected.
std::optional<QColor> tint(OpenSessionStatus::State state);
// The picture of a name, drawn at the given pixel size (one of the fourteen
// names; any other draws as "linux").
QImage artwork(const QString& assetName, int pixels);
// Draws the whole tile into the square: picture, rounded clip, border, glow.
void paint(QPainter& painter, const QRect& square, const QString& os, const std::optional<QColor>& tint,
           const QImage& custom);

} // namespace OSIconTile

} // namespace vorel
