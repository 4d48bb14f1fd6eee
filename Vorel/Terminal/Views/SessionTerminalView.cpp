/*
 * Owns one terminal view and offers it to the session through the SessionTerminal interface,
 * mostly by forwarding. Output enters through feed(); while parsing it, the view asks for more
 * through the pull handler and reports progress by its outputConsumed signal, which is passed on
 * to the consumed handler. Both handlers are optional and can be replaced at any time. The
 * destructor cuts these links before the view itself goes.
 */
#include "Terminal/Views/SessionTerminalView.h"

#include "Settings/AppSettings.h"
#include "Terminal/Views/TerminalAppearance.h"
#include "Terminal/Views/TerminalSettings.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/Views/TerminalViewRegistry.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QUrl>

#include <algorithm>

namespace vorel {

// The session's view, which asks the session's source for more output
// between the slices it parses.
class PullingTerminalView final : public TerminalView {
public:
    void setPullHandler(std::function<void()> handler) { pull_ = std::move(handler); }

protected:
    void pullOutput() override
    {
        // Without a handler a pull does nothing, which is also the state after the owner's
        // destructor has cleared it.
        if (pull_) pull_();
    }

private:
    std::function<void()> pull_;
};

SessionTerminalView::SessionTerminalView(const QUuid& sessionId)
    : sessionId_(sessionId)
    , view_(std::make_unique<PullingTerminalView>())
{
    TerminalViewRegistry::add(sessionId_, view_.get());
    // The connection has no receiver object that would end it, so its handle is kept for the
    // destructor. The lambda looks the handler up at each signal, so one set later is still used.
    outputConsumedConnection_ = QObject::connect(view_.get(), &TerminalView::outputConsumed, [this](qint64 bytes) {
        if (outputConsumed_) outputConsumed_(bytes);
    });
}

SessionTerminalView::~SessionTerminalView()
{
    // The handler member is destroyed before the view, as it is declared after it. A signal sent
    // during the view's destruction would otherwise call a dead function.
    QObject::disconnect(outputConsumedConnection_);
    view_->setPullHandler(nullptr);
    view_->setDelegate(nullptr);
    // Unregistered while the view still exists, so the registry never holds a pointer to a
    // destroyed view on this path.
    TerminalViewRegistry::remove(sessionId_);
}

TerminalView& SessionTerminalView::view() const
{
    return *view_;
}

void SessionTerminalView::feed(QByteArrayView bytes)
{
    view_->feed(bytes);
}

void SessionTerminalView::processPendingOutput()
{
    view_->processPendingOutput();
}

void SessionTerminalView::setOutputHeld(bool held)
{
    view_->setOutputHeld(held);
}

qint64 SessionTerminalView::pendingOutputBytes() const
{
    return view_->pendingOutputBytes();
}

void SessionTerminalView::setOutputConsumedHandler(std::function<void(qint64 bytes)> handler)
{
    outputConsumed_ = std::move(handler);
}

void SessionTerminalView::setOutputPullHandler(std::function<void()> handler)
{
    view_->setPullHandler(std::move(handler));
}

void SessionTerminalView::setDelegate(TerminalViewDelegate* delegate)
{
    view_->setDelegate(delegate);
}

void SessionTerminalView::setOptionAsMeta(bool on)
{
    view_->setOptionAsMeta(on);
}

void SessionTerminalView::registerOscHandler(int code, TerminalEngine::OscHandler handler)
{
    view_->registerOscHandler(code, std::move(handler));
}

void SessionTerminalView::setLineFeedWatcher(std::function<void()> watcher)
{
    // The watcher belongs to the engine, so it bypasses the view.
    view_->engine().setLineFeedWatcher(std::move(watcher));
}

const TerminalEngine& SessionTerminalView::engine() const
{
    return view_->engine();
}

bool SessionTerminalView::isAtBottom() const
{
    return view_->isAtBottom();
}

int SessionTerminalView::columns() const
{
    return view_->columns();
}

int SessionTerminalView::rows() const
{
    return view_->rows();
}

void SessionTerminalView::focusIfShown()
{
    // A view without a parent is its own window, so before it is placed and shown this does
    // nothing.
    if (view_->window()->isVisible()) view_->setFocus(Qt::OtherFocusReason);
}

bool SessionTerminalView::hasFocus() const
{
    return view_->hasFocus();
}

QString SessionTerminalView::selectedText() const
{
    return view_->selectedText();
}

void SessionTerminalView::applyTheme(const TerminalTheme& theme, const QString& fontName, double fontSize)
{
    // The signature is updated by the call; passing the member is what lets a repeated theme, font
    // and size be skipped.
    TerminalAppearance::applyTheme(*view_, lastThemeSignature_, theme, fontName, fontSize);
}

void SessionTerminalView::applyTerminalSettings()
{
    TerminalSettings::apply(*view_, TerminalSettings::fromAppSettings());
}

void SessionTerminalView::setBellFlash(bool on)
{
    // The flash lasts until the caller passes false; no timer runs here. The override leaves the
    // theme's own colours in place to return to.
    if (on)
        view_->setBackgroundColorOverride(view_->colors().foreground());
    else
        view_->clearBackgroundColorOverride();
}

bool SessionTerminalView::jumpToPromptMark(PromptMarks& marks, PromptMarks::Direction direction)
{
    return marks.jump(*view_, direction);
}

void SessionTerminalView::beep()
{
    QApplication::beep();
}

void SessionTerminalView::setClipboardText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

void SessionTerminalView::openLink(const QString& link)
{
    QDesktopServices::openUrl(QUrl(link));
}

} // namespace vorel
