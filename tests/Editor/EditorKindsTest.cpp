// Each kind of connection filled in through the editor's tabs, saved, read
// back from connections.json and the keyring, and shown again.
#include "EditorDriver.h"

#include "support/VaultWaits.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

using namespace vorel;
using namespace vorel::test;

namespace {

// Reads connections.json directly instead of going through a store, so a test can check the raw
// values on disk. An id that is not found gives an empty object. The caller's lookups then yield
// empty texts and zeros, so a lost record shows up as failed expectations and not as a crash.
QJsonObject storedJson(const QUuid& id)
{
    // The data directory is taken from the environment at each call, so the file is looked up
    // wherever VOREL_DATA_DIR points while the test runs.
    QFile file(QDir(qEnvironmentVariable("VOREL_DATA_DIR")).filePath(QStringLiteral("connections.json")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // Ids are compared as text in the form json::uuidString gives, so a match depends on the file
    // holding ids in that same form.
    for (const QJsonValue& value : json::parse(file.readAll()).array())
        if (value.toObject().value(QStringLiteral("id")).toString() == json::uuidString(id)) return value.toObject();
    return {};
}

} // namespace

// Fills in an SSH connection tab by tab with stray blanks and a detour through RDP, then checks
// three results: the record on disk, the password in the keyring, and what a second editor shows
// for that record. Names, host and numbers are cleaned up on the way, while the password and the
// command keep their blanks.
TEST(EditorKinds, AnSSHConnectionSavesTrimmedTextsAndNothingOfOtherKinds)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    // One SSH and one RDP record are stored before the editor opens. Only the SSH one may be
    // offered as a jump host later, which the count of the picker's entries proves.
    SSHConnection bastion = storedRecord(QStringLiteral("Bastion"));
    connections.upsert(bastion, {});
    connections.upsert(storedRecord(QStringLiteral("Desktop"), ConnectionProtocol::rdp), {});

    // No record is passed in, so the editor starts a new connection. It gets the SSH tabs, the SSH
    // port 22 and the group General.
    EditorDriver editor(connections, vault);
    editor.open();
    EXPECT_EQ(editor.find<QLabel>(QStringLiteral("title"))->text(), QStringLiteral("New Connection"));
    EXPECT_EQ(editor.tabTitles(), (QStringList{"General", "Credentials", "On connect", "Network"}));
    EXPECT_EQ(editor.field(QStringLiteral("port"))->text(), QStringLiteral("22"));
    EXPECT_EQ(editor.picker(QStringLiteral("group"))->currentText(), QStringLiteral("General"));
    // Nothing has been filled in yet, so Save has to be off.
    EXPECT_FALSE(editor.saveEnabled());

    // Blanks and tabs on both ends are typed on purpose: "  Web \t" has to be stored as "Web", and
    // the host, user name and new group are trimmed in the same way.
    editor.type(QStringLiteral("name"), QStringLiteral("  Web \t"));
    editor.type(QStringLiteral("host"), QStringLiteral(" web.example "));
    // A leading plus sign is accepted, and the text is turned into a number only in the record:
    // "+2222" is stored as 2222 and shown as "2222" when the connection is opened again.
    editor.type(QStringLiteral("port"), QStringLiteral("+2222"));
    editor.type(QStringLiteral("username"), QStringLiteral("\tdeploy "));
    editor.addGroup(QStringLiteral(" Ops/Prod "));
    // The picker shows a nested group by its last part, indented by its depth, so "Ops/Prod" reads
    // "   Prod". The full path is in the entry's data, which is what the reopened editor is
    // checked against.
    EXPECT_EQ(editor.picker(QStringLiteral("group"))->currentText(), QStringLiteral("   Prod"));
    editor.choose(QStringLiteral("colorLabel"), QStringLiteral("Green"));

    // Values of other kinds typed on the way stay out of the record.
    editor.click(QStringLiteral("protocol.rdp"));
    // A port the user typed survives a change of kind. Only an untouched default is replaced, as
    // the RDP test shows with 22 becoming 3389.
    EXPECT_EQ(editor.field(QStringLiteral("port"))->text(), QStringLiteral("+2222"));
    editor.showTab(EditorTab::credentials);
    // The domain belongs to RDP. It is typed here so that the saved SSH record can be checked for
    // not having one.
    editor.type(QStringLiteral("domain"), QStringLiteral("CORP"));
    editor.click(QStringLiteral("protocol.ssh"));

    editor.showTab(EditorTab::credentials);
    editor.click(QStringLiteral("method.password"));
    EXPECT_TRUE(editor.shown(QStringLiteral("password")));
    EXPECT_FALSE(editor.shown(QStringLiteral("passwordSource"))); // the vault has no passwords
    // The blanks around the password are part of it. Unlike the name and the host it must not be
    // trimmed, and the keyring check below expects both spaces.
    editor.type(QStringLiteral("password"), QStringLiteral(" secret "));

    editor.showTab(EditorTab::onConnect);
    // An answer makes sense only for a command that asks something, so the picker stays hidden
    // until a command is typed.
    EXPECT_FALSE(editor.shown(QStringLiteral("onConnectAnswer")));
    // The trailing space is kept in the record, since a command is stored as typed.
    editor.type(QStringLiteral("preCommand"), QStringLiteral("sudo su "));
    EXPECT_TRUE(editor.shown(QStringLiteral("onConnectAnswer")));
    editor.choose(QStringLiteral("onConnectAnswer"), QStringLiteral("This connection's password"));

    editor.showTab(EditorTab::network);
    QComboBox* jump = editor.picker(QStringLiteral("jumpHost"));
    EXPECT_EQ(jump->count(), 2); // "Direct (no jump)" and the one SSH record
    editor.choose(jump, QStringLiteral("Bastion"));
    // Two tunnels are added so that removing the first one shows whether the values of the second
    // stay with it.
    editor.click(QStringLiteral("addTunnel"));
    editor.click(QStringLiteral("addTunnel"));
    auto* second = editor.find<QWidget>(QStringLiteral("tunnel.1"));
    // A new tunnel row comes with 8080 as its local port. Typing 15432 then has to replace that
    // text and not add to it.
    EXPECT_EQ(second->findChild<QLineEdit*>(QStringLiteral("localPort"))->text(), QStringLiteral("8080"));
    EditorDriver::type(second->findChild<QLineEdit*>(QStringLiteral("localPort")), QStringLiteral("15432"));
    EditorDriver::type(second->findChild<QLineEdit*>(QStringLiteral("remoteHost")), QStringLiteral("db.internal"));
    EditorDriver::type(second->findChild<QLineEdit*>(QStringLiteral("remotePort")), QStringLiteral("5432"));
    // The first row goes away while the second has already been filled in. If rows were matched to
    // tunnels by a stale index, the saved list would hold the default tunnel instead of the one to
    // db.internal.
    editor.dialog->findChild<QWidget*>(QStringLiteral("tunnel.0"))->findChild<QAbstractButton*>(QStringLiteral("remove"))->click();
    // Lets the event loop handle anything the removal left queued before the record is saved.
    QApplication::processEvents();

    ASSERT_TRUE(editor.save());
    // The id of a new connection is made inside the editor, so it has to be asked from the model.
    const auto record = reloaded(editor.dialog->model().id());
    ASSERT_TRUE(record);
    // What the editor handed out on saving and what was read back must be equal in all compared
    // fields, so nothing is lost or changed on the way through the file.
    EXPECT_EQ(*record, *editor.savedRecord);
    EXPECT_EQ(record->name, QStringLiteral("Web"));
    EXPECT_EQ(record->host, QStringLiteral("web.example"));
    EXPECT_EQ(record->port, 2222);
    EXPECT_EQ(record->username, QStringLiteral("deploy"));
    EXPECT_EQ(record->group, QStringLiteral("Ops/Prod"));
    EXPECT_EQ(record->colorLabel, TabColor::green);
    EXPECT_EQ(record->authType, SSHAuthType::password);
    EXPECT_EQ(record->preCommand, QStringLiteral("sudo su "));
    // The picker's text "This connection's password" becomes a value of its own kind, not the
    // password itself, which must not end up in the file.
    EXPECT_EQ(record->onConnectAnswer, OnConnectAnswer::connectionPassword());
    // The jump host is linked by the id of the record, not by the name the picker shows.
    EXPECT_EQ(record->jumpConnectionId, bastion.id);
    ASSERT_TRUE(record->tunnels);
    ASSERT_EQ(record->tunnels->size(), 1);
    EXPECT_EQ(record->tunnels->at(0).localPort, 15432);
    EXPECT_EQ(record->tunnels->at(0).remoteHost, QStringLiteral("db.internal"));
    EXPECT_EQ(record->tunnels->at(0).remotePort, 5432);
    // From here on the fields that belong to other kinds or to unused options must be absent, not
    // merely empty. The domain was typed during the detour through RDP, so its absence shows that
    // saving filters by the final kind.
    EXPECT_FALSE(record->domain);
    EXPECT_FALSE(record->rdp);
    EXPECT_FALSE(record->serial);
    EXPECT_FALSE(record->askPassword);
    EXPECT_FALSE(record->sortIndex);
    EXPECT_FALSE(record->privateKeyPath);
    EXPECT_FALSE(record->vaultPasswordId);
    EXPECT_EQ(connectionSecret(keyring, record->id, SecretField::password), " secret ");

    // Shown again as stored.
    EditorDriver again(connections, vault, *record);
    again.open();
    EXPECT_EQ(again.find<QLabel>(QStringLiteral("title"))->text(), QStringLiteral("Edit Connection"));
    EXPECT_EQ(again.field(QStringLiteral("name"))->text(), QStringLiteral("Web"));
    EXPECT_EQ(again.field(QStringLiteral("port"))->text(), QStringLiteral("2222"));
    // The data is compared here because the visible text is only the indented last part of the
    // path.
    EXPECT_EQ(again.picker(QStringLiteral("group"))->currentData().toString(), QStringLiteral("Ops/Prod"));
    EXPECT_EQ(again.picker(QStringLiteral("colorLabel"))->currentText(), QStringLiteral("Green"));
    // The record itself holds no password, so this text can only have come from the keyring.
    EXPECT_EQ(again.field(QStringLiteral("password"))->text(), QStringLiteral(" secret "));
    EXPECT_EQ(again.picker(QStringLiteral("jumpHost"))->currentText(), QStringLiteral("Bastion"));
    EXPECT_EQ(again.picker(QStringLiteral("onConnectAnswer"))->currentText(), QStringLiteral("This connection's password"));
    // Row names follow the position in the list. The tunnel that was "tunnel.1" before the removal
    // is therefore "tunnel.0" now.
    auto* row = again.find<QWidget>(QStringLiteral("tunnel.0"));
    EXPECT_EQ(row->findChild<QLineEdit*>(QStringLiteral("remoteHost"))->text(), QStringLiteral("db.internal"));
}

// Changes settings on each RDP tab and compares the result with a complete RDPSettings value. It
// then looks at the raw JSON, because the stored numbers and names have to stay readable for files
// that already exist.
TEST(EditorKinds, AnRDPConnectionSavesEverySettingWithItsRawValuesAndSecrets)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    EditorDriver editor(connections, vault);
    editor.open();
    editor.type(QStringLiteral("host"), QStringLiteral("win.example"));
    editor.type(QStringLiteral("username"), QStringLiteral("Administrator"));
    // The kind is changed after the host and user name were typed, and both must carry over. The
    // port was not touched, so it moves from the SSH default 22 to 3389.
    editor.click(QStringLiteral("protocol.rdp"));
    EXPECT_EQ(editor.field(QStringLiteral("port"))->text(), QStringLiteral("3389"));
    EXPECT_EQ(editor.tabTitles(), (QStringList{"General", "Credentials", "Display", "Local resources", "Programs",
                                               "Gateway", "Advanced"}));
    // Typed while the kind was SSH: not part of an RDP record.
    editor.dialog->model().preCommand = QStringLiteral("uptime");
    // The command and the tunnel are set on the model directly because RDP has no On connect or
    // Network tab to type them in. Both must be missing from the saved record.
    editor.dialog->model().addTunnel();

