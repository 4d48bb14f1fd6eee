// Pictures of the remote desktop's sign-in sheet and of its status screen
// after a failure, for the documentation. Runs only when VOREL_SCREENSHOT_DIR
// names the folder.
#include "RemoteDesktop/Views/RDPCredentialDialog.h"
#include "RemoteDesktop/Views/RDPSessionView.h"
#include "RemoteDesktop/Views/RDPStatusScreen.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

TEST(Screenshots, RemoteDesktopSignInSheetAndStatusScreen)
{
    const QString folder = qEnvironmentVariable("VOREL_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "VOREL_SCREENSHOT_DIR is not set";
    QDir().mkpath(folder);
    auto save = [&](QWidget* widget, const char* name) {
        QApplication::processEvents();
        EXPECT_TRUE(widget->grab().save(QDir(folder).filePath(QString::fromLatin1(name))));
    };

    RDPCredentialDialog sheet(QStringLiteral("Office desktop"), QStringLiteral("desk.example.com:3389"));
    sheet.fill(QStringLiteral("alice"), QString(), true);
    sheet.show();
    save(&sheet, "remote-desktop-sign-in.png");

    RDPStatusScreen status;
    status.resize(720, 450);
    status.show(QStringLiteral("Office desktop"),
        RDPSessionView::endpointLine(QStringLiteral("alice"), QStringLiteral("desk.example.com"), 3389, false),
        QStringLiteral("Reconnect failed after several attempts"), true);
    status.QWidget::show();
    save(&status, "remote-desktop-status.png");
}

} // namespace
} // namespace vorel::test
