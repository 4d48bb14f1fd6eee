#include "Terminal/Views/TerminalView.h"

#include "MainWindow/AppShortcuts.h"

#include "Terminal/Views/PromptPulseView.h"
#include "Terminal/TerminalKeyTable.h"
#include "Terminal/Views/TerminalPainter.h"
#include "Terminal/Views/TerminalScrollMonitor.h"
#include "Terminal/TerminalSearch.h"
#include "Terminal/TerminalViewDelegate.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyleHints>

#include <algorithm>
#include <limits>

namespace vorel {

namespace {
constexpr qsizetype sliceBytes = 16 * 1024; // also bounds the replies one slice can ask for
constexpr qint64 immediateBudgetBytes = 64 * 1024;
constexpr qint64 immediateBudgetMs = 4;
constexpr qint64 turnBudgetMs = 8; // what a flood may keep other tabs' keys waiting
constexpr int refreshIntervalMs = 16;
constexpr int floodRefreshIntervalMs = 33;
constexpr int blinkIntervalMs = 600;

VTermModifier pointerModifiers(Qt::KeyboardModifiers mods)
{
    int m = VTERM_MOD_NONE;
    if (mods & Qt::ShiftModifier) m |= VTERM_MOD_SHIFT;
    if (mods & Qt::ControlModifier) m |= VTERM_MOD_CTRL;
    if (mods & Qt::AltModifier) m |= VTERM_MOD_ALT;
    return static_cast<VTermModifier>(m);
}

int engineButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::RightButton: return 3;
    default: return 0;
    }
}
} // namespace

TerminalView::TerminalView(QWidget* parent, QSize initialSize)
    : QWidget(parent)
    , engine_(std::make_unique<TerminalEngine>(24, 80, defaultScrollback))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setMouseTracking(true); // hosts in any-motion mode want moves without a button
    setCursor(Qt::IBeamCursor);

    engine_->setSendFunction([this](const QByteArray& bytes, SendOrigin origin) { send(bytes, origin); });
    engine_->setChangedCallback([this] { scheduleRefresh(); });
    engine_->setBellCallback([this] {
        if (delegate_) delegate_->bell(*this);
    });

    drainTimer_.setSingleShot(true);
    drainTimer_.setInterval(0);
    connect(&drainTimer_, &QTimer::timeout, this, [this] {
        consume(std::numeric_limits<qint64>::max(), turnBudgetMs);
        if (pendingBytes_ > 0 && !outputHeld_) drainTimer_.start();
    });
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(refreshIntervalMs);
    connect(&refreshTimer_, &QTimer::timeout, this, &TerminalView::refreshDamage);
    blinkTimer_.setInterval(blinkIntervalMs);
    connect(&blinkTimer_, &QTimer::timeout, this, [this] {
        blinkOn_ = !blinkOn_;
        update();
    });

    resize(initialSize);
    updateGrid();
}

TerminalView::~TerminalView() = default;

// ---- output -------------------------------------------------------------

void TerminalView::feed(QByteArrayView bytes)
{
    if (bytes.isEmpty()) return;
    enqueue(bytes.toByteArray());
}

void TerminalView::feed(const QByteArray& bytes)
{
    if (bytes.isEmpty()) return;
    enqueue(bytes);
}

void TerminalView::enqueue(QByteArray bytes)
{
    pendingBytes_ += bytes.size();
    pending_.push_back(std::move(bytes));
    if (pending_.size() == 1 && !drainTimer_.isActive() && !consuming_) consume(immediateBudgetBytes, immediateBudgetMs);
    if (pendingBytes_ > 0 && !outputHeld_ && !drainTimer_.isActive()) drainTimer_.start();
}

void TerminalView::setOutputHeld(bool held)
{
    if (outputHeld_ == held) return;
    outputHeld_ = held;
    if (!held && pendingBytes_ > 0 && !drainTimer_.isActive()) drainTimer_.start();
}

void TerminalView::processPendingOutput()
{
    consume(std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max());
}

void TerminalView::consume(qint64 budgetBytes, qint64 budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 consumed = 0;
    const bool outermost = !std::exchange(consuming_, true);
    // The first slice is always taken: a small chunk fed while nothing waits
    // takes effect at once even when this thread was held up before looking
    // at the clock (a loaded machine), so its effect never depends on timing.
    // Consuming what is queued without a time bound takes nothing more from
    // the source: one that keeps writing would hold the turn for ever.
    const bool pull = outermost && budgetMs < std::numeric_limits<qint64>::max();
    while (!outputHeld_ && !pending_.empty() && consumed < budgetBytes && (consumed == 0 || clock.elapsed() < budgetMs)) {
        const QByteArray& front = pending_.front();
        const qsizetype take = std::min<qsizetype>(sliceBytes, front.size() - pendingOffset_);
        const QByteArrayView slice = QByteArrayView(front).sliced(pendingOffset_, take);
        pendingOffset_ += take;
        consumed += take;
        pendingBytes_ -= take;
        const bool exhausted = pendingOffset_ >= front.size();
        engine_->write(slice);
        if (exhausted) {
            pending_.pop_front();
            pendingOffset_ = 0;
        }
        // The source refills while this turn parses, instead of waiting for
        // the next turn of the event loop.
        if (pull) pullOutput();
    }
    if (outermost) consuming_ = false;
    if (consumed > 0) Q_EMIT outputConsumed(consumed);
}

