#pragma once

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace vorel {

// The rules of dragging a tab in the strip and of dropping a torn-off session
// back, apart from any widget. Positions are in the coordinates of the row of
// tabs (the strip's scrolled content), so they do not depend on scrolling.
namespace TabDragRules {

// A press becomes a drag once the pointer has moved this far.
inline constexpr double dragStartDistance = 6;
// A tab released further than this above or below the strip tears off.
inline constexpr double tearOffDistance = 48;

bool startsDrag(QPointF translation);
// Strictly more than 48 points up or down.
bool tearsOff(QPointF translation);

struct Outcome {
    enum class Kind { nothing, tearOff, moveBefore, moveToEnd };
    Kind kind = Kind::nothing;
    QUuid before; // for moveBefore
    bool operator==(const Outcome& other) const { return kind == other.kind && before == other.before; }
};

// What releasing the dragged tab does: tear off, stand immediately before
// the tab under the pointer, go last when released right of every other tab,
// or nothing (a gap, left of the first tab, its own slot, the only tab).
Outcome releaseOutcome(const QUuid& dragged, double pointerX, QPointF translation,
                       const QHash<QUuid, QRectF>& tabFrames);

// Where a torn-off session dropped on the strip goes: before the tab under
// the drop point, else (a gap, left of the first tab, the empty end) last.
Outcome stripDropOutcome(const QUuid& dropped, double dropX, const QHash<QUuid, QRectF>& tabFrames);

// The torn-off session a drop carries: the first item's text read as a UUID
// that is among the detached sessions.
std::optional<QUuid> detachedSessionId(const QString& firstItemText, const QSet<QUuid>& detached);

} // namespace TabDragRules
} // namespace vorel
