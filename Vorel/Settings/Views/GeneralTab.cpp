/*
 * Builds the General page of the settings window and carries out its data deletion. The
 * constructor lays out the sections from top to bottom; the switches and pickers come from
 * SettingsForm, which writes their preferences to UserDefaults as they are used. The three
 * deletion check boxes store nothing and only select what deleteSelectedData removes. That method
 * asks first, clears connections and history directly, hands the vault to a deletion that reports
 * back through a callback, and gathers the names of secrets left in the keyring into one closing
 * message. The stores come from SettingsView and may be null, so they are tested before use.
 */
#include "Settings/Views/GeneralTab.h"

#include "Assistant/HistoryStore.h"
#include "Core/ConnectionKinds.h"
#include "Core/ConnectionStore.h"
#include "Core/UserDefaults.h"
#include "Services/VorelUpdater.h"
#include "Settings/AppSettings.h"
#include "Settings/Views/SettingsForm.h"
#include "Settings/Views/SettingsView.h"
#include "Settings/Views/SnippetsSection.h"
#include "State/AppState.h"
#include "Vault/VaultStore.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorel {

using namespace SettingsForm;

// The controls read their stored values once, while the page is built. The sections appear in the
// order of the calls below, so moving a call moves its section.
GeneralTab::GeneralTab(SettingsView& view) : m_view(view)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // scrollingPage fills this pointer in, so it has to run before the first section is added.
    QVBoxLayout* page = nullptr;
    outer->addWidget(scrollingPage(&page));

    QFormLayout* language = section(page, tr("Language"));
    // Language names stay untranslated so that each reader can recognise their own; only System
    // goes through tr. With nothing stored the fallback is QString(), the value System carries, so
    // the picker shows System.
    addPicker(language, tr("Interface language"), QStringLiteral("vorel.language"),
        {{tr("System"), QString()}, {QStringLiteral("English"), QStringLiteral("en")},
            {QStringLiteral("Türkçe"), QStringLiteral("tr")}, {QStringLiteral("Deutsch"), QStringLiteral("de")},
            {QStringLiteral("Español"), QStringLiteral("es")}, {QStringLiteral("Français"), QStringLiteral("fr")}},
        UserDefaults::storedString(QStringLiteral("vorel.language")).value_or(QString()));
    caption(language, tr("Quit and reopen Vorel for the new language to take effect."));

    QFormLayout* connections = section(page, tr("Connections"));
    // The fallback has to equal one of the stored values in the list, or the picker would open
    // with no selection.
    addPicker(connections, tr("Default auth for new connections"), QStringLiteral("vorel.defaultAuthType"),
        {{title(SSHAuthType::systemKey), QStringLiteral("systemKey")}, {title(SSHAuthType::password), QStringLiteral("password")},
            {title(SSHAuthType::privateKey), QStringLiteral("privateKey")}},
        UserDefaults::storedString(QStringLiteral("vorel.defaultAuthType")).value_or(QStringLiteral("systemKey")));

    buildSecurity(page);

    QFormLayout* privacy = section(page, tr("Privacy"));
    AppState* state = m_view.stores().appState;
    // Without an AppState the choice is still stored, because addSwitch writes the key before it
    // runs this lambda; only setHideHosts is skipped.
    addSwitch(privacy, tr("Hide IP addresses and host names"), QStringLiteral("vorel.hideHosts"),
        UserDefaults::boolValue(QStringLiteral("vorel.hideHosts")), [state](bool on) {
            if (state) state->setHideHosts(on);
        });
    caption(privacy, tr("Connection names, user names and addresses are shown as *** in the sidebar, tabs and window "
                        "titles, so a screenshot does not carry them. What the remote machine prints in the terminal is "
                        "not touched. The eye button in the sidebar and View ▸ Hide IP Addresses (Ctrl+Shift+H) turn it "
                        "on just for the moment."));
    addSwitch(privacy, tr("Send anonymous usage statistics"), QStringLiteral("vorel.usageStats"),
        AppSettings::usageStats());
    caption(privacy, tr("Once a day Vorel reports four things: a random installation ID, the app version, your Linux "
                        "version and whether you installed from the website or the App Store. Nothing else — no "
                        "connections, host names, user names or file paths — and your IP address is never stored. It "
                        "tells us how many people actually use Vorel, not just how many downloaded it."));

    buildDeleteData(page);

    QFormLayout* updates = section(page, tr("Updates"));
    // The lambda ignores its argument because the key already holds the new value when it runs.
    QCheckBox* autoUpdate = addSwitch(updates, tr("Install updates automatically"), QStringLiteral("vorel.autoUpdate"),
        UserDefaults::boolValue(QStringLiteral("vorel.autoUpdate")), [](bool) { VorelUpdater::shared().applyAutoUpdate(); });
    caption(updates, tr("Vorel installs a new version only when no session is open and you've been away for %1 minutes "
                        "— never while you're working. When off, Vorel just tells you an update is available.")
                         .arg(5));
    // Where updates cannot be installed, the switch is greyed out and the reason is shown below
    // it. Disabling does not toggle the box, so the stored preference is left as it was.
    if (const auto why = VorelUpdater::shared().controller().unavailableReason()) {
        autoUpdate->setEnabled(false);
        caption(updates, *why)->setObjectName(QStringLiteral("UpdatesUnavailable"));
    }

    QFormLayout* feedback = section(page, tr("Feedback"));
    auto* send = new QPushButton(tr("Send Feedback…"));
    send->setObjectName(QStringLiteral("SendFeedback"));
    connect(send, &QPushButton::clicked, this, [this, state] {
        // The action runs after the dialog has closed, so it captures neither this tab nor a raw
        // pointer. QPointer turns null if the AppState is destroyed during the delay, and the
        // request is then dropped.
        QPointer<AppState> target(state);
        m_view.dismissThen([target] {
            if (target) target->setFeedbackSheet(FeedbackKind::feedback);
        });
    });
    feedback->addRow(send);
    addSwitch(feedback, tr("Ask to report unexpected quits"), QStringLiteral("vorel.crashPrompt"),
        AppSettings::crashPrompt());
    caption(feedback, tr("Reports contain only what you type plus the Vorel and Linux version, with a random ID. No "
                         "connection names, hostnames, usernames, passwords or keys are ever sent — and nothing is sent "
                         "until you press Send."));

    QFormLayout* snippets = section(page, tr("Snippets"));
    snippets->addRow(new SnippetsSection);
    // Takes up the spare height, so that a short page keeps its sections at the top instead of
    // spreading them out.
    page->addStretch(1);
}

