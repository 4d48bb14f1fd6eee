#include "Core/UserDefaults.h"
#include "Services/Views/LineSpacedLabel.h"
#include "Services/Views/WhatsNewCardGrid.h"
#include "Services/Views/WhatsNewPictureView.h"
#include "Services/Views/WhatsNewCardView.h"
#include "Services/Views/WhatsNewView.h"
#include "Services/WhatsNewStore.h"
#include "support/LocalHttpServer.h"
#include "support/QtTrustedHttps.h"
#include "tests/Services/TwoFrameGif.h"
#include "tests/Sessions/SessionTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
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

QPoint placeIn(const QWidget* widget, const QWidget* ancestor)
{
    return widget->mapTo(ancestor, QPoint(0, 0));
}

void settle()
{
    for (int round = 0; round < 5; ++round) QApplication::processEvents();
}

// The rows of a left-aligned text label that hold ink, top to bottom: a
// pixel far from the colour at the empty top-right corner.
std::vector<int> inkedRows(QWidget* label)
{
    const QImage image = label->grab().toImage();
    const QColor background = image.pixelColor(image.width() - 1, 0);
    auto far = [&background](QColor pixel) {
        return std::max({std::abs(pixel.red() - background.red()), std::abs(pixel.green() - background.green()),
                   std::abs(pixel.blue() - background.blue())}) > 60;
    };
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (far(image.pixelColor(x, y))) {
                rows.push_back(y);
                break;
            }
        }
    }
    return rows;
}

// The first row of each run of inked rows: where each line's ink begins.
std::vector<int> lineStarts(const std::vector<int>& rows)
{
    std::vector<int> starts;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (i == 0 || rows[i] != rows[i - 1] + 1) starts.push_back(rows[i]);
    return starts;
}

