/*
 * Builds a fixed-width tip card from a title and rows of keys with text, and paints its own
 * rounded, slightly see-through background. The button leads to dismiss, which records the
 * dismissal and then calls the owner's callback. The card neither hides nor deletes itself, so
 * taking it off the screen is up to that callback.
 */
#include "SessionArea/HintCard.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorel {

namespace {

QLabel* keyCap(const QString& label, QWidget* parent)
{
    auto* cap = new QLabel(label, parent);
    cap->setAlignment(Qt::AlignCenter);
    // The minimum width gives one-letter caps the same size, while longer labels can still grow.
    cap->setMinimumWidth(22);
    cap->setStyleSheet(QStringLiteral("QLabel { border: 1px solid rgba(128,128,128,110); border-radius: 4px; "
                                      "padding: 1px 5px; background: rgba(128,128,128,30); }"));
    return cap;
}

} // namespace

HintCard::HintCard(Hint hint, const QString& title, const std::vector<Row>& rows, std::function<void()> onClose,
                   QWidget* parent)
    : QFrame(parent)
    , m_hint(hint)
    , m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("HintCard"));
    setFixedWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* heading = new QLabel(title, this);
    QFont headingFont = heading->font();
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    column->addWidget(heading);
    for (const Row& row : rows) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* keys = new QWidget(this);
        // The same fixed width in each row makes the texts start at one left edge, however many
        // keys a row has.
        keys->setFixedWidth(84);
        auto* keyRow = new QHBoxLayout(keys);
        keyRow->setContentsMargins(0, 0, 0, 0);
        keyRow->setSpacing(3);
        for (const QString& key : row.keys)
            keyRow->addWidget(keyCap(key, keys));
        // The stretch takes the spare width, so the caps keep their size and sit at the left.
        keyRow->addStretch(1);
        line->addWidget(keys);
        auto* text = new QLabel(row.text, this);
        text->setWordWrap(true);
        line->addWidget(text, 1);
        column->addLayout(line);
    }
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    m_gotIt = new QPushButton(tr("Got it"), this);
    m_gotIt->setDefault(true);
    footer->addWidget(m_gotIt);
    column->addLayout(footer);
    connect(m_gotIt, &QPushButton::clicked, this, &HintCard::dismiss);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 84));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 3);
    setGraphicsEffect(shadow);
}

// The dismissal is stored first, so a callback that asks Hints again already finds it. The
// callback may be empty, and it comes last, with no member used after it.
void HintCard::dismiss()
{
    Hints::dismiss(m_hint);
    if (m_onClose)
        m_onClose();
}

void HintCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Moving in by half a pixel puts the 1 wide outline fully inside the widget, covering 0 to 1
    // at the left edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    QColor background = palette().color(QPalette::Window);
    background.setAlphaF(0.97f);
    painter.fillPath(shape, background);
    // Taking the outline from the text colour keeps it visible on light and dark palettes alike.
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.15f);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);
}

} // namespace vorel