void TerminalView::scheduleRefresh()
{
    // One paint per frame at most, but a change after a quiet frame (a
    // typed key's echo) is painted at once rather than a frame later.
    // While output keeps arriving (a paint within the last frame, and more
    // output waiting or the previous change less than a frame ago) nobody
    // reads the text scrolling by: painting every other frame then leaves
    // half the paint time to parsing, and a flood ends sooner.
    const qint64 sinceChange = lastChange_.isValid() ? lastChange_.elapsed() : refreshIntervalMs;
    lastChange_.start();
    if (refreshTimer_.isActive()) return;
    const qint64 sincePaint = lastPaint_.isValid() ? lastPaint_.elapsed() : refreshIntervalMs;
    const bool flooding = sincePaint < refreshIntervalMs && (pendingBytes_ > 0 || sinceChange < refreshIntervalMs);
    const qint64 interval = flooding ? floodRefreshIntervalMs : refreshIntervalMs;
    refreshTimer_.start(static_cast<int>(std::clamp<qint64>(interval - sincePaint, 0, interval)));
}

void TerminalView::refreshDamage()
{
    // Everything that changed since the last frame is painted at once: the
    // rows that changed, or the whole grid once lines moved.
    const TerminalScreen::Damage damage = engine_->takeDamage();
    if (damage.scrolled) {
        update();
        return;
    }
    if (damage.first >= damage.last) return;
    const int top = static_cast<int>(std::floor(damage.first * font_.cellHeight()));
    const int bottom = static_cast<int>(std::ceil(damage.last * font_.cellHeight()));
    update(QRect(0, top, width(), bottom - top + 1));
}

// ---- input --------------------------------------------------------------

void TerminalView::send(const QByteArray& bytes, SendOrigin origin)
{
    if (delegate_ && !bytes.isEmpty()) delegate_->send(*this, bytes, origin);
}

void TerminalView::keyPressEvent(QKeyEvent* event)
{
    const KeyAction action = TerminalKeyTable::translate({event->key(), event->modifiers(), event->text()}, optionAsMeta_);
    // A window key whose command is off right now (Next Tab with one tab)
    // still belongs to the window: what the shell receives must not depend
    // on how many tabs are open.
    const bool makesInput = action.kind == KeyAction::Kind::bytes || action.kind == KeyAction::Kind::engineKey;
    if (makesInput && AppShortcuts::isWindowKey(event->keyCombination())) {
        event->accept();
        return;
    }
    switch (action.kind) {
    case KeyAction::Kind::none: QWidget::keyPressEvent(event); return;
    case KeyAction::Kind::copy: copy(); break;
    case KeyAction::Kind::paste: paste(); break;
    case KeyAction::Kind::selectAll: selectAll(); break;
    case KeyAction::Kind::pageUp: scrollUp(std::max(rows() - 1, 1)); break;
    case KeyAction::Kind::pageDown: scrollDown(std::max(rows() - 1, 1)); break;
    case KeyAction::Kind::engineKey:
        engine_->scrollToBottom();
        engine_->sendKey(action.key, action.modifiers, SendOrigin::user);
        break;
    case KeyAction::Kind::bytes:
        engine_->scrollToBottom();
        send(action.bytes, SendOrigin::user);
        break;
    }
    restartBlink();
    event->accept();
}

bool TerminalView::event(QEvent* event)
{
    // Keys that go to the host win over everything but the window's own
    // commands: exactly the keys of the shortcut table reach those, every
    // other key that makes bytes goes to the shell.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers();
        const KeyAction action = TerminalKeyTable::translate({key->key(), mods, key->text()}, optionAsMeta_);
        const QKeyCombination combination = key->keyCombination();
        if (!AppShortcuts::isWindowKey(combination) && !AppShortcuts::isShiftedSymbol(combination)
            && (action.kind == KeyAction::Kind::bytes || action.kind == KeyAction::Kind::engineKey)) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event)
{
    if (!event->commitString().isEmpty()) {
        engine_->scrollToBottom();
        send(event->commitString().toUtf8(), SendOrigin::user);
    }
    event->accept();
}

