/*
 * Builds one card and swaps its icon tile for a picture once one is loaded. The constructor stacks
 * tile, badge row and text block; appear() then looks for a shipped copy and asks the store for
 * the cached file, and both go through showPicture(), which opens the file, puts the picture view
 * in the tile's place and has the badge moved onto it. m_pictureTask identifies the one fetch
 * whose answer still counts, so disappear() or another appear() makes an older answer void. Fill,
 * frame and rounded mask are worked out from the widget's rectangle.
 */
#include "Services/Views/WhatsNewCardView.h"

#include "Services/Views/LineSpacedLabel.h"
#include "Services/Views/PlainLabel.h"
#include "Services/Views/SizedFont.h"
#include "Services/Views/WhatsNewPictureView.h"
#include "Services/WhatsNewImage.h"
#include "Services/WhatsNewStore.h"
#include "SessionArea/SymbolImages.h"

#include <QDesktopServices>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorel {

// Gray is the one entry taken from the given palette, so it follows the system's theme; the others
// are fixed colours.
QColor WhatsNewCardView::paletteColor(WhatsNew::Palette palette, const QPalette& system)
{
    switch (palette) {
    case WhatsNew::Palette::blue: return QColor(0x0a, 0x84, 0xff);
    case WhatsNew::Palette::green: return QColor(0x30, 0xb0, 0x50);
    case WhatsNew::Palette::orange: return QColor(0xff, 0x95, 0x00);
    case WhatsNew::Palette::purple: return QColor(0xaf, 0x52, 0xde);
    case WhatsNew::Palette::pink: return QColor(0xff, 0x2d, 0x55);
    case WhatsNew::Palette::teal: return QColor(0x30, 0xb0, 0xc7);
    case WhatsNew::Palette::red: return QColor(0xff, 0x3b, 0x30);
    case WhatsNew::Palette::gray: return system.color(QPalette::PlaceholderText);
    }
    // Reached only by a value outside the enumerators, which gets the same blue as Palette::blue.
    return QColor(0x0a, 0x84, 0xff);
}

