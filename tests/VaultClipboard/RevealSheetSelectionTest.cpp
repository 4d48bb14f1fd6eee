// The reveal sheet's secret box on a real X server: selecting the secret
// with the mouse must not put it in the primary selection, which any other
// program (here xclip) reads without asking and nothing ever clears.
#include "Vault/SecretClipboard.h"
#include "Vault/Views/RevealSecretSheet.h"
#include "Vault/Views/SecretTextBox.h"
#include "support/SpinUntil.h"
#include "tests/VaultClipboard/SelectionProbe.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

const QString secret = QStringLiteral("hunter2-primary-check");

// A mouse drag across the first line of the box, as a user selects text.
void dragAcross(QPlainTextEdit& box)
{
    vorel::test::dragAcross(box.viewport(), box.fontMetrics().height() / 2 + 4);
}

} // namespace

TEST(RevealSheetSelection, SelectingTheSecretLeavesThePrimarySelectionAloneAndCopiesAreTimed)
{
    SecretClipboard clipboard;
    VaultItem item;
    item.name = QStringLiteral("db");

    // The fault this guards against: an ordinary box hands its selection to PRIMARY.
    QPlainTextEdit ordinary(secret);
    ordinary.setReadOnly(true);
    ordinary.resize(400, 80);
    ordinary.show();
    dragAcross(ordinary);
    ASSERT_TRUE(ordinary.textCursor().hasSelection());
    settle();
    ASSERT_EQ(pasted(QStringLiteral("primary")), secret) << "the check itself does not see the primary selection";
    ordinary.hide();

    RevealSecretSheet sheet(item, secret, clipboard);
    sheet.show();
    ASSERT_TRUE(spinUntil([&] { return sheet.isVisible(); }));
    dragAcross(*sheet.secretBox());
    ASSERT_TRUE(sheet.secretBox()->textCursor().hasSelection());
    settle();
    EXPECT_FALSE(pasted(QStringLiteral("primary")).contains(secret));

    // Ctrl+C in the box is the timed copy of what is selected.
    const quint64 before = clipboard.generation();
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(sheet.secretBox(), &copy);
    EXPECT_GT(clipboard.generation(), before);
    EXPECT_EQ(pasted(QStringLiteral("clipboard")), sheet.secretBox()->textCursor().selectedText());
    EXPECT_FALSE(pasted(QStringLiteral("primary")).contains(secret));

    // Done takes the secret out of the sheet.
    sheet.doneButton()->click();
    EXPECT_TRUE(sheet.secret().isEmpty());
}
