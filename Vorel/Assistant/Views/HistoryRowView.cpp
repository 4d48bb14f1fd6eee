/*
 * Draws one history entry as a row and turns clicks, double clicks and menu choices into copying
 * or into the callbacks it was given. The row keeps its own copy of the entry, so copying and
 * opening the output need nothing from the owner. The constructor builds everything but the output
 * area, which setShowingOutput() makes on first opening and afterwards just shows or hides. The
 * menu is driven by texts: menuTexts() lists what applies and triggerMenu() maps a text back to
 * its action.
 */
#include "Assistant/Views/PanelText.h"
#include "Assistant/Views/HistoryRowView.h"

#include "Assistant/Views/ClampedLabel.h"
#include "Core/UserDefaults.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorel {

namespace {

// The format is set before the text, as QLabel by default guesses whether a text is markup.
QLabel* historyPlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace

// canRun is read once, for the button's state and tooltip; a change of connection shows when the
// owner makes a new row. actions.run must be set, as it is called without a check, while
// actions.remove may be empty.
HistoryRowView::HistoryRowView(const HistoryEntry& entry, bool canRun, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_entry(entry)
    , m_actions(std::move(actions))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* main = new QHBoxLayout;
    main->setContentsMargins(8, 5, 8, 5);
    main->setSpacing(8);
    column->addLayout(main);
    // An entry without an exit code gets no dot, the same as code 0; a code of 1 gets one.
    if (entry.exitCode && *entry.exitCode != 0) {
        auto* dot = new QLabel(this);
        dot->setObjectName(QStringLiteral("failedDot"));
        dot->setFixedSize(6, 6);
        // A radius of 3 on a 6 by 6 square makes it a circle.
        dot->setStyleSheet(QStringLiteral("background: red; border-radius: 3px;"));
        dot->setToolTip(tr("Command failed"));
        main->addWidget(dot, 0, Qt::AlignVCenter);
    }

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    main->addLayout(text, 1);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // At most two lines, however long the command: the row keeps the panel's
    // width and its buttons stay in view.
    m_command = new ClampedLabel(2, this);
    m_command->setObjectName(QStringLiteral("command"));
    // Set before the text, because setFullText() breaks the lines at once with the font the label
    // has then.
    m_command->setFont(mono);
    m_command->setFullText(entry.command);
    m_command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->addWidget(m_command);

    auto* meta = new QHBoxLayout;
    meta->setSpacing(6);
    text->addLayout(meta);
    // Read when the row is made, so a changed setting shows in rows made afterwards. An empty name
    // stays empty rather than turning into "***".
    const bool hidden = UserDefaults::storedBool(QStringLiteral("vorel.hideHosts")).value_or(false);
    const QString name = hidden && !entry.connectionName.isEmpty() ? QStringLiteral("***") : entry.connectionName;
    // A long connection name gives way ("…") before the time does.
    auto* nameLabel = new ClampedLabel(1, this);
    nameLabel->setObjectName(QStringLiteral("connectionName"));
    nameLabel->setFullText(name);
    nameLabel->setForegroundRole(QPalette::PlaceholderText);
    nameLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    meta->addWidget(nameLabel);
    auto* timeLabel = historyPlainLabel(
        QStringLiteral("\u00b7 ") + QLocale().toString(entry.timestamp.toLocalTime().time(), QLocale::ShortFormat), this);
    timeLabel->setObjectName(QStringLiteral("time"));
    timeLabel->setForegroundRole(QPalette::PlaceholderText);
    meta->addWidget(timeLabel);
    // Without output there is no toggle, and m_outputToggle stays null.
    if (entry.output) {
        meta->addWidget(historyPlainLabel(QStringLiteral("\u00b7"), this));
        m_outputToggle = new QToolButton(this);
        m_outputToggle->setText(tr("Output"));
        m_outputToggle->setArrowType(Qt::RightArrow);
        m_outputToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_outputToggle->setAutoRaise(true);
        connect(m_outputToggle, &QToolButton::clicked, this, [this] { setShowingOutput(!showingOutput()); });
        meta->addWidget(m_outputToggle);
    }
    meta->addStretch();

    m_copyButton = symbolButton(QStringLiteral("doc.on.doc"), tr("Copy command"), this);
    connect(m_copyButton, &QToolButton::clicked, this, [this] { copy(m_entry.command); });
    m_runButton = symbolButton(QStringLiteral("arrow.clockwise"),
        canRun ? tr("Run again on the active session") : tr("No active session"), this);
    m_runButton->setEnabled(canRun);
    connect(m_runButton, &QToolButton::clicked, this, [this] { m_actions.run(); });
    main->addWidget(m_copyButton);
    main->addWidget(m_runButton);
    // Gives both buttons their opacity effect, so it has to come after they are made.
    setHovering(false);

    // The output's view is made when it is first opened: a history of
    // thousands of long outputs would otherwise lay out every one of them,
    // on the main thread, each time the panel is filled.
    m_column = column;
}

// Does nothing when the area already exists or the entry has no output, so it can be called on
// each opening.
void HistoryRowView::buildOutputArea()
{
    if (m_outputArea || !m_entry.output) return;
    m_outputArea = new QWidget(this);
    auto* area = new QHBoxLayout(m_outputArea);
    area->setContentsMargins(8, 0, 8, 6);
    area->setSpacing(6);
    auto* output = new QPlainTextEdit(m_outputArea);
    output->setObjectName(QStringLiteral("output"));
    output->setReadOnly(true);
    // Long lines scroll inside this view; the panel's own list has no horizontal scroll bar.
    output->setLineWrapMode(QPlainTextEdit::NoWrap);
    output->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    output->setPlainText(*m_entry.output);
    // Output taller than this scrolls inside the view instead of stretching the row.
    output->setMaximumHeight(220);
    area->addWidget(output, 1);
    auto* copyOutput = symbolButton(QStringLiteral("doc.on.doc"), tr("Copy output"), m_outputArea);
    // The output can be read without a check, as this button is made only for an entry that has
    // one.
    connect(copyOutput, &QToolButton::clicked, this, [this] { copy(*m_entry.output); });
    area->addWidget(copyOutput, 0, Qt::AlignTop);
    // Hidden explicitly, because a visible parent's layout would otherwise show the new widget by
    // itself. setShowingOutput() then decides.
    m_outputArea->hide();
    m_column->addWidget(m_outputArea);
}

void HistoryRowView::copy(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

bool HistoryRowView::showingOutput() const
{
    // Asks whether the area would be visible if the row were, so the answer holds while the panel
    // itself is hidden.
    return m_outputArea && m_outputArea->isVisibleTo(this);
}

void HistoryRowView::setShowingOutput(bool showing)
{
    if (showing) buildOutputArea();
    // Covers an entry without output and the closing of an area that was never opened. Past this
    // point the toggle exists too, as both depend on the entry's output.
    if (!m_outputArea) return;
    m_outputArea->setVisible(showing);
    m_outputToggle->setArrowType(showing ? Qt::DownArrow : Qt::RightArrow);
}

// An entry with neither output nor a remove action gives just "Run again" and "Copy". The texts
// must stay the same as those triggerMenu() compares with, or a menu item would do nothing.
QStringList HistoryRowView::menuTexts() const
{
    QStringList texts{tr("Run again"), tr("Copy")};
    if (m_entry.output) texts << tr("Copy output");
    if (m_actions.remove) texts << tr("Delete");
    return texts;
}

// The conditions of menuTexts() are repeated here, so a text that doesn't apply to this entry, or
// an unknown one, is ignored.
void HistoryRowView::triggerMenu(const QString& text)
{
    if (text == tr("Run again"))
        m_actions.run();
    else if (text == tr("Copy"))
        copy(m_entry.command);
    else if (text == tr("Copy output") && m_entry.output)
        copy(*m_entry.output);
    else if (text == tr("Delete") && m_actions.remove)
        m_actions.remove();
}

void HistoryRowView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    for (const QString& text : menuTexts()) {
        QAction* action = menu.addAction(text);
        connect(action, &QAction::triggered, this, [this, text] { triggerMenu(text); });
    }
    menu.exec(event->globalPos());
}

void HistoryRowView::mouseDoubleClickEvent(QMouseEvent*)
{
    // Not tied to the run button's state: the panel's runAgain() checks the session itself.
    m_actions.run();
}

void HistoryRowView::enterEvent(QEnterEvent*)
{
    setHovering(true);
}

void HistoryRowView::leaveEvent(QEvent*)
{
    setHovering(false);
}

// Called on entering and leaving, and once by the constructor for the starting state.
void HistoryRowView::setHovering(bool hovering)
{
    m_hovering = hovering;
    // The buttons are half visible until the pointer is over the row.
    for (QToolButton* button : {m_copyButton, m_runButton}) {
        auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
        // The effect is made on the first call and found again on later ones; the button owns it.
        if (!opacity) {
            opacity = new QGraphicsOpacityEffect(button);
            button->setGraphicsEffect(opacity);
        }
        opacity->setOpacity(hovering ? 1.0 : 0.5);
    }
    // paintEvent() draws the background from m_hovering, so a change needs a repaint.
    update();
}

void HistoryRowView::paintEvent(QPaintEvent*)
{
    if (!m_hovering) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A faint tint of the text colour stands out on light and dark palettes alike.
    QColor fill = palette().color(QPalette::Text);
    fill.setAlphaF(0.06f);
    QPainterPath path;
    path.addRoundedRect(rect(), 6, 6);
    painter.fillPath(path, fill);
}

} // namespace vorel
