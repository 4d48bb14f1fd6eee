#pragma once

#include "Vault/TOTP.h"

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace vorel {

// The ring of a one-time code: an arc that shortens as the code's seconds run
// out, with the seconds left in its middle, at any size. Accent colour while
// more than five seconds are left, orange from five on. Each change glides
// over 0.2 seconds.
class TOTPCountdown : public QWidget {
    Q_OBJECT

public:
    // `size` is the ring's width and height in pixels.
    explicit TOTPCountdown(int size, QWidget* parent = nullptr);
    ~TOTPCountdown() override;

    void setCode(const TOTP::Code& code);
    const TOTP::Code& code() const { return m_code; }
    int ringSize() const { return m_size; }

    // What the ring draws for the code it holds.
    QColor tint() const;
    double lineWidth() const;
    // The part of the circle drawn: seconds left / period.
    double fraction() const;
    QString numberText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_size;
    TOTP::Code m_code;
    double m_fromFraction = 1.0;
    QColor m_fromTint;
    QVariantAnimation* m_animation;
};

} // namespace vorel
