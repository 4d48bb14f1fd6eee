// What a new editor starts from, and what Cancel and the icon do.
#include "EditorDriver.h"

#include "Core/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QImage>

using namespace vorel;
using namespace vorel::test;

// Opens one new editor for each stored value of the default sign-in setting and checks the model
// as well as the Credentials tab.
TEST(EditorOpening, ANewConnectionStartsWithTheDefaultSignInMethodInTheGivenGroup)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    // An empty stored value means that the setting is absent, which is not the same as a value
    // that cannot be used.
    struct Case {
        std::optional<QVariant> stored;
        SSHAuthType expected;
    };
    // The setting has to be a known name in its exact spelling. "PrivateKey" with a capital letter
    // and the number 1 both fall back to the system key, just like an absent setting.
    for (const Case& c : {Case{std::nullopt, SSHAuthType::systemKey}, Case{QStringLiteral("privateKey"), SSHAuthType::privateKey},
                          Case{QStringLiteral("password"), SSHAuthType::password},
                          Case{QStringLiteral("PrivateKey"), SSHAuthType::systemKey}, Case{QVariant(1), SSHAuthType::systemKey}}) {
        SCOPED_TRACE(c.stored ? c.stored->toString().toStdString() : "absent");
        if (c.stored)
            ASSERT_TRUE(UserDefaults::setValue(QStringLiteral("vorel.defaultAuthType"), *c.stored));
        else
            UserDefaults::remove(QStringLiteral("vorel.defaultAuthType"));
        // The group is passed in with a leading space and must arrive unchanged. It names an
        // existing group, so it is not trimmed like one typed by the user.
        EditorDriver editor(connections, vault, std::nullopt, QStringLiteral(" Ops/Prod"));
        editor.open();
        EXPECT_EQ(editor.dialog->model().authType, c.expected);
        EXPECT_EQ(editor.dialog->model().group, QStringLiteral(" Ops/Prod"));
        editor.showTab(EditorTab::credentials);
        EXPECT_EQ(editor.shown(QStringLiteral("keyBlock")), c.expected == SSHAuthType::privateKey);
        // The button's name is built from the method's raw value, for example "method.privateKey".
        EXPECT_EQ(editor.find<QAbstractButton>(QStringLiteral("method.") + sshAuthTypeValues.rawValue(c.expected))->isChecked(), true);
    }
}

// Runs three editors on the same record: one cancelled after a rename and a new icon, one saved
// with a new icon, and one saved after removing it.
TEST(EditorOpening, CancelStoresNothingAndTheIconIsWrittenOrRemovedOnlyBySave)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    const SSHConnection record = storedRecord(QStringLiteral("Iconic"));
    connections.upsert(record, {});
    // The red icon is 40 pixels wide and the blue one 16. The checks below read pixel (64, 64),
    // which lies outside both, so they also show that icons are scaled up when stored.
    QImage red(40, 40, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(connections.setCustomIcon(record.id, red));
    const QString key = json::uuidString(record.id);
    const std::string folder = makeTempDir("img");
    QImage blue(16, 16, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    const QString bluePath = QString::fromStdString(folder) + QStringLiteral("/blue.png");
    ASSERT_TRUE(blue.save(bluePath));
    const QString notImage = QString::fromStdString(folder) + QStringLiteral("/notes.txt");
    QFile text(notImage);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    // Closing writes the text out, so the editor finds the full content when it tries to read the
    // file as an image.
    text.close();

    {
        // Each block has its own editor, which is gone before the store is looked at.
        EditorDriver editor(connections, vault, record);
        editor.open();
        EXPECT_TRUE(editor.shown(QStringLiteral("removeIcon")));
        editor.type(QStringLiteral("name"), QStringLiteral("Renamed"));
        editor.answerPanel(QStringLiteral("chooseIcon"), QStringLiteral("iconPanel"), bluePath);
        editor.click(QStringLiteral("cancel"));
        EXPECT_FALSE(editor.dialog->isVisible());
        EXPECT_FALSE(editor.savedRecord);
    }
    EXPECT_EQ(reloaded(record.id)->name, QStringLiteral("Iconic"));
    EXPECT_EQ(connections.customIcons().value(key).pixelColor(64, 64), QColor(Qt::red));

    {
        EditorDriver editor(connections, vault, record);
        editor.open();
        editor.answerPanel(QStringLiteral("chooseIcon"), QStringLiteral("iconPanel"), notImage); // ignored
        // A file that is not an image must leave the current icon in place, not clear it.
        EXPECT_EQ(editor.dialog->model().icon->pixelColor(0, 0), QColor(Qt::red));
        editor.answerPanel(QStringLiteral("chooseIcon"), QStringLiteral("iconPanel"), bluePath);
        ASSERT_TRUE(editor.save());
    }
    EXPECT_EQ(connections.customIcons().value(key).pixelColor(64, 64), QColor(Qt::blue));

    {
        EditorDriver editor(connections, vault, record);
        editor.open();
        editor.click(QStringLiteral("removeIcon"));
        // The button disappears as soon as the icon is removed from the draft. The stored icon
        // goes only with the save that follows.
        EXPECT_FALSE(editor.shown(QStringLiteral("removeIcon")));
        ASSERT_TRUE(editor.save());
    }
    EXPECT_FALSE(connections.customIcons().contains(key));
}
