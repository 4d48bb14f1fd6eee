// The rules of single fields: ports, groups, the kind change, links to
// records that no longer exist.
#include "EditorDriver.h"

using namespace vorel;
using namespace vorel::test;

// A refused port shows its message and blocks Save, first for the server and then for a tunnel. In
// the tunnel row the typed text stays while the model keeps its last valid number.
TEST(EditorFieldRules, ServerAndTunnelPortsOutsideOneTo65535AreRefusedAtTheField)
{
    // Declared first and so destroyed last, after the stores and the editor.
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    EditorDriver editor(connections, vault);
    editor.open();
    // Host and username are filled in so that the port alone decides whether Save is enabled.
    editor.type(QStringLiteral("host"), QStringLiteral("h.example"));
    editor.type(QStringLiteral("username"), QStringLiteral("u"));
    auto* message = editor.find<QLabel>(QStringLiteral("portError"));

    struct Case {
        const char* text;
        bool accepted;
    };
    // Both limits are tested from either side: 0 and 1, 65535 and 65536. A leading plus sign is
    // accepted before digits but not alone, and spaces are not trimmed away.
    for (const Case& c : {Case{"0", false}, Case{"-1", false}, Case{"70000", false}, Case{"65536", false},
                          Case{" 22", false}, Case{"22 ", false}, Case{"2x", false}, Case{"+", false},
                          Case{"1", true}, Case{"65535", true}, Case{"+22", true}}) {
        SCOPED_TRACE(c.text);
        editor.type(QStringLiteral("port"), QString::fromLatin1(c.text));
        EXPECT_EQ(editor.saveEnabled(), c.accepted);
        EXPECT_EQ(editor.shown(QStringLiteral("portError")), !c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(message->text(), QStringLiteral("Enter a port number from 1 to 65535."));
        }
    }
    // An empty port asks for nothing yet, but cannot be saved either.
    editor.type(QStringLiteral("port"), QString());
    EXPECT_FALSE(editor.saveEnabled());
    EXPECT_FALSE(editor.shown(QStringLiteral("portError")));
    // A valid server port again, so that below only the tunnel can block Save.
    editor.type(QStringLiteral("port"), QStringLiteral("22"));

    editor.showTab(EditorTab::network);
    editor.click(QStringLiteral("addTunnel"));
    auto* row = editor.find<QWidget>(QStringLiteral("tunnel.0"));
    // Searched within the row, so the field found belongs to this tunnel even if other rows use
    // the same names.
    auto* local = row->findChild<QLineEdit*>(QStringLiteral("localPort"));
    auto* error = row->findChild<QLabel*>(QStringLiteral("tunnelPortError"));
    for (const char* refused : {"0", "-1", "70000", "http"}) {
        SCOPED_TRACE(refused);
        EditorDriver::type(local, QString::fromLatin1(refused));
        EXPECT_TRUE(error->isVisibleTo(row));
        EXPECT_EQ(error->text(), QStringLiteral("Enter a port number from 1 to 65535."));
        EXPECT_EQ(local->text(), QString::fromLatin1(refused)); // what was typed stays visible
        // 8080 is what the new tunnel started with; refused text never reaches the model.
        EXPECT_EQ(editor.dialog->model().tunnels.at(0).localPort, 8080);
        EXPECT_FALSE(editor.saveEnabled());
    }
    EditorDriver::type(local, QStringLiteral("9000"));
    EXPECT_FALSE(error->isVisibleTo(row));
    EXPECT_TRUE(editor.saveEnabled());
    ASSERT_TRUE(editor.save());
    // Compares with the stored record, so the accepted number went from the field through the
    // model to the file.
    EXPECT_EQ(reloaded(editor.dialog->model().id())->tunnels->at(0).localPort, 9000);
}

