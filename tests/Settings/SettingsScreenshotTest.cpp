/*
 * Builds the settings window, the feedback and crash sheets, the update notice and the what's-new
 * sheet over real stores, and saves a picture of each under a fixed file name. One helper does the
 * saving, so each step just brings a widget into the wanted state and names its file.
 */
#include "Assistant/HistoryStore.h"
#include "Core/ConnectionStore.h"
#include "Services/UpdateFramework.h"
#include "Services/Views/FeedbackSheet.h"
#include "Services/Views/UpdateNotice.h"
#include "Services/Views/WhatsNewView.h"
#include "Services/WhatsNewStore.h"
#include "Settings/Views/SettingsView.h"
#include "State/AppState.h"
#include "Terminal/ThemeStore.h"
#include "Vault/VaultStore.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

// Pictures of the settings window and the what's-new sheet for the
// documentation. Runs only when VOREL_SCREENSHOT_DIR names the folder.
TEST(Screenshots, SettingsTabsAndWhatsNewSheet)
{
    const QString folder = qEnvironmentVariable("VOREL_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "VOREL_SCREENSHOT_DIR is not set";
    QDir().mkpath(folder);
    // The stores are declared before the window that points to them, so they are destroyed after
    // it.
    ConnectionStore connections;
    HistoryStore history;
    ThemeStore themes;
    VaultStore vault;
    AppState state(&connections, &history, &themes);
    SettingsView view({&themes, &state, &vault, &connections, &history, nullptr, {}});
    view.show();
    auto save = [&](QWidget* widget, const char* name) {
        // Lets pending layout and repaint work finish, or the picture could show the state before
        // the last change.
        QApplication::processEvents();
        EXPECT_TRUE(widget->grab().save(QDir(folder).filePath(QString::fromLatin1(name))));
    };
    save(&view, "settings-general.png");
    view.tabs()->setCurrentIndex(2);
    save(&view, "settings-terminal.png");
    view.tabs()->setCurrentIndex(1);
    save(&view, "settings-appearance.png");
    view.tabs()->setCurrentIndex(3);
    save(&view, "settings-files.png");
    view.tabs()->setCurrentIndex(4);
    // With a key of one's own, so the service presets show.
    if (auto* provider = view.findChild<QComboBox*>(QStringLiteral("vorel.aiProvider"))) {
        provider->setCurrentIndex(provider->findData(QStringLiteral("custom")));
        // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so it
        // is emitted by hand for the tab to react.
        Q_EMIT provider->activated(provider->currentIndex());
    }
    save(&view, "settings-ai.png");

    FeedbackSheet feedback(FeedbackKind::feedback, QString());
    feedback.show();
    save(&feedback, "feedback-sheet.png");
    FeedbackSheet crash(FeedbackKind::crash, QString());
    crash.show();
    save(&crash, "crash-report-sheet.png");

    // The main window's notice when automatic updates are off.
    UpdateFramework updater(UpdateFramework::Config{});
    UpdateNotice notice(updater);
    notice.resize(620, notice.sizeHint().height());
    // Emitted after the notice exists, since a signal does not reach a listener connected later.
    Q_EMIT updater.updateAvailable(QStringLiteral("2.4.0"));
    save(&notice, "update-notice.png");

    WhatsNewStore store;
    store.load();
    // Stops here without content, so that no picture of an empty sheet is saved.
    ASSERT_TRUE(store.content());
    WhatsNewView sheet(store, [] {});
    sheet.resize(900, 640);
    sheet.show();
    save(&sheet, "whats-new.png");
}

} // namespace
} // namespace vorel::test
