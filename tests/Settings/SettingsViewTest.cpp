/*
 * Drives the settings window through its real widgets and checks what reaches the stored settings,
 * the history and the vault. A fixture owns the stores and the window over them; tests find
 * controls by object name, which for most settings is also the storage key, act on them, and read
 * the result back through UserDefaults or the stores. Values the window should show when it opens
 * have to be stored before the fixture is built or before it reopens. Deletion goes through a
 * modal alert, so the answer is queued before the button is clicked.
 */
#include "Assistant/HistoryStore.h"
#include "Core/ConnectionStore.h"
#include "Core/UserDefaults.h"
#include "Settings/AppSettings.h"
#include "Settings/Views/AITab.h"
#include "Settings/Views/AppearanceTab.h"
#include "Settings/Views/GeneralTab.h"
#include "Settings/Views/SettingsView.h"
#include "Settings/Views/SnippetsSection.h"
#include "Settings/Views/ThemeSwatch.h"
#include "State/AppState.h"
#include "Terminal/ThemeStore.h"
#include "Vault/VaultStore.h"
#include "support/KeyringFixture.h"
#include "support/VaultWaits.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

// The shared stores of a fresh profile and a settings window over them.
struct SettingsFixture {
    // The stores stand before the window because members are destroyed in reverse order: the
    // window goes first, while all it points to still exists.
    ConnectionStore connections;
    HistoryStore history;
    ThemeStore themes;
    VaultStore vault;
    AppState state{&connections, &history, &themes};
    // Empty while the system can authenticate, otherwise the reason it cannot. A test may change
    // it while the window is open.
    std::optional<QString> lockProblem;
    std::unique_ptr<SettingsView> view;