    editor.showTab(EditorTab::credentials);
    EXPECT_TRUE(editor.shown(QStringLiteral("securitySection")));
    // An RDP connection asks for credentials by default, so there is no place to type a password
    // until that switch is turned off.
    EXPECT_FALSE(editor.shown(QStringLiteral("passwordBlock")));
    editor.setCheck(QStringLiteral("askCredentials"), false);
    editor.type(QStringLiteral("password"), QStringLiteral("winpw"));
    // The domain is kept with its blanks, unlike the host and the user name. The record is checked
    // for " CORP " below.
    editor.type(QStringLiteral("domain"), QStringLiteral(" CORP "));
    editor.setCheck(QStringLiteral("restrictedAdmin"), true);

    editor.showTab(EditorTab::display);
    // Choices are made by their visible label, so a changed label breaks the test here, before any
    // stored value is looked at.
    editor.choose(QStringLiteral("resolution"), QStringLiteral("1920 × 1080"));
    editor.choose(QStringLiteral("colorDepth"), QStringLiteral("True (24 bit)"));
    editor.setCheck(QStringLiteral("startFullScreen"), false);
    editor.setCheck(QStringLiteral("useAllMonitors"), true);

    editor.showTab(EditorTab::resources);
    editor.setCheck(QStringLiteral("redirectPrinters"), false);
    editor.choose(QStringLiteral("clipboardMode"), QStringLiteral("To the remote PC only"));
    editor.choose(QStringLiteral("audioMode"), QStringLiteral("Do not play"));
    // The button for adding folders appears only once folder sharing is switched on.
    EXPECT_FALSE(editor.shown(QStringLiteral("addFolder")));
    editor.setCheck(QStringLiteral("redirectFolders"), true);
    const QString shared = QString::fromStdString(makeTempDir("Projects"));
    // The same folder is added twice, giving two rows with equal paths. Only the read-only mark
    // set on the second tells them apart, so after the first is removed, a surviving read-only row
    // proves that the right one was taken out.
    editor.answerPanel(QStringLiteral("addFolder"), QStringLiteral("folderPanel"), shared);
    editor.answerPanel(QStringLiteral("addFolder"), QStringLiteral("folderPanel"), shared);
    editor.find<QWidget>(QStringLiteral("folder.1"))->findChild<QCheckBox*>(QStringLiteral("readOnly"))->click();
    editor.find<QWidget>(QStringLiteral("folder.0"))->findChild<QAbstractButton*>(QStringLiteral("remove"))->click();
    QApplication::processEvents();
    editor.choose(QStringLiteral("keyboardLayout"), QStringLiteral("Turkish F"));

