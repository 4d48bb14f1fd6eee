/*
 * Turns mouse events on watched chips into a drag: a press records the start, moves shift the chip
 * once the start distance is reached, and a release asks TabDragRules for an outcome that is
 * applied to the application state from a zero timer. The filter consumes no event, so the chips
 * still handle their own clicks. Travel is measured in global coordinates, because the chip itself
 * moves along under the pointer.
 */
#include "SessionArea/TabStripDrag.h"

#include "SessionArea/TabChip.h"
#include "SessionArea/TabDragRules.h"
#include "SessionArea/TearOffLook.h"
#include "Sessions/TerminalSession.h"
#include "State/AppState.h"

#include <QMouseEvent>
#include <QTimer>

namespace vorel {

TabStripDrag::TabStripDrag(AppState& state, QWidget* chipRow, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_chipRow(chipRow)
{
}

void TabStripDrag::watch(TabChip* chip)
{
    chip->installEventFilter(this);
}

std::optional<QUuid> TabStripDrag::draggingTabId() const
{
    if (!m_dragging || !m_chip)
        return std::nullopt;
    return m_chip->session()->id();
}

QHash<QUuid, QRectF> TabStripDrag::tabFrames() const
{
    QHash<QUuid, QRectF> frames;
    // Direct children have their geometry in the row's own coordinates, which the rules expect;
    // hidden chips are no drop positions and are left out.
    for (TabChip* chip : m_chipRow->findChildren<TabChip*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (chip->isVisible())
            frames.insert(chip->session()->id(), QRectF(chip->geometry()));
    }
    return frames;
}

bool TabStripDrag::eventFilter(QObject* watched, QEvent* event)
{
    auto* chip = qobject_cast<TabChip*>(watched);
    if (!chip)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            press(chip, mouse->globalPosition().toPoint());
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A move counts for the chip pressed last and with the left button held, so plain hovering
        // does not drag.
        if (chip == m_chip && (mouse->buttons() & Qt::LeftButton))
            move(mouse->globalPosition().toPoint());
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (chip == m_chip && mouse->button() == Qt::LeftButton)
            release(mouse->globalPosition().toPoint());
        break;
    }
    default:
        break;
    }
    return false;
}

void TabStripDrag::press(TabChip* chip, QPoint globalPos)
{
    m_chip = chip;
    m_pressGlobal = globalPos;
    m_chipOrigin = chip->pos();
    m_translation = {};
    m_dragging = false;
}

void TabStripDrag::move(QPoint globalPos)
{
    m_translation = QPointF(globalPos - m_pressGlobal);
    if (!m_dragging && !TabDragRules::startsDrag(m_translation))
        return;
    // Stays set until the release, so a pointer that returns to within 6 points is still dragging.
    m_dragging = true;
    m_chip->raise();
    m_chip->move(m_chipOrigin + m_translation.toPoint());
    setTearOffLook(TabDragRules::tearsOff(m_translation));
}

void TabStripDrag::release(QPoint globalPos)
{
    const bool wasDragging = m_dragging;
    // Taken from the release point itself, since m_translation holds the last move, which may lie
    // elsewhere.
    const QPointF translation = QPointF(globalPos - m_pressGlobal);
    // Runs while m_chip is still set, because setTearOffLook() does nothing without a chip.
    setTearOffLook(false);
    m_dragging = false;
    m_translation = {};
    if (!wasDragging || !m_chip)
        return;
    // Back to the slot it was pressed in: the outcome nothing changes no state, so no later step
    // would return the chip.
    m_chip->move(m_chipOrigin);
    const QUuid dragged = m_chip->session()->id();
    const double x = m_chipRow->mapFromGlobal(globalPos).x();
    const TabDragRules::Outcome outcome = TabDragRules::releaseOutcome(dragged, x, translation, tabFrames());
    m_chip = nullptr;
    // The change rebuilds the strip, this chip included: not inside its own
    // mouse event.
    QTimer::singleShot(0, this, [this, dragged, outcome] {
        switch (outcome.kind) {
        case TabDragRules::Outcome::Kind::tearOff:
            // Looked up again by id, since the session may have closed between the release and
            // this callback.
            if (auto session = m_state.sessionWithId(dragged))
                m_state.detachSession(*session);
            break;
        case TabDragRules::Outcome::Kind::moveBefore:
            m_state.moveSession(dragged, outcome.before);
            break;
        case TabDragRules::Outcome::Kind::moveToEnd:
            m_state.moveSessionToEnd(dragged);
            break;
        case TabDragRules::Outcome::Kind::nothing:
            break;
        }
    });
}

void TabStripDrag::setTearOffLook(bool on)
{
    if (on == m_tearOffLook || !m_chip)
        return;
    m_tearOffLook = on;
    auto* look = qobject_cast<TearOffLook*>(m_chip->graphicsEffect());
    if (!look) {
        // The widget takes ownership of its effect, and the effect stays installed, so later drags
        // of this chip find and reuse it.
        look = new TearOffLook(m_chip);
        m_chip->setGraphicsEffect(look);
    }
    look->setTearingOff(on);
}

} // namespace vorel
