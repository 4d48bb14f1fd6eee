/*
 * Shows an AIChatModel and passes the user's actions back to it. The model's changed signal leads
 * to two kinds of update: refresh() sets the header, switch, note and Send button at once, while
 * scheduleSync() delays syncConversation(), which matches the turn widgets in m_blocks to the
 * model's turns by id. Run requests from a turn go through runOrConfirm(), where a dangerous
 * command first opens a dialog. m_atBottom ties scrolling to these updates: it decides whether the
 * view follows when the content's height changes.
 */
#include "Assistant/Views/AIPanelView.h"

#include "Assistant/Views/PanelText.h"
#include "Assistant/Views/TurnBlockView.h"
#include "MainWindow/AppShortcuts.h"

#include <QCheckBox>
#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vorel {

namespace {

// False for an empty text and for one of spaces and tabs alone, which keeps the Send button
// disabled.
bool sendable(const QString& text)
{
    for (const QChar c : text)
        if (c != u' ' && c != u'\t') return true;
    return false;
}

} // namespace

AIPanelView::AIPanelView(AIChatModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 10, 12, 10);
    header->setSpacing(6);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto* title = new QLabel(tr("AI Assistant"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    m_subtitle = new QLabel(this);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setFont(smallerFont(font(), 0.8));
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_clear = symbolButton(QStringLiteral("trash"), tr("Clear conversation"), this);
    connect(m_clear, &QToolButton::clicked, this, [this] { m_model.clearConversation(); });
    header->addWidget(m_clear);
    auto* close = symbolButton(QStringLiteral("xmark"), tr("Close AI panel"), this);
    connect(close, &QToolButton::clicked, this, &AIPanelView::closeRequested);
    header->addWidget(close);
    column->addLayout(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Together with the resizable widget this holds the conversation to the panel's width, so the
    // content grows in height only.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_conversation = new QWidget(m_scroll);
    m_turns = new QVBoxLayout(m_conversation);
    m_turns->setContentsMargins(12, 12, 12, 12);
    m_turns->setSpacing(14);
    m_hint = selectableLabel(QString(), m_conversation);
    m_hint->setObjectName(QStringLiteral("hint"));
    m_hint->setContentsMargins(0, 8, 0, 0);
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    // The hint must stay at index 0 of this layout, since syncConversation() inserts the turns
    // from index 1 on, which also keeps them above the "Thinking" label and the stretch.
    m_turns->addWidget(m_hint);
    m_thinking = new QLabel(tr("Thinking\u2026"), m_conversation);
    m_thinking->setObjectName(QStringLiteral("thinking"));
    m_thinking->setForegroundRole(QPalette::PlaceholderText);
    m_turns->addWidget(m_thinking);
    m_turns->addStretch();
    m_scroll->setWidget(m_conversation);
    QScrollBar* scrollBar = m_scroll->verticalScrollBar();
    // Scrolling up clears the flag, so growing content no longer pulls the view down; scrolling
    // back to the end sets it again.
    connect(scrollBar, &QScrollBar::valueChanged, this,
        [this, scrollBar](int value) { m_atBottom = value >= scrollBar->maximum(); });
    // Rows measured as they come into view change the height below them:
    // the bottom stays in view.
    connect(scrollBar, &QScrollBar::rangeChanged, this, [this, scrollBar](int, int maximum) {
        if (m_atBottom) scrollBar->setValue(maximum);
    });
    column->addWidget(m_scroll, 1);

    auto* divider2 = new QFrame(this);
    divider2->setFrameShape(QFrame::HLine);
    column->addWidget(divider2);

    m_autoRunBar = new QWidget(this);
    auto* bar = new QVBoxLayout(m_autoRunBar);
    bar->setContentsMargins(10, 4, 10, 4);
    auto* barRow = new QHBoxLayout;
    barRow->setSpacing(6);
    m_autoRun = new QCheckBox(tr("Auto-run"), m_autoRunBar);
    m_autoRun->setToolTip(
        tr("Run suggested commands automatically. Commands marked dangerous still ask for confirmation."));
    connect(m_autoRun, &QCheckBox::toggled, this, [this](bool on) { m_model.setAutoRun(on); });
    m_autoRunOn = new QLabel(tr("commands run automatically"), m_autoRunBar);
    m_autoRunOn->setFont(smallerFont(font(), 0.8));
    m_autoRunOn->setForegroundRole(QPalette::PlaceholderText);
    barRow->addWidget(m_autoRun);
    barRow->addWidget(m_autoRunOn);
    barRow->addStretch();
    bar->addLayout(barRow);
    m_note = new QLabel(m_autoRunBar);
    m_note->setWordWrap(true);
    m_note->setFont(smallerFont(font(), 0.8));
    m_note->setForegroundRole(QPalette::PlaceholderText);
    bar->addWidget(m_note);
    column->addWidget(m_autoRunBar);

    auto* inputBar = new QHBoxLayout;
    inputBar->setContentsMargins(10, 10, 10, 10);
    inputBar->setSpacing(6);
    m_input = new QPlainTextEdit(this);
    m_input->setPlaceholderText(tr("Ask Vorel\u2026"));
    // The field is between two and six lines high, plus 12 pixels: with a line spacing of 16 that
    // is 44 to 108.
    const int line = m_input->fontMetrics().lineSpacing();
    m_input->setMinimumHeight(2 * line + 12);
    m_input->setMaximumHeight(6 * line + 12);
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
        m_model.setInput(m_input->toPlainText());
        refresh();
    });
    inputBar->addWidget(m_input, 1);
    m_send = symbolButton(QStringLiteral("paperplane.fill"),
        tr("Send (%1)").arg(AppShortcuts::text(AppShortcuts::Id::send)), this);
    connect(m_send, &QToolButton::clicked, this, [this] { m_model.send(); });
    for (const QKeySequence& sendKeys : AppShortcuts::allKeys(AppShortcuts::Id::send)) {
        auto* shortcut = new QShortcut(sendKeys, this);
        // The send keys work only while the focus is in this panel or one of its children, so they
        // stay free for the rest of the window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // Goes through the button rather than the model: click() does nothing on a disabled
        // button, so the keys obey the same conditions as the mouse.
        connect(shortcut, &QShortcut::activated, m_send, &QToolButton::click);
    }
    inputBar->addWidget(m_send, 0, Qt::AlignBottom);
    column->addLayout(inputBar);

    connect(&m_model, &AIChatModel::changed, this, [this](AIChatModel::Field field) {
        // Typing sets the model's input, which may come back here as a change. Without the
        // comparison setPlainText() would then reset the cursor and the undo history while the
        // user types.
        if (field == AIChatModel::Field::input && m_input->toPlainText() != m_model.input())
            m_input->setPlainText(m_model.input());
        if (field == AIChatModel::Field::turns || field == AIChatModel::Field::sending) scheduleSync();
        refresh();
    });
    m_syncTimer.setSingleShot(true);
    connect(&m_syncTimer, &QTimer::timeout, this, &AIPanelView::syncConversation);
    m_input->setPlainText(m_model.input());
    // Called directly rather than through the timer, so the panel has its turns as soon as it is
    // constructed.
    syncConversation();
    refresh();
}