WhatsNewCardView::WhatsNewCardView(const WhatsNew::Card& card, WhatsNewStore& store, bool hero, QWidget* parent)
    : QFrame(parent)
    , m_card(card)
    , m_store(store)
    , m_hero(hero)
{
    setObjectName(QStringLiteral("WhatsNewCard_") + card.id);
    const QColor tint = paletteColor(card.color, palette());
    const int p = padding();
    // A hero card is washed in its own colour; other cards use the text colour at a very low
    // alpha, which darkens a light theme slightly and lightens a dark one.
    m_fill = hero ? tint : palette().color(QPalette::WindowText);
    m_fill.setAlphaF(hero ? 0.07 : 0.035);
    m_frame = hero ? tint : palette().color(QPalette::WindowText);
    m_frame.setAlphaF(hero ? 0.35 : 0.08);

    auto* layout = new QVBoxLayout(this);
    // No margins here, so that a picture can reach the card's edges. The badge row and the text
    // block bring their own padding.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_picture = new QLabel;
    m_picture->setObjectName(QStringLiteral("IconTile"));
    m_picture->setAlignment(Qt::AlignCenter);
    const int tile = hero ? 76 : 60;
    const int symbol = hero ? 40 : 30;
    // The card's symbol in the card's colour; a star for one we do not draw.
    QPalette symbolColours = palette();
    symbolColours.setColor(QPalette::WindowText, tint);
    QIcon icon = SymbolImages::icon(card.icon, symbolColours);
    if (icon.isNull()) icon = SymbolImages::icon(QStringLiteral("star"), symbolColours);
    QColor tileFill = tint;
    tileFill.setAlphaF(0.14);
    m_picture->setFixedSize(tile, tile);
    m_picture->setFont(sizedFont(this, symbol, QFont::DemiBold));
    // HexArgb keeps the fill's alpha, which plain name() would drop. The #IconTile selector keeps
    // these rules from reaching the badge, which may later become a child of the tile.
    m_picture->setStyleSheet(QStringLiteral("#IconTile { background: %1; border-radius: %2px; color: %3; }")
                                 .arg(tileFill.name(QColor::HexArgb))
                                 .arg(cornerRadius)
                                 .arg(tint.name()));
    // The text glyph is the last resort, when neither the card's symbol nor the star gives an
    // icon.
    if (!icon.isNull()) m_picture->setPixmap(icon.pixmap(symbol));
    else m_picture->setText(QStringLiteral("✦"));
    layout->addWidget(m_picture, 0, Qt::AlignLeft | Qt::AlignTop);

    // Without a badge both m_badge and m_badgeRow stay null, and placeBadgeOver() relies on that.
    // A badge other than isNew reads as a tip.
    if (card.badge) {
        m_badge = new QLabel((card.badge == WhatsNew::Badge::isNew ? tr("New") : tr("Tip")).toUpper());
        m_badge->setObjectName(QStringLiteral("Badge"));
        QFont badgeFont = sizedFont(this, 10, QFont::Bold);
        badgeFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        m_badge->setFont(badgeFont);
        // Four pixels above and below the text: a font height of 13 gives 21, and the radius below
        // becomes 21 / 2 = 10.
        const int height = QFontMetrics(badgeFont).height() + 2 * 4;
        m_badge->setFixedHeight(height);
        // A capsule: the radius is half the height.
        m_badge->setStyleSheet(QStringLiteral("#Badge { background: %1; color: white; border-radius: %2px; padding: 0px 9px; }")
                                   .arg(tint.name())
                                   .arg(height / 2));
        auto* shadow = new QGraphicsDropShadowEffect(m_badge);
        shadow->setColor(QColor(0, 0, 0, 64));
        shadow->setBlurRadius(3);
        shadow->setOffset(0, 1);
        m_badge->setGraphicsEffect(shadow);
        m_badgeRow = new QWidget;
        m_badgeRow->setObjectName(QStringLiteral("BadgeRow"));
        auto* row = new QHBoxLayout(m_badgeRow);
        // No bottom margin, because the stack's spacing and the text block's own top padding
        // already follow.
        row->setContentsMargins(p, p, p, 0);
        row->addWidget(m_badge);
        row->addStretch(1);
        layout->addWidget(m_badgeRow);
    }

    m_textBlock = new QWidget;
    m_textBlock->setObjectName(QStringLiteral("TextBlock"));
    m_textLayout = new QVBoxLayout(m_textBlock);
    // The top padding holds only while the card has no picture; showPicture() replaces it.
    m_textLayout->setContentsMargins(p, p, p, p);
    m_textLayout->setSpacing(8);
    QLabel* title = plainLabel(card.title);
    title->setObjectName(QStringLiteral("CardTitle"));
    title->setFont(sizedFont(this, hero ? 20 : 15, QFont::DemiBold));
    m_textLayout->addWidget(title);
    // 2 points between the body's lines, as in the product's other prose.
    QLabel* body = new LineSpacedLabel(card.body, 2);
    body->setObjectName(QStringLiteral("CardBody"));
    body->setFont(sizedFont(this, 13, QFont::Normal));
    body->setForegroundRole(QPalette::PlaceholderText);
    m_textLayout->addWidget(body);
    if (!card.links.isEmpty()) {
        auto* links = new QHBoxLayout;
        links->setContentsMargins(0, 4, 0, 0);
        links->setSpacing(8);
        // Filled in the card's colour; a hero card's buttons are larger.
        const QString style = QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; padding: %2; }"
                                             "QPushButton:pressed { background: %3; }")
                                  .arg(tint.name(), hero ? QStringLiteral("7px 16px") : QStringLiteral("4px 12px"), tint.darker(120).name());
        for (const WhatsNew::Link& link : card.links) {
            auto* button = new QPushButton(link.title);
            button->setStyleSheet(style);
            // Copied into the handler, so a click does not depend on the card passed to the
            // constructor still existing.
            const QUrl url = link.url;
            connect(button, &QPushButton::clicked, this, [url] { QDesktopServices::openUrl(url); });
            links->addWidget(button, 0, Qt::AlignVCenter);
        }
        links->addStretch(1);
        m_textLayout->addLayout(links);
    }
    layout->addWidget(m_textBlock);
    // Takes up height the card gets beyond its contents, which therefore stay at the top.
    layout->addStretch(0);
}

// The base class is not called: fill and frame are both drawn here, beneath the child widgets.
void WhatsNewCardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = frameWidth();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // The frame lies inside the card's outline.
    painter.setPen(QPen(m_frame, w));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path moves in by half the width. For a hero card that
    // is 0.75 with a radius of 13.25, which puts the line's outer edge on the card's edge with
    // radius 14.
    painter.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), cornerRadius - w / 2, cornerRadius - w / 2);
}

