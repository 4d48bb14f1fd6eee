/*
 * Shows one remote-desktop session as two stacked pages: the status screen until the frame store
 * has a picture, then the desktop with its canvas and button. refresh() picks the page and runs on
 * changes of the store and of the session. Showing the view starts the session at the view's size
 * and opens a sign-in dialog that was asked for while it was hidden. The full-screen controller,
 * made on first use, works on the same frame store, and drawing returns to this canvas when it
 * closes.
 */
#include "RemoteDesktop/Views/RDPSessionView.h"

#include "Core/UserDefaults.h"
#include "RemoteDesktop/RDPClipboardBridge.h"
#include "RemoteDesktop/RDPDiagnostics.h"
#include "RemoteDesktop/RDPFrameStore.h"
#include "RemoteDesktop/Views/RDPCanvas.h"
#include "RemoteDesktop/Views/RDPCredentialDialog.h"
#include "RemoteDesktop/Views/RDPFullScreenController.h"
#include "RemoteDesktop/Views/RDPStatusScreen.h"
#include "Sessions/RDPSessionController.h"
#include "Sessions/TerminalSession.h"
#include "State/AppState.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QStackedLayout>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace vorel {

namespace {

// The system clipboard as every remote-desktop session sees it: one for
// the application, made when the first session view needs it.
RDPClipboardBridge* clipboardBridge()
{
    // The parent qApp deletes the bridge as it goes; the QPointer then turns null instead of
    // dangling, and a later call would make a new bridge.
    static QPointer<RDPClipboardBridge> bridge;
    if (!bridge) bridge = new RDPClipboardBridge(qApp);
    return bridge;
}

bool hostsHidden()
{
    return hideHostsFlag() || UserDefaults::storedBool(QStringLiteral("vorel.hideHosts")).value_or(false);
}

// Empty text stays empty, so hiding does not suggest a name where none is set.
QString masked(const QString& text, bool hidden) { return hidden && !text.isEmpty() ? QStringLiteral("***") : text; }

double screenScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 2.0;
}

} // namespace

// The session must not be null; without a frame store the view stays on the status screen. The
// closing refresh() shows the present state, because the session may already be running when a
// view is made for it.
RDPSessionView::RDPSessionView(AppState& state, std::shared_ptr<TerminalSession> session,
    std::function<void()> onInteract, QWidget* parent)
    : QWidget(parent), state_(state), session_(std::move(session))
{
    setObjectName(QStringLiteral("RDPSessionView"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    RDPFrameStore* store = session_->rdpStore();

    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(0, 0, 0, 0);
    status_ = new RDPStatusScreen(this);
    pages_->addWidget(status_);
    connect(status_, &RDPStatusScreen::reconnectRequested, this, &RDPSessionView::reconnect);

    desktop_ = new QWidget(this);
    // The canvas and the overlays are children of desktop_ without a layout, so placeOverlays()
    // has to position them.
    canvas_ = new RDPCanvas(store, swapMouse(), desktop_);
    canvas_->onInteract = std::move(onInteract);
    canvas_->onToggleFullScreen = [this] { toggleFullScreen(); };
    fullScreen_ = new QToolButton(desktop_);
    fullScreen_->setObjectName(QStringLiteral("toggleFullScreen"));
    fullScreen_->setIcon(style()->standardIcon(QStyle::SP_TitleBarMaxButton));
    fullScreen_->setToolTip(tr("Toggle full screen (Ctrl+Alt+Enter)"));
    fullScreen_->setFixedSize(26, 26);
    fullScreen_->setFocusPolicy(Qt::NoFocus);
    fullScreen_->setAutoRaise(true);
    fullScreen_->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,115); border-radius: 13px; }"));
    connect(fullScreen_, &QToolButton::clicked, this, &RDPSessionView::toggleFullScreen);
    if (RDPDiagnostics::statisticsOn()) {
        stats_ = new QLabel(desktop_);
        stats_->setObjectName(QStringLiteral("stats"));
        stats_->setStyleSheet(QStringLiteral("QLabel { color: #34c759; background: rgba(0,0,0,140); border-radius: 5px;"
                                             " padding: 4px; font-family: monospace; font-size: 10pt; font-weight: 600; }"));
    }
    pages_->addWidget(desktop_);

    if (store) {
        store->setCertificateDelegate(&certificates_);
        store->setClipboardBridge(clipboardBridge());
        connect(store, &RDPFrameStore::changed, this, &RDPSessionView::refresh);
    }
    connect(session_.get(), &TerminalSession::changed, this, [this](TerminalSession::Field field) {
        if (field == TerminalSession::Field::state || field == TerminalSession::Field::title) refresh();
    });
    if (RDPSessionController* rdp = session_->rdp())
        connect(rdp, &RDPSessionController::needsCredentialsChanged, this, &RDPSessionView::credentialsNeeded);
    refresh();
}

