#include "Services/Views/WhatsNewView.h"

#include "Services/Views/PlainLabel.h"
#include "Services/Views/WhatsNewCardView.h"
#include "Services/WhatsNewStore.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace vorel {

namespace {
QFrame* divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}
} // namespace

WhatsNewView::WhatsNewView(WhatsNewStore& store, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("WhatsNewView"));
    setAutoFillBackground(true); // nothing beneath shows through
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 16, 10);
    QLabel* heading = new QLabel(QStringLiteral("✦ ") + tr("What's New and Tips"));
    heading->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(heading);
    header->addStretch(1);
    auto* topDone = new QPushButton(tr("Done"));
    topDone->setObjectName(QStringLiteral("HeaderDone"));
    connect(topDone, &QPushButton::clicked, this, &WhatsNewView::close);
    header->addWidget(topDone);
    layout->addLayout(header);
    layout->addWidget(divider());

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_body = new QWidget;
    m_bodyLayout = new QVBoxLayout(m_body);
    scroll->setWidget(m_body);
    layout->addWidget(scroll, 1);
    layout->addWidget(divider());

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 8, 12, 8);
    m_dontShowAgain = new QCheckBox(tr("Don't show this again until there is something new"));
    m_dontShowAgain->setObjectName(QStringLiteral("DontShowAgain"));
    footer->addWidget(m_dontShowAgain);
    footer->addStretch(1);
    auto* bottomDone = new QPushButton(tr("Done"));
    bottomDone->setObjectName(QStringLiteral("FooterDone"));
    bottomDone->setDefault(true);
    connect(bottomDone, &QPushButton::clicked, this, &WhatsNewView::close);
    footer->addWidget(bottomDone);
    layout->addLayout(footer);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &WhatsNewView::close);
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        enter->setContext(Qt::WidgetWithChildrenShortcut);
        connect(enter, &QShortcut::activated, this, &WhatsNewView::close);
    }
    connect(&m_store, &WhatsNewStore::contentChanged, this, &WhatsNewView::rebuild);
    rebuild();
}

void WhatsNewView::close()
{
    if (m_dontShowAgain->isChecked()) m_store.dontShowAgain();
    if (m_onClose) m_onClose();
}

void WhatsNewView::rebuild()
{
    // One widget holds everything shown, so new content replaces it whole.
    delete m_current;
    m_current = new QWidget;
    m_bodyLayout->addWidget(m_current);
    auto* host = new QVBoxLayout(m_current);
    host->setContentsMargins(0, 0, 0, 0);
    const auto& content = m_store.content();
    if (!content) {
        host->addStretch(1);
        QLabel* empty = new QLabel(QStringLiteral("✦\n") + tr("Nothing to show right now."));
        empty->setObjectName(QStringLiteral("WhatsNewEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setForegroundRole(QPalette::PlaceholderText);
        host->addWidget(empty);
        host->addStretch(1);
        return;
    }
    auto* column = new QWidget;
    column->setMaximumWidth(980);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(24, 34, 24, 24);
    stack->setSpacing(18);
    QLabel* title = plainLabel(content->title);
    title->setObjectName(QStringLiteral("WhatsNewTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(22);
    titleFont.setBold(true);
    title->setFont(titleFont);
    stack->addWidget(title);
    if (!content->subtitle.isEmpty()) {
        QLabel* subtitle = plainLabel(content->subtitle);
        subtitle->setForegroundRole(QPalette::PlaceholderText);
        stack->addWidget(subtitle);
    }
    for (const WhatsNew::Card& card : content->cards) {
        if (card.hero) stack->addWidget(new WhatsNewCardView(card, m_store, true));
    }
    auto* grid = new QGridLayout;
    grid->setSpacing(18);
    int index = 0;
    for (const WhatsNew::Card& card : content->cards) {
        if (card.hero) continue;
        grid->addWidget(new WhatsNewCardView(card, m_store, false), index / 2, index % 2, Qt::AlignTop);
        ++index;
    }
    stack->addLayout(grid);
    if (!content->extensions.isEmpty()) {
        stack->addWidget(divider());
        QLabel* label = new QLabel(tr("Browser extension"));
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        stack->addWidget(label);
        for (const WhatsNew::ExtensionOffer& offer : content->extensions) {
            auto* row = new QHBoxLayout;
            auto* texts = new QVBoxLayout;
            texts->addWidget(plainLabel(offer.title));
            QLabel* body = plainLabel(offer.body);
            body->setForegroundRole(QPalette::PlaceholderText);
            texts->addWidget(body);
            row->addLayout(texts, 1);
            auto* get = new QPushButton(tr("Get"));
            const QUrl url = offer.url;
            connect(get, &QPushButton::clicked, this, [url] { QDesktopServices::openUrl(url); });
            row->addWidget(get, 0, Qt::AlignTop);
            stack->addLayout(row);
        }
    }
    stack->addStretch(1);
    auto* centred = new QHBoxLayout;
    centred->addStretch(0);
    centred->addWidget(column, 1);
    centred->addStretch(0);
    host->addLayout(centred);
}

} // namespace vorel