    SettingsFixture() { reopen(); }
    void reopen()
    {
        // The old window goes before the new one is built, so that two are not alive over the same
        // stores. Widget pointers taken from the old one are dead after this.
        view.reset();
        // The window gets pointers into this fixture and a callback that captures it, so the
        // fixture must stay where it is for as long as the window lives.
        SettingsView::Stores stores{&themes, &state, &vault, &connections, &history, nullptr,
            [this] { return lockProblem; }};
        view = std::make_unique<SettingsView>(stores);
        view->show();
        QApplication::processEvents();
    }
    template <class T> T* find(const QString& name) const
    {
        T* found = view->findChild<T*>(name);
        // A missing control is reported by name, but this does not end the test: the null pointer
        // is still returned.
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    void choose(const QString& key, const QVariant& value) const
    {
        QComboBox* picker = find<QComboBox>(key);
        // Looks the choice up by its stored value, not its label, so translated texts do not
        // matter. findData gives -1 when there is no such choice.
        const int index = picker->findData(value);
        ASSERT_GE(index, 0) << key.toStdString();
        picker->setCurrentIndex(index);
        // Changing the index from code does not emit activated, the signal for a user's choice, so
        // it is sent here as well.
        Q_EMIT picker->activated(index);
    }
};

TEST(SettingsView, EveryControlShowsItsDefaultAndWritesItsKey)
{
    SettingsFixture f;
    EXPECT_EQ(f.view->tabs()->currentIndex(), 0);
    EXPECT_EQ(f.view->tabs()->tabText(0), QStringLiteral("General"));
    EXPECT_EQ(f.view->size(), QSize(540, 520));

    struct Picker {
        const char* key;
        QVariant shownByDefault;
        // Differs from the default in every row, so that finding it stored proves that the choice
        // was written.
        QVariant chosen;
    };
    const Picker pickers[] = {
        {"vorel.language", QString(), QStringLiteral("tr")},
        {"vorel.defaultAuthType", QStringLiteral("systemKey"), QStringLiteral("privateKey")},
        {"vorel.vaultAuthGrace", qint64(300), qint64(-1)},
        {"vorel.cursorStyle", QStringLiteral("bar"), QStringLiteral("underline")},
        {"vorel.scrollback", qint64(5000), qint64(100000)},
        {"vorel.bellMode", QStringLiteral("sound"), QStringLiteral("off")},
        {"vorel.historyLimit", qint64(2000), qint64(500)},
        {"vorel.aiProvider", QStringLiteral("vorel"), QStringLiteral("custom")},
    };
    for (const Picker& p : pickers) {
        const QString key = QString::fromLatin1(p.key);
        SCOPED_TRACE(p.key);
        // Checked before choosing, while the key still has no value of its own.
        EXPECT_EQ(f.find<QComboBox>(key)->currentData(), p.shownByDefault);
        f.choose(key, p.chosen);
        EXPECT_EQ(UserDefaults::value(key), p.chosen);
    }
    struct Switch {
        const char* key;
        bool byDefault;
    };
    const Switch switches[] = {{"vorel.appLock", false}, {"vorel.browserIntegration", true}, {"vorel.hideHosts", false},
        {"vorel.usageStats", true}, {"vorel.autoUpdate", false}, {"vorel.crashPrompt", true},
        {"vorel.cursorBlink", true}, {"vorel.mouseReporting", true}, {"vorel.optionAsMeta", true},
        {"vorel.showHiddenFiles", true}, {"vorel.aiShareLearning", false}};
    for (const Switch& s : switches) {
        const QString key = QString::fromLatin1(s.key);
        SCOPED_TRACE(s.key);
        QCheckBox* box = f.find<QCheckBox>(key);
        EXPECT_EQ(box->isChecked(), s.byDefault);
        if (!box->isEnabled()) continue; // updates are off in a build without a feed, and say why
        // One click flips the box, so the stored value must be the opposite of the default.
        box->click();
        EXPECT_EQ(UserDefaults::storedBool(key), !s.byDefault);
    }
    // The loop above has just switched hideHosts from off to on.
    EXPECT_TRUE(f.state.hideHosts()); // the state follows at once
    // The language is stored for the application to apply at start; the
    // platform's own list is never written.
    EXPECT_FALSE(UserDefaults::contains(QStringLiteral("AppleLanguages")));
    EXPECT_TRUE(f.view->findChild<QLabel*>(QStringLiteral("UpdatesUnavailable")));

    // Reopened, the window shows what is stored; a stored value matching no
    // choice leaves its picker empty.
    UserDefaults::setValue(QStringLiteral("vorel.defaultAuthType"), QStringLiteral("Password"));
    f.reopen();
    EXPECT_EQ(f.find<QComboBox>(QStringLiteral("vorel.defaultAuthType"))->currentIndex(), -1);
    // These two values come from the loops above: 100000 was chosen in the picker, and one click
    // turned the lock on.
    EXPECT_EQ(f.find<QComboBox>(QStringLiteral("vorel.scrollback"))->currentData(), qint64(100000));
    EXPECT_TRUE(f.find<QCheckBox>(QStringLiteral("vorel.appLock"))->isChecked());
}

TEST(SettingsView, TheLockStaysOffWhileTheSystemCannotAuthenticate)
{
    SettingsFixture f;
    // Set after the window has opened, so the click passes this test when the callback is asked at
    // that moment and not just once at the start.
    f.lockProblem = QStringLiteral("System authentication is unavailable: no PAM service for Vorel.");
    QCheckBox* lock = f.find<QCheckBox>(QStringLiteral("vorel.appLock"));
    lock->click();
    EXPECT_FALSE(lock->isChecked());
    EXPECT_EQ(UserDefaults::storedBool(QStringLiteral("vorel.appLock")), false);
    QLabel* why = f.find<QLabel>(QStringLiteral("AppLockProblem"));
    // isHidden looks at the label's own state, whereas isVisible would also depend on its parents
    // being shown.
    EXPECT_FALSE(why->isHidden());
    EXPECT_EQ(why->text(), *f.lockProblem);
    // The same window is kept: the next click asks again, succeeds, and takes the old explanation
    // away.
    f.lockProblem.reset();
    lock->click();
    EXPECT_TRUE(lock->isChecked());
    EXPECT_TRUE(why->isHidden());
}

TEST(SettingsView, PresetsFillTheBaseAddressAndTheMatchingOneIsShown)
{
    // Stored before the fixture is built, because the window picks its service from the address it
    // finds when it opens.
    UserDefaults::setValue(QStringLiteral("vorel.aiProvider"), QStringLiteral("custom"));
    UserDefaults::setValue(QStringLiteral("vorel.aiBaseURL"), QStringLiteral("https://api.groq.com/openai/v1"));
    SettingsFixture f;
    f.view->tabs()->setCurrentIndex(4);
    QApplication::processEvents();
    auto* tab = f.view->findChild<AITab*>();
    ASSERT_TRUE(tab);
    // The service itself is not stored: the picker derives it from the base address, and the key
    // field's hint follows the service.
    EXPECT_EQ(tab->servicePicker()->currentText(), QStringLiteral("Groq"));
    EXPECT_EQ(tab->keyField()->placeholderText(), QStringLiteral("gsk_…"));

    UserDefaults::setValue(QStringLiteral("vorel.aiModel"), QStringLiteral("mine"));
    tab->applyPreset(QStringLiteral("Custom")); // changes nothing stored
    EXPECT_EQ(UserDefaults::storedString(QStringLiteral("vorel.aiModel")), QStringLiteral("mine"));
    // A real preset writes both address and model, so the "mine" stored above is replaced.
    tab->applyPreset(QStringLiteral("Ollama (local)"));
    EXPECT_EQ(UserDefaults::storedString(QStringLiteral("vorel.aiBaseURL")), QStringLiteral("http://127.0.0.1:11434/v1"));
    EXPECT_EQ(UserDefaults::storedString(QStringLiteral("vorel.aiModel")), QStringLiteral("llama3.2"));
    EXPECT_EQ(AppSettings::aiChatCompletionsURL(), QUrl(QStringLiteral("http://127.0.0.1:11434/v1/chat/completions")));

    // An address that differs by a trailing slash matches nothing.
    UserDefaults::setValue(QStringLiteral("vorel.aiBaseURL"), QStringLiteral("https://api.groq.com/openai/v1/"));
    f.reopen();
    f.view->tabs()->setCurrentIndex(4);
    QApplication::processEvents();
    // Looked up again because reopening destroyed the window that held the earlier tab.
    tab = f.view->findChild<AITab*>();
    // The endpoint getter drops one trailing slash, but presets are matched against the text as
    // stored, so the same server shows as "Custom" here.
    EXPECT_EQ(tab->servicePicker()->currentText(), QStringLiteral("Custom"));
    EXPECT_EQ(tab->keyField()->placeholderText(), QStringLiteral("API key"));
}

TEST(SettingsView, SnippetsAreAddedEditedAndDeletedAndStoredAtOnce)
{
    SettingsFixture f;
    auto* section = f.view->findChild<SnippetsSection*>();
    ASSERT_TRUE(section);
    f.find<QPushButton>(QStringLiteral("AddSnippet"))->click();
    f.find<QPushButton>(QStringLiteral("AddSnippet"))->click();
    QList<AppSettings::Snippet> stored = AppSettings::snippets();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].name, QStringLiteral("New"));
    // Both new snippets have the same name, so the id is what tells them apart when one is edited
    // or deleted.
    EXPECT_NE(stored[0].id, stored[1].id);

    // Each keystroke is stored.
    QList<QLineEdit*> names = f.view->findChildren<QLineEdit*>(QStringLiteral("SnippetName"));
    // Name and command fields are paired by position: index 0 in both lists is the row stored as
    // the first snippet.
    QList<QLineEdit*> commands = f.view->findChildren<QLineEdit*>(QStringLiteral("SnippetCommand"));
    ASSERT_EQ(names.size(), 2);
    names[0]->setFocus();
    // Selects the default "New" so that typing replaces it; otherwise the name would hold both
    // texts.
    names[0]->selectAll();
    QTest::keyClicks(names[0], QStringLiteral("Disk"));
    QTest::keyClicks(commands[0], QStringLiteral("  df -h "));
    stored = AppSettings::snippets();
    EXPECT_EQ(stored[0].name, QStringLiteral("Disk"));
    EXPECT_EQ(stored[0].command, QStringLiteral("  df -h ")); // as typed: the session trims when it records

    // Deletes the second row, so the edited first one has to be the survivor.
    f.view->findChildren<QToolButton*>(QStringLiteral("DeleteSnippet"))[1]->click();
    QApplication::processEvents();
    stored = AppSettings::snippets();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].name, QStringLiteral("Disk"));
    section->deleteSnippet(stored[0].id);
    // Deleting the last snippet stores an empty array and does not remove the key.
    EXPECT_EQ(*UserDefaults::storedData(QStringLiteral("vorel.snippets")), QByteArray("[]"));
}

