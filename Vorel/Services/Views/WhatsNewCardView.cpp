#include "Services/Views/WhatsNewCardView.h"

#include "Services/Views/PlainLabel.h"
#include "Services/Views/WhatsNewPictureView.h"
#include "Services/WhatsNewImage.h"
#include "Services/WhatsNewStore.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorel {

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
    return QColor(0x0a, 0x84, 0xff);
}

WhatsNewCardView::WhatsNewCardView(const WhatsNew::Card& card, WhatsNewStore& store, bool hero, QWidget* parent)
    : QFrame(parent)
    , m_card(card)
    , m_store(store)
    , m_hero(hero)
{
    setObjectName(QStringLiteral("WhatsNewCard:") + card.id);
    const QColor tint = paletteColor(card.color, palette());
    const int p = hero ? 20 : 16;
    QColor fill = hero ? tint : palette().color(QPalette::WindowText);
    fill.setAlphaF(hero ? 0.07 : 0.035);
    QColor frame = hero ? tint : palette().color(QPalette::WindowText);
    frame.setAlphaF(hero ? 0.35 : 0.08);
    setStyleSheet(QStringLiteral("#%1 { background: %2; border: %3px solid %4; border-radius: 14px; }")
                      .arg(objectName().replace(u':', u'_'), fill.name(QColor::HexArgb), hero ? QStringLiteral("1.5") : QStringLiteral("1"),
                          frame.name(QColor::HexArgb)));
    setObjectName(objectName().replace(u':', u'_'));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_picture = new QLabel;
    m_picture->setAlignment(Qt::AlignCenter);
    const int tile = hero ? 76 : 60;
    QIcon icon = QIcon::fromTheme(card.icon, QIcon::fromTheme(QStringLiteral("starred")));
    QColor tileFill = tint;
    tileFill.setAlphaF(0.14);
    m_picture->setFixedSize(tile, tile);
    m_picture->setStyleSheet(QStringLiteral("background: %1; border-radius: 14px; color: %2; font-size: %3pt; font-weight: 600;")
                                 .arg(tileFill.name(QColor::HexArgb), tint.name()).arg(hero ? 30 : 22));
    if (!icon.isNull()) m_picture->setPixmap(icon.pixmap(hero ? 40 : 30));
    else m_picture->setText(QStringLiteral("✦"));
    layout->addWidget(m_picture, 0, Qt::AlignLeft | Qt::AlignTop);

    if (card.badge) {
        m_badge = new QLabel(card.badge == WhatsNew::Badge::isNew ? tr("NEW") : tr("TIP"));
        m_badge->setObjectName(QStringLiteral("Badge"));
        m_badge->setStyleSheet(QStringLiteral("background: %1; color: white; font-weight: bold; font-size: 8pt; "
                                              "border-radius: 8px; padding: 2px 9px;")
                                   .arg(tint.name()));
        m_badgeRow = new QHBoxLayout;
        m_badgeRow->setContentsMargins(p, 0, p, 0);
        m_badgeRow->addWidget(m_badge);
        m_badgeRow->addStretch(1);
        layout->addLayout(m_badgeRow);
    }

    auto* text = new QVBoxLayout;
    text->setContentsMargins(p, 0, p, p);
    text->setSpacing(8);
    QLabel* title = plainLabel(card.title);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(hero ? 17 : 12.5);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    text->addWidget(title);
    QLabel* body = plainLabel(card.body);
    body->setForegroundRole(QPalette::PlaceholderText);
    text->addWidget(body);
    if (!card.links.isEmpty()) {
        auto* links = new QHBoxLayout;
        links->setSpacing(8);
        for (const WhatsNew::Link& link : card.links) {
            auto* button = new QPushButton(link.title);
            const QUrl url = link.url;
            connect(button, &QPushButton::clicked, this, [url] { QDesktopServices::openUrl(url); });
            links->addWidget(button);
        }
        links->addStretch(1);
        text->addLayout(links);
    }
    layout->addLayout(text);
    layout->addStretch(0);
    loadPicture();
}

void WhatsNewCardView::loadPicture()
{
    if (!m_card.image) return;
    const QUrl image = *m_card.image;
    if (!image.isLocalFile() && image.scheme() != QLatin1String("qrc")) {
        if (const auto shipped = WhatsNew::bundledResourceURL(image.fileName(), m_store.sources()))
            showPicture(shipped->scheme() == QLatin1String("qrc") ? u':' + shipped->path() : shipped->toLocalFile());
    }
    QPointer<WhatsNewCardView> self(this);
    m_store.cachedImage(image, this, [self](std::optional<QString> file) {
        if (self && file) self->showPicture(*file);
    });
}

void WhatsNewCardView::showPicture(const QString& file)
{
    m_imageShown = true;
    const std::shared_ptr<QMovie> image = WhatsNewImage::open(file);
    if (!image) {
        placeBadgeOver(m_picture); // the icon tile stays in the picture's place
        return;
    }
    if (!m_pictureView) {
        m_pictureView = new WhatsNewPictureView(this);
        m_pictureView->setObjectName(QStringLiteral("WhatsNewPicture"));
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_pictureView);
    }
    // Plays an animated picture; a still one shows its only frame.
    m_pictureView->setImage(image);
    m_picture->hide();
    placeBadgeOver(m_pictureView);
}

void WhatsNewCardView::placeBadgeOver(QWidget* picture)
{
    // A card that shows a picture carries its badge over the picture's
    // top-leading corner instead of in a row of its own.
    if (!m_badge || m_badge->parentWidget() == picture) return;
    if (m_badgeRow) {
        m_badgeRow->removeWidget(m_badge);
        layout()->removeItem(m_badgeRow);
        delete m_badgeRow;
        m_badgeRow = nullptr;
    }
    m_badge->setParent(picture);
    m_badge->adjustSize();
    m_badge->move(picture->layoutDirection() == Qt::RightToLeft ? picture->width() - 10 - m_badge->width() : 10, 10);
    m_badge->show();
    m_badge->raise();
}

} // namespace vorel
