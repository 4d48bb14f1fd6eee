/*
 * Covers a window with a lock screen and removes it once the system accepts the password. The
 * constructor lays out the widgets, disables the window's other content and installs the
 * application-wide guard. After that, authenticate() hands the password to the authenticator and
 * finish() receives the result: a refusal allows another try, while success takes the guard and
 * the event filter down, fades the overlay and unlocks the lock. Without working authentication
 * only Quit remains. The overlay also filters its window's events, to keep its size, its place on
 * top and the keyboard.
 */
#include "MainWindow/AppLockOverlay.h"

#include "Core/AppLock.h"
#include "Core/SystemAuthenticator.h"
#include "Core/UserDefaults.h"
#include "MainWindow/AppLockGuard.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace vorel {

namespace {

// A padlock in the accent colour, drawn here so it needs no icon theme.
QPixmap lockPixmap(const QColor& color, qreal ratio)
{
    const int side = 52;
    // At a ratio of 2 the pixmap has 104 real pixels a side. Setting the ratio before painting
    // lets the drawing below keep its 52-unit coordinates.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 5, Qt::SolidLine, Qt::RoundCap));
    // Angles count in sixteenths of a degree, so this is the upper half of the ellipse. Its ends
    // lie at height 4 + 14 = 18 and at x 15 and 37, where the two straight lines start.
    painter.drawArc(QRectF(15, 4, 22, 28), 0, 180 * 16);
    painter.drawLine(QPointF(15, 18), QPointF(15, 24));
    painter.drawLine(QPointF(37, 18), QPointF(37, 24));
    QPainterPath body;
    // The body starts at 22, above the lines' ends at 24, so no gap shows between them.
    body.addRoundedRect(QRectF(8, 22, 36, 27), 5, 5);
    painter.fillPath(body, color);
    return pixmap;
}

const QString unlockReason = QStringLiteral("Unlock Vorel");

// A wrapped label centred in a column gets its size hint, not the height its
// lines need at its width: give it that height.
void setWrappedText(QLabel* label, const QString& text)
{
    // The label's width must be fixed before this call, because the height is worked out from it.
    // A later change of text has to come through here again, or the old height would stay.
    label->setText(text);
    label->setFixedHeight(label->heightForWidth(label->width()));
}

} // namespace

QString AppLockOverlay::unavailableText()
{
    return tr("Vorel can't check your password on this computer: system authentication is not set up for Vorel.");
}

QString AppLockOverlay::turnOffText()
{
    // Giving both values to one arg() call keeps a "%1" inside the path from being replaced.
    return tr("To turn the lock off, quit Vorel and set \"%1\" to {\"bool\": false} in %2.")
        .arg(QString::fromLatin1(AppLock::settingKey), UserDefaults::path());
}