    editor.showTab(EditorTab::programs);
    editor.setCheck(QStringLiteral("runAfterLogin"), true);
    auto* delay = editor.find<QSpinBox>(QStringLiteral("afterLoginDelay"));
    // The delay starts at 500 milliseconds. The 900000 set next is above the limit, so the spin
    // box holds 600000, and that is the number saved.
    EXPECT_EQ(delay->value(), 500);
    delay->setValue(900000); // clamped to ten minutes
    editor.type(QStringLiteral("afterLoginCommand"), QStringLiteral("notepad.exe"));
    editor.setCheck(QStringLiteral("startProgram"), true);
    editor.type(QStringLiteral("programPath"), QStringLiteral("C:\\Tools\\app.exe"));

    editor.showTab(EditorTab::gateway);
    editor.type(QStringLiteral("gateway"), QStringLiteral("gw.example"));
    // The gateway's own user name is hidden as long as the gateway shares the connection's
    // credentials.
    EXPECT_FALSE(editor.shown(QStringLiteral("gatewayUsername")));
    editor.setCheck(QStringLiteral("gatewayUseSameCredentials"), false);
    editor.type(QStringLiteral("gatewayUsername"), QStringLiteral("gwuser"));
    editor.type(QStringLiteral("gatewayPassword"), QStringLiteral("gwpw"));

