/*
 * Fills a menu with the rename, colour and reset entries of one session. The colour and reset
 * handlers hold the session weakly and lock it at the moment of the click, so an open menu does
 * not keep a closed session alive. The menu is the context of the connections, which end with it.
 */
#include "SessionArea/TabLabelMenu.h"

#include "Core/ConnectionStore.h"
#include "SessionArea/SessionLook.h"
#include "Sessions/TerminalSession.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace vorel::TabLabelMenu {

namespace {

// A small filled circle with a faint outline, so a menu keeps the colour.
QIcon colorDot(TabColor label)
{
    const QColor fill = SessionLook::color(label);
    // A label without a valid colour gets an empty icon, so its entry shows text alone.
    if (!fill.isValid()) return {};
    // 24 device pixels at ratio 2 make a canvas of 12 by 12 logical units; the 10-wide circle at
    // 1,1 leaves a margin of one unit.
    QPixmap pixmap(24, 24);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(1, 1, 10, 10));
    painter.setPen(QPen(QColor(0, 0, 0, 46), 0.5));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the 0.5 pen width, so the stroke's outer edge runs from 1 to 11, exactly on
    // the filled circle's rim.
    painter.drawEllipse(QRectF(1.25, 1.25, 9.5, 9.5));
    return QIcon(pixmap);
}

} // namespace

void populate(QMenu& menu, const std::shared_ptr<TerminalSession>& session, ConnectionStore* connections,
    std::function<void()> onRename)
{
    std::weak_ptr<TerminalSession> weak = session;
    QObject::connect(menu.addAction(QObject::tr("Rename Tab…")), &QAction::triggered, &menu,
        [onRename = std::move(onRename)] { if (onRename) onRename(); });

    QMenu* colors = menu.addMenu(QObject::tr("Color"));
    for (TabColor label : {TabColor::none, TabColor::red, TabColor::orange, TabColor::yellow, TabColor::green,
             TabColor::blue, TabColor::purple, TabColor::gray}) {
        QAction* action = colors->addAction(colorDot(label), title(label));
        QObject::connect(action, &QAction::triggered, &menu, [weak, label] {
            if (auto s = weak.lock()) s->setCustomColor(label);
        });
    }
    colors->addSeparator();
    QObject::connect(colors->addAction(QObject::tr("Use Connection Default")), &QAction::triggered, &menu, [weak] {
        // nullopt takes the session's own choice away, whereas TabColor::none above is passed as a
        // choice.
        if (auto s = weak.lock()) s->setCustomColor(std::nullopt);
    });
    QObject::connect(colors->addAction(QObject::tr("Set as Default for This Connection")), &QAction::triggered,
        &menu, [weak, connections] {
            auto s = weak.lock();
            if (s && connections) connections->setColorLabel(s->connection().id, SessionLook::effectiveColor(*s));
        });

    // Decided once, while the menu is filled: a label set afterwards does not add the entry.
    if (session->customTitle() || session->customColor()) {
        QObject::connect(menu.addAction(QObject::tr("Reset Tab Label")), &QAction::triggered, &menu, [weak] {
            if (auto s = weak.lock()) {
                s->setCustomTitle(std::nullopt);
                s->setCustomColor(std::nullopt);
            }
        });
    }
}

} // namespace vorel::TabLabelMenu
