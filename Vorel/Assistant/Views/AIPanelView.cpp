#include "Assistant/Views/AIPanelView.h"

#include "MainWindow/AppShortcuts.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFrame>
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

namespace vorel {

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QToolButton* toolButton(const QString& themeIcon, QStyle::StandardPixmap fallback, const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(QIcon::fromTheme(themeIcon, parent->style()->standardIcon(fallback)));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    return button;
}

QFont smaller(QFont font, qreal factor = 0.85)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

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
    m_subtitle->setFont(smaller(font(), 0.8));
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_clear = toolButton(QStringLiteral("user-trash"), QStyle::SP_TrashIcon, tr("Clear conversation"), this);
    connect(m_clear, &QToolButton::clicked, this, [this] { m_model.clearConversation(); });
    header->addWidget(m_clear);
    auto* close = toolButton(QStringLiteral("window-close"), QStyle::SP_TitleBarCloseButton, tr("Close AI panel"), this);
    connect(close, &QToolButton::clicked, this, &AIPanelView::closeRequested);
    header->addWidget(close);
    column->addLayout(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_conversation = new QWidget(m_scroll);
    m_turns = new QVBoxLayout(m_conversation);
    m_turns->setContentsMargins(12, 12, 12, 12);
    m_turns->setSpacing(14);
    m_scroll->setWidget(m_conversation);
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
    m_autoRunOn->setFont(smaller(font(), 0.8));
    m_autoRunOn->setForegroundRole(QPalette::PlaceholderText);
    barRow->addWidget(m_autoRun);
    barRow->addWidget(m_autoRunOn);
    barRow->addStretch();
    bar->addLayout(barRow);
    m_note = new QLabel(m_autoRunBar);
    m_note->setWordWrap(true);
    m_note->setFont(smaller(font(), 0.8));
    m_note->setForegroundRole(QPalette::PlaceholderText);
    bar->addWidget(m_note);
    column->addWidget(m_autoRunBar);

    auto* inputBar = new QHBoxLayout;
    inputBar->setContentsMargins(10, 10, 10, 10);
    inputBar->setSpacing(6);
    m_input = new QPlainTextEdit(this);
    m_input->setPlaceholderText(tr("Ask Vorel\u2026"));
    const int line = m_input->fontMetrics().lineSpacing();
    m_input->setMinimumHeight(2 * line + 12);
    m_input->setMaximumHeight(6 * line + 12);
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
        m_model.setInput(m_input->toPlainText());
        refresh();
    });
    inputBar->addWidget(m_input, 1);
    m_send = toolButton(QStringLiteral("mail-send"), QStyle::SP_ArrowRight,
        tr("Send (%1)").arg(AppShortcuts::text(AppShortcuts::Id::send)), this);
    connect(m_send, &QToolButton::clicked, this, [this] { m_model.send(); });
    for (const QKeySequence& sendKeys : AppShortcuts::allKeys(AppShortcuts::Id::send)) {
        auto* shortcut = new QShortcut(sendKeys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, m_send, &QToolButton::click);
    }
    inputBar->addWidget(m_send, 0, Qt::AlignBottom);
    column->addLayout(inputBar);

    connect(&m_model, &AIChatModel::changed, this, [this](AIChatModel::Field field) {
        if (field == AIChatModel::Field::input && m_input->toPlainText() != m_model.input())
            m_input->setPlainText(m_model.input());
        if (field == AIChatModel::Field::turns || field == AIChatModel::Field::sending) scheduleRebuild();
        refresh();
    });
    m_input->setPlainText(m_model.input());
    rebuildConversation();
    refresh();
}

void AIPanelView::refresh()
{
    const std::shared_ptr<AssistantTarget> owner = m_model.owner();
    m_subtitle->setText(owner ? tr("on %1").arg(owner->assistantTitle()) : tr("no active session"));
    m_clear->setVisible(!m_model.turns().isEmpty());
    m_autoRunBar->setVisible(!m_model.ownerIsRemoteDesktop());
    {
        const QSignalBlocker block(m_autoRun);
        m_autoRun->setChecked(m_model.autoRun());
    }
    m_autoRunOn->setVisible(m_model.autoRun());
    const std::optional<QString> note = m_model.autoRunNote();
    m_note->setVisible(m_model.autoRun() && note.has_value());
    m_note->setText(note.value_or(QString()));
    m_send->setEnabled(!m_model.sending() && sendable(m_model.input()));
}

// Rebuilt on the next turn of the event loop: a Run button's own click may
// change the conversation while the button is still at work.
void AIPanelView::scheduleRebuild()
{
    if (std::exchange(m_rebuildPending, true)) return;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuildConversation();
    });
}

