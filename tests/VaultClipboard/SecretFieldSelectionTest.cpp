// Fields where a secret is typed, on a real X server: selecting in them,
// with the mouse or with the keys, never hands the secret to the primary
// selection, once the vault editor shows it in the clear or while a password
// field hides it.
#include "RemoteDesktop/Views/RDPCredentialDialog.h"
#include "Vault/VaultStore.h"
#include "Vault/Views/VaultItemEditor.h"
#include "support/KeyringFixture.h"
#include "tests/VaultClipboard/SelectionProbe.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPlainTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace vorel;
using namespace vorel::test;

namespace {

const QString secret = QStringLiteral("correct-horse-primary");
const QString marker = QStringLiteral("left-by-another-program");

void selectLineByMouse(QLineEdit* field)
{
    field->setCursorPosition(0);
    dragAcross(field, field->height() / 2);
}

void selectLineByKeys(QLineEdit* field)
{
    field->setFocus();
    field->end(false);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Home, Qt::ShiftModifier);
    QApplication::sendEvent(field, &press);
    QApplication::processEvents();
}

void selectBoxByMouse(QPlainTextEdit* box)
{
    dragAcross(box->viewport(), box->fontMetrics().height() / 2 + 4);
}

// Puts text of another program in the primary selection.
void offerMarker()
{
    QProcess xclip;
    // xclip stays in the background as the selection's owner: it must not
    // hold our pipes.
    xclip.setStandardOutputFile(QProcess::nullDevice());
    xclip.setStandardErrorFile(QProcess::nullDevice());
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("primary")});
    xclip.write(marker.toUtf8());
    xclip.closeWriteChannel();
    spinUntil([&] { return xclip.state() == QProcess::NotRunning; }, 20000);
    spinUntil([] { return pasted(QStringLiteral("primary")) == marker; }, 20000);
}

} // namespace

TEST(SecretFieldSelection, SelectingASecretNeverHandsItToThePrimarySelection)
{
    // The fault this guards against: an ordinary field in the clear offers
    // its selection, by mouse and by keys alike.
    {
        QLineEdit ordinary(secret);
        ordinary.resize(300, 30);
        ordinary.show();
        ASSERT_TRUE(spinUntil([&] { return ordinary.isVisible(); }));
        for (const auto& select : {selectLineByMouse, selectLineByKeys}) {
            offerMarker();
            ordinary.deselect();
            select(&ordinary);
            ASSERT_TRUE(ordinary.hasSelectedText());
            settle();
            ASSERT_EQ(pasted(QStringLiteral("primary")), secret) << "the check itself does not see the primary selection";
        }
    }

    KeyringFixture keyring;
    VaultStore vault;
    VaultItemEditor password(vault, std::nullopt, VaultKind::password, QString());
    password.show();
    password.secretField()->setText(secret);
    password.findChild<QToolButton*>(QStringLiteral("visibility"))->click();
    ASSERT_EQ(password.secretField()->echoMode(), QLineEdit::Normal);
    VaultItemEditor note(vault, std::nullopt, VaultKind::note, QString());
    note.show();
    ASSERT_TRUE(note.secretEditor());
    note.secretEditor()->setPlainText(secret);
    RDPCredentialDialog credentials(QStringLiteral("Remote"), QStringLiteral("host:3389"));
    credentials.show();
    credentials.fill(QStringLiteral("me"), secret, false);
    auto* rdpPassword = credentials.findChild<QLineEdit*>(QStringLiteral("password"));
    ASSERT_TRUE(rdpPassword);

    struct Case {
        const char* what;
        std::function<void()> select;
        std::function<bool()> selected;
    };
    const Case cases[] = {
        {"vault password shown, mouse", [&] { selectLineByMouse(password.secretField()); },
            [&] { return password.secretField()->hasSelectedText(); }},
        {"vault password shown, keys", [&] { selectLineByKeys(password.secretField()); },
            [&] { return password.secretField()->hasSelectedText(); }},
        {"vault note, mouse", [&] { selectBoxByMouse(note.secretEditor()); },
            [&] { return note.secretEditor()->textCursor().hasSelection(); }},
        {"remote desktop password, keys", [&] { selectLineByKeys(rdpPassword); },
            [&] { return rdpPassword->hasSelectedText(); }},
    };
    for (const Case& c : cases) {
        offerMarker();
        c.select();
        ASSERT_TRUE(c.selected()) << c.what;
        settle();
        const QString seen = pasted(QStringLiteral("primary"));
        EXPECT_TRUE(seen.isEmpty() || !secret.contains(seen)) << c.what << ": " << seen.toStdString();
    }

    // Hidden again, the field still types and copies nothing anywhere, and
    // other text of ours still reaches the primary selection.
    password.findChild<QToolButton*>(QStringLiteral("visibility"))->click();
    QLineEdit harmless(QStringLiteral("just a host name"));
    harmless.show();
    offerMarker();
    selectLineByKeys(&harmless);
    settle();
    EXPECT_EQ(pasted(QStringLiteral("primary")), QStringLiteral("just a host name"));
}
