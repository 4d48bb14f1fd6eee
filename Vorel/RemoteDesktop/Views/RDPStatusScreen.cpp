/*
 * Paints a dark gradient with an icon, the title, the endpoint, the status text and a Reconnect
 * button stacked in its middle. The constructor builds these widgets once; show() then only
 * changes their text, colour and visibility, and can be called again for each new state. A click
 * on the button is passed on as reconnectRequested, without any action here.
 */
#include "RemoteDesktop/Views/RDPStatusScreen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vorel {

RDPStatusScreen::RDPStatusScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RDPStatusScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(14);
    layout->addStretch(1);

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(54, 54));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("title"));
    title_->setAlignment(Qt::AlignCenter);
    // Names and addresses are shown as they are: without this, Qt would render a title that holds
    // markup as rich text.
    title_->setTextFormat(Qt::PlainText);
    title_->setStyleSheet(QStringLiteral("color: white; font-size: 15pt; font-weight: 600;"));
    layout->addWidget(title_);

    endpoint_ = new QLabel(this);
    endpoint_->setObjectName(QStringLiteral("endpoint"));
    endpoint_->setAlignment(Qt::AlignCenter);
    endpoint_->setTextFormat(Qt::PlainText);
    endpoint_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,140);"));
    layout->addWidget(endpoint_);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setAlignment(Qt::AlignCenter);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setMaximumWidth(420);
    // Centred between stretches rather than by an alignment flag: a widget
    // placed by alignment gets its one-line height and a wrapped status text
    // would be cut off.
    auto* statusRow = new QHBoxLayout;
    statusRow->addStretch(1);
    // The label takes 100 of 102 parts up to its maximum: a row 510 wide would give it 500, so it
    // stops at 420 and about 45 remain on each side.
    statusRow->addWidget(status_, 100);
    statusRow->addStretch(1);
    layout->addLayout(statusRow);

    reconnect_ = new QPushButton(tr("Reconnect"), this);
    reconnect_->setObjectName(QStringLiteral("reconnect"));
    reconnect_->setDefault(true);
    layout->addSpacing(4);
    layout->addWidget(reconnect_, 0, Qt::AlignHCenter);
    connect(reconnect_, &QPushButton::clicked, this, &RDPStatusScreen::reconnectRequested);
    layout->addStretch(1);
    reconnect_->hide();
}

// Looks for "fail" in upper or lower case: "Connection failed" and "Failure" both match. The
// colour therefore depends on the wording, not on the session's state.
bool RDPStatusScreen::isFailureText(const QString& status) { return status.toLower().contains(QStringLiteral("fail")); }

QColor RDPStatusScreen::statusColor(const QString& status)
{
    return isFailureText(status) ? QColor(Qt::red) : QColor(255, 149, 0);
}

// The failed argument alone decides the button, so Reconnect appears even when the text is empty
// or orange. This overload hides QWidget::show() for callers that hold this type.
void RDPStatusScreen::show(const QString& title, const QString& endpoint, const QString& status, bool failed)
{
    title_->setText(title);
    endpoint_->setText(endpoint);
    status_->setText(status);
    status_->setVisible(!status.isEmpty());
    status_->setStyleSheet(QStringLiteral("color: %1;").arg(statusColor(status).name()));
    reconnect_->setVisible(failed);
}

void RDPStatusScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor::fromRgbF(0.06f, 0.08f, 0.11f));
    gradient.setColorAt(1, QColor::fromRgbF(0.02f, 0.03f, 0.05f));
    painter.fillRect(rect(), gradient);
}

} // namespace vorel
