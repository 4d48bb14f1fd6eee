/*
 * Builds the application object inside the test process and checks what exists after construction,
 * after launch and after the event loop has turned. Settings, the data folder and the QApplication
 * outlive a single test, so a test that depends on stored values sets or clears them before it
 * builds anything. Part of the startup is queued rather than done within launch(), so those checks
 * come only after events have been processed. The remaining tests take the window registry and the
 * theme store by themselves, without the application around them.
 */
#include "App/AppDelegate.h"
#include "App/SceneRegistry.h"
#include "App/VorelApp.h"
#include "State/AppState.h"
#include "Core/DataDirectory.h"
#include "Core/UserDefaults.h"
#include "MainWindow/MainWindow.h"
#include "Services/FeedbackReporter.h"
#include "Services/VorelUpdater.h"
#include "Services/WhatsNewStore.h"
#include "Terminal/Views/TerminalScrollMonitor.h"
#include "Terminal/ThemeStore.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

using namespace vorel;

namespace {

void clearDomain()
{
    // The sync writes the emptied domain out before the next object reads it.
    const auto domain = UserDefaults::settings();
    domain->clear();
    domain->sync();
}

bool processEventsUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    // The condition is tested before the deadline, so one that already holds succeeds without
    // processing a single event. The deadline is looked at between turns, so one slow event
    // handler can overrun it.
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed assertion leaves only this helper, not the test that called it. The file is flushed
    // and closed when it goes out of scope, before the caller goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST(Startup, StoresAreCreatedInOrderAndTheStateWhenTheMainWindowOpens)
{
    // Has to be stored before the application is built, since the updater is asked about it right
    // after construction.
    UserDefaults::setValue(QStringLiteral("vorel.autoUpdate"), true);
    VorelApp app;

    QStringList created;
    // Qt keeps children in the order they were added, so this list proves both the order of
    // creation and that nothing else was created yet.
    for (const QObject* child : app.children()) created.append(QString::fromLatin1(child->metaObject()->className()));
    EXPECT_EQ(created, (QStringList{QStringLiteral("vorel::AppDelegate"), QStringLiteral("vorel::ConnectionStore"),
                                    QStringLiteral("vorel::HistoryStore"), QStringLiteral("vorel::ThemeStore"),
                                    QStringLiteral("vorel::VaultStore"),
                                    QStringLiteral("vorel::VaultAuthenticationPrompt")}));
    EXPECT_TRUE(VorelUpdater::shared().automaticallyDownloadsUpdates());
    // The central state waits for the first window that needs it.
    EXPECT_EQ(AppState::current(), nullptr);
    // Building the application alone must not store the flag; a process that never opens its
    // window would otherwise look like a run that ended badly.
    EXPECT_FALSE(UserDefaults::contains(QStringLiteral("vorel.cleanExit")));

    app.launch();
    auto* window = qobject_cast<MainWindow*>(app.scenes().window(SceneKind::mainWindow));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The window carries Vorel's own icon, for the frame and the task bar.
    EXPECT_FALSE(window->windowIcon().isNull());
    // An icon whose picture cannot be loaded may still be non-null, so the middle pixel is checked
    // to be fully opaque, which needs a picture that was really drawn.
    EXPECT_EQ(window->windowIcon().pixmap(48, 48).toImage().pixelColor(24, 24).alpha(), 255);
    EXPECT_GE(window->minimumWidth(), 900);
    EXPECT_GE(window->minimumHeight(), 560);
    ASSERT_NE(AppState::current(), nullptr);
    EXPECT_EQ(AppState::current(), app.appState());
    EXPECT_EQ(window->environment().appState, app.appState());
    EXPECT_EQ(window->environment().vault, app.vault());
    // Creating the state turned the missing flag into false, and it stays so until a clean quit.
    EXPECT_EQ(UserDefaults::storedBool(QStringLiteral("vorel.cleanExit")), false);

    // Launching finishes on the event loop with the monitors in place.
    EXPECT_TRUE(processEventsUntil([] { return TerminalScrollMonitor::monitorsInstalled(); }));

    // Asking again brings the same window forward; the state is not built twice.
    app.showMainWindow();
    EXPECT_EQ(app.scenes().window(SceneKind::mainWindow), window);
    // A second state or a second store would show up here as a ninth child.
    EXPECT_EQ(app.children().size(), 8); // the six above, the state and the what's-new store
}

TEST(Startup, EventMonitorsAreInstalledOnce)
{
    AppDelegate delegate;
    // Counts the filters by object name among the direct children of the application object, where
    // a repeated installation would add another.
    const auto filters = [] {
        return qApp->findChildren<QObject*>(QStringLiteral("TerminalScrollMonitor"), Qt::FindDirectChildrenOnly).size();
    };
    // Holds only when nothing is left installed from an earlier test in the same process.
    EXPECT_FALSE(TerminalScrollMonitor::monitorsInstalled());
    delegate.applicationDidFinishLaunching();
    delegate.installEventMonitors();
    TerminalScrollMonitor::installEventMonitors();
    EXPECT_TRUE(TerminalScrollMonitor::monitorsInstalled());
    // Three calls asked for the installation, one through the finished launch and two directly,
    // and a single filter is the result.
    EXPECT_EQ(filters(), 1);
}

TEST(Startup, StartTaskOpensWhatsNewOnlyForAnUnseenVersion)
{
    // The document is looked up under this fixed name in the data folder, so each row can replace
    // it or take it away.
    const QString cache = dataDirectory() + QStringLiteral("/whatsnew.json");
    // The shipped document is version 1; a valid cached one of version 3 wins.
    const QByteArray three = R"({"version": 3, "en": {"cards": [{"id": "a", "title": "T", "body": "B"}]}})";
    // What's new opens when the version of the chosen document is above the seen one, and a
    // missing seen version counts as lower than any. With version 3 cached, seen 2 opens it, while
    // seen 3 and seen 4 do not. The last two rows hold a cache that is not accepted, so version 1
    // is used, and as 1 was seen nothing opens.
    const struct {
        const char* what;
        QByteArray cached; // empty: no file
        QVariant seenVersion; // invalid: never stored
        bool opens;
        qint64 version;
    } rows[] = {
        {"only the shipped document", {}, {}, true, 1},
        {"shipped document seen", {}, 1, false, 1},
        {"never seen", three, {}, true, 3},
        {"older version seen", three, 2, true, 3},
        {"this version seen", three, 3, false, 3},
        {"newer version seen", three, 4, false, 3},
        {"version as text", R"({"version": "3", "en": {"cards": [{"id": "a", "title": "T", "body": "B"}]}})", 1, false, 1},
        {"damaged cache", R"({"version": 3)", 1, false, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        clearDomain();
        // Without the removal a row that has no file would find the one written for the row
        // before.
        QFile::remove(cache);
        if (!row.cached.isEmpty()) writeFile(cache, row.cached);
        if (row.seenVersion.isValid()) UserDefaults::setValue(QStringLiteral("vorel.whatsnew.seenVersion"), row.seenVersion);

        // Each row gets its own application, so no document loaded for an earlier row is carried
        // over.
        VorelApp app;
        app.launch();
        // Showing the main window queues its start task on the event loop.
        EXPECT_FALSE(app.appState()->showWhatsNew());
        // The first call delivers what launch() posted, and the second runs what is pending after
        // that. Before them the flag has to be false, which shows that the task did not run inside
        // launch().
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(app.appState()->showWhatsNew(), row.opens);
        // Stops the test here when there is no document, since the next line reads through the
        // result.
        ASSERT_TRUE(app.whatsNew()->content());
        EXPECT_EQ(app.whatsNew()->content()->version, row.version);
    }
}

TEST(Startup, SceneRegistryKnowsTheFiveScenesAndKeysWindowsByValue)
{
    // The first and the last scene have an empty identifier, so they are reached by kind and not
    // by name.
    QStringList identifiers;
    for (const Scene& scene : SceneRegistry::scenes()) identifiers.append(scene.identifier);
    EXPECT_EQ(identifiers, (QStringList{QString(), QStringLiteral("shortcuts"), QStringLiteral("sftp"),
                                        QStringLiteral("session"), QString()}));
    EXPECT_EQ(SceneRegistry::scenes().first().kind, SceneKind::mainWindow);
    EXPECT_EQ(SceneRegistry::scenes().last().kind, SceneKind::settings);

    SceneRegistry registry;
    QWidget* shortcuts = registry.openWindow(QStringLiteral("shortcuts"));
    ASSERT_NE(shortcuts, nullptr);
    EXPECT_EQ(shortcuts->windowTitle(), QStringLiteral("Keyboard Shortcuts"));
    EXPECT_EQ(registry.openWindow(QStringLiteral("shortcuts")), shortcuts);

    // The two values differ only in their last character, so a window key that shortened or
    // ignored the value would mix them up.
    const QVariant a = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const QVariant b = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FE");
    QWidget* sftpA = registry.openWindow(QStringLiteral("sftp"), a);
    EXPECT_EQ(registry.openWindow(QStringLiteral("sftp"), a), sftpA);
    EXPECT_NE(registry.openWindow(QStringLiteral("sftp"), b), sftpA);
    EXPECT_NE(registry.openWindow(QStringLiteral("session"), a), sftpA); // another scene, same value
    EXPECT_NE(registry.openWindow(QStringLiteral("session")), nullptr); // no value: empty content
    EXPECT_EQ(registry.openWindow(QStringLiteral("settings")), nullptr); // the settings window has no identifier

    // A closed window is gone; opening the scene again builds a fresh one.
    sftpA->close();
    // The entry leaves the registry only after events have run, and sftpA must not be used from
    // here on. The result of the wait is not needed, as the next line checks the same condition.
    processEventsUntil([&] { return registry.window(SceneKind::sftp, a) == nullptr; });
    EXPECT_EQ(registry.window(SceneKind::sftp, a), nullptr);
    // Only a non-null result is checked, because a new window may get the address of the old one.
    EXPECT_NE(registry.open(SceneKind::sftp, a), nullptr);

    int built = 0;
    // The factory is called only when the scene has no open window, so two calls to open() build
    // one.
    registry.setFactory(SceneKind::settings, [&built](const QVariant&) {
        ++built;
        return std::make_unique<QWidget>();
    });
    QWidget* settings = registry.open(SceneKind::settings);
    EXPECT_EQ(registry.open(SceneKind::settings), settings);
    EXPECT_EQ(built, 1);
}

TEST(Startup, ThemeStoreReadsItsValuesOnceAtCreation)
{
    clearDomain();
    {
        // Nothing is stored yet, so these are the defaults. The scope ends this store before the
        // values change.
        ThemeStore themes;
        EXPECT_EQ(themes.selectedThemeId(), QStringLiteral("matrix"));
        EXPECT_EQ(themes.fontSize(), 13);
    }
    // A stored size of 0 counts as no size and gives the default 13 as well.
    UserDefaults::setValue(QStringLiteral("terminalFontSize"), 0.0);
    EXPECT_EQ(ThemeStore().fontSize(), 13);

    UserDefaults::setValue(QStringLiteral("selectedThemeId"), QStringLiteral("solarized"));
    UserDefaults::setValue(QStringLiteral("terminalFontName"), QStringLiteral("Hack"));
    UserDefaults::setValue(QStringLiteral("terminalFontSize"), 15.5);
    // A new store is needed to see the values stored above, since they are read in its
    // constructor.
    ThemeStore themes;
    EXPECT_EQ(themes.selectedThemeId(), QStringLiteral("solarized"));
    EXPECT_EQ(themes.fontName(), QStringLiteral("Hack"));
    EXPECT_EQ(themes.fontSize(), 15.5);
    // In the other direction a change is written through at once, without waiting for the store to
    // be destroyed.
    themes.setFontSize(17);
    EXPECT_EQ(UserDefaults::storedDouble(QStringLiteral("terminalFontSize")), 17.0);
}

} // namespace

namespace {

TEST(Startup, ClosingTheLastWindowQuitsAndRecordsACleanExit)
{
    VorelApp app;
    app.launch();
    // Starts from false, so the true at the end can only have been written while quitting.
    ASSERT_EQ(UserDefaults::storedBool(QStringLiteral("vorel.cleanExit")), false);
    QWidget* window = app.scenes().window(SceneKind::mainWindow);
    ASSERT_NE(window, nullptr);
    // The close is queued because the event loop has to be running before the last window can end
    // it. With the window as context, the timer is dropped if the window goes first.
    QTimer::singleShot(0, window, &QWidget::close);
    // A safety net so a regression fails instead of hanging.
    QTimer::singleShot(30000, qApp, [] { QCoreApplication::exit(99); });
    // A normal quit gives 0; the 99 from the timer above would mean that closing the window did
    // not end the loop.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(UserDefaults::storedBool(QStringLiteral("vorel.cleanExit")), true);
}

} // namespace
