/*
 * Draws the square tile of a connection row with painter calls. The connection gives an OS key,
 * the key a picture name, and the name a background with either letters or a drawn shape. paint()
 * then sets that picture, a serial plug or a custom image into a rounded clip, with the glow below
 * and the border on top. Lookups that find nothing fall back to "linux", so an unknown system
 * still gets a picture. Pictures are drawn again on each call.
 */
#include "Sidebar/OSIconTile.h"

#include "Core/SSHConnection.h"

#include <QFont>
#include <QHash>
#include <QPainterPath>
#include <QUuid>

#include <array>
#include <utility>

namespace vorel::OSIconTile {

namespace {

// In the painter's logical units and not scaled with the tile: a quarter of the side at 20 units.
constexpr qreal cornerRadius = 5.0;

struct Look {
    QColor background;
    QString mark; // drawn in white; empty for the pictures drawn by shape
};

// The "linux" entry must stay, as it is the answer for names not in the table. An empty mark sends
// artwork() to drawShape(), so a new entry without letters also needs a branch there, or it gets
// the penguin.
Look lookOf(const QString& asset)
{
    static const QHash<QString, Look> looks{
        {QStringLiteral("windows"), {QColor(0x00, 0x78, 0xD4), {}}},
        {QStringLiteral("ubuntu"), {QColor(0xE9, 0x54, 0x20), {}}},
        {QStringLiteral("debian"), {QColor(0xA8, 0x00, 0x30), QStringLiteral("d")}},
        {QStringLiteral("rocky"), {QColor(0x10, 0xB9, 0x81), QStringLiteral("R")}},
        {QStringLiteral("alma"), {QColor(0x0F, 0x42, 0x66), QStringLiteral("A")}},
        {QStringLiteral("centos"), {QColor(0x93, 0x22, 0x79), QStringLiteral("C")}},
        {QStringLiteral("redhat"), {QColor(0xEE, 0x00, 0x00), QStringLiteral("RH")}},
        {QStringLiteral("fedora"), {QColor(0x29, 0x41, 0x72), QStringLiteral("f")}},
        {QStringLiteral("alpine"), {QColor(0x0D, 0x59, 0x7F), {}}},
        {QStringLiteral("arch"), {QColor(0x17, 0x93, 0xD1), {}}},
        {QStringLiteral("suse"), {QColor(0x73, 0xBA, 0x25), QStringLiteral("S")}},
        {QStringLiteral("freebsd"), {QColor(0xAB, 0x2B, 0x28), QStringLiteral("BSD")}},
        {QStringLiteral("macos"), {QColor(0x55, 0x55, 0x5A), QStringLiteral("mac")}},
        {QStringLiteral("linux"), {QColor(0x2E, 0x33, 0x3A), {}}},
    };
    return looks.value(asset, looks.value(QStringLiteral("linux")));
}

void drawMark(QPainter& p, const QRectF& r, const QString& mark)
{
    QFont font = p.font();
    font.setBold(true);
    // Longer marks get smaller type so they fit the width: in a 40 pixel square one letter is 24
    // pixels high, two are 19 and three are 14.
    font.setPixelSize(int(r.height() * (mark.size() > 2 ? 0.36 : mark.size() == 2 ? 0.48 : 0.62)));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, mark);
}

void drawShape(QPainter& p, const QRectF& r, const QString& asset)
{
    // The shapes are laid out on a grid of 20 units, so they scale with the square: at 40 pixels
    // one unit is 2 pixels.
    const qreal u = r.width() / 20.0;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    if (asset == QLatin1String("windows")) {
        const qreal pane = 5.6 * u;
        const qreal gap = 0.8 * u;
        // Two panes and the gap span 12 units, which leaves 4 on either side.
        const qreal x0 = r.center().x() - pane - gap / 2;
        const qreal y0 = r.center().y() - pane - gap / 2;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) p.drawRect(QRectF(x0 + i * (pane + gap), y0 + j * (pane + gap), pane, pane));
    } else if (asset == QLatin1String("ubuntu")) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 1.8 * u));
        p.drawEllipse(r.center(), 5.2 * u, 5.2 * u);
        // The dots are outlined in the background colour, which cuts a gap between each dot and
        // the ring. The colour must match the "ubuntu" entry in lookOf().
        p.setPen(QPen(QColor(0xE9, 0x54, 0x20), 1.2 * u));
        p.setBrush(Qt::white);
        // The centres lie on the ring, a third of a turn apart: 2.6 and 4.5 give a distance of
        // about 5.2, the ring's radius.
        for (const auto& [dx, dy] : std::array<std::pair<qreal, qreal>, 3>{{{-5.2, 0}, {2.6, -4.5}, {2.6, 4.5}}})
            p.drawEllipse(r.center() + QPointF(dx * u, dy * u), 2.0 * u, 2.0 * u);
    } else if (asset == QLatin1String("alpine") || asset == QLatin1String("arch")) {
        QPainterPath peak;
        peak.moveTo(r.center().x(), r.top() + 4 * u);
        peak.lineTo(r.left() + 3.5 * u, r.bottom() - 4 * u);
        peak.lineTo(r.right() - 3.5 * u, r.bottom() - 4 * u);
        peak.closeSubpath();
        p.drawPath(peak);
        // The same peak with a notch: an ellipse in the background colour, reaching from 8.2 to
        // 1.8 units above the bottom edge. The base lies at 4 units, so the notch is open below.
        if (asset == QLatin1String("arch")) {
            p.setBrush(lookOf(asset).background);
            p.drawEllipse(QPointF(r.center().x(), r.bottom() - 5 * u), 2.4 * u, 3.2 * u);
        }
    } else { // the penguin
        // Body, belly and beak are painted from back to front; another order would hide the
        // smaller parts.
        p.setBrush(QColor(0x10, 0x10, 0x10));
        p.drawEllipse(QRectF(r.center().x() - 5 * u, r.top() + 3 * u, 10 * u, 14 * u));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(r.center().x() - 3.2 * u, r.top() + 8 * u, 6.4 * u, 8.5 * u));
        p.setBrush(QColor(0xF5, 0xB8, 0x00));
        p.drawEllipse(QRectF(r.center().x() - 1.6 * u, r.top() + 6 * u, 3.2 * u, 2 * u));
    }
}