// Opening a record and saving it untouched is enough to normalise its group. Names that do have a
// level are not tidied: " Ops " keeps its spaces and "SYS//NET" its double separator.
TEST(EditorFieldRules, GroupsThatNameNoLevelSaveAsGeneralOthersAsTyped)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    struct Case {
        const char* stored;
        const char* saved;
    };
    // Spaces between separators matter: " / / " becomes General, while " // " is kept as it is.
    for (const Case& c : {Case{"/", "General"}, Case{" / / ", "General"}, Case{" // ", " // "}, Case{"", "General"}, Case{"  ", "General"},
                          Case{" Ops ", " Ops "}, Case{"SYS//NET", "SYS//NET"}}) {
        SCOPED_TRACE(c.stored);
        SSHConnection record = storedRecord(QStringLiteral("G"));
        record.group = QString::fromLatin1(c.stored);
        connections.upsert(record, {});
        EditorDriver editor(connections, vault, record);
        editor.open();
        // Before the save the picker still carries the stored group unchanged, so the replacement
        // by General happens on saving and not on loading.
        EXPECT_EQ(editor.picker(QStringLiteral("group"))->currentData().toString(), QString::fromLatin1(c.stored).isEmpty() ? QString() : QString::fromLatin1(c.stored));
        ASSERT_TRUE(editor.save());
        EXPECT_EQ(reloaded(record.id)->group, QString::fromLatin1(c.saved));
    }

    // The "New Group" alert: trimmed, and a path of separators is "General".
    EditorDriver editor(connections, vault);
    editor.open();
    editor.addGroup(QStringLiteral("   "));
    EXPECT_EQ(editor.dialog->model().group, QStringLiteral("General"));
    editor.addGroup(QStringLiteral(" Lab/Rack 1 "));
    EXPECT_EQ(editor.dialog->model().group, QStringLiteral("Lab/Rack 1"));
    // The picker shows only the last level, indented by three spaces for its depth, while the
    // model holds the whole path.
    EXPECT_EQ(editor.picker(QStringLiteral("group"))->currentText(), QStringLiteral("   Rack 1"));
    // Trimmed, this is a lone separator. It follows "Lab/Rack 1", so General is a real change here
    // and not a value left from before.
    editor.addGroup(QStringLiteral(" / "));
    EXPECT_EQ(editor.dialog->model().group, QStringLiteral("General"));
    EXPECT_EQ(editor.picker(QStringLiteral("group"))->currentText(), QStringLiteral("General"));
}

TEST(EditorFieldRules, APortAtAKindsDefaultFollowsTheKindATypedOneStays)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    EditorDriver editor(connections, vault);
    editor.open();
    auto* port = editor.field(QStringLiteral("port"));
    // Each step starts from the default set by the step before it: 3389 gives way to 0, and 0 to
    // 22.
    const std::pair<const char*, const char*> steps[] = {
        {"protocol.rdp", "3389"}, {"protocol.serial", "0"}, {"protocol.ssh", "22"}};
    for (const auto& [button, expected] : steps) {
        editor.click(QString::fromLatin1(button));
        EXPECT_EQ(port->text(), QString::fromLatin1(expected)) << button;
        EXPECT_EQ(editor.dialog->currentTab(), EditorTab::general);
    }
    // An empty field does not count as a typed port, so the next kind fills in its default.
    editor.type(port, QString());
    editor.click(QStringLiteral("protocol.rdp"));
    EXPECT_EQ(port->text(), QStringLiteral("3389"));
    // 3390 is no kind's default, so it is taken as the user's own and survives the change to SSH.
    editor.type(port, QStringLiteral("3390"));
    editor.click(QStringLiteral("protocol.ssh"));
    EXPECT_EQ(port->text(), QStringLiteral("3390"));
}