void AIPanelView::refresh()
{
    const std::shared_ptr<AssistantTarget> owner = m_model.owner();
    m_subtitle->setText(owner ? tr("on %1").arg(owner->assistantTitle()) : tr("no active session"));
    m_clear->setVisible(!m_model.turns().isEmpty());
    m_autoRunBar->setVisible(!m_model.ownerIsRemoteDesktop());
    {
        // setChecked() would otherwise emit toggled, and the handler would write the model's own
        // value back to it while the panel is only displaying it.
        const QSignalBlocker block(m_autoRun);
        m_autoRun->setChecked(m_model.autoRun());
    }
    m_autoRunOn->setVisible(m_model.autoRun());
    const std::optional<QString> note = m_model.autoRunNote();
    // A note is shown only while auto-run is on, even if the model has one.
    m_note->setVisible(m_model.autoRun() && note.has_value());
    m_note->setText(note.value_or(QString()));
    m_send->setEnabled(!m_model.sending() && sendable(m_model.input()));
}

// Brought up to date on a later turn of the event loop: a Run button's own
// click may change the conversation while the button is still at work. While
// a reply streams, at most every `syncGapMs`: the pieces between are shown
// together.
void AIPanelView::scheduleSync()
{
    constexpr qint64 syncGapMs = 50;
    // A timer already running is not restarted; otherwise a steady stream of pieces could put off
    // the update again and again.
    if (m_syncTimer.isActive()) return;
    const qint64 since = m_lastSync.isValid() ? m_lastSync.elapsed() : syncGapMs;
    // When the last sync was 20 ms ago the timer waits 30 ms; after 200 ms the difference is
    // negative and is clamped to 0, which still means a later turn of the event loop. Before the
    // first sync the full gap counts as elapsed.
    m_syncTimer.start(int(std::clamp<qint64>(syncGapMs - since, 0, syncGapMs)));
}