TEST(SettingsView, ThemeTilesShowTheirThemesColoursAndTheSelectionByPixel)
{
    SettingsFixture f;
    f.view->tabs()->setCurrentIndex(1);
    QApplication::processEvents();
    auto* tab = f.view->findChild<AppearanceTab*>();
    ASSERT_TRUE(tab);
    // With two tiles or more, the last one is a different tile from the first.
    ASSERT_GE(tab->swatches().size(), 2);
    for (ThemeSwatch* swatch : tab->swatches()) {
        const TerminalTheme& theme = swatch->theme();
        SCOPED_TRACE(theme.id.toStdString());
        const QImage image = swatch->grab().toImage();
        // A point near the top right corner, 20 in from the edge and 12 down, which has to show
        // bare background. Positions count image pixels, so they fit a device pixel ratio of 1.
        EXPECT_EQ(image.pixelColor(image.width() - 20, 12).rgb(), theme.background.toQColor().rgb());
        // The first dot, 8 points in from the tile's bottom-left corner.
        const int y = 1 + ThemeSwatch::tileHeight - 8 - ThemeSwatch::dotSize / 2;
        // The middle of the dot. Across: 2 to the tile's edge, 8 of inset, then half a dot. Down:
        // 1 to the tile's top, its full height, then back up by 8 and half a dot. Moving the dots
        // in the tile means changing both sums.
        EXPECT_EQ(image.pixelColor(2 + 8 + ThemeSwatch::dotSize / 2, y).rgb(), theme.ansi[0].toQColor().rgb());
        EXPECT_EQ(swatch->isSelected(), theme.id == f.themes.selectedThemeId());
    }
    ThemeSwatch* other = tab->swatches().last();
    tab->selectTheme(other->theme().id);
    EXPECT_TRUE(other->isSelected());
    EXPECT_EQ(UserDefaults::storedString(QStringLiteral("selectedThemeId")), other->theme().id);
    // Grabbed again, since an image taken before the selection would still have the thin outline.
    const QImage selected = other->grab().toImage();
    // The 3-point accent outline at the tile's left edge, against the thin grey one elsewhere.
    EXPECT_EQ(selected.pixelColor(1, 32).rgb(), other->palette().color(QPalette::Highlight).rgb());
    // The large preview must follow the selection too; the point is halfway across and 4 down,
    // where the background shows.
    const QImage preview = tab->preview()->grab().toImage();
    EXPECT_EQ(preview.pixelColor(preview.width() / 2, 4).rgb(), other->theme().background.toQColor().rgb());
}

