/*
 * Turns widgets of the window into drop targets that take a torn-off session back. The two add
 * methods fill one table keyed by widget, and a shared event filter looks the watched widget up
 * there. It matches the dragged text against the detached sessions AppState knows, refuses the
 * drag when nothing matches, and docks the session on the drop itself. Strip targets also turn the
 * drop point into a place in the row.
 */
#include "SessionArea/DetachedSessionDrops.h"

#include "SessionArea/TabDragRules.h"
#include "State/AppState.h"

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace vorel {

DetachedSessionDrops::DetachedSessionDrops(AppState& state, QObject* parent)
    : QObject(parent)
    , m_state(state)
{
}

void DetachedSessionDrops::addTarget(QWidget* target, std::function<bool()> accepts)
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
    m_targets.insert(target, Target{std::move(accepts), {}});
}

void DetachedSessionDrops::addStripTarget(QWidget* row, std::function<QHash<QUuid, QRectF>()> tabFrames)
{
    row->setAcceptDrops(true);
    row->installEventFilter(this);
    m_targets.insert(row, Target{{}, std::move(tabFrames)});
}

std::optional<QUuid> DetachedSessionDrops::detachedSessionId(const QMimeData* data) const
{
    if (!data || !data->hasText())
        return std::nullopt;
    // Of several items only the first counts.
    const QString first = data->text().split(QLatin1Char('\n')).value(0);
    return TabDragRules::detachedSessionId(first, m_state.detachedSessionIds());
}

bool DetachedSessionDrops::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    const auto found = m_targets.constFind(watched);
    if (found == m_targets.constEnd())
        return false;
    // Qt's drag enter and drag move events both derive from QDropEvent, so one cast serves the
    // three types let through above.
    auto* drop = static_cast<QDropEvent*>(event);
    const std::optional<QUuid> id = (found->accepts && !found->accepts()) ? std::nullopt
                                                                          : detachedSessionId(drop->mimeData());
    if (!id) {
        drop->ignore();
        // Even a refused drag ends here, so the widget's own handlers cannot accept it after all.
        return true;
    }
    drop->acceptProposedAction();
    if (type != QEvent::Drop)
        return true;
    // The frames as they are now, before the docked tab joins the row.
    std::optional<TabDragRules::Outcome> place;
    if (found->tabFrames)
        place = TabDragRules::stripDropOutcome(*id, drop->position().x(), found->tabFrames());
    m_state.dockSession(*id);
    // Without a place, as for a target from addTarget, the position dockSession gave stands.
    if (place) {
        const auto& outcome = *place;
        if (outcome.kind == TabDragRules::Outcome::Kind::moveBefore)
            m_state.moveSession(*id, outcome.before);
        else
            m_state.moveSessionToEnd(*id);
    }
    return true;
}

} // namespace vorel
