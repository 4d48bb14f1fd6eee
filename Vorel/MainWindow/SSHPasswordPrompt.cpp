/*
 * Lays out the password sheet and turns what the user does into the signals submitted and
 * cancelled. Every attempt to close it runs through done(), which reports a cancel and leaves the
 * sheet open until dismiss() has set m_dismissing. The presenter must therefore answer cancelled()
 * with dismiss(), or the sheet stays up.
 */
#include "MainWindow/SSHPasswordPrompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorel {

SSHPasswordPrompt::SSHPasswordPrompt(const QString& name, const QString& subtitle, const QString& footnote,
    QWidget* parent)
    : QDialog(parent)
    , m_headline(new QLabel(tr("Password for ") + name, this))
    , m_subtitle(new QLabel(subtitle, this))
    , m_password(new QLineEdit(this))
    , m_cancel(new QPushButton(tr("Cancel"), this))
    , m_connect(new QPushButton(tr("Connect"), this))
{
    setObjectName(QStringLiteral("SSHPasswordPrompt"));
    setWindowTitle(tr("Password"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    QFont bold = m_headline->font();
    bold.setBold(true);
    m_headline->setFont(bold);
    // Names, subtitle and footnote are shown as plain text, so characters that look like markup
    // appear literally.
    m_headline->setTextFormat(Qt::PlainText);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_headline);
    column->addWidget(m_subtitle);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(tr("Password (and OTP code if required)"));
    column->addWidget(m_password);
    auto* note = new QLabel(footnote, this);
    note->setWordWrap(true);
    note->setTextFormat(Qt::PlainText);
    note->setForegroundRole(QPalette::PlaceholderText);
    QFont small = note->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    note->setFont(small);
    column->addWidget(note);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_connect);
    column->addLayout(buttons);
    // Return belongs to the field, which submits whatever it holds; the
    // dialog itself has no default button.
    m_cancel->setAutoDefault(false);
    m_connect->setAutoDefault(false);
    // textChanged fires only on a change, so the state that goes with the empty field has to be
    // set by hand.
    m_connect->setEnabled(false);
    connect(m_password, &QLineEdit::textChanged, this,
        [this](const QString& text) { m_connect->setEnabled(!text.isEmpty()); });
    connect(m_password, &QLineEdit::returnPressed, this, [this] { Q_EMIT submitted(m_password->text()); });
    connect(m_connect, &QPushButton::clicked, this, [this] { Q_EMIT submitted(m_password->text()); });
    connect(m_cancel, &QPushButton::clicked, this, &SSHPasswordPrompt::cancelled);
}

void SSHPasswordPrompt::dismiss()
{
    // Set first, so that any close arriving from now on passes through done() to QDialog and is
    // not reported as a cancel.
    m_dismissing = true;
    // Empties the field so the typed password does not linger in a closed sheet; through
    // textChanged this also disables Connect.
    m_password->clear();
    QDialog::done(QDialog::Rejected);
}

void SSHPasswordPrompt::done(int result)
{
    // Escape and the window's close button end up here: they cancel, and
    // the presenter closes the sheet.
    if (m_dismissing) {
        QDialog::done(result);
        return;
    }
    // QDialog::done is deliberately not called: Escape leads through reject() to here, and the
    // sheet remains visible.
    Q_EMIT cancelled();
}

QString SSHPasswordPrompt::footnoteText()
{
    return tr("Enter your password — append your one-time code if the server asks for it. It is not saved.");
}

QString SSHPasswordPrompt::masked(const QString& text, bool hidden)
{
    // The mask has a fixed length, so "root" and "administrator" both become "***"; an empty text
    // stays empty.
    return hidden && !text.isEmpty() ? QStringLiteral("***") : text;
}

} // namespace vorel
