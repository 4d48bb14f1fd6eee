#pragma once

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QUuid>

#include <optional>

namespace vorel {

class AppState;
class TabChip;

// Dragging tabs of the strip: sideways to reorder, up or down past the tear-off
// distance to give the session a window of its own. Watches the chips of one
// row; a press without 6 points of movement stays a click (the chip selects).
// The dragged chip follows the pointer, drawn above the others, and fades and
// shrinks (TearOffLook) while a release would tear it off.
class TabStripDrag : public QObject {
    Q_OBJECT

public:
    TabStripDrag(AppState& state, QWidget* chipRow, QObject* parent = nullptr);

    void watch(TabChip* chip);
    std::optional<QUuid> draggingTabId() const;
    QPointF dragTranslation() const { return m_translation; }
    // Each chip's frame in the row's coordinates.
    QHash<QUuid, QRectF> tabFrames() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void press(TabChip* chip, QPoint globalPos);
    void move(QPoint globalPos);
    void release(QPoint globalPos);
    void setTearOffLook(bool on);

    AppState& m_state;
    QWidget* m_chipRow;
    QPointer<TabChip> m_chip;
    QPoint m_pressGlobal;
    QPoint m_chipOrigin;
    QPointF m_translation;
    bool m_dragging = false;
    bool m_tearOffLook = false;
};

} // namespace vorel