// Only the turns that changed are shown again; the others keep their widgets.
void AIPanelView::syncConversation()
{
    m_lastSync.start();
    const QList<AIChatModel::Turn>& turns = m_model.turns();
    const TurnBlockView::Context context{m_model.ownerIsRemoteDesktop(), m_model.canRun()};
    m_hint->setText(context.remoteDesktop
            ? tr("Ask anything about this Windows machine: \u201chow do I check event logs?\u201d, \u201cwhy is the "
                 "disk full?\u201d, \u201charden RDP\u201d.")
            : tr("Try: \u201crestart apache\u201d, \u201cshow disk usage\u201d, \u201cfind large files in /var\u201d."));
    m_hint->setVisible(turns.isEmpty());

    // Blocks are taken out of this table as their turns are found, so what is left after the loop
    // belongs to turns that no longer exist.
    QHash<QUuid, TurnBlockView*> existing;
    for (TurnBlockView* block : m_blocks) existing.insert(block->turnId(), block);
    std::vector<TurnBlockView*> blocks;
    blocks.reserve(turns.size());
    bool lastChanged = false;
    for (const AIChatModel::Turn& turn : turns) {
        // take() gives a null pointer for an unknown id, which marks a turn without a widget.
        TurnBlockView* block = existing.take(turn.id);
        if (!block) {
            block = new TurnBlockView(turn, *m_scroll, m_conversation);
            connect(block, &TurnBlockView::runRequested, this, &AIPanelView::runOrConfirm);
            connect(block, &TurnBlockView::runAllRequested, this, [this](const QUuid& id) { m_model.runAll(id); });
        }
        // Overwritten in each round, so after the loop it tells about the last turn only. A change
        // in an earlier turn does not scroll the view.
        lastChanged = block->showTurn(turn, context);
        blocks.push_back(block);
    }
    for (TurnBlockView* gone : std::as_const(existing)) {
        m_turns->removeWidget(gone);
        gone->hide();
        // The block may be the sender of the click being handled, so it is not deleted on the
        // spot; hiding it makes it vanish at once all the same.
        gone->deleteLater();
    }
    // The layout is rebuilt only when blocks were added, removed or reordered. A reply that merely
    // grows leaves the vector equal, and no widget is moved.
    if (blocks != m_blocks) {
        for (TurnBlockView* block : blocks) m_turns->removeWidget(block);
        // Index 0 belongs to the hint, so the first two blocks go to 1 and 2.
        for (std::size_t i = 0; i < blocks.size(); ++i) m_turns->insertWidget(int(i) + 1, blocks[i]);
    }
    // Has to be worked out before the move below replaces the old vector.
    const bool countChanged = blocks.size() != m_blocks.size();
    m_blocks = std::move(blocks);
    m_thinking->setVisible(m_model.sending());
    // A new turn, and the reply as it streams, stay in view.
    if (countChanged || lastChanged) scrollToBottom();
}

void AIPanelView::scrollToBottom()
{
    m_atBottom = true;
    // Waits for the event loop because the layout has not yet given the scroll bar its new
    // maximum. Setting m_atBottom first lets the rangeChanged handler follow heights that settle
    // even later.
    QTimer::singleShot(0, this, [this] { m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum()); });
}

// A command not marked dangerous goes straight to the model. For the others this returns while the
// dialog is still open, and the command runs from the finished handler, if at all.
void AIPanelView::runOrConfirm(const PlannedCommand& command, const QString& prompt)
{
    if (!command.dangerous) {
        m_model.runCommand(command, prompt);
        return;
    }
    // At most one confirmation is kept: a new request discards the one before it. The QPointer
    // becomes null when a closed box deletes itself, so this never touches a dead dialog.
    if (m_confirmation) m_confirmation->deleteLater();
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Run this command?"),
        command.command + tr("\n\nThis command is marked as potentially destructive."), QMessageBox::NoButton, this);
    // Keeps markup in a command from being interpreted, so the user sees the exact characters that
    // would be run.
    box->setTextFormat(Qt::PlainText);
    QPushButton* runButton = box->addButton(tr("Run"), QMessageBox::DestructiveRole);
    // Return and Enter cancel as Esc does: running it takes a deliberate click.
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // The command and prompt are captured by value, because the references passed in need not
    // outlive this call, while the answer comes later.
    connect(box, &QMessageBox::finished, this, [this, box, runButton, command, prompt] {
        // The conversation's own session at this moment; none: nothing runs.
        if (box->clickedButton() == runButton) m_model.runCommand(command, prompt);
    });
    m_confirmation = box;
    box->open();
}

// Parses the Markdown into a temporary document, strips the links that are not allowed from its
// formatting and returns the result as HTML. Working on the parsed document means that links are
// judged by their actual target, however they were written.
QString AIPanelView::markdownReplyHtml(const QString& markdown)
{
    QTextDocument document;
    document.setMarkdown(markdown,
        QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (!format.isAnchor()) continue;
            // A link without a scheme, such as "docs/a.md", yields an empty string and is dropped
            // like "file:" or any other scheme.
            const QString scheme = QUrl(format.anchorHref()).scheme().toLower();
            if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) continue;
            format.setAnchor(false);
            format.setAnchorHref(QString());
            QTextCursor cursor(&document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            // Only the formatting of the selected fragment is replaced; the link's text stays in
            // the reply.
            cursor.setCharFormat(format);
        }
    }
    return document.toHtml();
}

} // namespace vorel
