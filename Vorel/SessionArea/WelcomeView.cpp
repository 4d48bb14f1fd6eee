#include "SessionArea/WelcomeView.h"

#include "MainWindow/ApplicationIcon.h"
#include "State/AppState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vorel {

WelcomeView::WelcomeView(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_hint(new QLabel(this))
{
    setObjectName(QStringLiteral("WelcomeView"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);
    column->addStretch(1);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("welcomeIcon"));
    icon->setPixmap(applicationIcon().pixmap(QSize(72, 72), icon->devicePixelRatioF()));
    icon->setFixedSize(72, 72);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* name = new QLabel(QStringLiteral("Vorel"), this);
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 2.2);
    big.setBold(true);
    name->setFont(big);
    column->addWidget(name, 0, Qt::AlignHCenter);
    m_hint->setObjectName(QStringLiteral("welcomeHint"));
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignHCenter);
    m_hint->setMaximumWidth(360);
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    // A box layout gives an item it aligns only its size hint, one line of a
    // wrapped label: in a row between two stretches the label keeps its
    // height for its width, so every line shows.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_hint, 100);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    connect(&m_state, &AppState::changed, this, [this](AppState::Field field) {
        if (field == AppState::Field::sidebarTab) refresh();
    });
    refresh();
}

void WelcomeView::refresh()
{
    m_hint->setText(m_state.sidebarTab() == AppState::SidebarTab::vault
            ? tr("Click an entry in the sidebar to view it. Right-click the list to add passwords, SSH keys, tokens "
                 "and secure notes.")
            : tr("Double-click a connection in the sidebar to start a session."));
}

} // namespace vorel