// Clicks `button` of the alert that opens next.
void answer(const QString& button)
{
    // Queued and not run at once: the click that follows opens a modal alert and does not return
    // until it is closed, so the timer has to fire inside the alert's own event loop. Call this
    // before that click. If no alert is visible when it fires, nothing is pressed.
    QTimer::singleShot(0, [button] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == button) b->click();
            }
        }
    });
}

TEST(SettingsView, DeleteDataAsksAndDeletesConnectionsAndTheWholeHistory)
{
    SettingsFixture f;
    f.history.record(QStringLiteral("ls -la"), std::nullopt, QStringLiteral("local"));
    f.history.record(QStringLiteral("uptime"), std::nullopt, QStringLiteral("local"));
    {
        QFile archive(f.history.archiveFileName());
        // Append creates the archive when there is none. The enclosing block closes the file
        // before the deletion is tried.
        ASSERT_TRUE(archive.open(QIODevice::Append));
        archive.write("{}\n");
    }
    auto* tab = f.view->findChild<GeneralTab*>();
    ASSERT_TRUE(tab);
    QPushButton* deleteNow = f.find<QPushButton>(QStringLiteral("DeleteNow"));
    // With nothing ticked there is nothing to delete, so the button stays off.
    EXPECT_FALSE(deleteNow->isEnabled());
    f.find<QCheckBox>(QStringLiteral("WipeHistory"))->click();
    EXPECT_TRUE(deleteNow->isEnabled());
    EXPECT_EQ(tab->deletionSummary(),
        QStringLiteral("2 history entries\nThe command history archive is deleted too.\n\n"
                       "Passwords and 2FA seeds go from the keyring too. This cannot be undone."));

    answer(QStringLiteral("Cancel"));
    deleteNow->click();
    // Cancelling leaves both the entries and the tick as they were, so the user can try again.
    EXPECT_EQ(f.history.entries().size(), 2);
    EXPECT_TRUE(f.find<QCheckBox>(QStringLiteral("WipeHistory"))->isChecked());

    answer(QStringLiteral("Delete"));
    deleteNow->click();
    EXPECT_TRUE(f.history.entries().isEmpty());
    // A finished deletion clears the tick, so a second click cannot repeat it.
    EXPECT_FALSE(f.find<QCheckBox>(QStringLiteral("WipeHistory"))->isChecked());
    // The archive may go later than the entries, so this polls for up to 2000 × 10 ms, or 20
    // seconds, while events keep running.
    for (int i = 0; i < 2000 && QFile::exists(f.history.archiveFileName()); ++i) QTest::qWait(10);
    EXPECT_FALSE(QFile::exists(f.history.archiveFileName()));
}

