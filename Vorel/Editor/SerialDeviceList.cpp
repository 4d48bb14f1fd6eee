/*
 * Finds serial ports by matching file names under the device folder, then adds the links kept in
 * its serial subfolders. Built-in ports are checked against the kernel's class folder first. Each
 * call reads the folders afresh, and nothing is cached.
 */
#include "Editor/SerialDeviceList.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace vorel {

SerialDeviceList::SerialDeviceList(QString devRoot, QString ttyClassRoot)
    : m_devRoot(std::move(devRoot)), m_ttyClassRoot(std::move(ttyClassRoot))
{
}

// "4" with a newline after it counts as hardware; "0", a missing file or text that is no number
// does not.
bool SerialDeviceList::hasHardware(const QString& ttySName) const
{
    // The serial core reports the UART type; 0 means no port was found there.
    QFile type(QDir(m_ttyClassRoot).filePath(ttySName + QStringLiteral("/type")));
    if (!type.open(QIODevice::ReadOnly)) return false;
    bool ok = false;
    const int value = type.readAll().trimmed().toInt(&ok);
    return ok && value != 0;
}

QStringList SerialDeviceList::list() const
{
    QStringList devices;
    const QDir dev(m_devRoot);
    // Device nodes are neither regular files nor folders, so QDir lists them only with the System
    // flag.
    const QStringList names = dev.entryList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*"),
                                             QStringLiteral("ttyAMA*"), QStringLiteral("ttyTHS*"),
                                             QStringLiteral("rfcomm*"), QStringLiteral("ttyS*")},
                                            QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (name.startsWith(QLatin1String("ttyS")) && !hasHardware(name)) continue;
        devices.append(dev.filePath(name));
    }
    // Links are listed under their own path and not resolved, so one adapter can appear both as
    // ttyUSB0 and by its stable name.
    for (const QString& links : {QStringLiteral("serial/by-id"), QStringLiteral("serial/by-path")}) {
        const QDir folder(dev.filePath(links));
        for (const QString& name : folder.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
            devices.append(folder.filePath(name));
    }
    // Sorting must come first, as std::unique drops only neighbouring duplicates.
    std::sort(devices.begin(), devices.end());
    devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
    return devices;
}

} // namespace vorel
