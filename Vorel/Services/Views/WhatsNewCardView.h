#pragma once

#include "Services/WhatsNew.h"

#include <QFrame>

class QHBoxLayout;
class QLabel;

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
    bool showsImage() const { return m_imageShown; }
    // The loaded picture, once one could be decoded.
    const WhatsNewPictureView* pictureView() const { return m_pictureView; }

    static QColor paletteColor(WhatsNew::Palette palette, const QPalette& system);

private:
    void loadPicture();
    void showPicture(const QString& file);
    void placeBadgeOver(QWidget* picture);

    WhatsNew::Card m_card;
    WhatsNewStore& m_store;
    bool m_hero;
    bool m_imageShown = false;
    QLabel* m_picture = nullptr;
    WhatsNewPictureView* m_pictureView = nullptr;
    QLabel* m_badge = nullptr;
    QHBoxLayout* m_badgeRow = nullptr;
};

} // namespace vorel
