/*
 * Builds and paints the tip card and records its dismissal. The constructor lays out the heading,
 * the key rows and the footer button; a click on that button and Return both end in dismiss(),
 * which writes the user defaults and then tells the owner. The card does not hide itself.
 */
#include "MainWindow/HintCard.h"

#include "Core/UserDefaults.h"
#include "Settings/Views/KeyCap.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorel {

HintCard::HintCard(Hint hint, const QString& title, const QList<Row>& rows, std::function<void()> onClose,
    QWidget* parent)
    : QWidget(parent)
    , m_hint(hint)
    , m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("HintCard"));
    setFixedWidth(cardWidth);
    // Takes keys only when clicked into; it never steals them from a terminal.
    setFocusPolicy(Qt::ClickFocus);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(10);
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    stack->addWidget(heading);
    for (const Row& row : rows) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* capsColumn = new QWidget(this);
        // The fixed width lines the texts up whatever the number of caps. Of the 380 pixels, 348
        // remain inside the margins, so 84 for the keys and 8 of spacing leave 256 for the text.
        capsColumn->setFixedWidth(keyColumnWidth);
        auto* caps = new QHBoxLayout(capsColumn);
        caps->setContentsMargins(0, 0, 0, 0);
        caps->setSpacing(3);
        for (const QString& key : row.keys) caps->addWidget(new KeyCap(key, capsColumn));
        caps->addStretch(1);
        line->addWidget(capsColumn);
        auto* text = new QLabel(row.text, this);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        line->addWidget(text, 1);
        stack->addLayout(line);
    }
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    m_gotIt = new QPushButton(tr("Got it"), this);
    m_gotIt->setDefault(true);
    connect(m_gotIt, &QPushButton::clicked, this, &HintCard::dismiss);
    footer->addWidget(m_gotIt);
    stack->addLayout(footer);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, int(0.33 * 255)));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 3);
    setGraphicsEffect(shadow);
}

void HintCard::dismiss()
{
    // Stored before the callback, so an owner that asks Hints::dismissed in it already gets true.
    UserDefaults::setValue(Hints::defaultsKey(m_hint), true);
    if (m_onClose) m_onClose();
}

void HintCard::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        dismiss();
        return;
    }
    // Other keys take the default path, which passes them on to the parent widget.
    QWidget::keyPressEvent(event);
}

void HintCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = palette().color(QPalette::Window);
    background.setAlphaF(0.97);
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.15);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(background);
    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

} // namespace vorel
