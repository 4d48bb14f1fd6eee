/*
 * Operates a live connection editor through the object names of its widgets, and reads the outcome
 * from outside it. A test builds the driver on its stores, calls `open()`, types, clicks and
 * chooses, then calls `save()`. The saved signal fills `savedRecord`, while `reloaded()` and
 * `connectionSecret()` look at the stored record and the keyring without going through the dialog.
 * A lookup that finds no widget marks the test as failed but still returns null to its caller.
 */
#pragma once

#include "Core/ConnectionStore.h"
#include "Core/JsonCoders.h"
#include "Core/KeyringWorker.h"
#include "Editor/ConnectionEditorDialog.h"
#include "Editor/ConnectionEditorModel.h"
#include "Vault/VaultStore.h"
#include "support/KeyringFixture.h"
#include "support/RunCommand.h"
#include "support/VaultWaits.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace vorel::test {

// Drives a real connection editor the way a user does: typing into fields,
// clicking buttons and choosing entries of its pickers.
class EditorDriver {
public:
    // Without `existing` the editor starts on a new connection.
    EditorDriver(ConnectionStore& connections, VaultStore& vault, std::optional<SSHConnection> existing = std::nullopt,
                 std::optional<QString> group = std::nullopt, KeyringWorker* keyring = nullptr)
        : dialog(std::make_unique<ConnectionEditorDialog>(connections, vault, std::move(existing), nullptr,
                                                          std::move(group), keyring))
    {
        // The lambda holds `this`, so a driver must stay where it was built. The dialog is the
        // sender and belongs to the driver, so the connection ends with it.
        QObject::connect(dialog.get(), &ConnectionEditorDialog::saved,
                         [this](const SSHConnection& record) { savedRecord = record; });
    }

