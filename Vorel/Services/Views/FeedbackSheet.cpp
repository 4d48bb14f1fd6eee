/*
 * Builds the report dialog and keeps it in step with two flags, m_sending and m_failed, and the
 * text in the editor. Edits, the preview toggle and submit() lead to refresh(), which derives
 * visibility and button state from those values. submit() hands the composed message to
 * FeedbackReporter, and its callback either closes the dialog or shows the failure and lets the
 * user try again. The preview and the sent report both start from composedMessage(), so a change
 * there affects both.
 */
#include "Services/Views/FeedbackSheet.h"

#include "Services/FeedbackReporter.h"
#include "Settings/AppSettings.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorel {

namespace {
// Plain text is set explicitly because a QLabel otherwise guesses the format and could read markup
// in a string as rich text.
QLabel* wrapped(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

FeedbackSheet::FeedbackSheet(FeedbackKind kind, const QString& prefill, QWidget* parent, const QUrl& endpoint)
    : QDialog(parent)
    , m_kind(kind)
    , m_endpoint(endpoint)
{
    setObjectName(QStringLiteral("FeedbackSheet"));
    setFixedWidth(440);
    const bool crash = kind == FeedbackKind::crash;
    setWindowTitle(crash ? tr("Vorel closed unexpectedly") : tr("Send Feedback"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    QLabel* title = wrapped(windowTitle());
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    title->setFont(titleFont);
    layout->addWidget(title);
    QLabel* explanation = wrapped(crash ? tr("Vorel didn't shut down cleanly last time. Would you like to send an "
                                             "anonymous report? Telling us what you were doing helps a lot.")
                                        : tr("Found a bug or something confusing? Tell us what happened."));
    // A palette role rather than a fixed colour lets the dimmed text follow light and dark themes.
    explanation->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(explanation);

    m_editor = new QPlainTextEdit(prefill);
    m_editor->setObjectName(QStringLiteral("FeedbackText"));
    m_editor->setFixedHeight(150);
    layout->addWidget(m_editor);
    // Chosen once from the prefill. Clearing the editor later doesn't switch to the other text.
    QLabel* privacy = wrapped(prefill.isEmpty()
            ? tr("Only your message plus the Vorel and Linux version are sent, with a random ID that isn't tied to you. "
                 "No connection names, hostnames, usernames, passwords, keys or file paths ever leave this computer.")
            : tr("The error text above is sent as part of your message — the server address and username have been "
                 "removed, and you can edit or delete it before sending. Nothing else leaves this computer: no "
                 "connection names, passwords, keys or file paths."));
    privacy->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(privacy);

    m_showPayload = new QToolButton;
    m_showPayload->setObjectName(QStringLiteral("ShowPayload"));
    m_showPayload->setText(tr("Show exactly what is sent"));
    m_showPayload->setCheckable(true);
    m_showPayload->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_showPayload->setArrowType(Qt::RightArrow);
    m_showPayload->setAutoRaise(true);
    layout->addWidget(m_showPayload);
    m_preview = new QPlainTextEdit;
    m_preview->setObjectName(QStringLiteral("PayloadPreview"));
    m_preview->setReadOnly(true);
    m_preview->setFixedHeight(110);
    m_preview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_preview->hide();
    layout->addWidget(m_preview);
    m_previewNote = wrapped(tr("This is the exact request body. install_id is a random identifier created on this "
                               "computer; it isn't derived from your hardware and identifies no one."));
    m_previewNote->setForegroundRole(QPalette::PlaceholderText);
    m_previewNote->hide();
    layout->addWidget(m_previewNote);
    m_failure = wrapped(tr("Couldn't send the report. Please try again later."));
    m_failure->setObjectName(QStringLiteral("FeedbackFailure"));
    m_failure->setStyleSheet(QStringLiteral("color: #c0392b;"));
    m_failure->hide();
    layout->addWidget(m_failure);

    auto* row = new QHBoxLayout;
    m_progress = new QProgressBar;
    // An equal minimum and maximum makes the bar a busy indicator without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setFixedWidth(60);
    m_progress->hide();
    row->addWidget(m_progress);
    // The format is left on automatic here, unlike in wrapped(), so that the anchor becomes a
    // link. The label doesn't open links by itself, hence the linkActivated handler below.
    auto* policy = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                                  .arg(AppSettings::privacyPolicyURL().toString(QUrl::FullyEncoded), tr("Privacy Policy")));
    connect(policy, &QLabel::linkActivated, this, [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    row->addWidget(policy);
    row->addStretch(1);
    auto* cancel = new QPushButton(crash ? tr("Don't Send") : tr("Cancel"));
    cancel->setObjectName(QStringLiteral("CancelFeedback"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    m_send = new QPushButton(tr("Send"));
    m_send->setObjectName(QStringLiteral("SendFeedback"));
    m_send->setDefault(true);
    connect(m_send, &QPushButton::clicked, this, &FeedbackSheet::submit);
    row->addWidget(m_send);
    layout->addLayout(row);

    // Connected last because refresh() uses the editor, preview, labels, progress bar and Send
    // button, which must exist by then.
    connect(m_editor, &QPlainTextEdit::textChanged, this, &FeedbackSheet::refresh);
    connect(m_showPayload, &QToolButton::toggled, this, &FeedbackSheet::refresh);
    // Sets the first state: an empty feedback form starts with Send disabled, while a crash report
    // starts with it enabled because its fixed sentence already counts as a message.
    refresh();
}

// For the input "  it froze " feedback yields "it froze", and a crash report yields the sentence,
// a blank line and "it froze". Blank input gives an empty string for feedback, which blocks
// sending, but the sentence alone for a crash.
QString FeedbackSheet::composedMessage() const
{
    const QString text = m_editor->toPlainText().trimmed();
    if (m_kind == FeedbackKind::feedback) return text;
    // Not passed through tr(), so reports carry the same wording in every interface language.
    const QString sentence = QStringLiteral("Vorel closed unexpectedly on the previous launch.");
    return text.isEmpty() ? sentence : sentence + QStringLiteral("\n\n") + text;
}

QString FeedbackSheet::payloadPreview() const
{
    const QByteArray body = FeedbackReporter::encodedPayload(m_kind, composedMessage(), true);
    // An empty body is shown as a dash instead of a blank box.
    return body.isEmpty() ? QStringLiteral("—") : QString::fromUtf8(body);
}

// Safe to repeat, since it derives everything from the current flags and widgets. Code that
// changes m_sending or m_failed has to call it afterwards, or the dialog keeps showing the old
// state.
void FeedbackSheet::refresh()
{
    const bool expanded = m_showPayload->isChecked();
    m_showPayload->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_preview->setVisible(expanded);
    m_previewNote->setVisible(expanded);
    // The identifier is made only when someone looks at it or sends.
    if (expanded) m_preview->setPlainText(payloadPreview());
    m_failure->setVisible(m_failed);
    m_progress->setVisible(m_sending);
    m_send->setEnabled(!m_sending && !composedMessage().isEmpty());
    // Showing or hiding the preview and the failure line changes the height needed; the width
    // stays fixed.
    adjustSize();
}

void FeedbackSheet::submit()
{
    // Repeats the button's condition because submit() is public and can be called without the
    // button. It also keeps a second report from starting while one is under way.
    if (m_sending || composedMessage().isEmpty()) return;
    m_sending = true;
    // Cleared before refresh(), so an earlier failure message disappears during the new attempt.
    m_failed = false;
    refresh();
    // The message is composed at this point, so typing during the send doesn't alter the report
    // under way.
    FeedbackReporter::send(m_kind, composedMessage(), this, [this](bool accepted) {
        // Reset before refresh(), which would otherwise leave Send disabled and the busy bar
        // running after a failure. The editor keeps its text for the next attempt.
        m_sending = false;
        if (accepted) {
            accept();
            return;
        }
        m_failed = true;
        refresh();
    }, m_endpoint);
}

} // namespace vorel
