#pragma once

#include <QGraphicsEffect>

class QVariantAnimation;

namespace vorel {

// How a dragged tab looks while letting go would tear it off: faded and a
// little smaller, about its centre, so the user sees it is leaving the strip
// before releasing. The change into and out of that look eases over a short
// moment; a tab in the normal look is drawn untouched.
class TearOffLook : public QGraphicsEffect {
    Q_OBJECT

public:
    static constexpr qreal tornOpacity = 0.4;
    static constexpr qreal tornScale = 0.92;
    static constexpr int durationMs = 120;

    explicit TearOffLook(QObject* parent = nullptr);

    // Eases towards the tear-off look (true) or the normal look (false).
    void setTearingOff(bool on);
    bool isTearingOff() const { return m_target; }
    // Where the look is now: 0 normal, 1 torn.
    qreal progress() const { return m_progress; }
    bool isSettled() const;
    qreal opacity() const;
    qreal scale() const;

protected:
    void draw(QPainter* painter) override;

private:
    void setProgress(qreal progress);

    QVariantAnimation* m_animation;
    qreal m_progress = 0;
    bool m_target = false;
};

} // namespace vorel