    editor.showTab(EditorTab::advanced);
    editor.choose(QStringLiteral("networkProfile"), QStringLiteral("LAN"));
    editor.setCheck(QStringLiteral("adminSession"), true);

    ASSERT_TRUE(editor.save());
    const auto record = reloaded(editor.dialog->model().id());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->proto, ConnectionProtocol::rdp);
    // The port was never typed, so this is the default of the kind, written out as a number.
    EXPECT_EQ(record->port, 3389);
    // No sign-in method was clicked in this test, yet an RDP record is stored with the password
    // method.
    EXPECT_EQ(record->authType, SSHAuthType::password);
    EXPECT_EQ(record->domain, QStringLiteral(" CORP "));
    EXPECT_FALSE(record->preCommand);
    EXPECT_FALSE(record->tunnels);
    EXPECT_FALSE(record->jumpConnectionId);
    EXPECT_FALSE(record->serial);
    ASSERT_TRUE(record->rdp);
    // The expected value starts from the defaults and lists just what was changed above. A setting
    // that the editor altered by itself would therefore make the comparison fail too.
    RDPSettings expected;
    expected.askCredentials = false;
    expected.restrictedAdmin = true;
    expected.resolution = RDPResolution::r1920x1080;
    expected.colorDepth = RDPColorDepth::true24;
    expected.startFullScreen = false;
    expected.useAllMonitors = true;
    expected.redirectPrinters = false;
    expected.clipboardMode = RDPClipboardMode::toRemote;
    expected.audioMode = RDPAudioMode::none;
    expected.redirectFolders = true;
    expected.keyboardLayout = RDPKeyboardLayout::turkishF;
    expected.runAfterLogin = true;
    expected.afterLoginDelayMs = 600000;
    expected.afterLoginCommand = QStringLiteral("notepad.exe");
    expected.startProgram = true;
    expected.programPath = QStringLiteral("C:\\Tools\\app.exe");
    expected.gateway = QStringLiteral("gw.example");
    expected.gatewayUseSameCredentials = false;
    expected.gatewayUsername = QStringLiteral("gwuser");
    expected.networkProfile = RDPNetworkProfile::lan;
    expected.adminSession = true;
    ASSERT_EQ(record->rdp->folders.size(), 1);
    EXPECT_EQ(record->rdp->folders.at(0).path, shared);
    // A shared folder is named after the last part of its path, without the user typing a name.
    EXPECT_EQ(record->rdp->folders.at(0).name, QFileInfo(shared).fileName());
    EXPECT_TRUE(record->rdp->folders.at(0).readOnly);
    // The folders were checked one by one above. Copying them in lets the comparison of the whole
    // value cover the remaining settings.
    expected.folders = record->rdp->folders;
    EXPECT_EQ(*record->rdp, expected);

    // These are compared as literals and not through the enums. Renumbering or renaming an enum
    // value would still pass a round trip through the program, but would change the meaning of
    // stored files, and this is where it shows.
    const QJsonObject rdpJson = storedJson(record->id).value(QStringLiteral("rdp")).toObject();
    EXPECT_EQ(rdpJson.value(QStringLiteral("colorDepth")).toInt(), 24);
    EXPECT_EQ(rdpJson.value(QStringLiteral("keyboardLayout")).toInt(), 66591);
    EXPECT_EQ(rdpJson.value(QStringLiteral("networkProfile")).toInt(), 6);
    EXPECT_EQ(rdpJson.value(QStringLiteral("resolution")).toString(), QStringLiteral("r1920x1080"));
    EXPECT_EQ(rdpJson.value(QStringLiteral("loadBalanceInfo")).toString(), QString());

    EXPECT_EQ(connectionSecret(keyring, record->id, SecretField::password), "winpw");
    // The gateway password is not part of RDPSettings. It has its own keyring entry beside the
    // connection's password, and the two must not be mixed up.
    EXPECT_EQ(connectionSecret(keyring, record->id, SecretField::gatewayPassword), "gwpw");

    EditorDriver again(connections, vault, *record);
    again.open();
    // The kind comes from the record this time, so all seven RDP tabs must be there without a
    // click on the protocol.
    EXPECT_EQ(again.tabTitles().size(), 7);
    EXPECT_EQ(again.picker(QStringLiteral("resolution"))->currentText(), QStringLiteral("1920 × 1080"));
    EXPECT_EQ(again.picker(QStringLiteral("keyboardLayout"))->currentText(), QStringLiteral("Turkish F"));
    EXPECT_EQ(again.find<QSpinBox>(QStringLiteral("afterLoginDelay"))->value(), 600000);
    EXPECT_EQ(again.field(QStringLiteral("gatewayPassword"))->text(), QStringLiteral("gwpw"));
    EXPECT_EQ(again.field(QStringLiteral("password"))->text(), QStringLiteral("winpw"));
    EXPECT_TRUE(again.check(QStringLiteral("restrictedAdmin"))->isChecked());
}