// Shipped pictures show at once, so the card geometry needs no network.
TEST(WhatsNewView, CardsKeepTheirSpacingBadgesClippingAndTheGridItsColumns)
{
    QTemporaryDir shipped;
    auto write = [&shipped](const char* name, const QByteArray& bytes) {
        QFile file(shipped.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("good.png", pngOf(Qt::green));
    write("broken.png", "not a picture");
    write("whatsnew.json", R"({"version": 1, "en": {"title": "Title", "subtitle": "Subtitle", "cards": [
        {"id": "hero", "title": "Hero", "body": "B", "badge": "new", "hero": true},
        {"id": "tip", "title": "Tip", "body": "B", "badge": "tip"},
        {"id": "pic", "title": "Picture", "body": "B", "badge": "new", "image": "https://localhost/img/good.png"},
        {"id": "broken", "title": "Broken", "body": "B", "badge": "tip", "image": "https://localhost/img/broken.png"},
        {"id": "bare", "title": "Bare", "body": "HH\nHH\nHH"}],
        "extensions": [{"id": "ext", "title": "Extension", "body": "B", "url": "https://localhost/ext"}]}})");
    WhatsNewStore::Setup setup;
    setup.sources = {{QStringLiteral("localhost")}, shipped.path()};
    setup.preferredLocalizations = {QStringLiteral("en")};
    WhatsNewStore store(setup, nullptr);
    store.load();
    WhatsNewView view(store, [] {});
    view.resize(900, 1400);
    view.show();
    settle();
    auto card = [&view](const char* id) {
        return view.findChild<WhatsNewCardView*>(QStringLiteral("WhatsNewCard_") + QString::fromLatin1(id));
    };

    // Below the picture area come the badge row (without a picture) and the
    // texts: P from the last thing above them, 14 below a picture, plus the
    // card's spacing of 12.
    struct Expected {
        const char* id;
        int padding;
        int tile;             // 0: a 16:9 picture as wide as the card
        bool badgeRow;        // the badge in a row of its own above the title
        bool badgeOverPicture; // the badge 10 in from the picture area's corner
    };
    for (const Expected& row : {Expected{"hero", 20, 76, true, false}, Expected{"tip", 16, 60, true, false},
             Expected{"pic", 16, 0, false, true}, Expected{"broken", 16, 60, false, true}, Expected{"bare", 16, 60, false, false}}) {
        SCOPED_TRACE(row.id);
        WhatsNewCardView* view = card(row.id);
        ASSERT_TRUE(view);
        const QWidget* area = row.tile ? static_cast<const QWidget*>(view->iconTile()) : view->pictureView();
        ASSERT_TRUE(area);
        EXPECT_TRUE(area->isVisible());
        EXPECT_EQ(placeIn(area, view), QPoint(0, 0));
        const QSize size = row.tile ? QSize(row.tile, row.tile) : QSize(view->width(), view->width() * 9 / 16);
        EXPECT_EQ(area->size(), size);
        const auto* badge = view->findChild<QLabel*>(QStringLiteral("Badge"));
        EXPECT_EQ(badge != nullptr, row.badgeRow || row.badgeOverPicture);
        int above = size.height() + 12;
        if (row.badgeRow) {
            EXPECT_EQ(placeIn(badge, view), QPoint(row.padding, above + row.padding));
            above += row.padding + badge->height() + 12;
        }
        if (row.badgeOverPicture) {
            EXPECT_EQ(badge->parentWidget(), area);
            EXPECT_EQ(badge->pos(), QPoint(10, 10));
        }
        EXPECT_EQ(view->showsImage(), row.badgeOverPicture || std::string(row.id) == "pic");
        above += view->showsImage() ? 14 : row.padding;
        const auto* title = view->findChild<QLabel*>(QStringLiteral("CardTitle"));
        ASSERT_TRUE(title);
        EXPECT_EQ(placeIn(title, view), QPoint(row.padding, above));
        EXPECT_EQ(view->textBlock()->width(), view->width());
    }

    // A body keeps 2 extra points between its lines, and only between them:
    // drawn, each line sits 2 lower per line above it than the same text
    // without the extra room, whose size is 2 larger per gap only.
    {
        auto* body = card("bare")->findChild<QLabel*>(QStringLiteral("CardBody"));
        ASSERT_TRUE(body);
        EXPECT_EQ(body->text(), QStringLiteral("HH\nHH\nHH"));
        EXPECT_EQ(body->textFormat(), Qt::PlainText);
        EXPECT_FALSE(body->textInteractionFlags() & Qt::TextSelectableByMouse);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(body);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->role(), QAccessible::StaticText);
        EXPECT_EQ(accessible->text(QAccessible::Name), body->text());
        LineSpacedLabel tight(body->text(), 0);
        tight.setFont(body->font());
        tight.setForegroundRole(body->foregroundRole());
        tight.resize(body->width(), tight.heightForWidth(body->width()));
        const std::vector<int> spaced = lineStarts(inkedRows(body));
        const std::vector<int> plain = lineStarts(inkedRows(&tight));
        ASSERT_EQ(spaced.size(), 3u);
        ASSERT_EQ(plain.size(), 3u);
        for (std::size_t line = 0; line < 3; ++line) EXPECT_EQ(spaced[line] - plain[line], int(2 * line)) << line;
        EXPECT_EQ(body->heightForWidth(body->width()), tight.heightForWidth(body->width()) + 2 * 2);
        EXPECT_EQ(body->height(), body->heightForWidth(body->width()));
        // A long word wraps inside the card rather than running past it.
        LineSpacedLabel word(QString(200, u'W'), 2);
        word.setFont(body->font());
        EXPECT_GT(word.heightForWidth(200), 3 * QFontMetrics(body->font()).height());
    }

    // "Browser extension" is preceded by the puzzle-piece symbol, drawn in
    // the label's colour on the same line.
    {
        const auto* symbol = view.findChild<QLabel*>(QStringLiteral("BrowserExtensionSymbol"));
        const auto* label = view.findChild<QLabel*>(QStringLiteral("BrowserExtensionLabel"));
        ASSERT_TRUE(symbol && label);
        EXPECT_EQ(label->text(), QStringLiteral("Browser extension"));
        EXPECT_LT(placeIn(symbol, &view).x() + symbol->width(), placeIn(label, &view).x() + 1);
        EXPECT_LE(std::abs(placeIn(symbol, &view).y() + symbol->height() / 2 - placeIn(label, &view).y() - label->height() / 2), 1);
        const QImage drawn = symbol->pixmap().toImage();
        ASSERT_FALSE(drawn.isNull());
        EXPECT_EQ(symbol->pixmap().deviceIndependentSize().toSize(), QSize(QFontMetrics(label->font()).height(), QFontMetrics(label->font()).height()));
        int opaque = 0;
        const QRgb ink = label->palette().color(QPalette::WindowText).rgb();
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                if (pixel.alpha() < 255) continue;
                ++opaque;
                EXPECT_EQ(pixel.rgb(), ink) << x << "," << y;
            }
        }
        // Much of the square is the piece; its corners are clear.
        EXPECT_GT(opaque, drawn.width() * drawn.height() / 4);
        EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 0);
    }

    // The card is clipped to its rounded outline, the picture included: just
    // inside the picture's own rounder corner the card's corner still cuts.
    WhatsNewCardView* pictureCard = card("pic");
    const QPoint corner = placeIn(pictureCard, &view);
    auto drawn = [&view](QPoint at) { return view.grab(QRect(at, QSize(1, 1))).toImage().pixelColor(0, 0); };
    EXPECT_EQ(drawn(corner + QPoint(pictureCard->width() / 2, 40)), QColor(Qt::green));
    EXPECT_EQ(drawn(corner + QPoint(3, 3)), drawn(corner)); // the sheet's background

    // The title block: 10 above it inside the column's 24, 6 between title
    // and subtitle, 4 below it before the 18 of the stack.
    const auto* column = view.findChild<QWidget*>(QStringLiteral("WhatsNewColumn"));
    const auto* title = view.findChild<QLabel*>(QStringLiteral("WhatsNewTitle"));
    const auto* subtitle = view.findChild<QLabel*>(QStringLiteral("WhatsNewSubtitle"));
    ASSERT_TRUE(column && title && subtitle);
    EXPECT_EQ(placeIn(title, column), QPoint(24, 34));
    EXPECT_EQ(placeIn(subtitle, column).y(), placeIn(title, column).y() + title->height() + 6);
    EXPECT_EQ(placeIn(card("hero"), column), QPoint(24, placeIn(subtitle, column).y() + subtitle->height() + 4 + 18));
    EXPECT_EQ(card("hero")->width(), column->width() - 48);

    // Columns of at least 300 side by side as the width allows, 18 apart,
    // each row as tall as its tallest card; the column is capped at 980 and
    // centred.
    struct Width {
        int sheet;
        int columns;
    };
    for (const Width& width : {Width{1600, 2}, Width{900, 2}, Width{560, 1}}) {
        SCOPED_TRACE(width.sheet);
        view.resize(width.sheet, 1400);
        ASSERT_TRUE(pumpUntil([&] { return column->parentWidget()->width() > 0 && card("tip")->width() > 0; }));
        settle();
        const int room = column->parentWidget()->width();
        EXPECT_EQ(column->width(), std::min(room, WhatsNewView::maximumColumnWidth));
        EXPECT_LE(std::abs(column->x() - (room - column->width()) / 2), 1);
        const auto* grid = view.findChild<QWidget*>(QStringLiteral("WhatsNewGrid"));
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->width(), column->width() - 48);
        const QRect first = card("tip")->geometry();
        const QRect second = card("pic")->geometry();
        const int cell = (grid->width() - 18 * (width.columns - 1)) / width.columns;
        EXPECT_EQ(first.width(), cell);
        EXPECT_EQ(second.width(), cell);
        EXPECT_GE(cell, 300);
        if (width.columns == 2) {
            EXPECT_EQ(second.topLeft(), first.topLeft() + QPoint(cell + 18, 0));
            EXPECT_EQ(second.height(), first.height());
            EXPECT_EQ(card("broken")->y(), first.bottom() + 1 + 18);
        } else {
            EXPECT_EQ(second.topLeft(), first.topLeft() + QPoint(0, first.height() + 18));
        }
        // A card is never shorter than its contents.
        for (const char* id : {"tip", "pic", "broken", "bare"})
            EXPECT_GE(card(id)->height(), card(id)->heightForWidth(card(id)->width())) << id;
    }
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
    // The site's copy names no picture the card could load, but the card
    // kept its id, so it keeps the picture it had.
    card = view.findChild<WhatsNewCardView*>(QStringLiteral("WhatsNewCard_pic"));
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->showsImage());
    EXPECT_TRUE(card->pictureView());

    view.dontShowAgainBox()->setChecked(true);
    view.findChild<QPushButton*>(QStringLiteral("HeaderDone"))->click();
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(WhatsNewStore::seenVersion(), 5);
}