RDPSessionView::~RDPSessionView()
{
    // Goes first, while the canvas that its onClosed callback returns to still exists.
    fullScreenController_.reset();
    // The canvas, going with the children, announces that it gave up the
    // sink: this view must not hear it half destroyed.
    QObject::disconnect(session_.get(), nullptr, this, nullptr);
    if (RDPSessionController* rdp = session_->rdp()) QObject::disconnect(rdp, nullptr, this, nullptr);
    if (RDPFrameStore* store = session_->rdpStore()) {
        QObject::disconnect(store, nullptr, this, nullptr);
        // Another view of the same session may have set its own delegate since; only this view's
        // is taken out, before certificates_ is destroyed.
        if (store->certificateDelegate() == &certificates_) store->setCertificateDelegate(nullptr);
    }
}

RDPCredentialDialog* RDPSessionView::credentialDialog() const { return credentials_; }

bool RDPSessionView::swapMouse() const
{
    const auto& rdp = session_->connection().rdp;
    return rdp && rdp->swapMouseButtons;
}

bool RDPSessionView::showsDesktop() const { return pages_->currentWidget() == desktop_; }

// Each side is judged for itself: 100 x 600 points at scale 2.0 make 200 and 1200 pixels, so the
// result is 0 x 1200. Fractions of a pixel are dropped.
QSize RDPSessionView::startSize(const QSizeF& points, double scale)
{
    int width = int(points.width() * scale);
    int height = int(scale * points.height());
    return QSize(width <= 200 ? 0 : width, height <= 200 ? 0 : height);
}

// The port is never masked: an empty user and a hidden host at port 3389 give "@***:3389".
QString RDPSessionView::endpointLine(const QString& user, const QString& host, qint64 port, bool hidden)
{
    return masked(user, hidden) + u'@' + masked(host, hidden) + u':' + QString::number(port);
}

void RDPSessionView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // After the current layout pass, so the size is the one shown.
    QTimer::singleShot(0, this, &RDPSessionView::startAtViewSize);
    // credentialsNeeded() opens nothing while the view is hidden, so a request from that time is
    // taken up here.
    if (RDPSessionController* rdp = session_->rdp(); rdp && rdp->needsCredentials()) credentialsNeeded();
}

// Visibility is tested again because this runs from a timer and the view may have been hidden
// meanwhile. The scale is passed as a percentage, 1.25 as 125, and before startRDP so that the
// start can use it.
void RDPSessionView::startAtViewSize()
{
    RDPSessionController* rdp = session_->rdp();
    if (!rdp || !isVisible()) return;
    const double scale = screenScale();
    rdp->setDesktopScale(quint32(std::lround(scale * 100)));
    const QSize size = startSize(this->size(), scale);
    session_->startRDP(size.width(), size.height());
}

