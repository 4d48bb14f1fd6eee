/*
 * Turns pointer travel and a map of tab frames into a decision about where a tab goes, holding no
 * state and touching no widget. A release is tested for vertical travel first, then for a tab
 * under the pointer, then for the right end; a drop from outside skips the vertical test and falls
 * back to the end.
 */
#include "SessionArea/TabDragRules.h"

#include <cmath>

namespace vorel::TabDragRules {

namespace {

std::optional<QUuid> tabUnder(const QUuid& excluded, double x, const QHash<QUuid, QRectF>& frames)
{
    for (auto it = frames.begin(); it != frames.end(); ++it) {
        // Half-open interval: with frames 0–100 and 100–200, x = 100 matches the second alone, so
        // touching tabs do not both claim a point.
        if (it.key() != excluded && it.value().left() <= x && x < it.value().right())
            return it.key();
    }
    return std::nullopt;
}

} // namespace

bool startsDrag(QPointF translation)
{
    return std::hypot(translation.x(), translation.y()) >= dragStartDistance;
}

bool tearsOff(QPointF translation)
{
    return std::abs(translation.y()) > tearOffDistance;
}

Outcome releaseOutcome(const QUuid& dragged, double pointerX, QPointF translation,
                       const QHash<QUuid, QRectF>& tabFrames)
{
    if (tearsOff(translation))
        return {Outcome::Kind::tearOff, {}};
    if (const auto before = tabUnder(dragged, pointerX, tabFrames))
        return {Outcome::Kind::moveBefore, *before};
    bool anyOther = false;
    double rightmost = 0;
    for (auto it = tabFrames.begin(); it != tabFrames.end(); ++it) {
        if (it.key() == dragged)
            continue;
        // The first other tab seeds the maximum, so frames lying wholly at negative x are not
        // masked by the initial 0.
        rightmost = anyOther ? std::max(rightmost, it.value().right()) : it.value().right();
        anyOther = true;
    }
    if (anyOther && pointerX > rightmost)
        return {Outcome::Kind::moveToEnd, {}};
    return {};
}

Outcome stripDropOutcome(const QUuid& dropped, double dropX, const QHash<QUuid, QRectF>& tabFrames)
{
    if (const auto before = tabUnder(dropped, dropX, tabFrames))
        return {Outcome::Kind::moveBefore, *before};
    return {Outcome::Kind::moveToEnd, {}};
}

std::optional<QUuid> detachedSessionId(const QString& firstItemText, const QSet<QUuid>& detached)
{
    const QUuid id = QUuid::fromString(firstItemText.trimmed());
    // Text that is no UUID parses to the null id, which is rejected before the lookup.
    if (id.isNull() || !detached.contains(id))
        return std::nullopt;
    return id;
}

} // namespace vorel::TabDragRules