// A plug: a body with two prongs, on the dark slate square.
void drawSerial(QPainter& p, const QRectF& r)
{
    p.fillRect(r, QColor::fromRgbF(0.24f, 0.26f, 0.30f));
    const qreal u = r.width() / 20.0;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(r.center().x() - 4 * u, r.center().y() - 2 * u, 8 * u, 6 * u), 1.2 * u, 1.2 * u);
    // The prongs end where the body begins, 2 units above the centre, and the cable below starts
    // at the body's lower edge, so the parts touch.
    p.drawRect(QRectF(r.center().x() - 3 * u, r.center().y() - 6 * u, 1.6 * u, 4 * u));
    p.drawRect(QRectF(r.center().x() + 1.4 * u, r.center().y() - 6 * u, 1.6 * u, 4 * u));
    p.drawRect(QRectF(r.center().x() - 1 * u, r.center().y() + 4 * u, 2 * u, 3 * u));
}

} // namespace

QString osAssetName(const QString& os)
{
    // Two keys borrow a picture of another name: "rhel" uses "redhat" and "openbsd" uses
    // "freebsd". The array length is fixed, so a new pair needs the count raised too.
    static const std::array<std::pair<const char*, const char*>, 14> table{{
        {"windows", "windows"}, {"ubuntu", "ubuntu"}, {"debian", "debian"}, {"rocky", "rocky"},
        {"alma", "alma"}, {"centos", "centos"}, {"rhel", "redhat"}, {"fedora", "fedora"},
        {"alpine", "alpine"}, {"arch", "arch"}, {"suse", "suse"}, {"freebsd", "freebsd"},
        {"openbsd", "freebsd"}, {"macos", "macos"},
    }};
    for (const auto& [key, asset] : table)
        if (os == QLatin1String(key)) return QString::fromLatin1(asset);
    return QStringLiteral("linux");
}