void RDPSessionView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void RDPSessionView::placeOverlays()
{
    canvas_->setGeometry(desktop_->rect());
    fullScreen_->move(desktop_->width() - 12 - fullScreen_->width(), 48);
    fullScreen_->raise();
    if (stats_) {
        stats_->adjustSize();
        stats_->move(8, 8);
        stats_->raise();
    }
}

void RDPSessionView::refresh()
{
    const RDPFrameStore* store = session_->rdpStore();
    const bool live = store && store->hasFrame();
    pages_->setCurrentWidget(live ? desktop_ : status_);
    if (live) {
        if (stats_) {
            stats_->setText(QStringLiteral("%1 fps \u00b7 %2").arg(store->statsFPS()).arg(store->statsRes()));
            stats_->adjustSize();
        }
        // A stacked layout sizes only its current page, so the overlays are placed again when the
        // desktop is the page shown.
        placeOverlays();
        return;
    }
    const SSHConnection& connection = session_->connection();
    const bool hidden = hostsHidden();
    status_->show(connection.displayTitle(), endpointLine(connection.username, connection.host, connection.port, hidden),
        store ? store->statusText() : QString(), session_->state().is(SSHConnectionState::Case::failed));
}

// Follows the controller's flag both ways: opens the dialog when it is set and closes it when it
// was cleared elsewhere. At most one dialog is open at a time.
void RDPSessionView::credentialsNeeded()
{
    RDPSessionController* rdp = session_->rdp();
    if (!rdp) return;
    if (!rdp->needsCredentials()) {
        if (credentials_) credentials_->close();
        return;
    }
    if (credentials_ || !isVisible()) return;
    const SSHConnection& connection = session_->connection();
    const QString endpoint = masked(connection.host, hostsHidden()) + u':' + QString::number(connection.port);
    auto* dialog = new RDPCredentialDialog(connection.displayTitle(), endpoint, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The first time, the fields hold the connection's user and the saved password; later, what
    // was typed wins, field by field.
    dialog->fill(typedUser_.isEmpty() ? connection.username : typedUser_,
        typedPassword_.isEmpty() ? rdp->savedPassword() : typedPassword_, typedSave_);
    credentials_ = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        // Kept after a cancel too, for the next fill().
        typedUser_ = dialog->user();
        typedPassword_ = dialog->password();
        typedSave_ = dialog->savePassword();
        RDPSessionController* rdp = session_->rdp();
        // Also reached when credentialsNeeded() closed the dialog because the need had passed;
        // nothing may be submitted then.
        if (!rdp || !rdp->needsCredentials()) return;
        if (result == QDialog::Accepted)
            session_->submitRDPCredentials(typedUser_, typedPassword_, typedSave_);
        else
            rdp->setNeedsCredentials(false);
    });
    dialog->open();
}

void RDPSessionView::toggleFullScreen()
{
    if (!fullScreenController_) {
        fullScreenController_ = std::make_unique<RDPFullScreenController>(session_->rdpStore(), swapMouse());
        // Held weakly, because the canvas may be gone by the time full screen closes.
        QPointer<RDPCanvas> canvas = canvas_;
        fullScreenController_->onClosed = [canvas] {
            // Drawing comes back here at once, and the remote desktop
            // returns to this canvas's size.
            if (!canvas) return;
            canvas->takeOverFrameSink();
            canvas->requestOwnSize();
            canvas->setFocus(Qt::OtherFocusReason);
        };
    }
    fullScreenController_->toggle();
}

void RDPSessionView::reconnect()
{
    // The old session goes (and this view with it) before the new one opens.
    AppState* state = &state_;
    // Copies are captured instead of this, since the view goes when the session closes. The call
    // is queued because it starts from a click on this view's own button, which must not be
    // destroyed inside its handler.
    const SSHConnection connection = session_->connection();
    const std::shared_ptr<TerminalSession> session = session_;
    QMetaObject::invokeMethod(
        state,
        [state, connection, session] {
            state->closeSession(session, true);
            state->openRDP(connection);
        },
        Qt::QueuedConnection);
}

} // namespace vorel