// Uses a temporary directory as the device directory, so the list of ports does not depend on the
// machine. It follows how the device type picker reacts to the line settings, and what the editor
// shows once the chosen device is gone.
TEST(EditorKinds, ASerialConnectionKeepsOnlyItsLineSettings)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    const QString dev = QString::fromStdString(makeTempDir("dev"));
    // Empty regular files are enough for the list to count them as devices, since it finds them by
    // name in the directory it is given.
    QFile(dev + QStringLiteral("/ttyUSB0")).open(QIODevice::WriteOnly);
    QFile(dev + QStringLiteral("/ttyACM1")).open(QIODevice::WriteOnly);

    EditorDriver editor(connections, vault);
    // The list is handed over before the dialog opens, so the device picker never shows the
    // machine's own ports. Nothing is created at the second path here, and both devices are still
    // listed.
    editor.dialog->model().setDeviceList(SerialDeviceList(dev, dev + QStringLiteral("/sys")));
    editor.open();
    // Host and user name are typed before the kind changes. A serial line has neither, so both
    // must be empty in the saved record.
    editor.type(QStringLiteral("host"), QStringLiteral("leftover.example"));
    editor.type(QStringLiteral("username"), QStringLiteral("leftover"));
    editor.type(QStringLiteral("name"), QStringLiteral("Core switch"));
    editor.click(QStringLiteral("protocol.serial"));
    EXPECT_EQ(editor.tabTitles(), (QStringList{"General", "Serial port"}));
    EXPECT_FALSE(editor.shown(QStringLiteral("serverSection")));
    EXPECT_EQ(editor.field(QStringLiteral("port"))->text(), QStringLiteral("0"));
    // A name alone is not enough for a serial connection. Save comes on only when a device is
    // chosen.
    EXPECT_FALSE(editor.saveEnabled());

    editor.showTab(EditorTab::port);
    QComboBox* device = editor.picker(QStringLiteral("serialDevice"));
    EXPECT_EQ(device->currentText(), QStringLiteral("Select a device…"));
    // Three entries: the prompt to select a device and the two files created above.
    EXPECT_EQ(device->count(), 3);
    EXPECT_FALSE(editor.shown(QStringLiteral("noSerialDevices")));
    EXPECT_EQ(editor.picker(QStringLiteral("deviceType"))->currentText(), QStringLiteral("Cisco IOS / Catalyst — 9600 8N1"));
    editor.choose(device, QStringLiteral("ttyUSB0"));
    EXPECT_TRUE(editor.saveEnabled());
    // Cisco and Fortinet share the same line values, 9600 8N1. The picker can show Fortinet only
    // if the chosen preset is remembered, because a search by values alone could not tell the two
    // apart.
    editor.choose(QStringLiteral("deviceType"), QStringLiteral("Fortinet FortiGate — 9600 8N1"));
    EXPECT_EQ(editor.picker(QStringLiteral("deviceType"))->currentText(), QStringLiteral("Fortinet FortiGate — 9600 8N1"));
    // With 115200 baud the line no longer fits the Fortinet preset, so the picker moves to one
    // that does fit, MikroTik with 115200 8N1.
    editor.choose(QStringLiteral("baudRate"), QStringLiteral("115200 baud"));
    EXPECT_EQ(editor.picker(QStringLiteral("deviceType"))->currentText(), QStringLiteral("MikroTik RouterBOARD — 115200 8N1"));
    // No preset matches once hardware flow control is added to 115200 baud, so the type is shown
    // as Custom.
    editor.choose(QStringLiteral("flowControl"), QStringLiteral("Hardware (RTS/CTS)"));
    EXPECT_EQ(editor.picker(QStringLiteral("deviceType"))->currentText(), QStringLiteral("Custom"));

    ASSERT_TRUE(editor.save());
    const auto record = reloaded(editor.dialog->model().id());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->host, QString());
    EXPECT_EQ(record->username, QString());
    EXPECT_EQ(record->port, 0);
    EXPECT_FALSE(record->rdp);
    ASSERT_TRUE(record->serial);
    SerialSettings expected;
    expected.device = dev + QStringLiteral("/ttyUSB0");
    // The stored preset is the one last picked by hand. MikroTik and Custom were only worked out
    // for display from the line values, so they do not replace "fortinet" in the record.
    expected.presetID = QStringLiteral("fortinet");
    expected.baudRate = 115200;
    expected.flowControl = SerialFlowControl::hardware;
    EXPECT_EQ(*record->serial, expected);

    // The adapter unplugged: the saved device stays chosen, marked.
    QFile::remove(dev + QStringLiteral("/ttyUSB0"));
    EditorDriver again(connections, vault, *record);
    // A new list is built after the file was removed, so ttyUSB0 is no longer in it. The editor
    // has to add the saved device itself, or saving again would lose it.
    again.dialog->model().setDeviceList(SerialDeviceList(dev, dev + QStringLiteral("/sys")));
    again.open();
    EXPECT_EQ(again.field(QStringLiteral("port"))->text(), QStringLiteral("0"));
    EXPECT_EQ(again.picker(QStringLiteral("serialDevice"))->currentText(), QStringLiteral("ttyUSB0 (not connected)"));
    EXPECT_EQ(again.picker(QStringLiteral("baudRate"))->currentText(), QStringLiteral("115200 baud"));
}