bool TerminalView::focusNextPrevChild(bool)
{
    return false; // Tab belongs to the shell
}

void TerminalView::copy()
{
    const QString text = selectedText();
    if (text.isEmpty()) return;
    if (delegate_) delegate_->clipboardCopy(*this, text.toUtf8());
}

void TerminalView::paste()
{
    pasteText(QGuiApplication::clipboard()->text());
}

void TerminalView::pastePrimarySelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection()) pasteText(clipboard->text(QClipboard::Selection));
}

void TerminalView::pasteText(const QString& text)
{
    if (text.isEmpty()) return;
    engine_->scrollToBottom();
    // The engine brackets the paste when the program asked for it.
    engine_->paste(text.toUtf8(), SendOrigin::user);
}

void TerminalView::publishPrimarySelection() const
{
    // Selecting text makes it the primary selection, as in every X11
    // terminal; a middle click anywhere pastes it.
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString text = selectedText();
    if (clipboard->supportsSelection() && !text.isEmpty()) clipboard->setText(text, QClipboard::Selection);
}

void TerminalView::selectAll()
{
    selection_.selectAll(*engine_);
    publishPrimarySelection();
    update();
}

bool TerminalView::find(const QString& text, bool backwards, Qt::CaseSensitivity sensitivity)
{
    TerminalSelection::Point from{engine_->linesDropped() + engine_->displayOffset(), backwards ? 0 : -1};
    if (const auto range = selection_.range()) from = backwards ? range->first : range->second;
    const auto match = TerminalSearch::find(*engine_, text, from, backwards, sensitivity);
    if (!match) return false;
    selection_.select(match->first, match->second);
    // Bring the match's line into view, a few lines below the top when possible.
    const int index = static_cast<int>(match->first.row - engine_->linesDropped());
    if (index < engine_->displayOffset() || index >= engine_->displayOffset() + rows()) {
        const int wanted = std::max(0, index - rows() / 3);
        const int delta = wanted - engine_->displayOffset();
        if (delta < 0)
            engine_->scrollUp(-delta);
        else
            engine_->scrollDown(delta);
    }
    update();
    return true;
}

// ---- pointer ------------------------------------------------------------

QPoint TerminalView::cellAt(QPointF position) const
{
    const int column = static_cast<int>(std::floor(position.x() / font_.cellWidth()));
    const int row = static_cast<int>(std::floor(position.y() / font_.cellHeight()));
    return QPoint(std::clamp(column, 0, columns() - 1), std::clamp(row, 0, rows() - 1));
}

QRectF TerminalView::cellRect(int column, int row) const
{
    return QRectF(column * font_.cellWidth(), row * font_.cellHeight(), font_.cellWidth(), font_.cellHeight());
}

TerminalSelection::Point TerminalView::selectionPoint(QPointF position) const
{
    const QPoint cell = cellAt(position);
    return {engine_->linesDropped() + engine_->displayOffset() + cell.y(), cell.x()};
}

bool TerminalView::hostTakesMouse(const QMouseEvent* event) const
{
    return hostTakesPointer(event->modifiers());
}

bool TerminalView::hostTakesPointer(Qt::KeyboardModifiers modifiers) const
{
    return forwardsMouse() && !(modifiers & Qt::ShiftModifier) && engine_->mouseMode() != TerminalEngine::MouseMode::off;
}

void TerminalView::reportMouse(const QMouseEvent* event, bool press, bool release)
{
    const QPoint cell = cellAt(event->position());
    const VTermModifier mods = pointerModifiers(event->modifiers());
    engine_->mouseMove(cell.y(), cell.x(), mods);
    if (press || release) {
        if (const int button = engineButton(event->button())) engine_->mouseButton(button, press, mods);
    }
}

