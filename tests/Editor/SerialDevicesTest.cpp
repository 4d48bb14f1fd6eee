/*
 * Checks how serial ports are discovered, offered in the editor and opened. SerialDeviceList takes
 * its device and system directories as arguments, so empty files in temporary folders stand in for
 * device nodes and no hardware is needed. The editor tests give such a list to the dialog's model
 * before opening the editor, which keeps the machine's own ports out of the picker. The last test
 * carries a typed path from the editor through the saved record into a TerminalSession, with a
 * pseudo-terminal in place of a real port.
 */
#include "EditorDriver.h"

#include "Assistant/HistoryStore.h"
#include "Editor/SerialDeviceList.h"
#include "Sessions/TerminalSession.h"
#include "support/SocatPtyPair.h"
#include "support/TestEnvironment.h"

#include <QComboBox>
#include <QLineEdit>

#include <QDir>
#include <QFile>
#include <QTest>

using namespace vorel;
using namespace vorel::test;

namespace {

// Creates an empty file, making missing parent folders first because opening a QFile does not
// create them. An existing file is emptied. A failed ASSERT leaves only this function, so the
// calling test goes on.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

TEST(SerialDevices, AdaptersTheirStableNamesAndBuiltInPortsWithHardware)
{
    const QString dev = QString::fromStdString(makeTempDir("dev"));
    const QString sys = QString::fromStdString(makeTempDir("sys"));
    // Six of these 13 names must not be listed: tty1, console, ttyprintk, ttyp0 and ptmx, plus
    // ttyS1 because of its type file below. The other seven are expected, and apart from ttyS0
    // they have no type file at all.
    for (const char* name : {"ttyUSB1", "ttyUSB0", "ttyACM0", "ttyS0", "ttyS1", "tty1", "console", "ttyprintk",
             "ttyAMA0", "ttyTHS2", "rfcomm0", "ttyp0", "ptmx"})
        touch(dev + QLatin1Char('/') + QLatin1String(name));
    QDir().mkpath(dev + QStringLiteral("/serial/by-id"));
    QDir().mkpath(dev + QStringLiteral("/serial/by-path"));
    // QFile::link takes the target first and the link name second. One adapter thus has three
    // paths, and all three are expected in the list.
    QFile::link(dev + QStringLiteral("/ttyUSB0"), dev + QStringLiteral("/serial/by-id/usb-FTDI_FT232R-if00-port0"));
    QFile::link(dev + QStringLiteral("/ttyUSB0"), dev + QStringLiteral("/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"));
    // The kernel's ttyS1 has no UART behind it (type 0); ttyS0 has a 16550A (type 4).
    for (const auto& [name, type] : {std::pair{"ttyS0", "4\n"}, std::pair{"ttyS1", "0\n"}}) {
        // Called for the folder it creates, ttyS0 or ttyS1 under sys; without that folder the open
        // below would fail.
        touch(sys + QLatin1Char('/') + QLatin1String(name) + QStringLiteral("/type"));
        QFile file(sys + QLatin1Char('/') + QLatin1String(name) + QStringLiteral("/type"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(type);
    }
    // The result is in path order, not creation order: ttyUSB1 was created first but comes after
    // ttyUSB0, and the serial/ links fall between rfcomm0 and the tty names.
    EXPECT_EQ(SerialDeviceList(dev, sys).list(),
              (QStringList{dev + "/rfcomm0", dev + "/serial/by-id/usb-FTDI_FT232R-if00-port0",
                           dev + "/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", dev + "/ttyACM0",
                           dev + "/ttyAMA0", dev + "/ttyS0", dev + "/ttyTHS2", dev + "/ttyUSB0",
                           dev + "/ttyUSB1"}));
    EXPECT_EQ(SerialDeviceList(dev + QStringLiteral("/absent"), sys).list(), QStringList());
}

TEST(SerialDevices, TheOpenEditorPicksUpAnAdapterPluggedInWhileItIsShown)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    const QString dev = QString::fromStdString(makeTempDir("dev"));
    EditorDriver editor(connections, vault);
    editor.dialog->model().setDeviceList(SerialDeviceList(dev, dev));
    editor.open();
    editor.click(QStringLiteral("protocol.serial"));
    editor.showTab(EditorTab::port);
    EXPECT_TRUE(editor.shown(QStringLiteral("noSerialDevices")));
    // The single entry is the "Select a device…" prompt, so the count is one more than the number
    // of devices: 1 for none, 2 after one is added.
    EXPECT_EQ(editor.picker(QStringLiteral("serialDevice"))->count(), 1);

    touch(dev + QStringLiteral("/ttyUSB0"));
    // The event loop runs during this wait, which lets the open editor notice the new file without
    // any call from the test. It ends as soon as the count is 2, and 15 seconds is just the upper
    // bound.
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor.picker(QStringLiteral("serialDevice"))->count() == 2; }, 15000));
    EXPECT_FALSE(editor.shown(QStringLiteral("noSerialDevices")));
    // A newly found adapter is offered but not selected; the choice stays with the user.
    EXPECT_EQ(editor.picker(QStringLiteral("serialDevice"))->currentText(), QStringLiteral("Select a device…"));
}

TEST(SerialDevices, APseudoTerminalPathTypedIntoTheDeviceFieldOpens)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    SocatPtyPair pair;
    const QString dev = QString::fromStdString(makeTempDir("dev"));
    EditorDriver editor(connections, vault);
    editor.dialog->model().setDeviceList(SerialDeviceList(dev, dev));
    editor.open();
    editor.type(QStringLiteral("name"), QStringLiteral("Bench console"));
    editor.click(QStringLiteral("protocol.serial"));
    editor.showTab(EditorTab::port);
    QComboBox* device = editor.picker(QStringLiteral("serialDevice"));
    ASSERT_TRUE(device->isEditable());
    const QString path = QString::fromStdString(pair.firstPath());
    device->lineEdit()->setText(path);
    // Setting the text from code does not emit editingFinished, which Qt sends on Return or loss
    // of focus. It is emitted by hand so that the typed path is committed before the save.
    Q_EMIT device->lineEdit()->editingFinished();
    EditorDriver::settle();
    EXPECT_EQ(device->currentText(), path);
    ASSERT_TRUE(editor.save());
    const auto record = reloaded(editor.dialog->model().id());
    ASSERT_TRUE(record && record->serial);
    EXPECT_EQ(record->serial->device, path);

    HistoryStore history;
    auto session = TerminalSession::initSerial(*record, &history);
    session->startSerial();
    // Checked without waiting: startSerial has opened the port, or failed to, by the time it
    // returns.
    EXPECT_TRUE(session->state().is(SSHConnectionState::Case::connected));

    // A path that is no terminal is refused when the session opens.
    SSHConnection notATerminal = *record;
    notATerminal.serial->device = dev + QStringLiteral("/plain");
    // The file is created so that the path exists; the failure then comes from what the file is,
    // not from its absence.
    touch(notATerminal.serial->device);
    auto refused = TerminalSession::initSerial(notATerminal, &history);
    refused->startSerial();
    EXPECT_TRUE(refused->state().is(SSHConnectionState::Case::failed));
    session->disconnect();
}