// Opens a record whose speed and data bits have no entry in the pickers and saves it untouched.
// The values have to come back as they were, not rounded to something the pickers know.
TEST(EditorKinds, ALineSettingOutsideThePickersShowsAsNoChoiceAndIsKept)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    SSHConnection console;
    console.id = QUuid::createUuid();
    console.name = QStringLiteral("Fast console");
    console.group = QStringLiteral("General");
    console.proto = ConnectionProtocol::serial;
    console.createdAt = QDateTime::currentDateTimeUtc();
    SerialSettings line;
    // This device is most likely absent on the test machine, and the outcome does not depend on
    // it: a saved device stays chosen either way.
    line.device = QStringLiteral("/dev/ttyUSB9");
    line.baudRate = 921600;
    line.dataBits = 6;
    console.serial = line;
    connections.upsert(console, {});

    EditorDriver editor(connections, vault, console);
    editor.open();
    editor.showTab(EditorTab::port);
    // Not the first entry of the list, which would claim 1200 baud and 8 bits.
    EXPECT_EQ(editor.picker(QStringLiteral("baudRate"))->currentIndex(), -1);
    // In Qt an index of -1 means that no entry is current. Stop bits were left at their default,
    // which the picker does have, so that one shows a value.
    EXPECT_EQ(editor.picker(QStringLiteral("dataBits"))->currentIndex(), -1);
    EXPECT_EQ(editor.picker(QStringLiteral("stopBits"))->currentText(), QStringLiteral("1"));
    EXPECT_EQ(editor.picker(QStringLiteral("deviceType"))->currentText(), QStringLiteral("Custom"));
    // Saving while two pickers have no choice must leave their settings alone. Reading the pickers
    // back at this point would turn 921600 and 6 into something else.
    ASSERT_TRUE(editor.save());
    const auto record = reloaded(console.id);
    ASSERT_TRUE(record && record->serial);
    EXPECT_EQ(*record->serial, line);
}

