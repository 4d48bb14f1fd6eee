#pragma once

#include "Services/WhatsNew.h"

#include <QFrame>

#include <memory>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace vorel {

class WhatsNewPictureView;
class WhatsNewStore;

// One what's-new card: its picture (or icon tile) with the badge, title,
// body and link buttons. Texts from the content are shown as plain text.
class WhatsNewCardView : public QFrame {
    Q_OBJECT

public:
    WhatsNewCardView(const WhatsNew::Card& card, WhatsNewStore& store, bool hero, QWidget* parent = nullptr);

    const WhatsNew::Card& card() const { return m_card; }
    bool isHero() const { return m_hero; }
    bool showsImage() const { return m_imageShown; }
    // The picture file set last, whether or not it could be decoded.
    const QString& imageFile() const { return m_imageFile; }
    // The loaded picture, once one could be decoded.
    const WhatsNewPictureView* pictureView() const { return m_pictureView; }
    // The icon tile, shown while no picture could be decoded.
    const QLabel* iconTile() const { return m_picture; }
    // The block of title, body and links.
    const QWidget* textBlock() const { return m_textBlock; }

    // Shows a picture a previous view of the same card had loaded, so a
    // refresh of the content does not blank it while it loads again.
    void keepPicture(const QString& file) { showPicture(file); }

    // The card came on screen: load its picture, the shipped copy at once
    // and then the one in the image cache (fetched into it when missing).
    // Runs again each time the card comes back; a picture once shown stays
    // until a newer one replaces it.
    void appear();
    // The card went off screen: a fetch still running is cancelled.
    void disappear();
    bool isLoadingPicture() const { return m_pictureTask != nullptr; }

    static QColor paletteColor(WhatsNew::Palette palette, const QPalette& system);
    static constexpr int cornerRadius = 14;
    // Room between the picture and the texts, on top of the stack's spacing.
    static constexpr int spaceBelowPicture = 14;
    int padding() const { return m_hero ? 20 : 16; }
    qreal frameWidth() const { return m_hero ? 1.5 : 1.0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPicture(const QString& file);
    void placeBadgeOver(QWidget* picture);

    WhatsNew::Card m_card;
    WhatsNewStore& m_store;
    bool m_hero;
    bool m_imageShown = false;
    QString m_imageFile;
    QColor m_fill;
    QColor m_frame;
    QLabel* m_picture = nullptr;
    WhatsNewPictureView* m_pictureView = nullptr;
    QLabel* m_badge = nullptr;
    QWidget* m_badgeRow = nullptr;
    QWidget* m_textBlock = nullptr;
    QVBoxLayout* m_textLayout = nullptr;
    // Owns the running fetch; dropping it cancels the fetch.
    std::unique_ptr<QObject> m_pictureTask;
};

} // namespace vorel
