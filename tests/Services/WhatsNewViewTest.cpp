#include "Core/UserDefaults.h"
#include "Services/Views/WhatsNewPictureView.h"
#include "Services/Views/WhatsNewCardView.h"
#include "Services/Views/WhatsNewView.h"
#include "Services/WhatsNewStore.h"
#include "support/LocalHttpServer.h"
#include "support/QtTrustedHttps.h"
#include "tests/Services/TwoFrameGif.h"
#include "tests/Sessions/SessionTestSupport.h"

#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

QByteArray pngOf(QColor colour)
{
    QImage image(32, 18, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(WhatsNewView, ShowsTheContentAsPlainTextFollowsRefreshesAndSilencesOnlyThroughDone)
{
    QTemporaryDir shipped;
    const QString host = QStringLiteral("localhost");
    const QByteArray template_ = R"({"version": 4, "en": {"title": "<b>Bold?</b>", "cards": [
        {"id": "pic", "title": "With picture", "body": "B", "badge": "new", "image": "PICTURE"},
        {"id": "anim", "title": "Animated", "body": "B", "image": "ANIMATION"},
        {"id": "plain", "title": "Plain", "body": "B", "hero": true}]}})";
    // The site's copy is version 5 with another title.
    const QByteArray newer = QByteArray(template_).replace("\"version\": 4", "\"version\": 5").replace("<b>Bold?</b>", "Five");
    LocalHttpServer images({HttpRoute{"GET", "/img/p.png", 200, pngOf(Qt::green).toStdString()},
                               HttpRoute{"GET", "/img/a.gif", 200, twoFrameGif().toStdString()},
                               HttpRoute{"GET", "/whatsnew.json", 200, newer.toStdString()}},
        trustedHttps());
    const QString pictureAt = QString::fromStdString(images.url("/img/p.png")).replace(QStringLiteral("127.0.0.1"), host);
    {
        QFile file(shipped.filePath(QStringLiteral("whatsnew.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QString animationAt = QString(pictureAt).replace(QStringLiteral("p.png"), QStringLiteral("a.gif"));
        file.write(QByteArray(template_).replace("PICTURE", pictureAt.toUtf8()).replace("ANIMATION", animationAt.toUtf8()));
    }

    WhatsNewStore::Setup setup;
    setup.sources = {{host}, shipped.path()};
    setup.documentURL = QUrl(QString::fromStdString(images.url("/whatsnew.json")).replace(QStringLiteral("127.0.0.1"), host));
    setup.preferredLocalizations = {QStringLiteral("en")};
    WhatsNewStore store(setup, nullptr);

    int closed = 0;
    {
        // No content yet: the empty state, and the box changes nothing.
        WhatsNewView empty(store, [&closed] { ++closed; });
        EXPECT_TRUE(empty.findChild<QLabel*>(QStringLiteral("WhatsNewEmpty")));
        empty.dontShowAgainBox()->setChecked(true);
        empty.findChild<QPushButton*>(QStringLiteral("FooterDone"))->click();
        EXPECT_EQ(closed, 1);
        EXPECT_FALSE(UserDefaults::contains(WhatsNewStore::seenVersionKey()));
    }

    store.load();
    WhatsNewView view(store, [&closed] { ++closed; });
    view.resize(900, 600);
    view.show();
    auto* title = view.findChild<QLabel*>(QStringLiteral("WhatsNewTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("<b>Bold?</b>"));
    EXPECT_EQ(title->textFormat(), Qt::PlainText); // markup from the network is never rendered
    auto* card = view.findChild<WhatsNewCardView*>(QStringLiteral("WhatsNewCard_pic"));
    ASSERT_TRUE(card);
    ASSERT_TRUE(pumpUntil([card] { return card->showsImage() && card->pictureView(); }));
    // Its badge moved onto the picture's corner.
    const auto* badge = card->findChild<QLabel*>(QStringLiteral("Badge"));
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->parentWidget(), card->pictureView());
    EXPECT_EQ(badge->pos(), QPoint(10, 10));

    // An animated picture plays: each frame it moves to is the one drawn.
    auto* animatedCard = view.findChild<WhatsNewCardView*>(QStringLiteral("WhatsNewCard_anim"));
    ASSERT_TRUE(animatedCard);
    ASSERT_TRUE(pumpUntil([animatedCard] { return animatedCard->pictureView() != nullptr; }));
    const AnimatedImageView* picture = animatedCard->pictureView();
    const std::shared_ptr<QMovie> movie = picture->image();
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->frameCount(), 2);
    // The picture spans the card in 16:9 above the card's texts, which the
    // card grows to keep in view.
    ASSERT_TRUE(pumpUntil([&] {
        return picture->width() == animatedCard->contentsRect().width() && picture->height() == picture->width() * 9 / 16
            && animatedCard->height() > picture->height() + 20;
    })) << picture->width() << "x" << picture->height() << " in " << animatedCard->width() << "x"
        << animatedCard->height();
    EXPECT_EQ(movie->state(), QMovie::Running);
    movie->setPaused(true); // the frames advance by hand from here on
    auto drawn = [picture] {
        return const_cast<AnimatedImageView*>(picture)->grab().toImage().pixelColor(picture->width() / 2, picture->height() / 2);
    };
    auto frameColour = [&movie] { return movie->currentFrameNumber() % 2 == 0 ? QColor(Qt::red) : QColor(Qt::blue); };
    EXPECT_EQ(drawn(), frameColour());
    const int before = movie->currentFrameNumber();
    ASSERT_TRUE(movie->jumpToNextFrame());
    EXPECT_NE(movie->currentFrameNumber(), before);
    EXPECT_EQ(drawn(), frameColour());
    EXPECT_EQ(images.requests().size(), 2u);

    bool refreshed = false;
    store.refresh([&refreshed] { refreshed = true; });
    ASSERT_TRUE(pumpUntil([&refreshed] { return refreshed; }));
    title = view.findChild<QLabel*>(QStringLiteral("WhatsNewTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Five"));

    view.dontShowAgainBox()->setChecked(true);
    view.findChild<QPushButton*>(QStringLiteral("HeaderDone"))->click();
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(WhatsNewStore::seenVersion(), 5);
}

} // namespace
} // namespace vorel::test
