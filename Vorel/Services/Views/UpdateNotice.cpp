/*
 * Turns the updater's signals into a one-line bar with up to two buttons. The messages go through
 * present(), which sets text and buttons together, so a later signal simply replaces what is
 * shown. shownOrHidden() tells the surrounding window that the bar may need a different amount of
 * room.
 */
#include "Services/Views/UpdateNotice.h"

#include "Services/UpdateFramework.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace vorel {

UpdateNotice::UpdateNotice(UpdateFramework& updater, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("UpdateNotice"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 8, 6);
    m_message = new QLabel;
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    row->addWidget(m_message, 1);
    m_install = new QPushButton(tr("Install"));
    m_later = new QPushButton(tr("Later"));
    row->addWidget(m_install);
    row->addWidget(m_later);
    hide();
    connect(m_later, &QPushButton::clicked, this, [this] {
        hide();
        Q_EMIT shownOrHidden();
    });
    connect(m_install, &QPushButton::clicked, this, [this, &updater] {
        updater.installAvailableUpdate();
        // Hides Install, so it can't be clicked again during the download. This text stays until
        // another signal or the user's OK.
        present(tr("Downloading the update…"), false);
    });
    connect(&updater, &UpdateFramework::updateAvailable, this,
        [this](const QString& version) { present(tr("Vorel %1 is available.").arg(version), true); });
    connect(&updater, &UpdateFramework::updateReady, this, [this, &updater](const QString& version) {
        // Asked when the signal arrives, so a changed setting counts at once. Only the ready
        // message is held back; failures are still shown.
        if (updater.automaticallyDownloadsUpdates()) return;
        present(tr("Vorel %1 will be installed when you quit Vorel.").arg(version), false);
    });
    connect(&updater, &UpdateFramework::updateFailed, this,
        [this](const QString& reason) { present(tr("Vorel could not be updated: %1").arg(reason), false); });
}

void UpdateNotice::present(const QString& text, bool offerInstall)
{
    m_message->setText(text);
    m_install->setVisible(offerInstall);
    // Without an offer there is nothing to postpone, so the button merely dismisses.
    m_later->setText(offerInstall ? tr("Later") : tr("OK"));
    show();
    raise();
    Q_EMIT shownOrHidden();
}

} // namespace vorel