// Adds the app lock, the vault grace period and the browser extension switch. The lock is the one
// switch here that can be refused after the click, so it gets a second handler and a label for the
// reason.
void GeneralTab::buildSecurity(QVBoxLayout* page)
{
    QFormLayout* security = section(page, tr("Security"));
    QCheckBox* lock = addSwitch(security, tr("Lock Vorel with system authentication / password"),
        QStringLiteral("vorel.appLock"), UserDefaults::boolValue(QStringLiteral("vorel.appLock")));
    QLabel* lockProblem = caption(security, QString());
    lockProblem->setObjectName(QStringLiteral("AppLockProblem"));
    lockProblem->setStyleSheet(QStringLiteral("color: #c75f00;"));
    // Hidden until an attempt to turn the lock on fails.
    lockProblem->hide();
    // The lock stays off while the system cannot authenticate anyone: turning
    // it on then would lock the user out.
    connect(lock, &QCheckBox::toggled, this, [this, lock, lockProblem](bool on) {
        const auto& unavailable = m_view.stores().appLockUnavailable;
        // Turning the lock off needs no check. This return also ends the nested call that
        // setChecked(false) causes below.
        if (!on) return;
        const auto why = unavailable ? unavailable() : std::nullopt;
        // The handler of addSwitch was connected first, so true has already been stored at this
        // point. Unchecking the box emits toggled again, and that second pass through addSwitch
        // replaces the value before this line returns.
        if (why) lock->setChecked(false); // stores false again
        // Runs after every attempt to turn the lock on: a refusal shows its reason, and a later
        // success clears the text and hides the label.
        lockProblem->setText(why.value_or(QString()));
        lockProblem->setVisible(bool(why));
    });
    caption(security, tr("Ask for authentication when Vorel launches. This locks the Vorel window only; vault passwords "
                         "are controlled by the setting below."));
    // The stored values are seconds, so 300 is 5 minutes and 1800 is 30. Two are special: 0 asks
    // every time, and -1 lasts until Vorel quits.
    addPicker(security, tr("Ask again for vault access"), QStringLiteral("vorel.vaultAuthGrace"),
        {{tr("Every time"), qint64(0)}, {tr("After 5 minutes"), qint64(300)}, {tr("After 30 minutes"), qint64(1800)},
            {tr("Until I quit Vorel"), qint64(-1)}},
        AppSettings::vaultAuthGrace());
    caption(security, tr("This setting is about a single vault password, not the Vorel window above. After a "
                         "successful system authentication or password check, vault secrets can be used without asking "
                         "again for this long. “Until I quit Vorel” asks once per launch and resets when you quit. "
                         "Saving, changing or deleting a password from the browser always asks."));
    auto* links = new QLabel(tr("Get the extension  <a href=\"%1\">Chrome</a>  ·  <a href=\"%2\">Firefox</a>")
                                 .arg(AppSettings::chromeExtensionURL().toString(QUrl::FullyEncoded),
                                     AppSettings::firefoxExtensionURL().toString(QUrl::FullyEncoded)));
    links->setTextFormat(Qt::RichText);
    links->setAlignment(Qt::AlignCenter);
    // QLabel does not open external links by itself unless told to, so a click has to be passed on
    // to the desktop here.
    connect(links, &QLabel::linkActivated, this, [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    security->addRow(links);
    addSwitch(security, tr("Let the browser extension use the vault"), QStringLiteral("vorel.browserIntegration"),
        AppSettings::browserIntegration());
    caption(security, tr("The Vorel Vault extension for Chrome and Firefox can look up the entry for the site you are on. "
                         "Copy keeps the password out of the browser, because Vorel copies it itself. Autofill sends it "
                         "to the page, since a form cannot be filled any other way. Vorel checks that the request really "
                         "comes from a browser, names it in the prompt, and applies the window above. Saving or changing "
                         "a password always asks, whatever that window says."));
    caption(security, tr("Turning this on lets Vorel put a small setup file in the browser folders for Chrome and "
                         "Firefox, which is how a browser knows it may start the connection. Turning it off deletes that "
                         "file again."));
}

// Adds the three deletion choices and their button. These are plain check boxes rather than
// addSwitch rows, because a selection for deletion must not survive as a preference.
void GeneralTab::buildDeleteData(QVBoxLayout* page)
{
    QFormLayout* wipe = section(page, tr("Delete data"));
    m_wipeVault = new QCheckBox(tr("Vault entries, passwords and 2FA seeds"));
    m_wipeConnections = new QCheckBox(tr("Connections and their saved secrets"));
    m_wipeHistory = new QCheckBox(tr("Command history"));
    m_wipeVault->setObjectName(QStringLiteral("WipeVault"));
    m_wipeConnections->setObjectName(QStringLiteral("WipeConnections"));
    m_wipeHistory->setObjectName(QStringLiteral("WipeHistory"));
    for (QCheckBox* box : {m_wipeVault, m_wipeConnections, m_wipeHistory}) {
        wipe->addRow(box);
        connect(box, &QCheckBox::toggled, this, &GeneralTab::updateDeleteButton);
    }
    m_deleteNow = new QPushButton(tr("Delete Now"));
    m_deleteNow->setObjectName(QStringLiteral("DeleteNow"));
    connect(m_deleteNow, &QPushButton::clicked, this, &GeneralTab::deleteSelectedData);
    auto* row = new QHBoxLayout;
    row->addWidget(m_deleteNow);
    row->addStretch(1);
    wipe->addRow(row);
    caption(wipe, tr("This cannot be undone. Export a backup first if you might want any of it back."));
    // No box has been toggled yet, so the button would stay enabled without this first call. It
    // has to come after m_deleteNow is created.
    updateDeleteButton();
}

void GeneralTab::updateDeleteButton()
{
    m_deleteNow->setEnabled(m_wipeVault->isChecked() || m_wipeConnections->isChecked() || m_wipeHistory->isChecked());
}

// Builds one line for each data set that is both ticked and available, followed by a blank line
// and the warning. With 3 vault entries and 40 history entries ticked, the lines are "3 vault
// entries", "40 history entries" and the note on the archive. An empty store still gives a line
// with 0, so an empty result means that nothing ticked can be deleted.
QString GeneralTab::deletionSummary() const
{
    const SettingsView::Stores& stores = m_view.stores();
    QStringList lines;
    if (m_wipeVault->isChecked() && stores.vault) lines << tr("%1 vault entries").arg(stores.vault->items().size());
    if (m_wipeConnections->isChecked() && stores.connections)
        lines << tr("%1 connections").arg(stores.connections->connections().size());
    if (m_wipeHistory->isChecked() && stores.history) {
        lines << tr("%1 history entries").arg(stores.history->entries().size());
        lines << tr("The command history archive is deleted too.");
    }
    if (lines.isEmpty()) return {};
    return lines.join(u'\n') + QStringLiteral("\n\n")
        + tr("Passwords and 2FA seeds go from the keyring too. This cannot be undone.");
}

// Runs in a fixed order: confirm, connections, history, reset of the boxes, then the vault. The
// method is public and can be called without the button, so it makes its own check for an empty
// selection.
void GeneralTab::deleteSelectedData()
{
    const QString summary = deletionSummary();
    if (summary.isEmpty()) return;
    QMessageBox alert(QMessageBox::Critical, tr("Delete data"), tr("Delete this data from this computer?"),
        QMessageBox::NoButton, this);
    alert.setObjectName(QStringLiteral("DeleteDataAlert"));
    alert.setInformativeText(summary);
    alert.addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton* remove = alert.addButton(tr("Delete"), QMessageBox::DestructiveRole);
    alert.exec();
    // Only the Delete button goes on. Cancel, Escape and closing the alert all end here with the
    // boxes still ticked.
    if (alert.clickedButton() != remove) return;

    const SettingsView::Stores& stores = m_view.stores();
    QStringList unremoved;
    // Remembered now because the boxes are cleared before the vault's turn comes.
    const bool wipeVault = m_wipeVault->isChecked() && stores.vault;
    if (m_wipeConnections->isChecked() && stores.connections) {
        // A failure carries only the connection's ID, so the titles are collected before removeAll
        // takes the connections away.
        QHash<QUuid, QString> names;
        for (const SSHConnection& connection : stores.connections->connections())
            names.insert(connection.id, connection.displayTitle());
        // If an ID is not among the collected titles, the bare ID is reported, so no failure goes
        // unmentioned.
        for (const SecretRemovalFailure& failure : stores.connections->removeAll())
            unremoved << names.value(failure.connectionId, failure.connectionId.toString(QUuid::WithoutBraces));
    }
    if (m_wipeHistory->isChecked() && stores.history) {
        stores.history->clear();
        stores.history->deleteArchive();
    }
    // Each change also runs updateDeleteButton, so Delete Now is disabled again before the vault
    // deletion starts.
    for (QCheckBox* box : {m_wipeVault, m_wipeConnections, m_wipeHistory}) box->setChecked(false);
    // With no vault deletion to wait for, connection failures are reported at once. Otherwise they
    // travel into the callback below, so that the user gets a single message.
    if (!wipeVault) {
        if (!unremoved.isEmpty()) reportUnremovedSecrets(unremoved);
        return;
    }
    // The vault's deletions run on the keyring worker; its entries whose
    // secrets could not be removed stay listed and join the report.
    stores.vault->deleteAll(this, [this, unremoved](const VaultDeleteReport& report) mutable {
        // The lambda is mutable because it appends to its own copy of the list: connection titles
        // first, then the vault entries that were kept.
        for (const VaultItem& kept : report.kept) unremoved << kept.name;
        if (!unremoved.isEmpty()) reportUnremovedSecrets(unremoved);
    });
}

// Shows the names one per line without blocking. open() returns at once, so the box is created on
// the heap and deletes itself when closed.
void GeneralTab::reportUnremovedSecrets(const QStringList& names)
{
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("Delete data"),
        tr("Some saved secrets could not be removed from the keyring:"), QMessageBox::Ok, this);
    alert->setObjectName(QStringLiteral("UnremovedSecretsAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setInformativeText(names.join(u'\n'));
    alert->open();
}

} // namespace vorel