AppLockOverlay::AppLockOverlay(AppLock& lock, SystemAuthenticator* authenticator, QWidget* window)
    : QWidget(window)
    , m_lock(lock)
    , m_authenticator(authenticator)
{
    setObjectName(QStringLiteral("AppLockOverlay"));
    // A child widget has no background of its own, so the window's content would otherwise show
    // through.
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->addStretch(1);
    auto* icon = new QLabel(this);
    icon->setPixmap(lockPixmap(palette().color(QPalette::Highlight), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* title = new QLabel(tr("Vorel is locked"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("AppLockPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(tr("Password"));
    m_password->setFixedWidth(260);
    column->addWidget(m_password, 0, Qt::AlignHCenter);
    m_unlock = new QPushButton(tr("Unlock"), this);
    m_unlock->setDefault(true);
    column->addWidget(m_unlock, 0, Qt::AlignHCenter);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("AppLockMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setFixedWidth(460);
    m_message->hide();
    column->addWidget(m_message, 0, Qt::AlignHCenter);
    column->addStretch(1);

    m_quit = new QPushButton(tr("Quit"), this);
    column->addWidget(m_quit, 0, Qt::AlignHCenter);
    auto* turnOff = new QLabel(this);
    turnOff->setObjectName(QStringLiteral("AppLockTurnOff"));
    turnOff->setWordWrap(true);
    turnOff->setAlignment(Qt::AlignCenter);
    turnOff->setTextInteractionFlags(Qt::TextSelectableByMouse);
    turnOff->setForegroundRole(QPalette::PlaceholderText);
    turnOff->setFixedWidth(640);
    setWrappedText(turnOff, turnOffText());
    column->addWidget(turnOff, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    connect(m_unlock, &QPushButton::clicked, this, &AppLockOverlay::authenticate);
    connect(m_password, &QLineEdit::returnPressed, this, &AppLockOverlay::authenticate);
    // Queued, so that the application quits from the event loop after the click has been handled.
    connect(m_quit, &QPushButton::clicked, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    // Must come after the widgets are made, since showUnavailable() changes them.
    if (!m_authenticator || !m_authenticator->isSetUp())
        showUnavailable();

    window->installEventFilter(this);
    setGeometry(window->rect());
    raise();
    // Covers the widgets that exist now; eventFilter() repeats it for those added later.
    setWindowContentEnabled(false);
    m_guard = new AppLockGuard(this);
}

AppLockOverlay::~AppLockOverlay()
{
    // Takes the guard off the application before the overlay's other children go. After a
    // successful unlock the pointer is null and nothing happens.
    delete m_guard;
}

// Reached from the constructor or after an attempt that could not be made. Nothing here shows the
// password field again, and authenticate() returns early while it is hidden.
void AppLockOverlay::showUnavailable()
{
    m_password->hide();
    m_unlock->hide();
    setWrappedText(m_message, unavailableText());
    m_message->show();
    m_quit->setDefault(true);
}

void AppLockOverlay::setWindowContentEnabled(bool enabled)
{
    // Everything of the window but this overlay: its content and toolbars.
    // The menu bar lies under the overlay and takes no input while the guard
    // is up, but stays enabled so that Quit's keys still reach it.
    for (QObject* child : parentWidget()->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Direct children are enough, because disabling a widget disables what it contains.
        // Dialogs and other windows that have this window as parent are skipped.
        if (widget && widget != this && !widget->isWindow() && !qobject_cast<QMenuBar*>(widget))
            widget->setEnabled(enabled);
    }
}

void AppLockOverlay::fadeOut()
{
    // The window is the user's again at once: while the lock screen fades it
    // takes no click and no key, and it gives the keyboard up before the
    // window hands it to the session.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Keeps a click or the Tab key from bringing the keyboard back to the fading widgets.
    for (QWidget* child : findChildren<QWidget*>())
        child->setFocusPolicy(Qt::NoFocus);
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(1);
    setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", this);
    animation->setDuration(fadeMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    // The overlay is hidden, not deleted, which also ends isFading().
    connect(animation, &QPropertyAnimation::finished, this, &QWidget::hide);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool AppLockOverlay::isFading() const
{
    // Visible alone is not enough, since a locked overlay is visible too. The guard must be gone
    // and the lock open, so this is still false in finish() until m_lock.unlock() has run.
    return isVisible() && !m_guard && !m_lock.isLocked();
}

void AppLockOverlay::takeFocus()
{
    // The field is disabled while an attempt runs and hidden when authentication is unavailable;
    // in both cases Quit gets the keyboard.
    if (m_password->isVisible() && m_password->isEnabled())
        m_password->setFocus(Qt::OtherFocusReason);
    else
        m_quit->setFocus(Qt::OtherFocusReason);
}

void AppLockOverlay::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    raise();
    takeFocus();
    // The window may take the keyboard only once it is active.
    QTimer::singleShot(0, this, [this] { takeFocus(); });
}

bool AppLockOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ChildAdded)
            QTimer::singleShot(0, this, [this] {
                // ChildAdded can arrive while the child is still being constructed, before it can
                // be recognised as a widget. Waiting for the event loop lets the new child be
                // disabled and covered.
                raise();
                setWindowContentEnabled(false);
            });
        else if (event->type() == QEvent::WindowActivate)
            takeFocus();
    }
    return QWidget::eventFilter(watched, event);
}

void AppLockOverlay::authenticate()
{
    // Both the button and Return lead here, and the flag allows one attempt at a time.
    if (m_authing || !m_authenticator || !m_password->isVisible())
        return;
    m_authing = true;
    m_unlock->setEnabled(false);
    m_password->setEnabled(false);
    m_message->hide();
    // The password is copied before the field is cleared, so the text does not stay in it during
    // or after the attempt.
    const QString password = m_password->text();
    m_password->clear();
    m_authenticator->authenticate(unlockReason, password, this,
                                  [this](SystemAuthResult result) { finish(int(result)); });
}

void AppLockOverlay::finish(int value)
{
    // Reset for every result, so that a refused password can be followed by another.
    m_authing = false;
    m_unlock->setEnabled(true);
    m_password->setEnabled(true);
    switch (SystemAuthResult(value)) {
    case SystemAuthResult::authenticated:
        // The guard goes first, because while it exists it drops all input to the window's
        // content.
        delete m_guard;
        m_guard = nullptr;
        setWindowContentEnabled(true);
        // Left in place, the filter would disable the content again at the next added child and
        // pull the keyboard back whenever the window became active.
        parentWidget()->removeEventFilter(this);
        fadeOut();
        // Comes after fadeOut(), which has already given up the keyboard. The return skips
        // takeFocus(), which would take it back.
        m_lock.unlock();
        return;
    case SystemAuthResult::refused:
        setWrappedText(m_message, tr("Incorrect password."));
        m_message->show();
        break;
    case SystemAuthResult::unavailable:
        showUnavailable();
        break;
    }
    // After a refusal this returns to the emptied password field; with authentication unavailable
    // it goes to Quit.
    takeFocus();
}

} // namespace vorel