// Changes nothing but the name of a record with many optional fields set, and compares the whole
// result. This guards the fields the editor carries along without the user touching them.
TEST(EditorKinds, SavingAnEditedRecordKeepsItsTunnelsJumpHostCommandAndDates)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    VaultItem sudo;
    sudo.id = QUuid::createUuid();
    sudo.name = QStringLiteral("sudo");
    // The secret must have reached the vault before the editor opens, so the helper waits for the
    // write to finish.
    upsertAndWait(vault, sudo, QStringLiteral("s3cret"));
    const SSHConnection bastion = storedRecord(QStringLiteral("Bastion"));
    connections.upsert(bastion, {});
    SSHConnection record = storedRecord(QStringLiteral("App"));
    record.lastConnectedAt = QDateTime(QDate(2024, 6, 2), QTime(8, 0), QTimeZone::utc());
    record.sortIndex = 4;
    record.jumpConnectionId = bastion.id;
    record.preCommand = QStringLiteral("sudo -i");
    record.onConnectAnswer = OnConnectAnswer::vault(sudo.id);
    // One tunnel is switched off and keeps the default remote host, the other is on with a host of
    // its own. Both, their order and the switch have to survive the save.
    TunnelSpec off;
    off.localPort = 5433;
    off.remotePort = 5432;
    off.enabled = false;
    TunnelSpec on;
    on.localPort = 8443;
    on.remoteHost = QStringLiteral("10.0.0.5");
    on.remotePort = 443;
    record.tunnels = QList<TunnelSpec>{off, on};
    record.colorLabel = TabColor::blue;
    connections.upsert(record, {});

    EditorDriver editor(connections, vault, record);
    editor.open();
    // The record holds only the entry's id, and the picker turns it into the name of the vault
    // entry.
    EXPECT_EQ(editor.picker(QStringLiteral("onConnectAnswer"))->currentText(), QStringLiteral("sudo"));
    editor.type(QStringLiteral("name"), QStringLiteral("App server"));
    ASSERT_TRUE(editor.save());

    // The expected record is a copy of the old one with the intended differences applied, so a
    // change to any other compared field, such as the last connection time, fails the test.
    SSHConnection expected = record;
    expected.name = QStringLiteral("App server");
    expected.sortIndex.reset(); // an edited record goes back to the sorted order
    EXPECT_EQ(reloaded(record.id), expected);
}