QString TerminalView::linkAt(QPointF position) const
{
    const QPoint cell = cellAt(position);
    const int index = engine_->displayOffset() + cell.y();
    const QString text = engine_->textBetween({0, index}, {columns() - 1, index});
    static const QRegularExpression url(QStringLiteral(R"((?:https?|ftp|file)://[^\s<>"'`]+)"));
    for (auto it = url.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Columns equal string positions for narrow text, which links are.
        if (cell.x() >= m.capturedStart() && cell.x() < m.capturedEnd()) {
            QString link = m.captured();
            while (link.endsWith(QLatin1Char('.')) || link.endsWith(QLatin1Char(',')) || link.endsWith(QLatin1Char(')')))
                link.chop(1);
            return link;
        }
    }
    return {};
}

void TerminalView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    hostHasMouse_ = hostTakesMouse(event);
    if (hostHasMouse_) {
        reportMouse(event, true, false);
        event->accept();
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        pastePrimarySelection();
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if ((event->modifiers() & Qt::ControlModifier)) {
        const QString link = linkAt(event->position());
        if (!link.isEmpty()) {
            if (delegate_) delegate_->requestOpenLink(*this, link);
            event->accept();
            return;
        }
    }
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    clickCount_ = (lastClick_.isValid() && lastClick_.elapsed() < interval && clickCount_ == 2) ? 3 : 1;
    lastClick_.start();
    selection_.begin(selectionPoint(event->position()),
        clickCount_ == 3 ? TerminalSelection::Unit::line : TerminalSelection::Unit::character, *engine_);
    selecting_ = true;
    update();
    event->accept();
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (hostTakesMouse(event)) {
        hostHasMouse_ = true;
        reportMouse(event, true, false);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    clickCount_ = 2;
    lastClick_.start();
    selection_.begin(selectionPoint(event->position()), TerminalSelection::Unit::word, *engine_);
    selecting_ = true;
    update();
}

void TerminalView::mouseMoveEvent(QMouseEvent* event)
{
    if (hostHasMouse_ || (engine_->mouseMode() == TerminalEngine::MouseMode::move && hostTakesMouse(event))) {
        reportMouse(event, false, false);
        return;
    }
    if (selecting_ && (event->buttons() & Qt::LeftButton)) {
        selection_.extend(selectionPoint(event->position()), *engine_);
        update();
    }
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event)
{
    if (hostHasMouse_) {
        reportMouse(event, false, true);
        hostHasMouse_ = false;
        return;
    }
    if (event->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
        publishPrimarySelection();
    }
}

void TerminalView::wheelEvent(QWheelEvent* event)
{
    // The application-wide monitor normally takes wheel events first; a view
    // without it scrolls the same way.
    TerminalScrollMonitor::scrollView(*this, *event);
    event->accept();
}

// ---- appearance ---------------------------------------------------------

void TerminalView::setTerminalFont(const QFont& font)
{
    font_ = TerminalFont(font);
    glyphs_ = TerminalGlyphCache(font_);
    updateGrid();
    update();
}

void TerminalView::setColors(const QColor& background, const QColor& foreground, const QColor& cursor, const QColor& selection)
{
    colors_.setBackground(background);
    colors_.setForeground(foreground);
    colors_.setCursor(cursor);
    colors_.setSelection(selection);
    update();
}

void TerminalView::setAnsiPalette(const std::vector<Rgb16>& palette)
{
    colors_.setAnsiPalette(palette);
    for (size_t i = 0; i < palette.size() && i < 16; ++i)
        engine_->setPaletteEntry(static_cast<int>(i), static_cast<std::uint8_t>(palette[i].red >> 8),
            static_cast<std::uint8_t>(palette[i].green >> 8), static_cast<std::uint8_t>(palette[i].blue >> 8));
    update();
}

void TerminalView::setBackgroundColorOverride(const QColor& color)
{
    backgroundOverride_ = color;
    update();
}

void TerminalView::clearBackgroundColorOverride()
{
    backgroundOverride_.reset();
    update();
}

void TerminalView::setMouseReporting(bool on)
{
    mouseReporting_ = on;
}

void TerminalView::flashLine(int line, double cellHeight)
{
    auto* pulse = new PromptPulseView(this, line, cellHeight);
    pulse->start();
}

void TerminalView::paintEvent(QPaintEvent* event)
{
    lastPaint_.start();
    QPainter painter(this);
    TerminalColors colors = colors_;
    if (backgroundOverride_) colors.setBackground(*backgroundOverride_);
    const TerminalPainter::Context context{
        *engine_, colors, font_, selection_, rect(), 0, hasFocus(), blinkOn_, event->rect(), &glyphs_};
    TerminalPainter::paint(painter, context);
}

void TerminalView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateGrid();
}

void TerminalView::updateGrid()
{
    const int newColumns = std::max(TerminalEngine::minimumColumns, static_cast<int>(width() / font_.cellWidth()));
    const int newRows = std::max(1, static_cast<int>(height() / font_.cellHeight()));
    if (newColumns == columns() && newRows == rows()) return;
    engine_->resize(newRows, newColumns);
    // The host is told the size the engine really has.
    if (delegate_) delegate_->sizeChanged(*this, columns(), rows());
}

void TerminalView::restartBlink()
{
    blinkOn_ = true;
    if (hasFocus())
        blinkTimer_.start();
    else
        blinkTimer_.stop();
}

void TerminalView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    engine_->setFocused(true);
    restartBlink();
    update();
}

void TerminalView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    engine_->setFocused(false);
    blinkTimer_.stop();
    blinkOn_ = true;
    update();
}

} // namespace vorel