    // Runs what the click queued, including closed sheets going away.
    static void settle()
    {
        // processEvents leaves objects waiting in deleteLater alone when no event loop is running,
        // so their deletion is sent explicitly. Otherwise a closed sheet could still be found by
        // name.
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void open()
    {
        // QDialog::open returns at once, unlike exec, so the test keeps control while the dialog
        // is up.
        dialog->open();
        QApplication::processEvents();
    }

    template <typename T>
    T* find(const QString& name) const
    {
        T* widget = dialog->findChild<T*>(name);
        if (!widget) ADD_FAILURE() << "no widget " << name.toStdString();
        return widget;
    }
    QLineEdit* field(const QString& name) const { return find<QLineEdit>(name); }
    QComboBox* picker(const QString& name) const { return find<QComboBox>(name); }
    QCheckBox* check(const QString& name) const { return find<QCheckBox>(name); }

    // setText alone emits textChanged but not textEdited, which Qt keeps for input by the user, so
    // that signal is emitted by hand.
    static void type(QLineEdit* edit, const QString& text)
    {
        edit->setText(text);
        Q_EMIT edit->textEdited(text);
    }
    void type(const QString& name, const QString& text) const { type(field(name), text); }
    void click(const QString& name) const { find<QAbstractButton>(name)->click(); }
    // Clicks instead of calling setChecked so that clicked is emitted too, and does nothing when
    // the box already has the wanted state.
    void setCheck(const QString& name, bool on) const
    {
        QCheckBox* box = check(name);
        if (box->isChecked() != on) box->click();
    }
    // Setting the index from code does not emit activated, hence the explicit signal. A missing
    // option ends only this function, so the calling test runs on with the failure recorded.
    static void choose(QComboBox* combo, const QString& text)
    {
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << "no option " << text.toStdString() << " in " << combo->objectName().toStdString();
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
    }
    void choose(const QString& name, const QString& text) const { choose(picker(name), text); }
    void showTab(EditorTab tab) const { dialog->selectTab(tab); }
    QStringList tabTitles() const
    {
        auto* bar = find<QTabBar>(QStringLiteral("tabs"));
        QStringList titles;
        for (int i = 0; i < bar->count(); ++i) titles.append(bar->tabText(i));
        return titles;
    }
    // Whether the widget would be on screen were its tab the selected one.
    bool shown(const QString& name) const
    {
        QWidget* widget = find<QWidget>(name);
        // The page of an unselected tab is hidden, which would make everything on it count as
        // invisible. Visibility is therefore measured up to the nearest "page." ancestor, or up to
        // the dialog for widgets outside the pages.
        QWidget* page = widget;
        while (page && !page->objectName().startsWith(QLatin1String("page."))) page = page->parentWidget();
        return widget && widget->isVisibleTo(page ? page : dialog.get());
    }
    bool saveEnabled() const { return find<QAbstractButton>(QStringLiteral("save"))->isEnabled(); }
    // Presses Save and waits for the keyring's answer; true when the editor closed.
    bool save()
    {
        click(QStringLiteral("save"));
        QDeadlineTimer bound(60'000); // only keeps a broken build from hanging the run
        // Waits in slices of at most 20 ms, so the deadline is checked even when no events arrive.
        while (dialog->model().isSaving() && !bound.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        QApplication::processEvents();
        // A save that was refused or timed out leaves the dialog up and gives false. The dialog
        // must have been opened first, since one never shown would also count as closed.
        return !dialog->isVisible();
    }
    // Answers the "New Group" alert with a text.
    void addGroup(const QString& text)
    {
        click(QStringLiteral("newGroup"));
        auto* alert = find<QDialog>(QStringLiteral("newGroupAlert"));
        ASSERT_NE(alert, nullptr);
        type(alert->findChild<QLineEdit*>(QStringLiteral("groupName")), text);
        alert->findChild<QAbstractButton*>(QStringLiteral("add"))->click();
        // Lets the closed alert go away, so that the next call finds its own alert under the same
        // name.
        settle();
    }
    // Picks a path in one of the editor's file panels.
    void answerPanel(const QString& button, const QString& panelName, const QString& path)
    {
        click(button);
        auto* panel = find<QFileDialog>(panelName);
        ASSERT_NE(panel, nullptr);
        // The signal stands in for the choice in the panel; reject then closes it without choosing
        // anything further.
        Q_EMIT panel->fileSelected(path);
        panel->reject();
        settle();
    }

    std::unique_ptr<ConnectionEditorDialog> dialog;
    // Empty until the editor reports a save, then the record from the latest one.
    std::optional<SSHConnection> savedRecord;
};

// Only builds the record; the caller has to put it into a store. "Old bastion" gets the host "old
// bastion.example", and every kind but RDP gets port 22.
inline SSHConnection storedRecord(const QString& name, ConnectionProtocol proto = ConnectionProtocol::ssh)
{
    SSHConnection c;
    c.id = QUuid::createUuid();
    c.name = name;
    c.host = name.toLower() + QStringLiteral(".example");
    c.port = proto == ConnectionProtocol::rdp ? 3389 : 22;
    c.username = QStringLiteral("admin");
    c.group = QStringLiteral("General");
    c.proto = proto;
    c.createdAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30), QTimeZone::utc());
    return c;
}

// The secret the keyring holds for an account, read with another tool.
inline std::string keyringLookup(const KeyringFixture& keyring, const QString& account)
{
    // The fixture's environment directs the tool to the test's keyring. A missing item yields
    // empty output, so "" stands for "nothing stored".
    CommandOptions options;
    options.environment = keyring.environment();
    return runCommand({"secret-tool", "lookup", "service", keychainServiceName.toStdString(), "account",
                       account.toStdString()},
                      options)
        .output;
}

inline std::string connectionSecret(const KeyringFixture& keyring, const QUuid& id, SecretField field)
{
    return keyringLookup(keyring, ConnectionSecrets::account(id, field));
}

// The record as connections.json holds it, read by a store of its own.
inline std::optional<SSHConnection> reloaded(const QUuid& id)
{
    ConnectionStore fresh;
    // The pointer leads into `fresh`, which ends with this function, so the record is copied out.
    if (const SSHConnection* record = fresh.connection(id)) return *record;
    return std::nullopt;
}

} // namespace vorel::test
