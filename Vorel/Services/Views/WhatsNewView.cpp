/*
 * Shows the what's-new page between a fixed header and footer and refills the scrolled part
 * whenever the store reports new content. rebuild() notes the picture files of the cards on show,
 * deletes m_current and fills a new widget from the store, with either the empty notice or hero
 * cards, grid and extension offers. Hero cards start loading at once, while the grid gets the
 * scroll viewport at the end and is told of each scroll. Both buttons, Escape, Return and Enter
 * lead to close(), which leaves removing the view to the callback.
 */
#include "Services/Views/WhatsNewView.h"

#include "Services/Views/PlainLabel.h"
#include "Services/Views/SizedFont.h"
#include "Services/Views/TintedSymbol.h"
#include "Services/Views/WhatsNewCardGrid.h"
#include "Services/Views/WhatsNewCardView.h"
#include "Services/WhatsNewStore.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace vorel {

namespace {
// Returned without a parent; the layout it is added to hands it to that layout's widget.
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
    heading->setFont(sizedFont(this, 13, QFont::Medium));
    heading->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(heading);
    header->addStretch(1);
    auto* topDone = new QPushButton(tr("Done"));
    topDone->setObjectName(QStringLiteral("HeaderDone"));
    connect(topDone, &QPushButton::clicked, this, &WhatsNewView::close);
    header->addWidget(topDone);
    layout->addLayout(header);
    layout->addWidget(divider());

    m_scroll = new QScrollArea;
    // Lets the body follow the viewport's width, which the centred column depends on.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_body = new QWidget;
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_scroll->setWidget(m_body);
    layout->addWidget(m_scroll, 1);
    // Grid cards load their pictures as they scroll into view.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Looked up on each scroll, because rebuild() replaces the grid and makes none when there
        // are only hero cards. m_current is still null until the first rebuild().
        if (auto* grid = m_current ? m_current->findChild<WhatsNewCardGrid*>() : nullptr) grid->updateOnScreen();
    });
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
    // Works only while the focus is in this view or one of its children, so the key keeps its
    // meaning elsewhere in the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &WhatsNewView::close);
    // A default button answers Return only inside a QDialog, so the keys get shortcuts of their
    // own. Key_Enter is the one on the keypad.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        enter->setContext(Qt::WidgetWithChildrenShortcut);
        connect(enter, &QShortcut::activated, this, &WhatsNewView::close);
    }
    connect(&m_store, &WhatsNewStore::contentChanged, this, &WhatsNewView::rebuild);
    // Comes last because it fills m_bodyLayout and uses m_scroll, which must exist by then.
    rebuild();
}

// The choice reaches the store before the callback runs. The view does not hide itself, so with an
// empty callback it stays up.
void WhatsNewView::close()
{
    if (m_dontShowAgain->isChecked()) m_store.dontShowAgain();
    if (m_onClose) m_onClose();
}

