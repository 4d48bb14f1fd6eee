/*
 * Builds a modal sheet that shows one entry's secret and copies it through the timed clipboard.
 * The text box holds the secret for the sheet: secret() reads it back from there, copy() hands
 * over to the box, and done() empties it, after which secret() returns an empty string.
 */
#include "Vault/Views/RevealSecretSheet.h"

#include "Vault/SecretClipboard.h"
#include "Vault/Views/SecretTextBox.h"
#include "Vault/Views/VaultKindIcon.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorel {

RevealSecretSheet::RevealSecretSheet(const VaultItem& item, const QString& secret, SecretClipboard& clipboard,
                                     QWidget* parent)
    : QDialog(parent)
    , m_box(new SecretTextBox(secret, clipboard, this))
    , m_copy(new QPushButton(tr("Copy"), this))
    , m_done(new QPushButton(tr("Done"), this))
{
    setWindowTitle(item.name);
    setModal(true);
    setFixedWidth(440);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* title = new QHBoxLayout;
    auto* symbol = new QLabel(this);
    symbol->setPixmap(vaultKindIcon(item.kind).pixmap(16, 16));
    auto* name = new QLabel(item.name, this);
    // An entry name that looks like markup is shown literally.
    name->setTextFormat(Qt::PlainText);
    QFont headline = name->font();
    headline.setBold(true);
    name->setFont(headline);
    title->addWidget(symbol, 0, Qt::AlignVCenter);
    title->addWidget(name, 1, Qt::AlignVCenter);
    column->addLayout(title);

    // 60 to 260 high: short secrets keep a small box, long ones scroll.
    const QFontMetrics metrics(m_box->font());
    // Counts line feeds, not wrapped lines. With a line spacing of 17 and a frame of 1, one line
    // wants 17 + 16 + 2 = 35 and gets 60; twenty lines want 358 and get 260.
    const int lines = int(secret.count(QLatin1Char('\n'))) + 1;
    const int wanted = lines * metrics.lineSpacing() + 2 * 8 + 2 * m_box->frameWidth();
    m_box->setFixedHeight(std::clamp(wanted, 60, 260));
    // The same 8 pixels are counted twice in the height above, so the two must change together.
    m_box->document()->setDocumentMargin(8);
    column->addWidget(m_box);

    auto* buttons = new QHBoxLayout;
    auto* note = new QLabel(tr("Clipboard clears after 30 s"), this);
    QFont caption = note->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    note->setFont(caption);
    // Disabling the label draws it in the palette's dimmed text colour.
    note->setEnabled(false);
    buttons->addWidget(m_copy);
    buttons->addWidget(note);
    buttons->addStretch(1);
    buttons->addWidget(m_done);
    column->addLayout(buttons);

    // Return presses Done. Copy gives up the auto-default that buttons have in a dialog, so
    // focusing it does not make it the default.
    m_done->setDefault(true);
    m_copy->setAutoDefault(false);
    connect(m_copy, &QPushButton::clicked, this, &RevealSecretSheet::copy);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
}

RevealSecretSheet::~RevealSecretSheet() = default;

QString RevealSecretSheet::secret() const
{
    return m_box->toPlainText();
}

void RevealSecretSheet::copy()
{
    m_box->copyAll();
}

void RevealSecretSheet::done(int result)
{
    // Emptied before the base class closes the dialog and emits finished, so handlers of that
    // signal no longer find the secret here.
    m_box->clear();
    QDialog::done(result);
}

} // namespace vorel