void AIPanelView::rebuildConversation()
{
    while (QLayoutItem* item = m_turns->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool remoteDesktop = m_model.ownerIsRemoteDesktop();
    const bool canRun = m_model.canRun();
    if (m_model.turns().isEmpty()) {
        auto* hint = plainLabel(remoteDesktop
                ? tr("Ask anything about this Windows machine: \u201chow do I check event logs?\u201d, \u201cwhy is the "
                     "disk full?\u201d, \u201charden RDP\u201d.")
                : tr("Try: \u201crestart apache\u201d, \u201cshow disk usage\u201d, \u201cfind large files in /var\u201d."),
            m_conversation);
        hint->setObjectName(QStringLiteral("hint"));
        hint->setContentsMargins(0, 8, 0, 0);
        hint->setForegroundRole(QPalette::PlaceholderText);
        m_turns->addWidget(hint);
    }
    for (const AIChatModel::Turn& turn : m_model.turns()) m_turns->addWidget(turnBlock(turn, remoteDesktop, canRun));
    if (m_model.sending()) {
        auto* thinking = new QLabel(tr("Thinking\u2026"), m_conversation);
        thinking->setObjectName(QStringLiteral("thinking"));
        thinking->setForegroundRole(QPalette::PlaceholderText);
        m_turns->addWidget(thinking);
    }
    m_turns->addStretch();
    QTimer::singleShot(0, this, [this] { m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum()); });
}

QWidget* AIPanelView::turnBlock(const AIChatModel::Turn& turn, bool remoteDesktop, bool canRun)
{
    auto* block = new QWidget(m_conversation);
    block->setObjectName(QStringLiteral("turn"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* prompt = plainLabel(turn.prompt, block);
    prompt->setObjectName(QStringLiteral("prompt"));
    prompt->setMargin(8);
    QColor tint = palette().color(QPalette::Highlight);
    tint.setAlphaF(0.12f);
    prompt->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(tint.name(QColor::HexArgb)));
    column->addWidget(prompt);

    const QFont mono = smaller(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (turn.error) {
        auto* error = plainLabel(*turn.error, block);
        error->setObjectName(QStringLiteral("error"));
        error->setStyleSheet(QStringLiteral("color: red;"));
        column->addWidget(error);
    } else if (!turn.commands.isEmpty()) {
        for (const PlannedCommand& command : turn.commands) column->addWidget(commandRow(command, turn.prompt, canRun));
        if (turn.commands.size() >= 2) {
            auto* runAll = new QPushButton(tr("Run all"), block);
            runAll->setObjectName(QStringLiteral("runAll"));
            runAll->setFlat(true);
            runAll->setEnabled(canRun);
            connect(runAll, &QPushButton::clicked, this, [this, id = turn.id] { m_model.runAll(id); });
            column->addWidget(runAll, 0, Qt::AlignLeft);
        }
    } else if (!turn.rawReply.isEmpty()) {
        QLabel* reply = nullptr;
        if (remoteDesktop) {
            reply = new QLabel(block);
            reply->setTextFormat(Qt::RichText);
            reply->setText(markdownReplyHtml(turn.rawReply));
            reply->setWordWrap(true);
            reply->setTextInteractionFlags(Qt::TextBrowserInteraction);
            connect(reply, &QLabel::linkActivated, this, [](const QString& link) {
                const QUrl url(link);
                if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
                    QDesktopServices::openUrl(url);
            });
        } else {
            reply = plainLabel(turn.rawReply, block);
            reply->setFont(mono);
        }
        reply->setObjectName(QStringLiteral("reply"));
        column->addWidget(reply);
    }
    return block;
}

QWidget* AIPanelView::commandRow(const PlannedCommand& command, const QString& prompt, bool canRun)
{
    auto* row = new QFrame(m_conversation);
    row->setObjectName(QStringLiteral("command"));
    QColor fill = palette().color(QPalette::Text);
    fill.setAlphaF(0.05f);
    row->setStyleSheet(QStringLiteral("QFrame#command { background: %1; border-radius: 8px; }").arg(fill.name(QColor::HexArgb)));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    auto* marker = new QLabel(command.dangerous ? QStringLiteral("\u26a0") : QStringLiteral("\u203a"), row);
    if (command.dangerous) marker->setStyleSheet(QStringLiteral("color: orange;"));
    layout->addWidget(marker);
    auto* text = plainLabel(command.command, row);
    text->setFont(smaller(QFontDatabase::systemFont(QFontDatabase::FixedFont)));
    text->setMaximumHeight(3 * text->fontMetrics().lineSpacing() + 2);
    layout->addWidget(text, 1);
    layout->addSpacing(4);
    auto* run = new QPushButton(tr("Run"), row);
    run->setObjectName(QStringLiteral("run"));
    run->setEnabled(canRun);
    connect(run, &QPushButton::clicked, this, [this, command, prompt] { runOrConfirm(command, prompt); });
    layout->addWidget(run);
    return row;
}

void AIPanelView::runOrConfirm(const PlannedCommand& command, const QString& prompt)
{
    if (!command.dangerous) {
        m_model.runCommand(command, prompt);
        return;
    }
    if (m_confirmation) m_confirmation->deleteLater();
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Run this command?"),
        command.command + tr("\n\nThis command is marked as potentially destructive."), QMessageBox::NoButton, this);
    box->setTextFormat(Qt::PlainText);
    QPushButton* runButton = box->addButton(tr("Run"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this, box, runButton, command, prompt] {
        // The conversation's own session at this moment; none: nothing runs.
        if (box->clickedButton() == runButton) m_model.runCommand(command, prompt);
    });
    m_confirmation = box;
    box->open();
}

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
            const QString scheme = QUrl(format.anchorHref()).scheme().toLower();
            if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) continue;
            format.setAnchor(false);
            format.setAnchorHref(QString());
            QTextCursor cursor(&document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
    return document.toHtml();
}

} // namespace vorel