// The mask has a fixed shape, so it must be cut anew for each size. It clips child widgets too,
// which the painted outline alone would not do.
void WhatsNewCardView::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Everything of the card, its picture included, stays inside its
    // rounded outline.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void WhatsNewCardView::appear()
{
    // Drops a fetch left from an earlier call, so at most one is current, also for a card without
    // an image.
    disappear();
    if (!m_card.image) return;
    const QUrl image = *m_card.image;
    if (!image.isLocalFile() && image.scheme() != QLatin1String("qrc")) {
        // File classes open resources by the ":" form, so "qrc:/a/b.png" is passed on as
        // ":/a/b.png".
        if (const auto shipped = WhatsNew::bundledResourceURL(image.fileName(), m_store.sources()))
            showPicture(shipped->scheme() == QLatin1String("qrc") ? u':' + shipped->path() : shipped->toLocalFile());
    }
    // Set before the request goes out, because the answer is compared with it and may arrive
    // during the call itself.
    m_pictureTask = std::make_unique<QObject>();
    QObject* task = m_pictureTask.get();
    QPointer<WhatsNewCardView> self(this);
    m_store.cachedImage(image, task, [self, task](std::optional<QString> file) {
        // The view may be gone, or disappear() or a newer appear() may have replaced the task. The
        // captured pointer is only compared, never followed.
        if (!self || self->m_pictureTask.get() != task) return;
        // The task ends here; it may be this very call's context.
        std::unique_ptr<QObject> over = std::move(self->m_pictureTask);
        // m_pictureTask is already empty, so isLoadingPicture() is false while the picture is put
        // up. Without a file the card keeps what it shows.
        if (file) self->showPicture(*file);
        // Deletion waits for the event loop, so the object is not destroyed beneath a call running
        // in its context.
        if (over) over.release()->deleteLater();
    });
}

void WhatsNewCardView::disappear()
{
    m_pictureTask.reset();
}

// Serves shipped, cached and kept pictures alike and can be called repeatedly; the last file wins,
// and one that cannot be opened brings the icon tile back.
void WhatsNewCardView::showPicture(const QString& file)
{
    // Set before the file is opened, so showsImage() and imageFile() report the attempt even when
    // decoding fails.
    m_imageShown = true;
    m_imageFile = file;
    // Below a picture the texts keep a fixed distance instead of the
    // card's padding; a badge row is no longer drawn.
    const int p = padding();
    // With the stack's spacing of 12 this leaves 12 + 14 = 26 between picture and texts.
    m_textLayout->setContentsMargins(p, spaceBelowPicture, p, p);
    const std::shared_ptr<QMovie> image = WhatsNewImage::open(file);
    if (!image) {
        // The icon tile takes the place of a picture that cannot be read.
        if (m_pictureView) m_pictureView->hide();
        m_picture->show();
        placeBadgeOver(m_picture);
        return;
    }
    // Created with the first readable picture and reused afterwards. Index 0 puts it above the
    // tile, and the cast holds because the constructor installed a QVBoxLayout.
    if (!m_pictureView) {
        m_pictureView = new WhatsNewPictureView(this);
        m_pictureView->setObjectName(QStringLiteral("WhatsNewPicture"));
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_pictureView);
    }
    // Plays an animated picture; a still one shows its only frame.
    m_pictureView->setImage(image);
    m_pictureView->show();
    // A badge sitting on the tile from a failed load is hidden with it until the next call moves
    // it to the picture.
    m_picture->hide();
    placeBadgeOver(m_pictureView);
}

void WhatsNewCardView::placeBadgeOver(QWidget* picture)
{
    // A card that shows a picture carries its badge over the picture's
    // top-leading corner instead of in a row of its own.
    if (!m_badge || m_badge->parentWidget() == picture) return;
    // The badge must leave the row before the row is deleted, or it would be destroyed as the
    // row's child. Changing the parent also hides it, hence the show() below.
    m_badge->setParent(picture);
    if (m_badgeRow) {
        delete m_badgeRow;
        m_badgeRow = nullptr;
    }
    // No layout sizes the badge any more, so it takes its own size hint here.
    m_badge->adjustSize();
    // In a right-to-left layout a picture 400 wide and a badge 50 wide give x = 400 - 10 - 50 =
    // 340.
    m_badge->move(picture->layoutDirection() == Qt::RightToLeft ? picture->width() - 10 - m_badge->width() : 10, 10);
    m_badge->show();
    m_badge->raise();
}

} // namespace vorel