// Grid cards fetch their pictures only once they are in or near view; a
// card that comes back into view loads again (from the cache when the
// picture is there, else from the site).
TEST(WhatsNewView, GridCardsFetchTheirPicturesOnlyInOrNearViewAndAgainWhenTheyComeBack)
{
    constexpr int cards = 24;
    std::vector<HttpRoute> routes;
    for (int i = 0; i < cards; ++i) routes.push_back(HttpRoute{"GET", "/lazy/" + std::to_string(i) + ".png", 200, pngOf(Qt::green).toStdString()});
    LocalHttpServer server(routes, trustedHttps());
    const QString host = QStringLiteral("localhost");
    QByteArray document = R"({"version": 1, "en": {"title": "Many", "cards": [)";
    for (int i = 0; i < cards; ++i) {
        const QString image = QString::fromStdString(server.url("/lazy/" + std::to_string(i) + ".png")).replace(QStringLiteral("127.0.0.1"), host);
        document += QStringLiteral(R"(%1{"id": "c%2", "title": "Card %2", "body": "B", "image": "%3"})")
                        .arg(i ? QStringLiteral(",") : QString()).arg(i).arg(image).toUtf8();
    }
    document += "]}}";
    QTemporaryDir shipped;
    {
        QFile file(shipped.filePath(QStringLiteral("whatsnew.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document);
    }
    WhatsNewStore::Setup setup;
    setup.sources = {{host}, shipped.path()};
    setup.preferredLocalizations = {QStringLiteral("en")};
    WhatsNewStore store(setup, nullptr);
    store.load();
    ASSERT_TRUE(store.content());

    // How often each card's picture was asked for.
    auto fetches = [&server](int card) {
        const std::string path = "/lazy/" + std::to_string(card) + ".png";
        int count = 0;
        for (const RecordedRequest& request : server.requests()) count += request.target == path;
        return count;
    };
    WhatsNewView view(store, [] {});
    view.resize(900, 700);
    view.show();
    auto card = [&view](int i) { return view.findChild<WhatsNewCardView*>(QStringLiteral("WhatsNewCard_c%1").arg(i)); };
    auto* scroll = view.findChild<QScrollArea*>();
    auto* grid = view.findChild<WhatsNewCardGrid*>();
    ASSERT_TRUE(scroll && grid && card(0) && card(cards - 1));
    // Whether a card lies in the viewport or within the margin around it.
    auto near = [&](int i) {
        const QRect seen = QRect(QPoint(0, 0), scroll->viewport()->size()).adjusted(0, -WhatsNewCardGrid::nearMargin, 0, WhatsNewCardGrid::nearMargin);
        return QRect(card(i)->mapTo(scroll->viewport(), QPoint(0, 0)), card(i)->size()).intersects(seen);
    };
    auto settled = [&] {
        for (int i = 0; i < cards; ++i)
            if (card(i)->isLoadingPicture()) return false;
        return true;
    };

    ASSERT_TRUE(pumpUntil([&] { return card(0)->showsImage() && settled(); }));
    settle();
    int fetched = 0;
    for (int i = 0; i < cards; ++i) {
        SCOPED_TRACE(i);
        fetched += fetches(i);
        EXPECT_LE(fetches(i), 1);
        // A card far out of view has fetched nothing and shows its tile.
        if (!near(i) && fetches(i) == 0) EXPECT_FALSE(card(i)->showsImage());
        if (near(i)) EXPECT_TRUE(card(i)->showsImage());
    }
    EXPECT_GE(fetched, 2); // the first row
    EXPECT_LT(fetched, cards / 2);
    EXPECT_EQ(fetches(cards - 1), 0);
    EXPECT_FALSE(near(cards - 1));

    // Scrolled to the end: the last cards fetch theirs, the first ones are
    // not fetched again. Arriving pictures make cards taller and push the
    // end further down; a card pushed out of reach drops its fetch, so the
    // sheet is kept at the end until the last card shows its picture.
    ASSERT_TRUE(pumpUntil([&] {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        return card(cards - 1)->showsImage() && settled();
    }));
    EXPECT_GE(fetches(cards - 1), 1);
    EXPECT_EQ(fetches(0), 1);
    EXPECT_FALSE(near(0));

    // Back at the top each card loads again: from the cache, without asking
    // the site, unless its cached file went away meanwhile.
    ASSERT_TRUE(QFile::remove(card(0)->imageFile()));
    scroll->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(pumpUntil([&] { return fetches(0) == 2 && settled(); }));
    EXPECT_EQ(fetches(1), 1);
    EXPECT_TRUE(card(0)->showsImage());
    EXPECT_TRUE(QFileInfo(card(0)->imageFile()).isFile());
}

} // namespace
} // namespace vorel::test