// Runs once from the constructor and again on each contentChanged. The old cards must be read
// before they are deleted, since their picture files are known only to them.
void WhatsNewView::rebuild()
{
    // A card whose id the new content keeps keeps the picture it had.
    QHash<QString, QString> pictures;
    if (m_current) {
        for (const WhatsNewCardView* card : m_current->findChildren<WhatsNewCardView*>())
            if (!card->imageFile().isEmpty()) pictures.insert(card->card().id, card->imageFile());
    }
    // One widget holds everything shown, so new content replaces it whole.
    delete m_current;
    // The old widget took its cards along, and with them the m_pictureTask of any fetch still
    // running. Its deletion also removed it from m_bodyLayout.
    m_current = new QWidget;
    m_bodyLayout->addWidget(m_current);
    auto* host = new QVBoxLayout(m_current);
    host->setContentsMargins(0, 0, 0, 0);
    // A reference into the store, used only during this call; the cards copy their data and the
    // offer rows copy their address.
    const auto& content = m_store.content();
    if (!content) {
        // Equal stretches above and below hold the notice in the vertical middle.
        host->addStretch(1);
        auto* empty = new QVBoxLayout;
        empty->setSpacing(8);
        QLabel* symbol = new QLabel(QStringLiteral("✦"));
        symbol->setFont(sizedFont(this, 26, QFont::Normal));
        QLabel* text = new QLabel(tr("Nothing to show right now."));
        text->setObjectName(QStringLiteral("WhatsNewEmpty"));
        for (QLabel* label : {symbol, text}) {
            label->setAlignment(Qt::AlignCenter);
            label->setForegroundRole(QPalette::PlaceholderText);
            empty->addWidget(label);
        }
        host->addLayout(empty);
        host->addStretch(1);
        return;
    }
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("WhatsNewColumn"));
    column->setMaximumWidth(maximumColumnWidth);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(18);

    auto* titleBlock = new QWidget;
    titleBlock->setObjectName(QStringLiteral("WhatsNewTitleBlock"));
    auto* titles = new QVBoxLayout(titleBlock);
    titles->setContentsMargins(0, 10, 0, 4);
    titles->setSpacing(6);
    QLabel* title = plainLabel(content->title);
    title->setObjectName(QStringLiteral("WhatsNewTitle"));
    QFont titleFont = sizedFont(this, 30, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    title->setFont(titleFont);
    titles->addWidget(title);
    // An empty subtitle gets no label, as the label would still cost the spacing above it.
    if (!content->subtitle.isEmpty()) {
        QLabel* subtitle = plainLabel(content->subtitle);
        subtitle->setObjectName(QStringLiteral("WhatsNewSubtitle"));
        subtitle->setFont(sizedFont(this, 14, QFont::Normal));
        subtitle->setForegroundRole(QPalette::PlaceholderText);
        titles->addWidget(subtitle);
    }
    stack->addWidget(titleBlock);

    // Makes a card and, if its id was on show before, gives it the old picture right away.
    // constFind leaves the hash unchanged for an id that is new.
    auto cardView = [&](const WhatsNew::Card& card, bool hero) {
        auto* view = new WhatsNewCardView(card, m_store, hero);
        if (const auto kept = pictures.constFind(card.id); kept != pictures.constEnd()) view->keepPicture(*kept);
        return view;
    };
    // Hero cards are few and at the top: they load their pictures at once.
    for (const WhatsNew::Card& card : content->cards) {
        if (!card.hero) continue;
        WhatsNewCardView* hero = cardView(card, true);
        stack->addWidget(hero);
        hero->appear();
    }
    WhatsNewCardGrid* grid = nullptr;
    for (const WhatsNew::Card& card : content->cards) {
        if (card.hero) continue;
        // Created with the first plain card, so content with hero cards only leaves no empty grid
        // and no extra spacing.
        if (!grid) {
            grid = new WhatsNewCardGrid;
            grid->setObjectName(QStringLiteral("WhatsNewGrid"));
            stack->addWidget(grid);
        }
        grid->addCard(cardView(card, false));
    }
    if (!content->extensions.isEmpty()) {
        auto* section = new QVBoxLayout;
        section->setSpacing(10);
        section->addWidget(divider());
        auto* heading = new QHBoxLayout;
        heading->setSpacing(6);
        QLabel* label = new QLabel(tr("Browser extension"));
        label->setObjectName(QStringLiteral("BrowserExtensionLabel"));
        label->setFont(sizedFont(this, 11, QFont::Bold));
        auto* symbol = new QLabel;
        symbol->setObjectName(QStringLiteral("BrowserExtensionSymbol"));
        // The symbol is as tall as a line of the label beside it, and the device pixel ratio is
        // passed along for screens with scaling.
        symbol->setPixmap(tintedSymbol(puzzlePieceSymbol(), QFontMetrics(label->font()).height(),
            palette().color(QPalette::WindowText), devicePixelRatioF()));
        heading->addWidget(symbol, 0, Qt::AlignVCenter);
        heading->addWidget(label, 0, Qt::AlignVCenter);
        heading->addStretch(1);
        section->addLayout(heading);
        for (const WhatsNew::ExtensionOffer& offer : content->extensions) section->addWidget(offerRow(offer));
        stack->addLayout(section);
    }
    stack->addStretch(1);
    auto* centred = new QHBoxLayout;
    centred->setContentsMargins(0, 0, 0, 0);
    centred->setSpacing(0);
    centred->addStretch(0);
    // Only the column has a stretch factor, so it takes the width first, up to its maximum. What
    // is left goes to the two sides: at 1200 wide, (1200 - 980) / 2 = 110 each.
    centred->addWidget(column, 1);
    centred->addStretch(0);
    host->addLayout(centred);
    // Handed over only after all cards are added and the column sits inside the scrolled body.
    if (grid) grid->setViewport(m_scroll->viewport());
}

// Builds one row with the texts at the leading side and the button at the other. The row has no
// parent yet; the section's layout takes care of that in rebuild().
QWidget* WhatsNewView::offerRow(const WhatsNew::ExtensionOffer& offer)
{
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("WhatsNewOffer"));
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05);
    // HexArgb carries the 5% alpha into the style sheet, and the selector limits the rule to the
    // row, leaving its labels and button alone.
    row->setStyleSheet(QStringLiteral("#WhatsNewOffer { background: %1; border-radius: 8px; }").arg(fill.name(QColor::HexArgb)));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = plainLabel(offer.title);
    title->setFont(sizedFont(this, 12, QFont::Medium));
    texts->addWidget(title);
    QLabel* body = plainLabel(offer.body);
    body->setFont(sizedFont(this, 10, QFont::Normal));
    body->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(body);
    // The texts take the spare width, so the button keeps its natural size at the row's end.
    layout->addLayout(texts, 1);
    layout->addSpacing(12);
    auto* get = new QPushButton(tr("Get"));
    const QUrl url = offer.url;
    // Opens the offer's page; the sheet stays as it is.
    connect(get, &QPushButton::clicked, this, [url] { QDesktopServices::openUrl(url); });
    layout->addWidget(get, 0, Qt::AlignTop);
    return row;
}

} // namespace vorel