QString osKey(const SSHConnection& connection, const QMap<QString, QString>& osHints)
{
    switch (connection.proto) {
    case ConnectionProtocol::rdp: return QStringLiteral("windows");
    // This key has no picture name; osAssetName() would turn it into "linux", so paint() tests for
    // it first.
    case ConnectionProtocol::serial: return QStringLiteral("serial");
    case ConnectionProtocol::ssh: break;
    }
    // Hints are looked up by the id in upper case without braces. A key stored in another form is
    // not found, and the row shows "linux".
    return osHints.value(connection.id.toString(QUuid::WithoutBraces).toUpper(), QStringLiteral("linux"));
}

std::optional<QColor> tint(OpenSessionStatus::State state)
{
    switch (state) {
    case OpenSessionStatus::State::connecting: return QColor(0xFF, 0xCC, 0x00);
    case OpenSessionStatus::State::connected: return QColor(0x28, 0xCD, 0x41);
    case OpenSessionStatus::State::failed: return QColor(0xFF, 0x3B, 0x30);
    case OpenSessionStatus::State::idle:
    case OpenSessionStatus::State::disconnected: return std::nullopt;
    }
    // Reached just for a value outside the enum. Without a default label, compilers can warn when
    // a new state is not handled above.
    return std::nullopt;
}

QImage artwork(const QString& assetName, int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    const Look look = lookOf(assetName);
    // The fill covers the corners as well; paint() rounds them with its clip.
    image.fill(look.background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r(0, 0, pixels, pixels);
    if (look.mark.isEmpty())
        drawShape(p, r, assetName);
    else
        drawMark(p, r, look.mark);
    return image;
}

void paint(QPainter& painter, const QRect& square, const QString& os, const std::optional<QColor>& tint,
           const QImage& custom)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r(square);
    QPainterPath shape;
    shape.addRoundedRect(r, cornerRadius, cornerRadius);

    if (tint) { // the glow, under the picture
        // The widest ring comes first: widths 6, 4 and 2 with opacities of about 0.14, 0.18 and
        // 0.28, so the glow grows stronger towards the edge. Half of each stroke lies outside the
        // square, so the glow reaches up to 3 units beyond it.
        for (int ring = 3; ring >= 1; --ring) {
            QColor glow = *tint;
            glow.setAlphaF(0.55f / float(ring + 1));
            painter.setPen(QPen(glow, ring * 2.0));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(shape);
        }
    }

    // A second save, so the clip can be dropped before the border is drawn; under the clip the
    // outer half of the border would be cut off.
    painter.save();
    painter.setClipPath(shape);
    if (!custom.isNull())
        painter.drawImage(r, custom); // stretched to the square
    else if (os == QLatin1String("serial")) {
        // Rendered at device resolution and drawn into the logical square: 20 units at a ratio of
        // 2 make a 40 by 40 image, which stays sharp.
        QImage image(square.size() * painter.device()->devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        drawSerial(p, QRectF(QPointF(0, 0), QSizeF(image.size())));
        p.end();
        painter.drawImage(r, image);
    } else
        painter.drawImage(r, artwork(osAssetName(os), int(square.width() * painter.device()->devicePixelRatio())));
    painter.restore();

    painter.setBrush(Qt::NoBrush);
    // An open session gets a 2 unit border in its state colour, the others a faint white line with
    // an alpha of 35 out of 255.
    if (tint)
        painter.setPen(QPen(*tint, 2));
    else
        painter.setPen(QPen(QColor(255, 255, 255, int(0.14 * 255)), 1));
    painter.drawPath(shape);
    painter.restore();
}

} // namespace vorel::OSIconTile