TEST(EditorFieldRules, ADeletedJumpHostShowsAsDeletedAndCanBeReplaced)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    // This record is never stored, which leaves the link below pointing at nothing, as after a
    // deletion.
    const SSHConnection gone = storedRecord(QStringLiteral("Old bastion"));
    const SSHConnection other = storedRecord(QStringLiteral("New bastion"));
    SSHConnection record = storedRecord(QStringLiteral("Inner"));
    record.jumpConnectionId = gone.id;
    connections.upsert(other, {});
    connections.upsert(record, {});

    EditorDriver editor(connections, vault, record);
    editor.open();
    QComboBox* jump = editor.picker(QStringLiteral("jumpHost"));
    EXPECT_EQ(jump->currentText(), QStringLiteral("(deleted)"));
    QStringList options;
    for (int i = 0; i < jump->count(); ++i) options.append(jump->itemText(i));
    EXPECT_EQ(options, (QStringList{"Direct (no jump)", "New bastion", "(deleted)"})); // never the record itself

    // Left alone it is kept; replaced, it is gone from the list.
    ASSERT_TRUE(editor.save());
    // Saving without touching the picker must not quietly turn a dead link into a direct
    // connection.
    EXPECT_EQ(reloaded(record.id)->jumpConnectionId, gone.id);
    // Built from the record as stored, so the second editor starts from what the first one really
    // saved.
    EditorDriver again(connections, vault, *reloaded(record.id));
    again.open();
    again.choose(QStringLiteral("jumpHost"), QStringLiteral("New bastion"));
    // The "(deleted)" entry goes as soon as another host is chosen, before any save, leaving
    // "Direct (no jump)" and "New bastion".
    EXPECT_EQ(again.picker(QStringLiteral("jumpHost"))->count(), 2);
    ASSERT_TRUE(again.save());
    EXPECT_EQ(reloaded(record.id)->jumpConnectionId, other.id);
}

TEST(EditorFieldRules, AnAfterLoginDelayOutsideZeroToTenMinutesIsClamped)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    // Ten minutes are 600000 ms, so 5000000000 ends there and -20 at 0, while 1500 lies within the
    // range and is kept. The first value is also too large for the 32-bit int a QSpinBox works
    // with.
    for (const auto& [stored, saved] : {std::pair<qint64, qint64>{5000000000, 600000}, {-20, 0}, {1500, 1500}}) {
        SCOPED_TRACE(stored);
        SSHConnection record = storedRecord(QStringLiteral("Win"), ConnectionProtocol::rdp);
        // `rdp` is optional and has to hold settings before the delay can be set.
        record.rdp = RDPSettings{};
        record.rdp->afterLoginDelayMs = stored;
        connections.upsert(record, {});
        EditorDriver editor(connections, vault, record);
        editor.open();
        // The field already shows the clamped value on opening; the save then writes that value to
        // the record.
        EXPECT_EQ(editor.find<QSpinBox>(QStringLiteral("afterLoginDelay"))->value(), saved);
        ASSERT_TRUE(editor.save());
        EXPECT_EQ(reloaded(record.id)->rdp->afterLoginDelayMs, saved);
    }
}

TEST(EditorFieldRules, PickersFollowTheStoresWhileTheEditorIsOpen)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    EditorDriver editor(connections, vault);
    editor.open();
    editor.showTab(EditorTab::credentials);
    editor.click(QStringLiteral("method.password"));
    // With nothing in the vault there is no source to choose, so the picker stays hidden even for
    // the password method.
    EXPECT_FALSE(editor.shown(QStringLiteral("passwordSource")));
    VaultItem entry;
    entry.id = QUuid::createUuid();
    entry.name = QStringLiteral("Added meanwhile");
    upsertAndWait(vault, entry, QStringLiteral("pw"));
    // The editor was not reopened or touched in between, so the change in the vault alone made the
    // picker appear.
    EXPECT_TRUE(editor.shown(QStringLiteral("passwordSource")));

    const SSHConnection bastion = storedRecord(QStringLiteral("Late bastion"));
    connections.upsert(bastion, {});
    // findText gives -1 for a missing entry, and index 0 belongs to the direct connection, so a
    // listed host is at 1 or later.
    EXPECT_GE(editor.picker(QStringLiteral("jumpHost"))->findText(QStringLiteral("Late bastion")), 1);
}
