/*
 * Builds the page on which a serial device and its line settings are chosen. The constructor makes
 * the widgets once and connects them in two directions: a user's action writes to the model's
 * serial settings and calls notifyChanged, and the function given to onRedraw copies the model
 * back into the widgets. The device box shows short labels but carries full paths as item data, so
 * the model stores the path and not the label. The device type box holds no setting of its own:
 * picking a type applies a preset, and a redraw works the type out from the settings again.
 */
#include "Editor/Pages/EditorPortPage.h"

#include "Core/ConnectionStore.h"
#include "Core/GroupPath.h"
#include "Core/RDPChoices.h"
#include "Core/TrimmedSpacesAndTabs.h"
#include "Editor/ConnectionEditorModel.h"
#include "Vault/VaultStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorel {

namespace {

// A typed device: a path as written, or a bare name under /dev.
QString typedDevicePath(const QString& text)
{
    // Empty text stays empty, so clearing the field clears the device instead of storing "/dev/".
    // "ttyUSB0" becomes "/dev/ttyUSB0", while "/dev/pts/3" is kept as typed.
    if (text.isEmpty() || text.startsWith(QLatin1Char('/'))) return text;
    return QStringLiteral("/dev/") + text;
}

} // namespace

EditorPortPage::EditorPortPage(ConnectionEditorModel& model) : EditorPage(model)
{
    QWidget* page = this;
    auto* layout = new QVBoxLayout(page);
    // A reference, so the fields handed to the helpers below are the model's own and not those of
    // a copy.
    SerialSettings& serial = m_model->serial;
    auto* box = section(layout, tr("Serial port"));
    auto* form = formIn(box);
    auto* outer = outerOf(box);

    auto* device = new QComboBox;
    device->setObjectName(QStringLiteral("serialDevice"));
    // The list offers the adapters found; any other terminal device (a
    // pseudo-terminal, a port the list does not know) can be typed as a path.
    // The session checks that it is a terminal when it opens.
    device->setEditable(true);
    // Without this, pressing Enter would add the typed text as an entry with no path in its item
    // data.
    device->setInsertPolicy(QComboBox::NoInsert);
    form->addRow(tr("Device"), device);
    // QComboBox emits activated only for a choice made by the user, so refilling or reselecting
    // entries during a redraw does not come back through here.
    connect(device, &QComboBox::activated, this, [this, device](int index) {
        m_model->serial.device = device->itemData(index).toString();
        m_model->notifyChanged();
    });
    connect(device->lineEdit(), &QLineEdit::editingFinished, this, [this, device] {
        const QString text = device->currentText().trimmed();
        // The text may be the label of a listed entry, whose real path cannot be rebuilt from the
        // label. A link found in /dev/serial/by-id shows only its file name, and putting /dev/ in
        // front of that would give a wrong path, so the item data is preferred.
        const int listed = device->findText(text);
        const QString path = listed >= 0 ? device->itemData(listed).toString() : typedDevicePath(text);
        // editingFinished also fires when the field merely loses focus; an unchanged path must not
        // count as an edit.
        if (path == m_model->serial.device) return;
        m_model->serial.device = path;
        m_model->notifyChanged();
    });
    auto* noDevices = addCaption(outer, tr("No serial adapters found. Plug in the USB console "
                                           "cable — the list updates by itself."));
    noDevices->setObjectName(QStringLiteral("noSerialDevices"));

    auto* typeForm = addForm(outer);
    auto* deviceType = new QComboBox;
    deviceType->setObjectName(QStringLiteral("deviceType"));
    const std::pair<SerialPreset, const char*> presets[] = {
        {SerialPreset::cisco, "Cisco IOS / Catalyst — 9600 8N1"},
        {SerialPreset::fortinet, "Fortinet FortiGate — 9600 8N1"},
        {SerialPreset::sophos, "Sophos XG / XGS — 38400 8N1"},
        {SerialPreset::mikrotik, "MikroTik RouterBOARD — 115200 8N1"},
        {SerialPreset::aruba, "HPE Aruba AOS-CX — 115200 8N1"},
        {SerialPreset::ubiquiti, "Ubiquiti EdgeRouter — 115200 8N1"},
        {SerialPreset::custom, "Custom"},
    };
    // The preset travels as an int in the item data; the slot below casts it back, and the redraw
    // finds the entry by the same int.
    for (const auto& [preset, text] : presets)
        deviceType->addItem(tr(text), static_cast<int>(preset));
    typeForm->addRow(tr("Device type"), deviceType);
    connect(deviceType, &QComboBox::activated, this, [this, deviceType](int index) {
        m_model->serial.applyPreset(static_cast<SerialPreset>(deviceType->itemData(index).toInt()));
        m_model->notifyChanged();
    });

    std::vector<std::pair<qint64, QString>> speeds;
    for (qint64 speed : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400})
        speeds.emplace_back(speed, tr("%1 baud").arg(speed));
    addChoice(typeForm, QStringLiteral("baudRate"), tr("Speed"), serial.baudRate, speeds);
    addChoice(typeForm, QStringLiteral("dataBits"), tr("Data bits"), serial.dataBits,
              std::vector<std::pair<qint64, QString>>{{8, QStringLiteral("8")}, {7, QStringLiteral("7")}});
    addChoice(typeForm, QStringLiteral("parity"), tr("Parity"), serial.parity,
              std::vector<std::pair<SerialParity, QString>>{
                  {SerialParity::none, tr("None")}, {SerialParity::even, tr("Even")}, {SerialParity::odd, tr("Odd")}});
    addChoice(typeForm, QStringLiteral("stopBits"), tr("Stop bits"), serial.stopBits,
              std::vector<std::pair<qint64, QString>>{{1, QStringLiteral("1")}, {2, QStringLiteral("2")}});
    addChoice(
        typeForm, QStringLiteral("flowControl"), tr("Flow control"), serial.flowControl,
        std::vector<std::pair<SerialFlowControl, QString>>{{SerialFlowControl::none, tr("None")},
                                                           {SerialFlowControl::hardware, tr("Hardware (RTS/CTS)")},
                                                           {SerialFlowControl::software, tr("Software (XON/XOFF)")}});
    addCaption(outer, tr("Most switches, routers and firewalls use 9600 8N1 with "
                         "no flow control."));

    // The device list is rebuilt from the model on each redraw, so adapters that come and go show
    // up without the widgets keeping a list of their own.
    onRedraw([this, device, noDevices, deviceType] {
        const ConnectionEditorModel& m = *m_model;
        QList<QPair<QString, QVariant>> options;
        // This entry exists only while no device is chosen. Its empty data equals the empty
        // device, so it is the one selected.
        if (m.serial.device.isEmpty()) options.append({tr("Select a device…"), QString()});
        for (const QString& path : m.serialDevices)
            options.append({QFileInfo(path).fileName(), path});
        // The stored device gets an entry even when it was not found, so that it can still be
        // selected. With /dev/ttyUSB0 stored and the cable pulled, the label is "ttyUSB0 (not
        // connected)" but the data stays /dev/ttyUSB0, so the setting is not lost.
        if (!m.serial.device.isEmpty() && !m.serialDevices.contains(m.serial.device)) {
            // A typed path that is there shows whole; a listed adapter that
            // went away shows by name, marked.
            const QFileInfo chosen(m.serial.device);
            options.append({chosen.exists() ? m.serial.device : chosen.fileName() + tr(" (not connected)"),
                m.serial.device});
        }
        // The entries must be in place before the stored device can be selected among them.
        setOptions(device, options);
        selectData(device, m.serial.device);
        noDevices->setVisible(m.serialDevices.isEmpty());
        selectData(deviceType, static_cast<int>(m.serial.matchingPreset()));
    });
    layout->addStretch(1);
}

} // namespace vorel