TEST(SettingsView, DeleteDataEmptiesTheVaultAndNamesTheEntriesTheKeyringKept)
{
    // Declared before the fixture, so the keyring is there when the vault is built and outlasts
    // it.
    KeyringFixture keyring;
    SettingsFixture f;
    for (const char* name : {"mail", "bank"}) {
        VaultItem item;
        item.id = QUuid::createUuid();
        item.name = QString::fromLatin1(name);
        // Each entry is waited for, so both secrets are in the keyring before it is locked.
        ASSERT_TRUE(upsertAndWait(f.vault, item, QStringLiteral("secret-") + item.name).done);
    }
    auto* tab = f.view->findChild<GeneralTab*>();
    ASSERT_TRUE(tab);
    QPushButton* deleteNow = f.find<QPushButton>(QStringLiteral("DeleteNow"));
    f.find<QCheckBox>(QStringLiteral("WipeVault"))->click();
    EXPECT_TRUE(tab->deletionSummary().startsWith(QStringLiteral("2 vault entries\n\n")));

    // A locked keyring keeps the secrets: the entries stay and are named.
    keyring.lock();
    answer(QStringLiteral("Delete"));
    deleteNow->click();
    QMessageBox* report = nullptr;
    // The keyring's refusal comes back after the click has returned, so the report is waited for.
    // It must be visible, not just exist.
    ASSERT_TRUE(spinUntil([&] {
        report = f.view->findChild<QMessageBox*>(QStringLiteral("UnremovedSecretsAlert"));
        return report && report->isVisible();
    }));
    EXPECT_EQ(report->text(), QStringLiteral("Some saved secrets could not be removed from the keyring:"));
    QStringList named = report->informativeText().split(u'\n');
    // The entries were added as mail, bank; sorting makes the check independent of the order in
    // the report.
    named.sort();
    EXPECT_EQ(named, QStringList({QStringLiteral("bank"), QStringLiteral("mail")}));
    EXPECT_EQ(f.vault.items().size(), 2);
    // Closed so that the last check cannot mistake this alert for a new one.
    report->close();

    keyring.unlock();
    // The failed run cleared the tick as well, so this click sets it again.
    f.find<QCheckBox>(QStringLiteral("WipeVault"))->click();
    answer(QStringLiteral("Delete"));
    deleteNow->click();
    ASSERT_TRUE(spinUntil([&] { return f.vault.items().isEmpty(); }));
    QApplication::processEvents();
    const auto* again = f.view->findChild<QMessageBox*>(QStringLiteral("UnremovedSecretsAlert"));
    // Passes whether the old alert has been destroyed or is merely hidden; a visible one would
    // mean that secrets were left again.
    EXPECT_FALSE(again && again->isVisible());
}

} // namespace
} // namespace vorel::test
