// The two-factor badge and its ring, reading seeds from the real keyring.
#include "Vault/VaultStore.h"
#include "Vault/Views/TOTPBadge.h"
#include "Vault/Views/TOTPCountdown.h"
#include "support/KeyringFixture.h"
#include "support/SpinUntil.h"
#include "support/VaultWaits.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

// Checks the countdown ring on ready-made codes, with no vault or timer, and then a badge in a
// shown card that reads its seed from a store over the keyring fixture. The badge test is one
// sequence: no seed, seed stored, click, seed removed. Its waits spin the event loop, because the
// badge's answers arrive later through codeUpdated.
TEST(TOTPCountdown, ColourLineAndArcFollowTheSecondsLeft)
{
    struct Case {
        int size, seconds;
        bool orange;
        double line, fraction;
    };
    // Tint, line and arc change separately. Six seconds still has the normal tint and five is
    // orange. The line is a tenth of the size, 18 giving 1.8, but does not go below 1.5: size 10
    // would give 1.0. The fraction is seconds over the period, 6 / 30 = 0.2.
    for (const Case& c : {Case{18, 30, false, 1.8, 1.0}, Case{18, 6, false, 1.8, 0.2}, Case{24, 5, true, 2.4, 5.0 / 30},
                          Case{10, 1, true, 1.5, 1.0 / 30}}) {
        TOTPCountdown ring(c.size);
        ring.setCode({QStringLiteral("123456"), c.seconds, 30});
        EXPECT_EQ(ring.tint() == QColor(255, 149, 0), c.orange) << c.seconds;
        EXPECT_DOUBLE_EQ(ring.lineWidth(), c.line);
        EXPECT_DOUBLE_EQ(ring.fraction(), c.fraction);
        EXPECT_EQ(ring.numberText(), QString::number(c.seconds));
    }
}

TEST(TOTPBadge, ShowsFromTheNextSecondAfterASeedArrivesAndHidesWhenItGoes)
{
    KeyringFixture keyring;
    VaultStore vault;
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = QStringLiteral("mail");
    ASSERT_TRUE(upsertAndWait(vault, item, QStringLiteral("pw")).done);

    QWidget card;
    auto* layout = new QVBoxLayout(&card);
    auto* badge = new TOTPBadge(vault, item, &card);
    layout->addWidget(badge);
    // isVisible() needs shown ancestors, so with a hidden card the wait for the badge below would
    // fail even with a seed.
    card.show();
    int answers = 0;
    QObject::connect(badge, &TOTPBadge::codeUpdated, [&] { ++answers; });
    ASSERT_TRUE(spinUntil([&] { return answers >= 2; })); // no seed: read and read again
    EXPECT_FALSE(badge->isVisible());

    ASSERT_TRUE(setTOTPAndWait(vault, QStringLiteral("JBSWY3DPEHPK3PXP"), item.id).done);
    ASSERT_TRUE(spinUntil([&] { return badge->isVisible(); }));
    const QString digits = badge->code()->digits;
    // Six digits are split in the middle: 123456 shows as 123 456.
    EXPECT_EQ(badge->shownText(), digits.left(3) + QLatin1Char(' ') + digits.mid(3));
    EXPECT_EQ(badge->toolTip(), QStringLiteral("Copy the 2FA code"));

    // A click in the gap between the digits and the ring copies the digits alone.
    const QPoint gap((badge->countdown()->geometry().left() + badge->layout()->itemAt(0)->geometry().right()) / 2,
                     badge->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, gap, badge->mapToGlobal(gap), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, gap, badge->mapToGlobal(gap), Qt::LeftButton, {}, {});
    QApplication::sendEvent(badge, &press);
    QApplication::sendEvent(badge, &release);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), badge->code()->digits);

    ASSERT_TRUE(setTOTPAndWait(vault, QString(), item.id).done); // removed
    EXPECT_TRUE(spinUntil([&] { return !badge->isVisible(); }));
}
