/*
 * Builds a card that lists the key combinations for full screen and remembers in the user defaults
 * that it was dismissed. The constructor does not look at that flag, so whoever creates the card
 * has to ask dismissed first. The button leads to dismiss, which stores the flag and hides the
 * card.
 */
#include "RemoteDesktop/Views/RDPFullScreenHint.h"

#include "Core/Log.h"
#include "Core/UserDefaults.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorel {

namespace {

// The style is set on the label itself, so the card's other labels get no key border.
QLabel* keyCap(const QString& text, QWidget* parent)
{
    auto* cap = new QLabel(text, parent);
    cap->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(255,255,255,40); border: 1px solid "
                                      "rgba(255,255,255,90); border-radius: 4px; padding: 1px 5px; font-weight: 600; }"));
    return cap;
}

} // namespace

RDPFullScreenHint::RDPFullScreenHint(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("RDPFullScreenHint"));
    // The background is tied to the object name; a rule for every child would paint the
    // translucent colour again behind each label.
    setStyleSheet(QStringLiteral("#RDPFullScreenHint { background: rgba(20,22,26,230); border-radius: 10px; }"
                                 "#RDPFullScreenHint QLabel { color: white; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 12, 14, 12);
    outer->setSpacing(10);
    auto* title = new QLabel(tr("While you are full screen"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    outer->addWidget(title);

    // The caps are a list because a row may show several keys: the Esc row draws two side by side.
    struct Row {
        QStringList caps;
        QString text;
    };
    const QList<Row> rows{
        {{tr("Ctrl+Shift+N")}, tr("Open a new connection")},
        {{tr("Ctrl+Shift+P")}, tr("Switch between open sessions")},
        {{tr("Ctrl+Alt+Enter")}, tr("Leave full screen")},
        {{tr("Esc"), tr("Esc")}, tr("Also leaves full screen \u2014 one Esc goes to the remote computer")},
    };
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    for (int i = 0; i < rows.size(); ++i) {
        auto* caps = new QHBoxLayout;
        caps->setSpacing(4);
        for (const QString& cap : rows[i].caps) caps->addWidget(keyCap(cap, this));
        // Takes up the spare width, so that short rows keep their caps at the left and at their
        // natural size.
        caps->addStretch(1);
        grid->addLayout(caps, i, 0);
        grid->addWidget(new QLabel(rows[i].text, this), i, 1);
    }
    // Extra width goes to the explanations, not to the key column.
    grid->setColumnStretch(1, 1);
    outer->addLayout(grid);

    auto* gotIt = new QPushButton(tr("Got it"), this);
    gotIt->setObjectName(QStringLiteral("gotIt"));
    gotIt->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(gotIt);
    outer->addLayout(buttons);
    connect(gotIt, &QPushButton::clicked, this, &RDPFullScreenHint::dismiss);
    // Comes after all rows and the button are in the layout, since the size is computed from them.
    adjustSize();
    qCInfo(lcVorel).noquote() << QStringLiteral("[Vorel ipucu] tam ekran kart\u0131 g\u00f6sterildi");
}

// With nothing stored yet, the card counts as not dismissed.
bool RDPFullScreenHint::dismissed() { return UserDefaults::storedBool(dismissedKey).value_or(false); }

void RDPFullScreenHint::dismiss()
{
    UserDefaults::setValue(dismissedKey, true);
    // Only hides the card; the object itself stays until its parent or owner deletes it.
    hide();
}

} // namespace vorel
